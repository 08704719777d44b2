// DLFileSet: the ordered parts of a recording as one message stream.
//
// Built when the file reader connects: every part listed by the info file is
// opened once through the shared DLDatafile, its head figures are kept in a
// DLFileEntry, and the chain is checked (each part must start where the one
// before ended). ReadMsg then reads across part borders; the seeks position
// the stream by message number or time stamp with the help of the index.
//
// Damage inside a part (a bad sync word, a cut payload, a broken file-
// fragment set) is traced and counted, and reading goes on at the first
// intact message behind it in the same part (DLDatafile::Resync), so a
// damaged place costs only its own messages. A listed part that cannot be
// opened when reading reaches it is a damaged place too (its bytes and
// messages, from its entry), named with its reason in the failure notes;
// reading goes on with the next part. The figures (Damage) count the
// places, the bytes passed over and the messages lost where the index or
// the part's head tells them, and name the data files the places lie in.
// Where whole messages were copied in or cut out, the count between two
// index entries, or of a part against its head, differs: each difference
// is kept as a line for the user.
//
// Thread safety: used by one thread at a time, handed over by the file
// reader (connect and seek on the caller's thread, reading on the read
// thread). ReadErrorCount and Damage may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qlv/DLDatafile.h"
#include "qlv/ErrorResult.h"
#include "qlv/ILoggerListeners.h"
#include "qlv/LoggerMessage.h"

namespace qlv {

struct DLFileEntry {
  std::string name;  // path under which the part was opened
  uint64_t MsgOffset = 0;
  uint64_t MsgCount = 0;
  uint64_t FileOffset = 0;
  uint64_t FileSize = 0;  // DLDatafile::PartSize: the file's when the head's is smaller
  uint64_t StartTime = 0;
  uint64_t EndTime = 0;
};

class DLFileSet {
 public:
  static constexpr int32_t Seek_Begin = 0;
  static constexpr int32_t Seek_Current = 1;
  static constexpr int32_t Seek_End = 2;

  DLFileSet() = default;
  DLFileSet(const DLFileSet&) = delete;
  DLFileSet& operator=(const DLFileSet&) = delete;

  // Opens every part in order and checks the chain; false when a part cannot
  // be opened or leaves a gap. A gap (a part that does not begin where the
  // one before it ends, as after a damaged head) is also told on the console
  // by its trace line, and by a failure note that names both parts. The
  // first part is open afterwards.
  bool Build(const std::string& folder, const std::vector<std::string>& files,
             const std::vector<std::string>& linkedFiles, std::shared_ptr<Files::DLDatafile> data);
  ErrorResult CheckMetaData();
  // Opens the entry at position pos (entries.size(): end of measurement).
  ErrorResult OpenFile(size_t pos);
  // 0, or 6006 after the last part. Damage inside a part, and a part that
  // cannot be opened, is counted and skipped. The message's payload is its
  // own and its buffer is reused from message to message.
  int32_t ReadMsg(CLoggerMessage& msg) {
    // Inline for the common case, a message read from the open part.
    if (!data_) return Files::DLDatafile::kAssertion;
    const int32_t code = data_->ReadMsg(msg);
    return code == 0 ? 0 : ReadMsgAfter(msg, code);
  }

  // Reads on as ReadMsg does and hands every message to sink(msg), which
  // answers whether to go on: 0 when sink stopped, otherwise the code that
  // ended the reading. The read thread's path: messages in the open part's
  // block buffer are taken without a call per message.
  template <class Sink>
  int32_t ReadMsgs(CLoggerMessage& msg, Sink&& sink) {
    for (;;) {
      if (!data_) return Files::DLDatafile::kAssertion;
      int32_t code = data_->ReadMsgs(msg, sink);
      if (code == 0) return 0;
      code = ReadMsgAfter(msg, code);
      if (code != 0) return code;
      if (!sink(msg)) return 0;
    }
  }

  ErrorResult SeekMsg(int32_t origin, int64_t offset);
  ErrorResult SeekTime(int32_t origin, int64_t offset);
  ErrorResult SeekTimestamp(uint64_t ts);
  // The first entry whose stream range reaches pos; entries.size() when none.
  size_t FindFileByStreamPos(uint64_t pos);
  uint64_t GetMetaOffset(uint64_t index) const;

  bool AddErrorListener(std::shared_ptr<IErrorListener> listener);
  bool RemoveErrorListener(std::shared_ptr<IErrorListener> listener);

