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

#include "qlv/DamageScanner.h"
#include "qlv/DlmFile.h"
#include "qlv/LoggerMsgFileHead.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MemoryFile.h"
#include "qlv/MessageHead.h"
#include "qlv/PartView.h"
#include "qlv/MsgUtils.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Files {

class DLDatafile {
 public:
  // Result codes of the reading operations (group * 1000 + code).
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kAssertion = 5001;   // not open, short head/payload, bad sync, bad generation
  static constexpr int32_t kEndOfFile = 6006;   // end of the part
  static constexpr int32_t kNotWritable = 6007;
  static constexpr int32_t kInternal = 6011;    // inconsistent file-fragment set
  // Damaged places of one part whose lines the trace gets one by one; the
  // rest are counted in one line when the part is left. A part broken at
  // every tenth message would otherwise write lines by the million, and the
  // log, rotated at its size, would keep only the last of them.
  static constexpr uint64_t kTracedPlaces = 16;
  static constexpr int32_t kHeadUnreadable = 1111;  // answer of Open

  static constexpr uint32_t kGen1HeadSize = msghead::kGen1Size;
  static constexpr uint32_t kGen2HeadSize = msghead::kGen2Size;
  static constexpr uint32_t kFragmentHeaderSize = 24;
  static constexpr uint32_t kFragmentBufferSize = 512000;  // joined file-fragment set
  static constexpr uint32_t kFileFragmentNumber = msghead::kFileFragmentNumber;
  static bool IsFragmentId(uint32_t id) { return msghead::IsFragmentId(id); }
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
  // behind the broken set. Which messages are handed on is the damage
  // scanner's rule (DamageScanner.h): a plausible head whose chain of heads
  // holds, whatever the time order.
  int32_t ReadMsg(CLoggerMessage& msg);
  // Exactly one message head and payload.
  int32_t ReadRawMsg(CLoggerMessage& msg);
  // Read-ahead on (the default) or off, from the next block on.
  void SetReadAhead(bool on);
  // The bytes one fill of the block buffer reads, with or without the
  // read-ahead (at least what the largest fill asks for), from the next
  // fill on; without an argument the usual sizes. Which messages are read
  // never depends on it: the tests read with small and large blocks.
  void SetBlockBytes(size_t bytes);
  void SetBlockBytes();
  // True while the read-ahead has a block in flight or ready.
  bool ReadingAhead() const { return streaming_; }

  // Reads on as ReadMsg does and hands every message read to sink(msg),
  // which answers whether to go on. Answers 0 when sink stopped, otherwise
  // the code of the read that ended it (that message is not handed on).
  // Messages lying whole in the block buffer are taken in a loop without a
  // call per message; the published position catches up whenever that loop
  // leaves the buffer and when sink stops. With no part open it answers as
  // ReadMsg does.
  template <class Sink>
  int32_t ReadMsgs(CLoggerMessage& msg, Sink&& sink) {
    for (;;) {
      const bool loop = !writeMode_ && file_.IsOpen() && !IsEof();
      const bool goOn = !loop                          ? true
                        : headSize_ == kGen2HeadSize   ? TakeAll<kGen2HeadSize>(msg, sink)
                        : headSize_ == kGen1HeadSize ? TakeAll<kGen1HeadSize>(msg, sink)
                                                     : true;
      if (!goOn) {
        Publish();
        return kOk;
      }
      const int32_t code = ReadMsg(msg);
      if (code != kOk) return code;
      if (!sink(msg)) return kOk;
    }
  }

