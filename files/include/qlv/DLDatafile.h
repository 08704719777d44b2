// DLDatafile: reads the data-file parts (".dlf") of a recording, one part at
// a time.
//
// A part is a 1024-byte head (LoggerMsgFileHead) followed by its message
// area: message heads of the recording's generation, each followed by its
// payload. The object opens the recording's index file (".dlm") together with
// the first part it opens and keeps its entries for every later part.
//
// Stream positions (StreamPos) count bytes of the message areas of all parts
// in part order; message numbers count messages of the whole recording from 0.
//
// Reading goes through a block buffer over the part's file, so one message
// costs no system call, and into the caller's message object, whose payload
// buffer is reused (CLoggerMessage::AssignPayload): reading allocates no
// memory per message. The message owns its bytes, so copies made of it
// downstream stay valid after the next read. While a large part is read
// straight on, a thread of the object reads the next block from the file
// while messages are taken out of the current one (read-ahead, one block
// ahead; with more than one usable processor).
//
// Write mode (SetWriteMode; nothing in the converter switches it on) creates
// numbered parts "<base>_NNNN.dlf" on disk or in memory (a part kept in
// memory is added to a zip archive when it is closed, on a zipping thread
// while the next part is written), keeps their heads and the index up to
// date and appends messages through a 4 MiB write buffer.
//
// Thread safety: one thread at a time (the connecting thread, then the read
// thread, handed over by the file reader). The read-ahead thread is the
// object's own: it touches the file only between handing out a block and
// the next wait for one, and every seek, open and close waits for it first.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qlv/DlmFile.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MemoryFile.h"
#include "qlv/MsgUtils.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Files {

// The first 1024 bytes of every part; all fields little-endian.
struct LoggerMsgFileHead {
  static constexpr uint32_t kSize = 1024;
  static constexpr uint32_t kUsedSize = 40;  // bytes before the reserved area

  uint32_t MsgCount = 0;     // messages in this part
  uint32_t FileSize = 0;     // bytes of this part's message area
  uint64_t StartTime = 0;    // time stamp of the first message
  uint64_t EndTime = 0;      // time stamp of the last message; 0 when not filled in
  uint64_t MsgOffset = 0;    // message number of the part's first message
  uint64_t FileOffset = 0;   // stream position of the part's first message

  // REQUIRES: p holds kUsedSize bytes.
  static LoggerMsgFileHead Parse(const uint8_t* p);
  void Store(uint8_t* p) const;  // kUsedSize bytes
  bool IsEmpty() const {
    return MsgCount == 0 && FileSize == 0 && StartTime == 0 && EndTime == 0 && MsgOffset == 0 && FileOffset == 0;
  }
};

class DLDatafile {
 public:
  // Result codes of the reading operations (group * 1000 + code).
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kAssertion = 5001;   // not open, short head/payload, bad sync, bad generation
  static constexpr int32_t kEndOfFile = 6006;   // end of the part
  static constexpr int32_t kNotWritable = 6007;
  static constexpr int32_t kInternal = 6011;    // inconsistent file-fragment set
  static constexpr int32_t kHeadUnreadable = 1111;  // answer of Open

  static constexpr uint32_t kGen1HeadSize = 14;
  static constexpr uint32_t kGen2HeadSize = 20;
  static constexpr uint32_t kFragmentHeaderSize = 24;
  static constexpr uint32_t kFragmentBufferSize = 512000;  // joined file-fragment set
  static constexpr uint32_t kFileFragmentNumber = 531;     // message number of a file fragment
  // A generation-2 message of a file-fragment set.
  static bool IsFragmentId(uint32_t id) { return (id >> 24) == 2 && (id & 0x7FFFu) == kFileFragmentNumber; }
  static constexpr size_t kWriteBufferSize = 4u << 20;
  static constexpr uint64_t kMemoryPartSize = 0xA00000;  // first buffer of a part kept in memory

  DLDatafile();
  // Closes the part (in write mode: finishes it and waits for its zipping).
  ~DLDatafile();
  DLDatafile(const DLDatafile&) = delete;
  DLDatafile& operator=(const DLDatafile&) = delete;

  // Generation of the recording; anything but 0, 1, 3, 4 is kept as -1.
  void SetConnectionType(logger::connection::ConnectionType type);
  logger::connection::ConnectionType GetConnectionType() const { return connType_; }

  // Opens a part for reading: 0, the error number of a failed open, or 1111
  // when the head cannot be read (or is empty in a part other than 0).
  int32_t Open(const std::string& name);
  int32_t OpenPart(uint32_t number, const std::string& name);
  // Closes the part and the index file (its entries stay).
  void Close();
  bool IsOpen() const { return writeMode_ ? wfile_[wcur_].IsOpen() : file_.IsOpen(); }

