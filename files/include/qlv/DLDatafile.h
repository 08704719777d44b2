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
  // A message is handed on when its structure holds: its head is plausible
  // (the sync word, a payload that ends inside the part, and a time not
  // centuries away from the part's own: see SetTimeSpan) and the chain of
  // plausible heads from it holds, each message's end meeting the next
  // head, for kAheadHeads heads or to an end: the part's end (the end its
  // filled-in head names; zeros running to the file's end; where the head
  // does not count, the file's end or a message cut by it) or the head an
  // index entry names. Time order plays no part in that: buses merged by
  // arrival step back, clocks are set back, buses fall quiet for weeks.
  // Nothing looks inside a payload whose end meets a head; payloads hold
  // any bytes, heads of other recordings included. The index witnesses the
  // stretch between its entries: a message that jumps over the head an
  // entry names has a damaged length, and an entry reached with another
  // count than it names is told to the count listener. A message whose
  // chain breaks within the walk's reach is looked at closer (CheckPlace).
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
  // Otherwise the place to resume is a plausible head from which the heads
  // lead on, each message's end meeting the next head. When an index entry
  // of this part follows the damage (the bound), the heads must lead
  // exactly to it, with no more messages than the place can have lost, and
  // the entry tells the count; without a bound they must form a chain of
  // kChainHeads heads or reach the part's end. A place inside the first
  // message of another is taken for it (a false head whose length jumps
  // onto real ones). Without a place reading resumes at the bound, or the
  // part is left at its end. When the count is known the message index is
  // set to the real number of the message resumed at and d tells the
  // messages lost. A stop request ends the search (the part is left at the
  // bound or its end); the searches of one part walk no more heads than a
  // budget in proportion to its size. Reads through the block buffer only.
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

  // True when the part is read to its end (or not open): the file's end, or
  // the end of the messages the part's head counts.
  bool IsEof() const { return ended_ || FilePos() >= fileSize_; }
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
  uint64_t SearchWalked() const { return searchWalked_; }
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
  // A time a message of this part can have: not centuries away from the
  // part's own times (see SetTimeSpan).
  bool InSpan(uint64_t ts) const { return ts - spanLo_ <= spanWidth_; }
  // The head at p (headSize_ bytes) has the sync word and a time inside the
  // span. Whether its payload ends inside the part is the caller's check.
  bool HeadLooksRight(const uint8_t* p) const { return SyncAt(p) && InSpan(platform::LoadLE64(p + TimeAt())); }
  // The message id of the generation-2 head at p.
  static uint32_t Gen2IdAt(const uint8_t* p) { return (platform::LoadLE32(p + 4) & 0x00FFFFFFu) | 0x02000000u; }
  // Reads the message head at p (kHead bytes) of the generation with that
  // head size into msg: false on a bad sync word, else its payload length
  // in len.
  // kCheckSync false: the caller knows the sync word is there.
  template <uint32_t kHead, bool kCheckSync = true>
  static bool ParseHeadOf(const uint8_t* p, CLoggerMessage& msg, uint32_t& len) {
    static_assert(kHead == kGen1HeadSize || kHead == kGen2HeadSize);
    if constexpr (kHead == kGen1HeadSize) {
      if (kCheckSync && (p[0] != 0xFF || p[1] != 0xF0)) return false;
      msg.Id = 0x01000000u | p[2];
      msg.Flags = p[3];
      msg.TimeStamp = platform::LoadLE64(p + kGen1TimeAt);
      len = platform::LoadLE16(p + kGen1LengthAt);
    } else {
      if (kCheckSync && (p[0] != 0xFF || p[1] != 0xF1)) return false;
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
  // ---- the walk ahead ----
  // A message is confirmed when the chain of heads from it holds: from its
  // head on, kAheadHeads more plausible heads follow one another (each
  // message's end meeting the next head), or kAheadBytes of the part with
  // at least the next head, or the chain reaches an end: the file's end (a
  // head or a message cut off by it), the counted end of the part, or the
  // head an index entry names. The walk runs ahead of reading: each head is
  // looked at once, when the walk reaches it, by WalkStep, in the read loop
  // and in ReadMsg alike. A chain that breaks into damage within that reach
  // leaves its messages to CheckPlace.
  static constexpr uint32_t kAheadHeads = 8;
  static constexpr uint64_t kAheadBytes = 0x10000;
  enum class Step { kOn, kFinal, kBlocked };
  // What the rule for a head looks at: where the walk started, the counted
  // end, the index entry watched, the file's size and the span of times.
  struct WalkRule {
    uint64_t from;
    uint64_t counted;
    uint64_t size;
    uint64_t spanLo;
    uint64_t spanWidth;
    uint64_t blockAbove;  // a message ending behind it blocks: the entry watched, or the file's end where the head counts
    // The chain ends at stop_, the first of the counted end and the entry
    // watched (it cannot pass the entry, which blocks; where it passes the
    // counted end, the entry's head is left to CheckPlace).
    uint64_t finalAt;
  };
  WalkRule Rule() const {
    return WalkRule{walkFrom_, countedEnd_, fileSize_, spanLo_, spanWidth_,
                    std::min<uint64_t>(entryWatch_, countedEnd_ != ~0ull ? fileSize_ : ~0ull), stop_};
  }
  // The rule for one head: the head at `at` (p holds its bytes up to the
  // file's end: kHead, or fewer there; kWhole: the caller knows kHead are
  // there), met by the walk that started at r.from, goes on (end: behind
  // its message), ends the chain, or blocks it (no plausible head; or a
  // message that runs over the index entry watched). The one rule of the
  // read loop and of ReadMsg.
  template <uint32_t kHead, bool kWhole = false>
  [[gnu::always_inline]] static Step HeadStep(const WalkRule& r, uint64_t at, const uint8_t* p, uint64_t& end) {
    constexpr uint32_t kTimeAt = kHead == kGen1HeadSize ? kGen1TimeAt : kGen2TimeAt;
    constexpr uint32_t kLengthAt = kHead == kGen1HeadSize ? kGen1LengthAt : kGen2LengthAt;
    constexpr uint16_t kSync = kHead == kGen1HeadSize ? 0xF0FF : 0xF1FF;
    if (at == r.finalAt && at != r.from) return Step::kFinal;
    if (!kWhole && r.size - at < kHead) return r.counted == ~0ull ? Step::kFinal : Step::kBlocked;
    if (platform::LoadLE16(p) != kSync || platform::LoadLE64(p + kTimeAt) - r.spanLo > r.spanWidth)
      return Step::kBlocked;
    end = at + kHead + platform::LoadLE16(p + kLengthAt);
    // A message cut by the file's end ends a part that was cut, or whose
    // head does not count; in a part whose head counts its messages, one
    // that runs past the file's end is damage like one that runs over the
    // index entry watched.
    if (end > r.blockAbove) return Step::kBlocked;
    return end > r.size ? Step::kFinal : Step::kOn;
  }
  // One step of the walk, at walkAt_ (p: its bytes).
  template <uint32_t kHead>
  Step WalkStep(const uint8_t* p) {
    uint64_t end;
    const Step step = HeadStep<kHead>(Rule(), walkAt_, p, end);
    if (step == Step::kOn) {
      walkLast_ = walkAt_;
      walkAt_ = end;
      ++aheadCount_;
    }
    return step;
  }
  Step WalkStep(const uint8_t* p) {
    return headSize_ == kGen1HeadSize ? WalkStep<kGen1HeadSize>(p) : WalkStep<kGen2HeadSize>(p);
  }
  // The message at walkFrom_ is confirmed (see kAheadHeads).
  bool Confirmed() const {
    return aheadCount_ > kAheadHeads || (aheadCount_ > 0 && walkEnd_ == Step::kFinal) ||
           (aheadCount_ > 1 && walkAt_ - walkFrom_ >= kAheadBytes);
  }
  // The walk starts anew at the message at pos.
  void ResetWalk(uint64_t pos) {
    walkFrom_ = walkAt_ = walkLast_ = pos;
    aheadCount_ = 0;
    walkEnd_ = Step::kOn;
  }
  // The walk goes on in the block buffer (the read loop), to the buffer's
  // end (bufEnd) or the end of the chain, in locals: the messages it
  // confirms are then taken without a look at each.
  template <uint32_t kHead>
  [[gnu::always_inline]] void WalkInBuffer(uint64_t bufEnd) {
    if (walkEnd_ != Step::kOn) return;
    const WalkRule rule = Rule();
    uint64_t at = walkAt_;
    uint64_t last = walkLast_;
    uint32_t count = aheadCount_;
    // The last position whose head lies whole in the buffer and the file;
    // behind it, where the buffer reaches the file's end, the file's end.
    const uint64_t whole = std::min(bufEnd, fileSize_);
    const uint64_t limit = whole >= kHead ? whole - kHead : 0;
    const uint8_t* const base = bufData_ - bufBase_;  // file position to byte
    Step step = Step::kOn;
    while (at <= limit) {
      uint64_t end;
      step = HeadStep<kHead, true>(rule, at, base + at, end);
      if (step != Step::kOn) break;
      last = at;
      at = end;
      ++count;
    }
    if (step == Step::kOn && at > limit && bufEnd >= fileSize_) {
      uint64_t end = at;
      step = HeadStep<kHead>(rule, at, base + at, end);
      if (step == Step::kOn) {
        last = at;
        at = end;
        ++count;
      }
    }
    walkAt_ = at;
    walkLast_ = last;
    aheadCount_ = count;
    walkEnd_ = step;
  }
  // Messages from walkFrom_ on that the read loop's walk confirms.
  uint32_t ConfirmedCount() const {
    if (walkEnd_ == Step::kFinal) return aheadCount_;
    return aheadCount_ > kAheadHeads ? aheadCount_ - kAheadHeads : Confirmed() ? 1 : 0;
  }
  // The walk goes on through the file, from the message at `at` on, until
  // it confirms that message or ends (ReadMsg; leaves the file anywhere).
  void WalkFrom(uint64_t at);
  // The walk was blocked at pos by a plausible head whose message runs over
  // the entry watched, and no plausible head lies there: the entry is the
  // damaged one, and is passed over (true).
  bool PassDamagedEntry(uint64_t pos);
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
    lastValid_ = true;
  }
  // Takes the messages the walk confirms, walking ahead as it goes, and
  // hands them to sink: false when sink stopped. The walk starts anew at
  // every call (so every head it walked lies in the block buffer); a
  // message is taken when it lies whole in the buffer, ends before stop_
  // (an index entry and the counted end of the part are CheckPlace's) and
  // is not part of a file-fragment set, else left to ReadMsg. The walk's
  // figures and the last message's time are kept once a batch.
  template <uint32_t kHead, class Sink>
  bool TakeAll(CLoggerMessage& msg, Sink& sink) {
    const size_t from = bufPos_;
    ResetWalk(FilePos());
    const uint64_t bufEnd = bufBase_ + bufLen_;
    const uint64_t takeEnd = std::min(bufEnd, stop_ - 1);  // no message ends behind it
    bool goOn = true;
    for (;;) {
      WalkInBuffer<kHead>(bufEnd);
      const uint32_t confirmed = ConfirmedCount();
      uint32_t taken = 0;
      while (taken < confirmed) {
        const uint8_t* p = bufData_ + bufPos_;
        uint32_t len;
        (void)ParseHeadOf<kHead, false>(p, msg, len);  // the walk checked the sync word
        if (kHead == kGen2HeadSize && IsFragmentId(msg.Id)) break;
        if (FilePos() + kHead + len > takeEnd) break;
        TakePayload<kHead>(p, len, msg);
        ++taken;
        if (!sink(msg)) {
          goOn = false;
          break;
        }
      }
      aheadCount_ -= taken;
      walkFrom_ = FilePos();
      if (taken == 0 || taken < confirmed || !goOn) break;
    }
    if (bufPos_ != from) {
      lastTs_ = msg.TimeStamp;
      lastValid_ = true;
    }
    return goOn;
  }
  bool ReadFileHead();
  // Sets the span of times from the (repaired) head and the first message's
  // time t0 (firstRead: it could be read).
  void SetTimeSpan(bool firstRead, uint64_t t0);
  // Where the messages of a part whose head is filled in end, by its
  // FileSize (which wraps at 4 GiB); all ones when the head does not tell.
  void SetCountedEnd();

  // ---- places and damage ----
  // Where reading can resume: a file position, and when known the number
  // of the message there.
  struct Resume {
    uint64_t pos = 0;
    bool known = false;
    uint64_t no = 0;
    bool timed = false;  // a message lies there, of time ts
    uint64_t ts = 0;
  };
  // The head at pos is plausible: sync word, time inside the span and a
  // payload that ends inside the part. next receives the position behind
  // the payload; startsMessage (when asked) whether the head starts a
  // message of the recording's count, which a later piece of a file-
  // fragment set does not; ts (when asked) its time.
  bool HeadAt(uint64_t pos, uint64_t& next, bool* startsMessage = nullptr, uint64_t* ts = nullptr);
  // Zeros from pos to the part's end (a stop request answers false). The
  // answers are kept: the room behind a large part is scanned once.
  bool ZerosToEnd(uint64_t pos);
  // The part ends at pos: the counted end of a part whose head is filled
  // in, zeros running to the file's end, or (where the head does not count)
  // the file's end or a head cut off by it.
  bool PartEndsAt(uint64_t pos);
  // The bytes at pos, behind a message whose end meets damage, are a
  // damaged head: its sync word survived (the damage lies in its time or
  // length), or its time is right and its length leads exactly to the place
  // r where reading resumes (or to the part's end when r is that end).
  bool DamagedHeadAt(uint64_t pos, const Resume& r);
  // The message at `at` ends (at end) in a run of zeros that began in its
  // own length field: the zeros wrote that length.
  bool LengthInZeroRun(uint64_t at, uint64_t end);
  // A head that looks right (the sync word and a time in the span) starts
  // at a position in [from, to).
  bool HeadStartsIn(uint64_t from, uint64_t to);
  // The head at `at` has its unused bytes zero, as writers leave them (a
  // generation-2 head; a generation-1 head has none).
  bool UnusedBytesClear(uint64_t at);
  // One search for a place to resume behind the damaged place at `at`: the
  // place starts at file position start, its first message has the number
  // before.
  struct Search {
    uint64_t at = 0;
    uint64_t start = 0;
    uint64_t before = 0;
    Resume bound;  // pos: the part's end when there is none
  };
  // The next index entry behind the damaged place that lies in this part,
  // names a plausible head and a number the bytes can hold: s.bound.
  bool FindBound(Search& s);
  // Whether reading can resume at the head at pos (see Resync): its heads
  // lead exactly to the bound (r then tells the count) or, without a bound,
  // to the part's end or through kChainHeads heads. r receives the place
  // (behind later pieces of a set whose start was lost), next the end of
  // the head's own message.
  bool Candidate(uint64_t pos, const Search& s, Resume& r, uint64_t& next);
  // Moves the place r found by the search s along its chain to the first
  // message from which the times run on (see RunsOn), from the last message
  // handed on, through kChainHeads heads; false when no such message lies
  // among the chain's first heads. Time never refuses a whole chain: it only
  // ranks, after a damaged place, where reading resumes.
  bool RankByTime(Resume& r, const Search& s);
  // The place to resume, looking for candidates before limit; the bound, or
  // the part's end, when none.
  Resume FindResume(uint64_t at, uint64_t start, uint64_t before, uint64_t limit);
  // The slow part of a read whose message is not confirmed, or reaches an
  // index entry or the counted end (see ReadMsg): kOk to hand the message
  // at `at` (of time ts) on, or 5001 with the part left on it. Leaves the
  // file position at `at` either way.
  //
  // Where the chain from the message breaks within the walk's reach, the
  // damaged place lies at the break or before it: the message is kept when
  // the damage lies behind it. Its own end meeting damage, that is a head
  // whose sync word or time was damaged but whose length leads on, or more
  // lost there than this message; either way, and also where the break
  // lies some heads further, its time must run on from the last message
  // handed on and not past the first one reading resumes at: time ranks
  // where, near the damage, the damaged place begins (a chain of false
  // heads met at a message's end otherwise looks whole up to the break).
  int32_t CheckPlace(uint64_t at, uint32_t len, uint64_t ts);
  // The message at `at` (time ts) lies between the last message handed on
  // and the place r reading resumes at, in time (see CheckPlace).
  bool TimeRunsOn(uint64_t ts, const Resume& r) const {
    return (!lastValid_ || RunsOn(lastTs_, ts)) && (!r.timed || RunsOn(ts, r.ts));
  }
  // A message of time later may follow one of time earlier where damage
  // makes time rank: no more than kRankSlack before it (buses merged by
  // arrival step back by microseconds to milliseconds).
  static constexpr uint64_t kRankSlack = 50000;  // 5 ms in 100 ns
  static bool RunsOn(uint64_t earlier, uint64_t later) { return later + kRankSlack >= earlier; }
  // The index entries reading watches for: entryWatch_ is the file position
  // of the first entry of this part behind pos (all ones when none);
  // watchEnd_ the first entry the part cannot reach.
  void ArmWatch(uint64_t pos);
  void AdvanceWatch(uint64_t pos);
  void UpdateStop() { stop_ = std::min(entryWatch_, countedEnd_); }
  // The message ending at the watched entry is read: the count since the
  // reference (the entry or part start before) is compared with the
  // index's, and the entry becomes the reference.
  void EntryReached(uint64_t count);
  // Reading starts anew at pos (a part's first message, a seek, a resume):
  // no head is confirmed, and the message there has number no when known.
  void ReadFrom(uint64_t pos, bool known, uint64_t no) {
    walkFrom_ = ~0ull;
    refKnown_ = known;
    refCount_ = refNo_ = no;
    ArmWatch(pos);
  }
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
  logger::connection::ConnectionType connType_ = logger::connection::ConnectionType::Invalid;
  uint32_t headSize_ = 0;  // message head size of the generation, 0 when invalid
  LoggerMsgFileHead head_;
  std::string path_;
  uint32_t partNumber_ = 0;
  uint64_t msgIndex_ = 0;
  uint64_t lastTs_ = 0;
  // lastTs_ is the time of a message this part handed on since its open or
  // the last seek: the time a place to resume at continues (see Resync).
  bool lastValid_ = false;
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
  // Times a message of this part can have (see SetTimeSpan).
  uint64_t spanLo_ = 0;
  uint64_t spanWidth_ = ~0ull;
  // The walk ahead (see kAheadHeads): it walked aheadCount_ heads from the
  // message at walkFrom_ (all ones: none) on, the last at walkLast_, and
  // stands at walkAt_, where it went on, ended or was blocked (walkEnd_).
  uint64_t walkFrom_ = ~0ull;
  uint64_t walkAt_ = 0;
  uint64_t walkLast_ = 0;
  uint32_t aheadCount_ = 0;
  Step walkEnd_ = Step::kOn;
  // The place to resume behind a break of the walk some heads ahead, found
  // for the head before the break (breakAt_), kept for the messages
  // before it that CheckPlace judges in turn.
  bool breakKnown_ = false;
  uint64_t breakAt_ = 0;
  uint16_t syncWord_ = 0;  // FF F0 or FF F1 as a little-endian number
  uint32_t timeAt_ = kGen2TimeAt;
  // See ArmWatch: the position and the index of the entry watched.
  uint64_t entryWatch_ = ~0ull;
  uint64_t watchIndex_ = 0;
  uint64_t watchEnd_ = 0;
  // Where the messages a filled-in head counts end (see SetCountedEnd);
  // reading ends there once they are read (ended_).
  uint64_t countedEnd_ = ~0ull;
  bool ended_ = false;
  uint64_t stop_ = ~0ull;  // min(entryWatch_, countedEnd_): the read loop leaves it to CheckPlace
  // The reference of the index's counts: the message number counted at the
  // last entry reached (or where reading started) and the number the index
  // gave it; not known after a damaged place without a count.
  bool refKnown_ = false;
  uint64_t refCount_ = 0;
  uint64_t refNo_ = 0;
  CountListener countListener_ = nullptr;
  void* countContext_ = nullptr;
  bool readingHead_ = false;  // ReadFileHead's own reads
  // A damaged place of this part did not tell its count: the messages read
  // no longer tell whether the head's count was reached.
  bool uncounted_ = false;
  // The place to resume that CheckPlace found for the damaged place at
  // pendingAt_, kept for the Resync that follows.
  bool pending_ = false;
  uint64_t pendingAt_ = 0;
  Resume pendingResume_;
  Resume breakResume_;
  // ZerosToEnd's answers: zeros run from roomFrom_ to the end; the last
  // scan from zeroScanFrom_ met a byte that is not zero at zeroStop_.
  uint64_t roomFrom_ = ~0ull;
  uint64_t zeroScanFrom_ = ~0ull;
  uint64_t zeroStop_ = 0;
  // Heads the searches of this part may still walk: in proportion to the
  // part's size, so that a hostile part costs time linear in it.
  uint64_t walkBudget_ = 0;
  uint64_t searchWalked_ = 0;  // heads the searches of this part walked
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