  uint64_t TotalMessages() const { return totalMsgs_; }
  uint64_t TotalBytes() const { return totalBytes_; }
  uint64_t StartTime() const { return startTime_; }
  uint64_t EndTime() const { return endTime_; }
  bool IsSeekable() const { return seekable_; }
  const std::vector<DLFileEntry>& Entries() const { return entries_; }
  size_t Current() const { return current_; }
  Files::DLDatafile* Data() const { return data_.get(); }
  // Damaged places skipped while reading since the set was built or the
  // count was last reset (every start reads the recording again).
  uint64_t ReadErrorCount() const { return readErrors_.load(std::memory_order_relaxed); }
  // The damaged places with what they cost: bytes passed over, messages
  // lost at the places that tell it, and the places that do not.
  struct DamageFigures {
    uint64_t places = 0;
    uint64_t bytes = 0;
    uint64_t messages = 0;
    uint64_t placesWithoutCount = 0;
    // Counts that differ from the index's or a part head's, and the first
    // kMaxCountLines of them as lines for the user.
    uint64_t countDifferences = 0;
    std::vector<std::string> countLines;
    // Where the places lie: the first kMaxDamagedParts data files with
    // places, in the order of the list, each with its places, and how many
    // more data files have places.
    struct PartPlaces {
      std::string name;  // as in DLFileEntry
      uint64_t places = 0;
      bool operator==(const PartPlaces&) const = default;
    };
    std::vector<PartPlaces> parts;
    uint64_t moreParts = 0;
    // The last data file ends inside a message, where a logger that
    // stopped (a power cut) leaves it: no damage, that message is not
    // converted. Its name (empty: it does not) and the message's bytes.
    std::string cutEndFile;
    uint64_t cutEndBytes = 0;
  };
  static constexpr size_t kMaxCountLines = 8;
  static constexpr size_t kMaxDamagedParts = 8;
  DamageFigures Damage() const;
  void ResetReadErrorCount();
  void Clear();

 private:
  // The rest of ReadMsg after the open part answered code (not 0): damage
  // is skipped, the end of a part opens the next.
  int32_t ReadMsgAfter(CLoggerMessage& msg, int32_t code);
  // Counts one damaged place and traces it, or (not traced: past the
  // first DLDatafile::kTracedPlaces of its part) counts it for the one
  // line of the rest (code: the read's answer).
  void NoteDamage(int32_t code, uint64_t afterMsg, const Files::DLDatafile::Damage& d, bool traced);
  // The last part ends inside a message (d: its bytes).
  void NoteCutEnd(const Files::DLDatafile::Damage& d);
  // The open part's places past the first DLDatafile::kTracedPlaces are
  // traced in one line, when the part is left.
  void TraceUntraced();
  // A count that differs (see DamageFigures), as a line for the user.
  void NoteCountDifference(const std::string& line);
  static void OnCountDifference(void* self, uint64_t streamPos, uint64_t read, uint64_t counted);
  // Places without a count that a later count covers: they count now.
  static void OnPlacesCounted(void* self, uint64_t places, uint64_t messages);
  void PlacesCounted(uint64_t places, uint64_t messages);
  // The part at current_ could not be opened (code: the open's result as a
  // read code): a damaged place of its bytes and messages, its reason
  // recorded for the user (FailureNotes.h).
  void NoteMissingPart(int32_t code);
  void Notify(const ErrorStd& err);
  ErrorResult Fail(ErrorResult& r, int32_t group, int32_t code, const std::string& text);

  uint64_t totalMsgs_ = 0;
  uint64_t totalBytes_ = 0;
  uint64_t startTime_ = 0;
  uint64_t endTime_ = 0;
  bool seekable_ = false;
  bool fixFirstPart_ = true;
  std::shared_ptr<Files::DLDatafile> data_;
  std::vector<DLFileEntry> entries_;
  size_t current_ = 0;
  std::shared_ptr<IErrorListener> listener_;
  std::atomic<uint64_t> readErrors_{0};
  std::atomic<uint64_t> damageBytes_{0};
  std::atomic<uint64_t> damageMsgs_{0};
  std::atomic<uint64_t> damageUncounted_{0};
  mutable std::mutex countMutex_;  // guards countLines_, partPlaces_ and the cut end (read from any thread)
  std::atomic<uint64_t> countDiffs_{0};
  std::vector<std::string> countLines_;
  std::vector<uint64_t> partPlaces_;  // damaged places per entry
  std::string cutEndFile_;  // see DamageFigures
  uint64_t cutEndBytes_ = 0;
  uint64_t untraced_ = 0;  // see TraceUntraced, of the part untracedPart_
  size_t untracedPart_ = 0;
  bool endDamaged_ = false;  // the last damaged place of the open part ran to its end
  int32_t openFailure_ = 0;  // the answer of the last part open (DLDatafile::Open)
  CLoggerMessage scratch_;
};

}  // namespace qlv