  // ---- write mode ----
  // Parts are named base + "_%04u.dlf"; zip (not owned) takes parts and index
  // kept in memory. Call before the first part is opened.
  void SetWriteMode(const std::string& base, bool inMemory, FileArchiveZLibWriter* zip);
  bool IsWriteMode() const { return writeMode_; }
  // Finishes the open part (head, buffer, offsets) and starts the next one;
  // name receives its path. 0 or the error number of a failed create.
  int32_t OpenNextPart(std::string& name);
  // Writes the 1024-byte head at offset 0 and restores the position. The
  // first part must have MsgOffset and FileOffset 0.
  bool WriteFileHead(const LoggerMsgFileHead& head);
  // Appends one message (head of the generation, then payload) to the open
  // part; every 1000th message of the recording gets an index entry.
  bool AppendMsg(const CLoggerMessage& msg);
  // Writes the write buffer to the part.
  bool Flush();

  // The next message of the part, file-fragment sets joined: 0, 6006 at the
  // end of the part, 5001 or 6011 on damage. After 5001 the part stays on
  // the damaged head (Resync moves on from there); after 6011 it stands
  // behind the broken set.
  int32_t ReadMsg(CLoggerMessage& msg);
  // Exactly one message head and payload.
  int32_t ReadRawMsg(CLoggerMessage& msg);
  // Read-ahead on (the default) or off, from the next block on.
  void SetReadAhead(bool on);
  // True while the read-ahead has a block in flight or ready.
  bool ReadingAhead() const { return streaming_; }

  // Reads on as ReadMsg does and hands every message read to sink(msg),
  // which answers whether to go on. Answers 0 when sink stopped, otherwise
  // the code of the read that ended it (that message is not handed on).
  // Messages lying whole in the block buffer are taken in a loop without a
  // call per message; the published position catches up whenever that loop
  // leaves the buffer and when sink stops.
  template <class Sink>
  int32_t ReadMsgs(CLoggerMessage& msg, Sink&& sink) {
    for (;;) {
      while (TakeBuffered(msg)) {
        if (!sink(msg)) {
          Publish();
          return kOk;
        }
      }
      const int32_t code = ReadMsg(msg);
      if (code != kOk) return code;
      if (!sink(msg)) return kOk;
    }
  }

  // ---- damaged places ----
  // What one damaged place cost: the bytes of the part passed over and,
  // when known, the messages of the recording lost with them.
  struct Damage {
    uint64_t bytes = 0;
    uint64_t messages = 0;
    bool messagesKnown = false;
  };
  enum class ResyncResult {
    kResumed,     // on the first intact message behind the damage, or at the part's end
    kPadding,     // zeros behind every message the head announces: the part's end, no damage
    kImpossible,  // no part open or no generation: nothing to search
  };
  // After ReadMsg answered 5001 (a bad message head, or a payload running
  // past the part's end): moves to the first intact message behind the
  // damaged place. That is the first sync word of the generation whose head
  // fits the part and is followed by another such head or by the part's
  // end; the next index entry behind the damage whose head fits the part
  // bounds the search. When the index entry's message number and the heads
  // between tell it, the message index is set to the real number of the
  // message resumed at and d tells the messages lost. No message found:
  // the part is left at its end. Reads through the block buffer only.
  ResyncResult Resync(Damage& d);
  // After ReadMsg answered 6011: the broken set, passed over as one message.
  Damage BrokenSetDamage() const {
    return Damage{FilePos() > setStart_ ? FilePos() - setStart_ : 0, 1, true};
  }
  // After ReadMsg answered 6006: true when the end of the part cut a file-
  // fragment set, which is then lost (d tells its bytes).
  bool TakeCutSet(Damage& d);

  // Positions the part at stream position pos and adds delta to the message
  // index; a check read must succeed there.
  bool SeekStreamPos(uint64_t pos, int64_t delta);
  // Positions the part on its first message with a time stamp >= ts.
  bool SeekTimestamp(uint64_t ts);
  // Rebases the index when the first part present does not start the stream.
  bool ShiftMetaData(uint64_t base);