  // ---- damaged places ----
  using Damage = DamageScanner::Damage;
  using ResyncResult = DamageScanner::ResyncResult;
  // After ReadMsg answered 5001 (a bad or unconfirmed message head, a
  // payload running past the part's end, a head cut by the file's end):
  // moves to the first intact message behind the damaged place, by the
  // scanner's rule. Zeros that run to the part's end are the room a writer
  // leaves behind its last message (kPadding); a message that the file's
  // end cuts ends the part. When the count is known the message index is
  // set to the real number of the message resumed at and d tells the
  // messages lost.
  ResyncResult Resync(Damage& d);
  // The recording's interfaces (the numbers its info file lists): a head
  // of a bus kind none of them has is damage. Call after SetConnectionType;
  // an empty list tells nothing.
  void SetInterfaces(const std::vector<uint32_t>& interfaces) {
    scan_.SetInterfaces(headSize_ == kGen1HeadSize ? 1 : headSize_ == kGen2HeadSize ? 2 : 0, interfaces);
  }
  // Heads a chain must hold to count as a place to resume without a bound.
  static constexpr int kChainHeads = ScanLimits::kChainHeads;
  // After ReadMsg answered 6011: the broken set, passed over as one message.
  Damage BrokenSetDamage() {
    ++places_;
    return Damage{FilePos() > setStart_ ? FilePos() - setStart_ : 0, 1, true, DamageScanner::Reason::kBrokenSet};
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
  uint64_t GetMetaCount() const { return meta_->Count(); }
  // Entry i of the index, all ones when the index is shorter.
  uint64_t GetMetaEntry(size_t i) const;
  DLMetafile& Meta() { return *meta_; }
  // Forgets the index, so the next Open looks for the index of a new
  // recording (the entries otherwise stay for the object's life).
  void ResetIndex();
  // Told when reading reaches an index entry's head after another number of
  // messages than the index counts since the entry (or part start) before:
  // the stream position of the entry, the messages read and the messages
  // the index counts between the two. Whole messages copied in or cut out
  // show this way.
  using CountListener = void (*)(void* context, uint64_t streamPos, uint64_t read, uint64_t counted);
  void SetCountListener(CountListener listener, void* context) {
    countListener_ = listener;
    countContext_ = context;
  }

  // Told when damaged places whose messages were not known (their count
  // open) are counted after all, by an index entry or a place with a count
  // behind them: the places and the messages they lost together.
  using PlacesListener = void (*)(void* context, uint64_t places, uint64_t messages);
  void SetPlacesListener(PlacesListener listener, void* context) {
    placesListener_ = listener;
    placesContext_ = context;
  }
  // The part's head was filled in by its writer and counts its messages
  // (a head repaired from the data counts nothing).
  bool HeadCounts() const { return headCounts_; }
  // Damaged places of the open part whose count is still open.
  uint64_t OpenPlaces() const { return scan_.OpenPlaces(); }
  // The part's head told their count (its end): none are open.
  void PlacesCounted() { scan_.PlacesCounted(); }
  // One more damaged place of the open part that the reader did not meet
  // itself (the file set's: a part short of its head's count).
  void NotePlace() { ++places_; }
  // The last damaged place of the open part was traced: one of its first
  // kTracedPlaces (its lines, and the file set's line for it).
  bool PlaceTraced() const { return places_ <= kTracedPlaces; }

  // True when the part is read to its end (or not open): the file's end, or
  // the end of the messages the part's head counts.
  bool IsEof() const { return scan_.Ended() || FilePos() >= fileSize_; }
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
  // Heads the searches for places to resume walked in the open part: the
  // work its damage costs, which stays linear in the part's size.
  uint64_t SearchWalked() const { return scan_.SearchWalked(); }
  // Messages of the open part looked at closer than the walk ahead looks
  // (in front of an index entry, the counted end, damage): on intact data
  // a few heads per entry, whatever the part's size.
  uint64_t CloserLooks() const { return scan_.CloserLooks(); }
  // GetStreamPos and GetCurrentMsgNumber as of the last completed read,
  // seek or open: safe to poll from another thread while one reads.
  uint64_t GetPublishedStreamPos() const { return pubPos_.load(std::memory_order_relaxed); }
  uint64_t GetPublishedMsgNumber() const { return pubMsgNo_.load(std::memory_order_relaxed); }

 private:
  // What the damage scanner reads of the part: bytes from the block
  // buffer where they lie in it, else from a window of the view's own, read
  // at their position without moving the reader.
  class View final : public PartView {
   public:
    explicit View(DLDatafile& reader) : reader_(reader) {}
    std::span<const uint8_t> Bytes(uint64_t pos, size_t n) override;
    uint64_t IndexEntry(uint64_t i) override { return reader_.meta_->Entry(i); }
    uint64_t IndexCount() override { return std::min(reader_.meta_->Count(), reader_.witnessEnd_); }
    void SetFacts(const Facts& f) { facts_ = f; }
    // The window's bytes are read anew at the next request.
    void Forget() { winLen_ = 0; }

   private:
    // Bytes of the window: a request, read from a little before it.
    static constexpr size_t kWindowBytes = 256 * 1024;
    static constexpr size_t kWindowBehind = 16 * 1024;
    // A request of a few heads reads no more than this.
    static constexpr size_t kSmallRequest = 1024;
    static constexpr size_t kSmallWindow = 4096;
    static_assert(kWindowBytes - kWindowBehind >= kLargestRequest, "the window holds every request");
    DLDatafile& reader_;
    std::unique_ptr<uint8_t[]> window_;
    uint64_t winBase_ = 0;
    size_t winLen_ = 0;
  };
  // Hands the part's facts to the view (after every change of them).
  void SyncFacts();
  // Tells what the scanner noted (drops it while the head's own reads run).
  void TellNotes();

  uint64_t FilePos() const { return bufBase_ + bufPos_; }
  // Inside the block buffer a seek only moves in it.
  bool SeekFile(uint64_t pos) {
    if (pos >= bufBase_ && pos - bufBase_ <= bufLen_) {
      bufPos_ = static_cast<size_t>(pos - bufBase_);
      return true;
    }
    return SeekFileOutside(pos);
  }
  bool SeekFileOutside(uint64_t pos);
  size_t Fill(size_t n);
  // The next n unread bytes, contiguous in the block buffer (fewer only at
  // the end of the file). Valid until the next Ensure, Fill or seek.
  std::span<const uint8_t> Ensure(size_t n) {
    if (bufLen_ - bufPos_ >= n) return {bufData_ + bufPos_, n};
    const size_t got = Fill(n);
    return {bufData_ + bufPos_, got};
  }
  // Field offsets of the message heads of the two generations.
  static constexpr uint32_t kGen1TimeAt = msghead::TimeAtOf(kGen1HeadSize);
  static constexpr uint32_t kGen1LengthAt = msghead::LengthAtOf(kGen1HeadSize);
  static constexpr uint32_t kGen2TimeAt = msghead::TimeAtOf(kGen2HeadSize);
  static constexpr uint32_t kGen2LengthAt = msghead::LengthAtOf(kGen2HeadSize);
  static uint32_t Gen2IdAt(const uint8_t* p) { return msghead::Gen2IdAt(p); }
  // Reads the message head at p (kHead bytes) of the generation with that
  // head size into msg: false on a bad sync word, else its payload length
  // in len. Whether the head is plausible is the scanner's to say.
  // kCheckSync false: the caller knows the sync word is there.
  template <uint32_t kHead, bool kCheckSync = true>
  static bool ParseHeadOf(const uint8_t* p, CLoggerMessage& msg, uint32_t& len) {
    static_assert(kHead == kGen1HeadSize || kHead == kGen2HeadSize);
    if (kCheckSync && platform::LoadLE16(p) != DamageScanner::SyncOf(kHead)) return false;
    if constexpr (kHead == kGen1HeadSize) {
      msg.Id = 0x01000000u | p[2];
      msg.Flags = p[3];
      msg.TimeStamp = platform::LoadLE64(p + kGen1TimeAt);
      len = platform::LoadLE16(p + kGen1LengthAt);
    } else {
      msg.Flags = p[2];
      msg.Id = Gen2IdAt(p);
      msg.TimeStamp = platform::LoadLE64(p + kGen2TimeAt);
      len = platform::LoadLE16(p + kGen2LengthAt);
    }
    return true;
  }
  // The same for the head size of the recording (headSize_ not 0).
  bool ParseHead(const uint8_t* p, CLoggerMessage& msg, uint32_t& len) const {
    return headSize_ == kGen1HeadSize ? ParseHeadOf<kGen1HeadSize>(p, msg, len)
                                      : ParseHeadOf<kGen2HeadSize>(p, msg, len);
  }
  // Completes the message whose head (kHead bytes) lies at p, payload len
  // bytes after it, and moves past it.
  template <uint32_t kHead>
  void TakePayload(const uint8_t* p, uint32_t len, CLoggerMessage& msg) {
    msg.RawPosition = head_.MsgOffset + msgIndex_;
    // The payload is copied out of the block buffer into the message's own
    // (reused) buffer: the message and copies made of it downstream must
    // stay valid when the block buffer is refilled.
    msg.AssignPayload(p + kHead, len);
    bufPos_ += kHead + len;
    ++msgIndex_;
  }
  void TakeMessage(const uint8_t* p, uint32_t len, CLoggerMessage& msg) {
    if (headSize_ == kGen1HeadSize) {
      TakePayload<kGen1HeadSize>(p, len, msg);
    } else {
      TakePayload<kGen2HeadSize>(p, len, msg);
    }
    lastTs_ = msg.TimeStamp;
    scan_.HandedOn(msg.TimeStamp);
  }
  // Takes the messages the scanner's walk confirms, walking ahead as it
  // goes, and hands them to sink: false when sink stopped. The walk starts
  // anew at every call (so every head it walked lies in the block buffer);
  // a message is taken when it lies whole in the buffer, passes the take
  // test (TakenAsWalked) and is not part of a file-fragment set, else it is
  // left to ReadMsg. The last message's time is kept once a batch.
  template <uint32_t kHead, class Sink>
  bool TakeAll(CLoggerMessage& msg, Sink& sink) {
    const size_t from = bufPos_;
    scan_.ResetWalk(FilePos());
    const uint64_t bufEnd = bufBase_ + bufLen_;
    bool goOn = true;
    for (;;) {
      scan_.WalkInBuffer<kHead>(bufData_ - bufBase_, bufEnd);
      const uint32_t confirmed = scan_.ConfirmedCount();
      uint32_t taken = 0;
      while (taken < confirmed) {
        const uint8_t* p = bufData_ + bufPos_;
        uint32_t len;
        (void)ParseHeadOf<kHead, false>(p, msg, len);  // the walk checked the sync word
        if (kHead == kGen2HeadSize && IsFragmentId(msg.Id)) break;
        const uint64_t end = FilePos() + kHead + len;
        if (end > bufEnd || !scan_.TakenAsWalked(end)) break;
        TakePayload<kHead>(p, len, msg);
        ++taken;
        if (!sink(msg)) {
          goOn = false;
          break;
        }
      }
      scan_.Took(taken, FilePos());
      if (taken == 0 || taken < confirmed || !goOn) break;
    }
    if (bufPos_ != from) {
      lastTs_ = msg.TimeStamp;
      scan_.HandedOn(msg.TimeStamp);
    }
    return goOn;
  }
  bool ReadFileHead();
  int32_t JoinFragments(CLoggerMessage& msg);
  bool ScanToTimestamp(uint64_t start, int64_t delta, uint64_t entry, uint64_t ts);
  void Publish() {
    pubPos_.store(GetStreamPos(), std::memory_order_relaxed);
    pubMsgNo_.store(GetCurrentMsgNumber(), std::memory_order_relaxed);
  }
  int32_t ReadMsgUnpublished(CLoggerMessage& msg);
  int32_t ReadHeadAndPayload(CLoggerMessage& msg);
  // The lines of the damaged place being met are traced: one of the
  // first kTracedPlaces of the part, and not while the head's own reads
  // run.
  bool TracesDamage() const { return places_ < kTracedPlaces && !headRead_; }
  int32_t BadHead(uint64_t at, const uint8_t* head);
  int32_t CutHead(uint64_t at, size_t got);
  int32_t ShortPayload(CLoggerMessage& msg, uint64_t at, size_t got, uint32_t len);

  MemFile file_;
  std::unique_ptr<DLMetafile> meta_;
  bool metaOpened_ = false;
  // The entries before the first one that repeats the entry before it
  // witness for the scanner (see FindRepeatedEntry); all ones: every one.
  uint64_t witnessEnd_ = ~uint64_t{0};
  void FindRepeatedEntry();
  logger::connection::ConnectionType connType_ = logger::connection::ConnectionType::Invalid;
  uint32_t headSize_ = 0;  // message head size of the generation, 0 when invalid
  LoggerMsgFileHead head_;
  std::string path_;
  uint32_t partNumber_ = 0;
  uint64_t msgIndex_ = 0;
  uint64_t places_ = 0;  // damaged places of the part met so far (see TracesDamage)
  DamageScanner::Reason why_ = DamageScanner::Reason::kChainBreak;  // of the read that failed
  bool headRead_ = false;  // the head's own reads run: they tell nothing
  uint64_t lastTs_ = 0;  // time of the last message handed on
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
  size_t readBlock_ = 0;   // bytes of a fill without the read-ahead
  size_t aheadBlock_ = 0;  // bytes of a read-ahead block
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
  bool inSet_ = false;  // reading a later piece of a set
  bool headCounts_ = false;  // see HeadCounts
  // Which messages are handed on, where damage begins and where reading
  // resumes: its state is its own, and it sees the part through view_.
  View view_{*this};
  DamageScanner scan_{view_};
  CountListener countListener_ = nullptr;
  void* countContext_ = nullptr;
  PlacesListener placesListener_ = nullptr;
  void* placesContext_ = nullptr;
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
