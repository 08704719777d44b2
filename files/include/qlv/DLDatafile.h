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
  //
  // A message is handed on only when its place is confirmed. Its head has
  // the sync word and a time inside the part's span (see SetTimeSpan), in
  // the order of the stored messages (no more than kOrderSlack before the
  // one read before it), and its end meets the part's end (the file's end,
  // a head cut off by it, or zeros running to it) or a head that looks
  // right and keeps that order. The format has no checksum: this is all
  // that tells a message from bytes that only look like one. A message that
  // does not fit at once is looked at closer (CheckPlace): one whose end
  // meets damage is handed on when the damage lies behind it; one with a
  // head that looks right inside it, or straddling its end, is not (its
  // length jumped over messages, or it is no message); otherwise its place
  // is a damaged place like an unreadable head (5001).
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
      const bool goOn = headSize_ == kGen2HeadSize   ? TakeAll<kGen2HeadSize>(msg, sink)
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
  // What one damaged place cost: the bytes of the part passed over and,
  // when known, the messages of the recording lost with them.
  struct Damage {
    uint64_t bytes = 0;
    uint64_t messages = 0;
    bool messagesKnown = false;
  };
  enum class ResyncResult {
    kResumed,     // on the first intact message behind the damage, or at the part's end
    kPadding,     // zeros running to the part's end: the room behind the last message, no damage
    kImpossible,  // no part open or no generation: nothing to search
  };
  // After ReadMsg answered 5001 (a bad or unconfirmed message head, or a
  // payload running past the part's end): moves to the first intact message
  // behind the damaged place.
  //
  // Zeros that run to the part's end are the room a writer leaves behind
  // its last message (kPadding); when the head announces more messages and
  // every damaged place of the part so far told its count, they are a
  // damaged place that cost those messages. Zeros that stop before the end
  // are damage like any other.
  //
  // Otherwise the place to resume is a head (sync word, time inside the
  // part's own times, payload inside the part) from which the heads lead
  // on in time order, starting no earlier than the last message read: to
  // the next index entry behind the damage that has such a head (the
  // bound), which tells how many messages were lost, or else (a second
  // damaged place before the bound, the part's last stretch, no index) in a
  // chain of kChainHeads heads or to the part's end. A place whose own
  // message holds another such place is passed for it (a copied head whose
  // length jumps over real ones). Without a place reading resumes at the
  // bound, or the part is left at its end. When the count is known the
  // message index is set to the real number of the message resumed at and
  // d tells the messages lost. A stop request ends the search (the part is
  // left at the bound or its end). Reads through the block buffer only.
  ResyncResult Resync(Damage& d);
  // Heads a chain must hold to count as a place to resume without a bound.
  static constexpr int kChainHeads = 8;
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
  // by the bytes of the parts opened since then and, when the first of them
  // does not start the measurement, the entries before it (firstMsg and
  // firstPos: its message number and stream position); false when there is
  // none.
  bool LoadIndex(uint64_t firstMsg = 0, uint64_t firstPos = 0);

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
  // Field offsets of the message heads of the two generations.
  static constexpr uint32_t kGen1TimeAt = 4;
  static constexpr uint32_t kGen1LengthAt = 12;
  static constexpr uint32_t kGen2TimeAt = 8;
  static constexpr uint32_t kGen2LengthAt = 16;
  uint32_t TimeAt() const { return timeAt_; }
  uint32_t LengthAt() const { return headSize_ == kGen1HeadSize ? kGen1LengthAt : kGen2LengthAt; }
  bool SyncAt(const uint8_t* p) const { return platform::LoadLE16(p) == syncWord_; }
  // A time a message of this part can have (see ReadMsg).
  bool InSpan(uint64_t ts) const { return ts - spanLo_ <= spanWidth_; }
  // The head at p (headSize_ bytes) can start a message: the sync word and
  // a time inside the span. Its length is checked where it is read.
  bool HeadLooksRight(const uint8_t* p) const { return SyncAt(p) && InSpan(platform::LoadLE64(p + TimeAt())); }
  // Messages are stored in time order, give or take kOrderSlack: a message
  // may come that much before the one stored before it (100 ns units).
  static constexpr uint64_t kOrderSlack = 10000000;  // one second
  static bool InOrder(uint64_t earlier, uint64_t later) { return later >= earlier || earlier - later <= kOrderSlack; }
  // A head behind a message that lies further ahead in time than this (a
  // quiet bus, or a damaged length that jumped over messages) makes the
  // reader look inside the message for heads (10 ms).
  static constexpr uint64_t kLookInside = 100000;
  // A step ahead in time this many times the step before, and more than
  // kLookInside, is a jump (see CheckPlace).
  static constexpr uint64_t kJumpFactor = 16;
  // The message of time ts after one of time prev (0: none) is followed by
  // one of time next in a jump.
  static bool IsJump(uint64_t ts, uint64_t prev, uint64_t next) {
    return next > ts && next - ts > kLookInside && prev != 0 && ts >= prev && (next - ts) / kJumpFactor > ts - prev;
  }
  // A head that looks right, no earlier than notBefore, starts in the n
  // bytes at p after the first (a head's worth behind them lies in the
  // buffer too).
  bool HeadInBytes(const uint8_t* p, size_t n, uint64_t notBefore) const;
  // A head that looks right lies whole inside the payload of the message
  // whose head (kHead bytes) is at p: a length that grew by a damaged bit
  // and now ends on a later head holds the heads it jumped over. (The
  // message's end meeting a head proves nothing then.) Only a payload of a
  // head's size or more can hold one: the frames of a classic bus, most of
  // a recording, are never looked into.
  template <uint32_t kHead>
  bool PayloadHoldsHead(const uint8_t* p, uint32_t len) const {
    return HeadInBytes(p + kHead - 1, len - kHead + 2, prevTs_);
  }
  // The head at p looks right and may follow a message of time ts.
  bool HeadFollows(const uint8_t* p, uint64_t ts) const {
    return HeadLooksRight(p) && InOrder(ts, platform::LoadLE64(p + TimeAt()));
  }
  // The message id of the generation-2 head at p.
  static uint32_t Gen2IdAt(const uint8_t* p) { return (platform::LoadLE32(p + 4) & 0x00FFFFFFu) | 0x02000000u; }
  // Reads the message head at p (kHead bytes) of the generation with that
  // head size into msg: false on a bad sync word, else its payload length
  // in len.
  template <uint32_t kHead>
  static bool ParseHeadOf(const uint8_t* p, CLoggerMessage& msg, uint32_t& len) {
    static_assert(kHead == kGen1HeadSize || kHead == kGen2HeadSize);
    if constexpr (kHead == kGen1HeadSize) {
      if (p[0] != 0xFF || p[1] != 0xF0) return false;
      msg.Id = 0x01000000u | p[2];
      msg.Flags = p[3];
      msg.TimeStamp = platform::LoadLE64(p + kGen1TimeAt);
      len = platform::LoadLE16(p + kGen1LengthAt);
    } else {
      if (p[0] != 0xFF || p[1] != 0xF1) return false;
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
  // bytes after it, and moves past it. The times of the messages taken are
  // the caller's to keep (NoteTaken).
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
  // The last message taken had time ts, the one before it before.
  void NoteTaken(uint64_t ts, uint64_t before) {
    lastTs_ = ts;
    prevTs_ = ts;
    prevPrevTs_ = before;
  }
  void TakeMessage(const uint8_t* p, uint32_t len, CLoggerMessage& msg) {
    if (headSize_ == kGen1HeadSize) {
      TakePayload<kGen1HeadSize>(p, len, msg);
    } else {
      TakePayload<kGen2HeadSize>(p, len, msg);
    }
    NoteTaken(msg.TimeStamp, prevTs_);
  }
  // Results of TakeBuffered.
  static constexpr int kNotTaken = 0;
  static constexpr int kTakenNextConfirmed = 1;
  static constexpr int kTakenNextUnconfirmed = 2;
  // The next message, whose head is confirmed (checkedAt_: TakeAll sees to
  // it), when it lies whole in the block buffer with the head behind it,
  // that head has the sync word and follows it in time (within kLookInside
  // and not before it; further ahead, see TakeLookedInto), it reaches no
  // watched index entry, and it is not part of a file-fragment set: read
  // into msg and taken, the head behind confirmed (or, after a jump, not).
  // kNotTaken (msg then undefined) leaves anything else, damage, the part's
  // end and a time that runs back included, to ReadMsg. A few compares per
  // message: each head is checked once, as the one behind. (A close head
  // behind needs no check against the part's span: a message in the span
  // was read before, and a damaged time fails the order.) last: the file
  // position no message taken ends behind (see TakeAll). Keeps the
  // message's time as prevTs_.
  template <uint32_t kHead>
  [[gnu::always_inline]] int TakeBuffered(CLoggerMessage& msg, uint64_t last) {
    constexpr uint32_t kTimeAt = kHead == kGen1HeadSize ? kGen1TimeAt : kGen2TimeAt;
    constexpr uint16_t kSync = kHead == kGen1HeadSize ? 0xF0FF : 0xF1FF;
    if (bufLen_ - bufPos_ < kHead) return kNotTaken;
    const uint8_t* p = bufData_ + bufPos_;
    uint32_t len;
    if (!ParseHeadOf<kHead>(p, msg, len)) return kNotTaken;
    if (kHead == kGen2HeadSize && IsFragmentId(msg.Id)) return kNotTaken;
    const uint8_t* next = p + kHead + len;
    if (FilePos() + kHead + len > last || platform::LoadLE16(next) != kSync) return kNotTaken;
    if (len >= kHead || platform::LoadLE64(next + kTimeAt) - msg.TimeStamp > kLookInside) [[unlikely]]
      return TakeLookedInto<kHead>(msg, p, len);
    TakePayload<kHead>(p, len, msg);
    prevTs_ = msg.TimeStamp;
    return kTakenNextConfirmed;
  }
  // TakeBuffered for a message (head at p, read into msg) whose payload
  // could hold a head, or whose head behind lies far ahead in time (a quiet
  // bus, or a length that jumped over messages: see CheckPlace) or runs
  // back: taken when no head that looks right lies inside it (see
  // PayloadHoldsHead; a far step looks into the whole message); the head
  // behind then confirmed, unless it comes in a jump and must show its
  // chain (jumpAt_). Out of the loop's way, which then stays small enough
  // to be inlined.
  template <uint32_t kHead>
  [[gnu::noinline]] int TakeLookedInto(CLoggerMessage& msg, const uint8_t* p, uint32_t len) {
    constexpr uint32_t kTimeAt = kHead == kGen1HeadSize ? kGen1TimeAt : kGen2TimeAt;
    const uint64_t ts = msg.TimeStamp;
    const uint64_t nextTs = platform::LoadLE64(p + kHead + len + kTimeAt);
    const bool far = nextTs - ts > kLookInside;  // also when it runs back
    if (far ? nextTs < ts || !InSpan(nextTs) || HeadInBytes(p, kHead + len, prevTs_)
            : PayloadHoldsHead<kHead>(p, len))
      return kNotTaken;
    const bool jump = far && IsJump(ts, prevTs_, nextTs);
    if (jump) jumpAt_ = FilePos() + kHead + len;
    TakePayload<kHead>(p, len, msg);
    prevTs_ = ts;
    return jump ? kTakenNextUnconfirmed : kTakenNextConfirmed;
  }
  // Takes messages with TakeBuffered from a confirmed head on and hands
  // them to sink: false when sink stopped. A message taken ends where the
  // head behind it still lies in the block buffer and before the watched
  // index entry: one bound, fixed while the buffer is. Each message taken
  // confirms the head behind it (but for a jump, which ends the loop), so
  // checkedAt_ is looked at and set once, not per message; so is the last
  // message's time for the seeks (the time before it is not kept: the loop
  // judged the step to the head behind itself, see TakeLookedInto).
  template <uint32_t kHead, class Sink>
  bool TakeAll(CLoggerMessage& msg, Sink& sink) {
    const size_t from = bufPos_;
    if (FilePos() != checkedAt_) return true;
    const uint64_t bufEnd = bufBase_ + bufLen_;
    const uint64_t last = std::min(bufEnd >= kHead ? bufEnd - kHead : 0, entryWatch_ - 1);
    bool goOn = true;
    int taken;
    while ((taken = TakeBuffered<kHead>(msg, last)) != kNotTaken) {
      if (!sink(msg)) {
        goOn = false;
        break;
      }
      if (taken == kTakenNextUnconfirmed) break;
    }
    if (bufPos_ != from) {
      NoteTaken(prevTs_, 0);
      checkedAt_ = taken == kTakenNextUnconfirmed ? ~0ull : FilePos();
    }
    return goOn;
  }
  bool ReadFileHead();
  // Sets the span of times from the (repaired) head and the first message's
  // time t0 (firstRead: it could be read).
  void SetTimeSpan(bool firstRead, uint64_t t0);

  // ---- places and damage ----
  // Where reading can resume: a file position, and when known the number
  // of the message there.
  struct Resume {
    uint64_t pos = 0;
    bool known = false;
    uint64_t no = 0;
  };
  // The head at pos: sync word, time inside the span and a payload that
  // ends inside the part. next receives the position behind the payload;
  // startsMessage (when asked) whether the head starts a message of the
  // recording's count, which a later piece of a file-fragment set does not;
  // ts (when asked) its time.
  bool HeadAt(uint64_t pos, uint64_t& next, bool* startsMessage, uint64_t* ts = nullptr);
  // A head at pos with the sync word and a time inside the span, no earlier
  // than notBefore, whose payload runs past the file's end, in a part
  // shorter than its head announces: a message cut by the end of the file.
  bool CutHeadAt(uint64_t pos, uint64_t notBefore);
  // Zeros from pos to the part's end (a stop request answers false). The
  // answers are kept: the room behind a large part is scanned once.
  bool ZerosToEnd(uint64_t pos);
  // The part ends at pos: the file's end, a head cut off by it, or zeros
  // running to it.
  bool PartEndsAt(uint64_t pos);
  // The bytes at pos, behind a message of time ts, look like a message
  // head whose sync word or time was damaged: one of the two is right (a
  // time inside the span and in order with ts), and its length leads to the
  // part's end or a head in order with ts.
  bool DamagedHeadAt(uint64_t pos, uint64_t ts);
  // The message at `at` ends (at end) in a run of zeros that began in its
  // own length field: the zeros wrote that length.
  bool LengthInZeroRun(uint64_t at, uint64_t end);
  // A head that looks right, no earlier than notBefore, starts after at and
  // before to, elsewhere than at skip.
  bool HeadInside(uint64_t at, uint64_t to, uint64_t skip, uint64_t notBefore);
  // The head at `at` has its unused bytes zero, as writers leave them (a
  // generation-2 head; a generation-1 head has none).
  bool UnusedBytesClear(uint64_t at);
  // One search for a place to resume behind the damaged place at `at`: the
  // place starts at file position start, its first message has the number
  // before, and the last message before it the time floor. Messages are
  // stored in time order, so a place to resume continues it: a chain of
  // heads whose times never run back, from the floor to the bound's time.
  struct Search {
    uint64_t at = 0;
    uint64_t start = 0;
    uint64_t before = 0;
    uint64_t floor = 0;
    Resume bound;           // pos: the part's end when there is none
    uint64_t boundTs = 0;
  };
  // The next index entry behind the damaged place that lies in this part,
  // has a head there no earlier than the floor and a number the bytes can
  // hold: s.bound.
  bool FindBound(Search& s);
  // Whether reading can resume at the head at pos (see Resync): its heads
  // lead to the bound (r then tells the count), or to the part's end, or
  // hold kChainHeads heads before they break (a second damaged place). r
  // receives the place (behind later pieces of a set whose start was
  // lost), next the end of the head's own message.
  bool Candidate(uint64_t pos, const Search& s, Resume& r, uint64_t& next);
  // The place to resume, looking for candidates before limit; the bound, or
  // the part's end, when none.
  Resume FindResume(uint64_t at, uint64_t start, uint64_t before, uint64_t limit);
  // The slow part of a read whose place is not confirmed at once (see
  // ReadMsg): kOk to hand the message at `at` on, or 5001 with the part
  // left on it. Leaves the file position at `at` either way. A message that
  // comes more than kOrderSlack before the one before it, or after the head
  // behind it while that head keeps the order with the one before, carries
  // a damaged time (or is no message). One that runs back within that, or
  // comes more than kLookInside after the one before and kJumpFactor times
  // the step before that (a bus that fell quiet, a logger that idled, or a
  // head that only looks right), must start a chain of heads in time order,
  // as a place to resume must.
  int32_t CheckPlace(const CLoggerMessage& msg, uint64_t at, uint32_t len);
  // The index entries reading watches for: entryWatch_ is the file position
  // of the first entry of this part behind pos (all ones when none).
  void ArmWatch(uint64_t pos);
  // No message read so far orders the next one, and no head is confirmed.
  void ForgetOrder() {
    prevTs_ = 0;
    prevPrevTs_ = 0;
    checkedAt_ = ~0ull;
    jumpAt_ = ~0ull;
  }
  // Reading starts anew at pos (a part's first message, a seek).
  void ReadFrom(uint64_t pos) {
    ForgetOrder();
    ArmWatch(pos);
  }
  void AdvanceWatch(uint64_t pos);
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
  bool inSet_ = false;  // reading a later piece of a set
  // Times a message of this part can have (see ReadMsg); the time of the
  // last message taken since the part was opened, sought or resumed.
  uint64_t spanLo_ = 0;
  uint64_t spanWidth_ = ~0ull;
  uint64_t candidateHi_ = ~0ull;  // the latest time of a place to resume at
  uint64_t prevTs_ = 0;
  uint64_t prevPrevTs_ = 0;  // the time of the message before that one (0: not known)
  uint64_t jumpAt_ = ~0ull;  // the head behind a message the read loop took comes in a jump
  // The file position of a head that was checked as the one behind the
  // message before: its sync word and a time after that message (no more
  // than kLookInside after it, or further without a jump, the message
  // looked into); all ones when none.
  uint64_t checkedAt_ = ~0ull;
  uint16_t syncWord_ = 0;  // FF F0 or FF F1 as a little-endian number
  uint32_t timeAt_ = kGen2TimeAt;
  // See ArmWatch: the position and the index of the entry watched.
  uint64_t entryWatch_ = ~0ull;
  size_t watchIndex_ = 0;
  // A damaged place of this part did not tell its count: the messages read
  // no longer tell whether the head's count was reached.
  bool uncounted_ = false;
  // The place to resume that CheckPlace found for the damaged place at
  // pendingAt_, kept for the Resync that follows.
  bool pending_ = false;
  uint64_t pendingAt_ = 0;
  Resume pendingResume_;
  // ZerosToEnd's answers: zeros run from roomFrom_ to the end; the last
  // scan from zeroScanFrom_ met a byte that is not zero at zeroStop_.
  uint64_t roomFrom_ = ~0ull;
  uint64_t zeroScanFrom_ = ~0ull;
  uint64_t zeroStop_ = 0;
  uint64_t walkBudget_ = 0;  // heads a search may still read (hostile files)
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