  std::vector<uint64_t> GetMetaIndex() const { return meta_->Entries(); }
  size_t GetMetaCount() const { return meta_->Entries().size(); }
  // Entry i of the index, all ones when the index is shorter.
  uint64_t GetMetaEntry(size_t i) const;
  DLMetafile& Meta() { return *meta_; }
  // Forgets the index, so the next Open looks for the index of a new
  // recording (the entries otherwise stay for the object's life). A part
  // opened without ResetIndex reads its index at once, whatever its size;
  // after ResetIndex (the file set, which opens every part before reading)
  // the index is read by LoadIndex, once the parts are known: an index with
  // more entries than their bytes can need is refused (DLMetafile::Open).
  void ResetIndex();
  // Reads the index beside the first part opened since ResetIndex, bounded
  // by the bytes of the parts opened since then; false when there is none.
  bool LoadIndex();

  // True when the part is read to its end (or not open).
  bool IsEof() const { return FilePos() >= fileSize_; }
  // FileOffset + position in the part - 1024.
  uint64_t GetStreamPos() const {
    const uint64_t pos = FilePos();
    return head_.FileOffset + (pos > LoggerMsgFileHead::kSize ? pos - LoggerMsgFileHead::kSize : 0);
  }
  // Bytes of the part's message area: the head's FileSize, or the length
  // of the file behind the head when that is larger (the head's 32-bit
  // figure wraps at 4 GiB).
  uint64_t PartSize() const {
    const uint64_t real = fileSize_ > LoggerMsgFileHead::kSize ? fileSize_ - LoggerMsgFileHead::kSize : 0;
    return std::max<uint64_t>(head_.FileSize, real);
  }
  // 1 MsgCount, 2 PartSize, 3 MsgOffset, 4 FileOffset, 5 GetStreamPos,
  // 6 StartTime, 7 EndTime; other kinds 0.
  uint64_t GetInfo(int32_t kind) const;

  const LoggerMsgFileHead& Head() const { return head_; }
  const std::string& GetPath() const { return path_; }
  uint32_t GetPartNumber() const { return partNumber_; }
  uint64_t GetMsgOffset() const { return head_.MsgOffset; }
  // Messages read from the open part (a joined set counts once).
  uint64_t GetMsgIndex() const { return msgIndex_; }
  // MsgOffset + messages read: the number of messages before the next one.
  uint64_t GetCurrentMsgNumber() const { return head_.MsgOffset + msgIndex_; }
  uint64_t GetLastTimestamp() const { return lastTs_; }
  // GetStreamPos and GetCurrentMsgNumber as of the last completed read,
  // seek or open: safe to poll from another thread while one reads.
  uint64_t GetPublishedStreamPos() const { return pubPos_.load(std::memory_order_relaxed); }
  uint64_t GetPublishedMsgNumber() const { return pubMsgNo_.load(std::memory_order_relaxed); }

 private:
  uint64_t FilePos() const { return bufBase_ + bufPos_; }
  bool SeekFile(uint64_t pos);
  size_t Fill(size_t n);
  // The next n unread bytes, contiguous in the block buffer (fewer only at
  // the end of the file). Valid until the next Ensure, Fill or seek.
  std::span<const uint8_t> Ensure(size_t n) {
    if (bufLen_ - bufPos_ >= n) return {bufData_ + bufPos_, n};
    const size_t got = Fill(n);
    return {bufData_ + bufPos_, got};
  }
  // Reads the message head at p (headSize_ bytes, headSize_ not 0) into msg:
  // false on a bad sync word, else its payload length in len.
  bool ParseHead(const uint8_t* p, CLoggerMessage& msg, uint32_t& len) const {
    if (headSize_ == kGen1HeadSize) {
      if (p[0] != 0xFF || p[1] != 0xF0) return false;
      msg.Id = 0x01000000u | p[2];
      msg.Flags = p[3];
      msg.TimeStamp = platform::LoadLE64(p + 4);
      len = platform::LoadLE16(p + 12);
    } else {
      if (p[0] != 0xFF || p[1] != 0xF1) return false;
      msg.Flags = p[2];
      msg.Id = (platform::LoadLE32(p + 4) & 0x00FFFFFFu) | 0x02000000u;
      msg.TimeStamp = platform::LoadLE64(p + 8);
      len = platform::LoadLE16(p + 16);
    }
    return true;
  }
  // Completes the message whose head lies at p, payload len bytes after it,
  // and moves past it.
  void TakeMessage(const uint8_t* p, uint32_t len, CLoggerMessage& msg) {
    msg.RawPosition = head_.MsgOffset + msgIndex_;
    // The payload is copied out of the block buffer into the message's own
    // (reused) buffer: the message and copies made of it downstream must
    // stay valid when the block buffer is refilled.
    msg.AssignPayload(p + headSize_, len);
    bufPos_ += headSize_ + len;
    ++msgIndex_;
    lastTs_ = msg.TimeStamp;
  }
  // The next message when it lies whole in the block buffer and is not part
  // of a file-fragment set: read into msg, true. False (msg then undefined)
  // leaves anything else, damage included, to ReadMsg.
  bool TakeBuffered(CLoggerMessage& msg) {
    const size_t avail = bufLen_ - bufPos_;
    if (headSize_ == 0 || avail < headSize_ || FilePos() >= fileSize_) return false;
    const uint8_t* p = bufData_ + bufPos_;
    uint32_t len;
    if (!ParseHead(p, msg, len) || avail - headSize_ < len) return false;
    if (headSize_ == kGen2HeadSize && IsFragmentId(msg.Id)) return false;
    TakeMessage(p, len, msg);
    return true;
  }
  bool ReadFileHead();
  bool HeadAt(uint64_t pos, uint64_t& next, bool* startsMessage);
  bool CountMessages(uint64_t from, uint64_t to, uint64_t& count);
  bool ZerosAt(uint64_t pos);
  int32_t JoinFragments(CLoggerMessage& msg);
  bool ScanToTimestamp(uint64_t start, int64_t delta, uint64_t entry, uint64_t ts);
  void Publish() {
    pubPos_.store(GetStreamPos(), std::memory_order_relaxed);
    pubMsgNo_.store(GetCurrentMsgNumber(), std::memory_order_relaxed);
  }
  int32_t ReadMsgUnpublished(CLoggerMessage& msg);
  int32_t ReadHeadAndPayload(CLoggerMessage& msg);
  int32_t BadHead(uint64_t at) const;
  int32_t ShortPayload(CLoggerMessage& msg, uint64_t at, size_t got, uint32_t len);

  MemFile file_;
  std::unique_ptr<DLMetafile> meta_;
  bool metaOpened_ = false;
  // After ResetIndex: the index waits for LoadIndex; its name (from the
  // first part) and the file bytes of the parts opened meanwhile.
  bool indexPending_ = false;
  std::string indexBase_;
  uint64_t pendingPartBytes_ = 0;
  logger::connection::ConnectionType connType_ = logger::connection::ConnectionType::Invalid;
  uint32_t headSize_ = 0;  // message head size of the generation, 0 when invalid
  LoggerMsgFileHead head_;
  std::string path_;
  uint32_t partNumber_ = 0;
  uint64_t msgIndex_ = 0;
  uint64_t lastTs_ = 0;
  uint64_t fileSize_ = 0;
  // Block buffer: bufData_[0] is at file position bufBase_; bytes
  // [bufPos_, bufLen_) are unread. It lies in blocks_[cur_]: from its start
  // when read without read-ahead, else a block read by the read-ahead with
  // the unread rest of the block before carried in front of it. A part
  // smaller than a read block is read into a block of its own size.
  class ReadAhead;
  void StopReadAhead();
  bool FillAhead(size_t n);
  size_t ReadBlockBytes() const;
  void GrowBlock(size_t bytes);
  std::unique_ptr<uint8_t[]> blocks_[2];
  size_t blockBytes_[2] = {0, 0};
  int cur_ = 0;
  uint8_t* bufData_ = nullptr;
  std::unique_ptr<ReadAhead> ahead_;
  bool readAhead_ = true;  // allowed
  bool streaming_ = false;  // the read-ahead owns the file: a block is being read or ready
  uint64_t bufBase_ = 0;
  size_t bufPos_ = 0;
  size_t bufLen_ = 0;
  std::unique_ptr<uint8_t[]> joinBuf_;  // file-fragment set being joined (kFragmentBufferSize)
  uint64_t setStart_ = 0;  // file position of the first piece of the last set joined
  // A set whose next piece could not be read: where the set began and where
  // the read failed (the damaged place then begins at the set).
  bool cutSet_ = false;
  uint64_t cutSetAt_ = 0;
  CLoggerMessage scratch_;        // check reads of the seeks
  std::atomic<uint64_t> pubPos_{0};
  std::atomic<uint64_t> pubMsgNo_{0};
  // Write side.
  void CloseWritePart();
  bool writeMode_ = false;
  bool inMemory_ = false;
  FileArchiveZLibWriter* zip_ = nullptr;
  std::string base_;
  MemFile wfile_[2];
  int wcur_ = 0;
  bool firstPart_ = true;
  uint32_t nextPart_ = 0;
  uint64_t bytesWritten_ = 0;  // message bytes of the open part written to its file
  std::vector<uint8_t> wbuf_;
  size_t wfill_ = 0;
};

}  // namespace qlv::Files
