#include "qlv/DLDatafile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "qlv/Trace.h"
#include "qlv/ZipArchiveNames.h"
#include "qlv/platform/Bytes.h"
#include "qlv/platform/Cpu.h"
#include "qlv/platform/Interrupt.h"

namespace qlv::Files {

using logger::connection::ConnectionType;
using platform::LoadLE16;
using platform::LoadLE32;
using platform::LoadLE64;

namespace {

// Large enough for any message (head + 65535 payload bytes) with room to
// spare, so Fill never has to grow it.
constexpr size_t kReadBlock = 256 * 1024;
// Bytes already read that a fill keeps in front of the unread ones: the
// damage scanner's looks just behind where reading stands (mostly a few
// hundred bytes) are then answered from the block, not read again.
constexpr size_t kKeepBehind = 16 * 1024;
// The most one fill asks for: a part head, or a message head and 65535
// payload bytes. Only the reader fills the block; the scanner's requests
// go to the view's window (PartView::kLargestRequest), whatever its sizes.
constexpr size_t kLargestFill = std::max<size_t>(LoggerMsgFileHead::kSize, DLDatafile::kGen2HeadSize + 0xFFFFu);
// Room in front of a block for the unread rest of the block before (less
// than the most a fill asks for) and the bytes kept behind it.
constexpr size_t kCarryRoom = kKeepBehind + kLargestFill;
// Bytes the block holds from a message on before the walk ahead of reading
// looks behind it (see ReadHeadAndPayload).
constexpr size_t kWalkAhead = 8 * 1024;
// Blocks of the read-ahead: larger, so the two threads meet less often.
constexpr size_t kAheadBlock = 1024 * 1024;
static_assert(kCarryRoom - kKeepBehind >= kLargestFill, "every fill must fit the carry room");

// The index file's name: the part's path without "_NNNN.dlf". A name of
// another form loses only its extension, so nothing before the start of the
// name is ever taken.
std::string IndexBaseName(const std::string& part) {
  if (part.size() >= 9 && part[part.size() - 9] == '_' && EndsWithNoCase(part, ".dlf")) {
    bool digits = true;
    for (size_t i = part.size() - 8; i < part.size() - 4; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(part[i]));
    if (digits) return part.substr(0, part.size() - 9);
  }
  size_t slash = part.find_last_of('/');
  size_t dot = part.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return part.substr(0, dot);
  return part;
}

}  // namespace

LoggerMsgFileHead LoggerMsgFileHead::Parse(const uint8_t* p) {
  LoggerMsgFileHead h;
  h.MsgCount = LoadLE32(p + 0);
  h.FileSize = LoadLE32(p + 4);
  h.StartTime = LoadLE64(p + 8);
  h.EndTime = LoadLE64(p + 16);
  h.MsgOffset = LoadLE64(p + 24);
  h.FileOffset = LoadLE64(p + 32);
  return h;
}

void LoggerMsgFileHead::Store(uint8_t* p) const {
  platform::StoreLE32(p + 0, MsgCount);
  platform::StoreLE32(p + 4, FileSize);
  platform::StoreLE64(p + 8, StartTime);
  platform::StoreLE64(p + 16, EndTime);
  platform::StoreLE64(p + 24, MsgOffset);
  platform::StoreLE64(p + 32, FileOffset);
}

// Reads blocks of a part's file on a thread of its own: Start hands it a
// destination, Wait answers how many bytes arrived (0 at the end of the file
// or on a read error, and when nothing was started). Between Start and Wait
// the file belongs to this thread.
class DLDatafile::ReadAhead {
 public:
  explicit ReadAhead(MemFile& file) : file_(file), thread_([this] { Run(); }) {}
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void Start(uint8_t* dst, size_t n) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dst_ = dst;
      want_ = n;
      got_ = 0;
      busy_ = true;
    }
    cv_.notify_one();
  }
  size_t Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !busy_; });
    const size_t got = got_;
    got_ = 0;
    return got;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return quit_ || (busy_ && dst_); });
      if (quit_) return;
      uint8_t* const dst = dst_;
      const size_t want = want_;
      dst_ = nullptr;
      lock.unlock();
      size_t got = 0;
      while (got < want) {
        const size_t n = file_.Read(dst + got, want - got);
        if (n == 0) break;
        got += n;
      }
      lock.lock();
      got_ = got;
      busy_ = false;
      cv_.notify_one();
    }
  }

  MemFile& file_;
  std::mutex mutex_;
  std::condition_variable cv_;
  uint8_t* dst_ = nullptr;
  size_t want_ = 0;
  size_t got_ = 0;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;
};

DLDatafile::DLDatafile() : meta_(std::make_unique<DLMetafile>()) { SetBlockBytes(); }

// Bytes a fill without the read-ahead reads into: a block, or the whole of
// a smaller part, but never less than the most one fill asks for.
size_t DLDatafile::ReadBlockBytes() const {
  if (fileSize_ == 0 || fileSize_ >= readBlock_) return readBlock_;
  return std::max(kCarryRoom, static_cast<size_t>(fileSize_));
}

// Gives the current block at least `bytes` bytes, the unread bytes moved to
// its start. Blocks are left uninitialised: only bytes read from the file
// are ever looked at.
void DLDatafile::GrowBlock(size_t bytes) {
  if (blockBytes_[cur_] >= bytes) return;
  std::unique_ptr<uint8_t[]> grown(new uint8_t[bytes]);
  const size_t have = bufLen_ - bufPos_;
  if (have != 0) std::memcpy(grown.get(), bufData_ + bufPos_, have);
  blocks_[cur_] = std::move(grown);
  blockBytes_[cur_] = bytes;
  bufData_ = blocks_[cur_].get();
  bufBase_ += bufPos_;
  bufPos_ = 0;
  bufLen_ = have;
}

void DLDatafile::SetBlockBytes(size_t bytes) {
  StopReadAhead();
  readBlock_ = aheadBlock_ = std::max(bytes, kCarryRoom);
}

void DLDatafile::SetBlockBytes() {
  StopReadAhead();
  readBlock_ = kReadBlock;
  aheadBlock_ = kAheadBlock;
}

void DLDatafile::SetReadAhead(bool on) {
  if (!on) StopReadAhead();
  readAhead_ = on;
}

// The block in flight is dropped and the file put back behind the buffer's
// bytes, where reading without the read-ahead goes on.
void DLDatafile::StopReadAhead() {
  if (!streaming_) return;
  (void)ahead_->Wait();
  streaming_ = false;
  (void)file_.Seek(static_cast<int64_t>(bufBase_ + bufLen_), 0);
}

void DLDatafile::ResetIndex() {
  meta_ = std::make_unique<DLMetafile>();
  metaOpened_ = false;
  witnessEnd_ = ~uint64_t{0};
  scan_.SetIndexShift(0);
}

void DLDatafile::FindRepeatedEntry() {
  // An entry that names the very position of the one before cannot be
  // (a thousand messages take bytes): the index repeats an entry there,
  // and every entry behind it numbers its head one entry late. Those are
  // no witnesses.
  witnessEnd_ = ~uint64_t{0};
  uint64_t before = DLMetafile::kNoEntry;
  for (uint64_t i = 0; i < meta_->Count(); ++i) {
    const uint64_t e = meta_->Entry(i);
    if (e == DLMetafile::kNoEntry) continue;
    if (e == before) {
      witnessEnd_ = i;
      return;
    }
    before = e;
  }
}

DLDatafile::~DLDatafile() {
  Close();
  ahead_.reset();
}

void DLDatafile::SetConnectionType(ConnectionType type) {
  switch (type) {
    case ConnectionType::Generation_1:
      connType_ = type;
      headSize_ = kGen1HeadSize;
      break;
    case ConnectionType::Generation_2:
    case ConnectionType::Quintbox:
    case ConnectionType::USBStorage:
      connType_ = type;
      headSize_ = kGen2HeadSize;
      break;
    default:
      // 2 is a valid ConnectionType value without message heads of its own.
      connType_ = logger::connection::isValid(type) ? type : ConnectionType::Invalid;
      headSize_ = 0;
      break;
  }
}

uint64_t DLDatafile::GetMetaEntry(size_t i) const { return meta_->Entry(i); }

uint64_t DLDatafile::GetInfo(int32_t kind) const {
  switch (kind) {
    case 1: return head_.MsgCount;
    case 2: return PartSize();
    case 3: return head_.MsgOffset;
    case 4: return head_.FileOffset;
    case 5: return GetStreamPos();
    case 6: return head_.StartTime;
    case 7: return head_.EndTime;
    default: return 0;
  }
}

std::span<const uint8_t> DLDatafile::View::Bytes(uint64_t pos, size_t n) {
  const DLDatafile& r = reader_;
  // Bytes the reader holds already.
  if (pos >= r.bufBase_ && pos - r.bufBase_ <= r.bufLen_ && r.bufLen_ - (pos - r.bufBase_) >= n)
    return {r.bufData_ + (pos - r.bufBase_), n};
  if (pos >= winBase_ && pos - winBase_ <= winLen_ && winLen_ - (pos - winBase_) >= n)
    return {window_.get() + (pos - winBase_), n};
  // The window is read anew. A few heads' worth (the walk ahead of
  // reading, past the reader's block: bytes the reader reads anyway) is
  // read as little as it is; a search's step from a little before pos (the
  // searches look ahead and then step back, mostly by a few hundred bytes).
  // Fewer bytes than asked only where the file ends (or cannot be read)
  // before them.
  if (!window_) window_ = std::make_unique_for_overwrite<uint8_t[]>(kWindowBytes);
  const bool small = n <= kSmallRequest;
  const uint64_t from = small ? pos : pos - std::min<uint64_t>(pos, kWindowBehind);
  const size_t want = small ? kSmallWindow : kWindowBytes;
  winBase_ = from;
  winLen_ = from < facts_.fileSize ? r.file_.ReadAt(from, window_.get(), want) : 0;
  const size_t off = static_cast<size_t>(pos - from);
  if (off >= winLen_) return {window_.get(), 0};
  return {window_.get() + off, std::min(n, winLen_ - off)};
}

void DLDatafile::SyncFacts() {
  view_.SetFacts(PartView::Facts{fileSize_, headSize_, head_, headCounts_});
  view_.Forget();
}

void DLDatafile::TellNotes() {
  const std::span<const DamageScanner::Note> notes = scan_.Notes();
  if (notes.empty()) return;
  if (!headRead_) {
    using Kind = DamageScanner::Note::Kind;
    for (const DamageScanner::Note& n : notes) {
      switch (n.kind) {
        case Kind::kCountDiffers:
          if (countListener_ != nullptr) countListener_(countContext_, n.streamPos, n.read, n.counted);
          break;
        case Kind::kPlacesByIndex:
          GetTrace().TraceInfo("Messages missing at the %" PRIu64 " damaged place(s) before stream position %" PRIu64
                               " of '%s': %" PRIu64 ", as the index counts",
                               n.places, n.streamPos, path_.c_str(), n.messages);
          [[fallthrough]];
        case Kind::kPlacesCounted:
          if (placesListener_ != nullptr) placesListener_(placesContext_, n.places, n.messages);
          break;
        case Kind::kEntryPassed:
          GetTrace().TraceInfo("Index entry of message %" PRIu64 " at stream position %" PRIu64
                               " lies inside a message of '%s': passed over",
                               n.number, n.streamPos, path_.c_str());
          break;
      }
    }
  }
  scan_.ClearNotes();
}

bool DLDatafile::SeekFileOutside(uint64_t pos) {
  StopReadAhead();
  if (pos > static_cast<uint64_t>(INT64_MAX) || file_.Seek(static_cast<int64_t>(pos), 0) != 0) return false;
  bufBase_ = pos;
  bufPos_ = bufLen_ = 0;
  return true;
}

// Makes n unread bytes contiguous at bufData_[bufPos_]; answers how many
// are there (fewer only at the end of the file).
size_t DLDatafile::Fill(size_t n) {
  size_t have = bufLen_ - bufPos_;
  if (have >= n) return n;
  if (FillAhead(n)) return std::min(n, bufLen_ - bufPos_);
  // A small part gets a block of its size; a larger part opened after it
  // makes the block grow.
  const size_t block = ReadBlockBytes();
  GrowBlock(block);
  uint8_t* const start = blocks_[cur_].get();
  const size_t keep = std::min({bufPos_, kKeepBehind, block - n});
  if (bufData_ != start || bufPos_ != keep) {
    std::memmove(start, bufData_ + bufPos_ - keep, keep + have);
    bufData_ = start;
    bufBase_ += bufPos_ - keep;
    bufPos_ = keep;
    bufLen_ = keep + have;
  }
  while (bufLen_ - bufPos_ < n) {
    size_t got = file_.Read(bufData_ + bufLen_, block - bufLen_);
    if (got == 0) break;
    bufLen_ += got;
  }
  return std::min(n, bufLen_ - bufPos_);
}

// Fill through the read-ahead: false when it is not used for this fill (not
// allowed, one processor, a part in memory, little left to read). The
// read-ahead starts on a fill of a part read straight on and keeps one block
// in flight until a seek or close. The unread rest carried in front of a
// block is shorter than n, which fits the carry room.
bool DLDatafile::FillAhead(size_t n) {
  if (!streaming_) {
    if (!readAhead_ || !file_.IsFileMode() || !file_.IsOpen() ||
        fileSize_ < bufBase_ + bufLen_ + 2 * aheadBlock_)
      return false;
    static const bool several = platform::UsableCpuCount() > 1;
    if (!several) return false;
    if (!ahead_) ahead_ = std::make_unique<ReadAhead>(file_);
    // Both blocks take a read-ahead block behind the carry room.
    const size_t blockBytes = kCarryRoom + aheadBlock_;
    GrowBlock(blockBytes);
    if (blockBytes_[1 - cur_] < blockBytes) {
      blocks_[1 - cur_].reset(new uint8_t[blockBytes]);
      blockBytes_[1 - cur_] = blockBytes;
    }
    ahead_->Start(blocks_[1 - cur_].get() + kCarryRoom, aheadBlock_);
    streaming_ = true;
  }
  size_t have = bufLen_ - bufPos_;
  while (have < n) {
    const size_t got = ahead_->Wait();
    if (got == 0) {
      // End of the file: nothing more in flight.
      streaming_ = false;
      break;
    }
    // The unread rest goes in front of the new block, which becomes the
    // buffer; the block left behind receives the next read.
    const int next = 1 - cur_;
    uint8_t* const block = blocks_[next].get() + kCarryRoom;
    const size_t keep = std::min(bufPos_, kKeepBehind);
    std::memcpy(block - have - keep, bufData_ + bufPos_ - keep, keep + have);
    bufBase_ += bufPos_ - keep;
    bufData_ = block - have - keep;
    bufPos_ = keep;
    bufLen_ = keep + have + got;
    cur_ = next;
    have = bufLen_ - bufPos_;
    ahead_->Start(blocks_[1 - cur_].get() + kCarryRoom, aheadBlock_);
  }
  return true;
}

int32_t DLDatafile::OpenPart(uint32_t number, const std::string& name) {
  partNumber_ = number;
  return Open(name);
}

int32_t DLDatafile::Open(const std::string& name) {
  if (writeMode_) {
    std::string created = name;
    return OpenNextPart(created);
  }
  if (!metaOpened_) {
    // The index is looked for once per object (see ResetIndex); its entries
    // stay for every later part. A missing index leaves no entries.
    if (meta_->Open(IndexBaseName(name), false, false)) {
      metaOpened_ = true;
      FindRepeatedEntry();
    }
  }
  StopReadAhead();
  file_.Close();
  path_.clear();
  head_ = LoggerMsgFileHead{};
  msgIndex_ = 0;
  places_ = 0;
  bufBase_ = 0;
  bufPos_ = bufLen_ = 0;
  fileSize_ = 0;
  headCounts_ = false;
  SyncFacts();
  scan_.StartPart();

  // Part number from "NNNN.dlf" at the end of the name; kept when the name
  // has another form.
  if (name.size() >= 8 && std::isdigit(static_cast<unsigned char>(name[name.size() - 8]))) {
    uint32_t n = 0;
    for (size_t i = name.size() - 8; i < name.size() - 4 && std::isdigit(static_cast<unsigned char>(name[i])); ++i)
      n = n * 10 + static_cast<uint32_t>(name[i] - '0');
    partNumber_ = n;
  }

  errno = 0;
  if (!file_.OpenFile(name, "rb")) return errno ? errno : -1;
  // Known from the open's regular-file check: no seek to the end and back.
  fileSize_ = file_.OpenedSize();
  path_ = name;
  SyncFacts();
  if (!ReadFileHead()) return kHeadUnreadable;
  msgIndex_ = 0;
  Publish();
  return 0;
}

bool DLDatafile::ReadFileHead() {
  if (writeMode_ || !file_.IsOpen()) return false;
  uint64_t remembered = FilePos();
  CXTrace& trace = GetTrace();
  if (!SeekFile(0)) return false;
  std::span<const uint8_t> raw = Ensure(LoggerMsgFileHead::kSize);
  if (raw.size() < LoggerMsgFileHead::kSize) {
    trace.TraceError("Error Reading LoggerMsgFileHead at fPos %ld! Read %lu Byte from %lu\n", 0L,
                     static_cast<unsigned long>(raw.size()), static_cast<unsigned long>(LoggerMsgFileHead::kSize));
    return false;
  }
  head_ = LoggerMsgFileHead::Parse(raw.data());
  bool empty = head_.IsEmpty();
  headCounts_ = !empty && head_.MsgCount != 0 && head_.FileSize != 0;
  SyncFacts();
  // The head's times are checked against the data below; until then any
  // time is right, and neither an index entry nor the counted end is
  // watched.
  scan_.StartPart();
  if (empty) {
    if (partNumber_ != 0) {
      trace.TraceError("Error opening File %s, empty header", path_.c_str());
      return false;
    }
    trace.TraceInfo("Empty first header, fix filesize & msgcount");
  }
  // Reading from the part's first message on.
  const auto toFirstMessage = [&] {
    if (!SeekFile(LoggerMsgFileHead::kSize)) {
      trace.TraceError("Error Seek to fPos %lu after reading LoggerMsgFileHead (1)", 1024UL);
      return false;
    }
    msgIndex_ = 0;
    return true;
  };
  if (!toFirstMessage()) return false;
  // The reads of the head's repairs tell nothing (no listener, no damage
  // line, no place counted): the part is read again.
  struct HeadRead {
    DLDatafile& part;
    explicit HeadRead(DLDatafile& p) : part(p) { part.headRead_ = true; }
    ~HeadRead() {
      part.headRead_ = false;
      part.places_ = 0;
    }
  } headRead(*this);
  int32_t code = ReadMsg(scratch_);
  const bool firstRead = code == 0;
  const uint64_t t0 = scratch_.TimeStamp;
  if (code != 0) {
    trace.TraceInfo("Error %d Reading first Message!", code);
  } else if (empty) {
    // The repair takes the start from the data, as it does the end.
    head_.StartTime = scratch_.TimeStamp;
  } else if (scratch_.TimeStamp < head_.StartTime) {
    trace.TraceInfo("Fix StartTime of '%s' from %" PRIu64 " to %" PRIu64, path_.c_str(), head_.StartTime,
                    scratch_.TimeStamp);
    head_.StartTime = scratch_.TimeStamp;
  }
  // A head that was filled in names where its messages end.
  SyncFacts();
  if (!empty) scan_.SetCountedEnd();

  if (empty) {
    // Counted as reading will count: past damaged places, with the messages
    // they lost where the index tells it (msgIndex_ keeps the count), and
    // zeros that stop before the end are no end; the times a message of the
    // part can have are those reading will allow, and the index entries
    // reading watches are watched (read again from the first message).
    scan_.SetSpan(firstRead, t0);
    if (firstRead) {
      if (!toFirstMessage()) return false;
      scan_.ReadFrom(LoggerMsgFileHead::kSize, true, head_.MsgOffset);
      code = ReadMsg(scratch_);
    }
    uint64_t last = code == 0 ? scratch_.TimeStamp : 0;
    for (;;) {
      if (code == kOk) {
        last = scratch_.TimeStamp;
      } else if (code == kAssertion) {
        Damage lost;
        if (Resync(lost) == ResyncResult::kImpossible) break;
      } else if (code != kInternal) {
        break;  // the end of the part (a broken set is passed over)
      }
      code = ReadMsg(scratch_);
    }
    head_.MsgCount = static_cast<uint32_t>(msgIndex_);
    head_.EndTime = last;
    head_.FileSize = static_cast<uint32_t>(fileSize_ > LoggerMsgFileHead::kSize ? fileSize_ - LoggerMsgFileHead::kSize : 0);
  } else if (head_.EndTime == 0 && metaOpened_) {
    const uint64_t lastEntry = meta_->Count() == 0 ? 0 : meta_->Back();
    // A failed seek (last entry in a later part) reads on from here.
    (void)SeekStreamPos(lastEntry, 0);
    int32_t rc;
    while ((rc = ReadMsg(scratch_)) == 0) head_.EndTime = scratch_.TimeStamp;
    if (rc != kEndOfFile) trace.TraceError("Error %d Reading until End of File to get latest Message", rc);
  }

  uint64_t back = remembered == 0 ? LoggerMsgFileHead::kSize : remembered;
  if (!SeekFile(back)) {
    trace.TraceError("Error Seek to fPos %lu after reading LoggerMsgFileHead (2)", 1024UL);
    return false;
  }
  msgIndex_ = 0;
  SyncFacts();
  scan_.SetSpan(firstRead, t0);
  scan_.ReadFrom(back, true, head_.MsgOffset);  // heads checked above were checked against no span
  return true;
}

// The read path: ReadMsg -> ReadMsgUnpublished -> ReadHeadAndPayload runs
// once per message, so the steps are inlined into one another and the
// damage reports kept out of line.
[[gnu::cold, gnu::noinline]] int32_t DLDatafile::BadHead(uint64_t at, const uint8_t* head) {
  if (head != nullptr) why_ = scan_.Implausible(head);
  if (!TracesDamage()) return kAssertion;
  if (headSize_ == kGen1HeadSize)
    GetTrace().TraceError("Error Reading MsgHead at fPos %ld. No valid Message after #%" PRIu64 "!",
                          static_cast<long>(at), msgIndex_);
  else
    GetTrace().TraceError("Error Reading MsgHead at fPos %ld. No valid Message after #%u!", static_cast<long>(at),
                          static_cast<uint32_t>(msgIndex_));
  return kAssertion;
}

[[gnu::cold, gnu::noinline]] int32_t DLDatafile::ShortPayload(CLoggerMessage& msg, uint64_t at, size_t got,
                                                               uint32_t len) {
  why_ = DamageScanner::Reason::kChainBreak;
  if (TracesDamage())
    GetTrace().TraceError("Error Reading Payload of Msg #%u at fPos %ld! Read %lu Byte from %lu",
                          static_cast<uint32_t>(msgIndex_), static_cast<long>(at + headSize_),
                          static_cast<unsigned long>(got - headSize_), static_cast<unsigned long>(len));
  msg.AssignPayload(nullptr, 0);
  // The part stays on the head: a damaged length is searched past from there.
  return kAssertion;
}

[[gnu::cold, gnu::noinline]] int32_t DLDatafile::CutHead(uint64_t at, size_t got) {
  why_ = DamageScanner::Reason::kCutByFileEnd;
  if (!TracesDamage()) return kAssertion;
  GetTrace().TraceError("Error Reading MsgHead at fPos %ld: the file ends %lu Byte into it", static_cast<long>(at),
                        static_cast<unsigned long>(got));
  return kAssertion;
}

[[gnu::always_inline]] inline int32_t DLDatafile::ReadHeadAndPayload(CLoggerMessage& msg) {
  if (headSize_ == 0) {
    AssertReport("Invalid Gerneration", __FILE_NAME__, __LINE__);
    return kAssertion;
  }
  const uint64_t at = FilePos();
  // Every message the filled-in head counts is read: the part ends there
  // unless messages run on behind them.
  if (at == scan_.CountedEnd()) [[unlikely]] {
    const DamageScanner::AtCount there = scan_.EndsAtCount(at, inSet_, msgIndex_);
    if (there == DamageScanner::AtCount::kEnds) return kEndOfFile;
    if (there == DamageScanner::AtCount::kPassOver) return BadHead(at, nullptr);
  }
  std::span<const uint8_t> head = Ensure(headSize_);
  if (head.size() < headSize_) [[unlikely]] {
    // Zeros cut off by the end of the file end the part cleanly; anything
    // else there is a head the file's end cut (Resync tells what it cost).
    if (std::all_of(head.begin(), head.end(), [](uint8_t b) { return b == 0; })) {
      bufPos_ += head.size();
      return kEndOfFile;
    }
    return CutHead(at, head.size());
  }
  // A bad sync word or a time outside the part's span: a damaged head.
  if (!scan_.Plausible(head.data())) [[unlikely]]
    return BadHead(at, head.data());
  uint32_t len = 0;
  (void)ParseHead(head.data(), msg, len);
  const uint64_t end = at + headSize_ + len;
  if (!scan_.WalkingAt(at)) scan_.ResetWalk(at);
  if (!scan_.Confirmed()) {
    // The walk ahead mostly reads a few heads behind the block's end: the
    // block takes them in first (bytes reading needs next anyway), so the
    // scanner's view finds them there and reads nothing of its own.
    (void)Ensure(std::max<size_t>(headSize_ + len, kWalkAhead));
    scan_.WalkFrom(at, head_.MsgOffset + msgIndex_);
    TellNotes();
  }
  std::span<const uint8_t> whole = Ensure(headSize_ + len);
  if (whole.size() < headSize_ + len) [[unlikely]]
    return ShortPayload(msg, at, whole.size(), len);
  if (!scan_.Confirmed() || !scan_.TakenAsWalked(end)) [[unlikely]] {
    const DamageScanner::Verdict v = scan_.CheckPlace(at, len, msg.TimeStamp, msgIndex_, inSet_, setStart_);
    TellNotes();
    if (!v.take) {
      why_ = DamageScanner::Reason::kChainBreak;  // the scanner keeps its own reason
      return BadHead(at, nullptr);
    }
    if (v.msgIndex != kNoNumber) msgIndex_ = v.msgIndex;
    TakeMessage(whole.data(), len, msg);
    if (scan_.WalkKept()) {
      scan_.Took(1, end);
    } else {
      scan_.Forget();  // the next read walks anew
    }
    return kOk;
  }
  TakeMessage(whole.data(), len, msg);
  scan_.Took(1, end);
  return kOk;
}

int32_t DLDatafile::ReadRawMsg(CLoggerMessage& msg) { return ReadHeadAndPayload(msg); }

[[gnu::always_inline]] inline int32_t DLDatafile::ReadMsgUnpublished(CLoggerMessage& msg) {
  if (writeMode_) return kNotWritable;
  if (!file_.IsOpen()) {
    GetTrace().TraceError("Error File not Opened!");
    return kAssertion;
  }
  if (IsEof()) return kEndOfFile;
  switch (connType_) {
    case ConnectionType::Generation_1:
      return ReadHeadAndPayload(msg);
    case ConnectionType::Generation_2:
    case ConnectionType::Quintbox:
    case ConnectionType::USBStorage: {
      int32_t code = ReadHeadAndPayload(msg);
      if (code != kOk || !IsFragmentId(msg.Id)) [[likely]]
        return code;
      return JoinFragments(msg);
    }
    default:
      GetTrace().TraceError("Unknown generation to write message");
      return kAssertion;
  }
}

int32_t DLDatafile::ReadMsg(CLoggerMessage& msg) {
  int32_t code = ReadMsgUnpublished(msg);
  Publish();
  return code;
}

// msg holds the first fragment read. Joins the set into msg; the whole set
// counts as one message. A message that cannot belong to the set (not a
// fragment, or the first fragment of another set) is left unread, so the
// damage costs only the broken set.
int32_t DLDatafile::JoinFragments(CLoggerMessage& msg) {
  CXTrace& trace = GetTrace();
  uint16_t expected = 1;
  uint64_t setId = 0;
  uint64_t ts = 0, rawPos = 0;
  uint32_t flags = 0, joinedId = 0;
  size_t joined = 0;
  setStart_ = FilePos() - headSize_ - msg.PayloadLen;
  // Left uninitialised: only the joined bytes are ever handed on.
  if (!joinBuf_) joinBuf_ = std::make_unique_for_overwrite<uint8_t[]>(kFragmentBufferSize);
  for (;;) {
    if (msg.PayloadLen < kFragmentHeaderSize) {
      if (TracesDamage())
        trace.TraceError("Error File-Fragment Msg #%" PRIu64 " has %u Bytes, shorter than its %u Byte header",
                         msg.RawPosition, msg.PayloadLen, kFragmentHeaderSize);
      return kInternal;
    }
    const uint8_t* p = msg.Payload;
    uint16_t number = LoadLE16(p + 4);
    uint16_t count = LoadLE16(p + 6);
    uint64_t set = LoadLE64(p + 16);
    if (number == 1 && expected == 1) {
      ts = msg.TimeStamp;
      flags = msg.Flags;
      rawPos = msg.RawPosition;
      joinedId = LoadLE32(p + 8);
      setId = set;
    }
    if (number != expected || number > count || set != setId) {
      if (TracesDamage())
        trace.TraceError("Error File-Fragment %u/%u of Set %" PRIu64 " at Msg #%" PRIu64
                         " does not continue Set %" PRIu64 " (expected Fragment %u)",
                         number, count, set, rawPos, setId, expected);
      return kInternal;
    }
    uint32_t data = msg.PayloadLen - kFragmentHeaderSize;
    if (data > kFragmentBufferSize - joined) {
      if (TracesDamage())
        trace.TraceError("Error File-Fragment Set %" PRIu64 " at Msg #%" PRIu64 " exceeds %u Bytes", setId, rawPos,
                         kFragmentBufferSize);
      return kInternal;
    }
    std::memcpy(joinBuf_.get() + joined, p + kFragmentHeaderSize, data);
    joined += data;
    if (number == count) {
      msg.TimeStamp = ts;
      msg.Flags = flags;
      msg.RawPosition = rawPos;
      msg.Id = joinedId;
      msg.AssignPayload(joinBuf_.get(), static_cast<uint32_t>(joined));
      return kOk;
    }
    uint64_t before = FilePos();
    uint64_t indexBefore = msgIndex_;
    inSet_ = true;
    int32_t code = ReadRawMsg(msg);
    inSet_ = false;
    if (code != kOk) {
      // The set is lost with the piece that could not be read.
      scan_.NoteCutSet(FilePos());
      return code;
    }
    if (!IsFragmentId(msg.Id) || (msg.PayloadLen >= kFragmentHeaderSize && LoadLE16(msg.Payload + 4) == 1)) {
      if (TracesDamage())
        trace.TraceError("Error File-Fragment Set %" PRIu64 " at Msg #%" PRIu64 " ends after Fragment %u of %u", setId,
                         rawPos, expected, count);
      SeekFile(before);
      msgIndex_ = indexBefore;
      return kInternal;
    }
    --msgIndex_;  // the set counts as one message
    ++expected;
  }
}

DLDatafile::ResyncResult DLDatafile::Resync(Damage& d) {
  d = Damage{};
  if (writeMode_ || !file_.IsOpen() || headSize_ == 0) return ResyncResult::kImpossible;
  const DamageScanner::ResumeVerdict v = scan_.Resync(FilePos(), msgIndex_, setStart_, why_);
  TellNotes();
  if (v.result == ResyncResult::kImpossible) return v.result;
  // (The position lies inside the file: a seek there cannot fail.)
  (void)SeekFile(v.pos);
  if (v.msgIndex != kNoNumber) msgIndex_ = v.msgIndex;
  d = v.damage;
  if (v.result == ResyncResult::kResumed && !headRead_) ++places_;
  return v.result;
}

bool DLDatafile::TakeCutSet(Damage& d) {
  if (!scan_.TakeCutSet(FilePos())) return false;
  d = Damage{FilePos() - setStart_, 1, true, DamageScanner::Reason::kCutByFileEnd};
  if (!headRead_) ++places_;
  return true;
}

bool DLDatafile::SeekStreamPos(uint64_t pos, int64_t delta) {
  if (pos < head_.FileOffset || pos - head_.FileOffset > PartSize()) {
    GetTrace().TraceError("Error fPos %" PRIu64 " MsgOff %" PRId64 " is out of Bounds '%s' [%" PRIu64
                          "..+%" PRIu64 "]\n",
                          pos, delta, path_.c_str(), head_.FileOffset, PartSize());
    return false;
  }
  uint64_t local = pos - head_.FileOffset;
  if (!SeekFile(local + LoggerMsgFileHead::kSize)) return false;
  msgIndex_ += static_cast<uint64_t>(delta);
  scan_.ReadFrom(local + LoggerMsgFileHead::kSize, true, head_.MsgOffset + msgIndex_);
  int32_t code = ReadMsg(scratch_);
  if (code != kOk) {
    GetTrace().TraceError("Error %d Reading LoggerMsg in '%s' at LocalfPos %" PRIu64 " MsgOff %" PRId64 "\n", code,
                          path_.c_str(), local, delta);
    return false;
  }
  SeekFile(local + LoggerMsgFileHead::kSize);
  --msgIndex_;
  scan_.ReadFrom(local + LoggerMsgFileHead::kSize, true, head_.MsgOffset + msgIndex_);
  Publish();
  return true;
}

// Reads on from stream position start (the message index adjusted by delta)
// to the first message with a time stamp >= ts and leaves the part on it.
bool DLDatafile::ScanToTimestamp(uint64_t start, int64_t delta, uint64_t entry, uint64_t ts) {
  if (!SeekStreamPos(start, delta)) {
    GetTrace().TraceError("Error Seek to FilePos %" PRIu64 " at '%s'", start, path_.c_str());
    return false;
  }
  for (;;) {
    uint64_t pos = GetStreamPos();
    int32_t code = ReadMsg(scratch_);
    if (code != kOk) {
      GetTrace().TraceError("Error %d Reading FilePos-Interval[%" PRIu64 "..+1000] until Timestamp %" PRIu64
                            " is reached. Pos Now %" PRIu64,
                            code, entry, ts, GetStreamPos());
      return false;
    }
    if (scratch_.TimeStamp >= ts) return SeekStreamPos(pos, -1);
  }
}

bool DLDatafile::SeekTimestamp(uint64_t ts) {
  const DLMetafile& e = *meta_;
  const uint64_t first = head_.MsgOffset;
  const uint64_t end = head_.MsgOffset + head_.MsgCount;
  const uint64_t partEnd = head_.FileOffset + PartSize();
  // Where a scan starts when no index entry of this part lies before ts:
  // the part's first message.
  uint64_t prevPos = head_.FileOffset;
  uint64_t prevMsg = first;
  bool any = false;
  // The entries of this part's messages: those before it are passed over
  // without being read.
  for (uint64_t i = (first + 999) / 1000; i < e.Count(); ++i) {
    uint64_t msgNo = i * 1000;
    if (msgNo >= end) break;  // entries of later parts
    any = true;
    const uint64_t entry = e.Entry(i);
    if (entry > partEnd) {
      GetTrace().TraceError("Error FilePos %" PRIu64 " is not in '%s'[%" PRIu64 "..+%" PRIu64 "]", entry,
                            path_.c_str(), head_.FileOffset, PartSize());
      return false;
    }
    int64_t delta = static_cast<int64_t>(msgNo - first) - static_cast<int64_t>(msgIndex_);
    if (!SeekStreamPos(entry, delta)) {
      GetTrace().TraceError("Error Seek to LocalFilePos %" PRIu64 " at '%s'", entry, path_.c_str());
      return false;
    }
    if (msgIndex_ != msgNo - first) {
      GetTrace().TraceError("Error unexpected Seek-Result Seeking to LocalFilePos %" PRIu64 " at '%s'", entry,
                            path_.c_str());
      return false;
    }
    bool last = i + 1 >= e.Count() || (i + 1) * 1000ull >= end;
    if (ts < scratch_.TimeStamp)
      return ScanToTimestamp(prevPos, static_cast<int64_t>(prevMsg - first) - static_cast<int64_t>(msgIndex_), entry,
                             ts);
    if (last) return ScanToTimestamp(entry, 0, entry, ts);
    prevPos = entry;
    prevMsg = msgNo;
  }
  if (!any && head_.MsgCount != 0 && IsOpen())
    return ScanToTimestamp(head_.FileOffset, -static_cast<int64_t>(msgIndex_), head_.FileOffset, ts);
  GetTrace().TraceError("Error Timestamp %" PRIu64 " is not in this DLF.", ts);
  return false;
}

bool DLDatafile::ShiftMetaData(uint64_t base) {
  if (meta_->Count() < 2) return false;
  const uint64_t second = meta_->Entry(1);
  if (second <= PartSize()) return false;
  if (second <= base) return true;
  // The entries keep serving as witnesses: the scanner adds base back.
  const bool shifted = meta_->ShiftDown(base);
  scan_.SetIndexShift(base);
  return shifted;
}

void DLDatafile::Close() {
  if (writeMode_) CloseWritePart();
  StopReadAhead();
  file_.Close();
  bufBase_ = 0;
  bufPos_ = bufLen_ = 0;
  fileSize_ = 0;
  meta_->Close();
}

// ---- write side ----

void DLDatafile::SetWriteMode(const std::string& base, bool inMemory, FileArchiveZLibWriter* zip) {
  writeMode_ = true;
  inMemory_ = inMemory;
  zip_ = zip;
  base_ = base;
  path_ = base;
  wbuf_.resize(kWriteBufferSize);
}

bool DLDatafile::Flush() {
  MemFile& f = wfile_[wcur_];
  if (!f.IsOpen()) return false;
  if (wfill_) {
    size_t n = f.Write(wbuf_.data(), wfill_);
    bytesWritten_ += n;
    bool ok = n == wfill_;
    wfill_ = 0;
    if (!ok) {
      GetTrace().TraceError("Error writing Data to file\n");
      return false;
    }
  }
  return true;
}

bool DLDatafile::WriteFileHead(const LoggerMsgFileHead& head) {
  MemFile& f = wfile_[wcur_];
  if (!writeMode_ || !f.IsOpen()) return false;
  if (firstPart_ && head.MsgOffset + head.FileOffset != 0) {
    // Reported like the other write failures; no listener is installed here.
    GetTrace().TraceError("Error first DLF Header should have MsgOffset and FileOffset = 0 instead of %d / %d",
                          static_cast<int>(head.MsgOffset), static_cast<int>(head.FileOffset));
    return false;
  }
  uint8_t bytes[LoggerMsgFileHead::kSize] = {};
  head.Store(bytes);
  int64_t pos = f.Tell();
  bool ok = f.Seek(0, 0) == 0 && f.Write(bytes, sizeof bytes) == sizeof bytes;
  if (pos > 0) ok = f.Seek(pos, 0) == 0 && ok;
  return ok;
}

void DLDatafile::CloseWritePart() {
  MemFile& f = wfile_[wcur_];
  if (!f.IsOpen()) return;
  (void)wfile_[1 - wcur_].WaitZipping();  // its thread is joined at the latest by the MemFile itself
  (void)WriteFileHead(head_);             // failures are traced inside
  (void)Flush();
  f.CloseAsync(true, true);  // a part in memory goes into the archive now
  f.Close();
  meta_->Close();
}

int32_t DLDatafile::OpenNextPart(std::string& name) {
  if (!writeMode_) return -1;
  MemFile& cur = wfile_[wcur_];
  if (cur.IsOpen()) {
    (void)WriteFileHead(head_);  // traced inside
    (void)Flush();
    head_.FileOffset += bytesWritten_;
    head_.MsgOffset += head_.MsgCount;
    // The other file object may still be zipping its part.
    (void)wfile_[1 - wcur_].WaitZipping();
    cur.CloseAsync(false, true);
    if (cur.IsFileMode()) cur.Close();
    wcur_ = 1 - wcur_;
    firstPart_ = false;
  }
  head_.FileSize = 0;
  head_.MsgCount = 0;
  head_.StartTime = head_.EndTime;
  char tail[32];
  std::snprintf(tail, sizeof tail, "_%04u.dlf", nextPart_);
  name = base_ + tail;
  partNumber_ = nextPart_++;
  bytesWritten_ = 0;
  wfill_ = 0;
  MemFile& f = wfile_[wcur_];
  if (inMemory_) {
    f.SetBuffer(nullptr, kMemoryPartSize);
    f.SetEntryName(name);
    f.SetZipWriter(zip_);
  } else {
    errno = 0;
    if (!f.OpenFile(name, "wb")) return errno ? errno : -1;
  }
  if (!metaOpened_) {
    meta_->SetZipWriter(zip_);
    metaOpened_ = meta_->Open(base_, true, inMemory_);
  }
  path_ = name;
  uint8_t zeros[LoggerMsgFileHead::kSize] = {};
  if (f.Write(zeros, sizeof zeros) != sizeof zeros || !WriteFileHead(head_)) return kHeadUnreadable;
  return 0;
}

bool DLDatafile::AppendMsg(const CLoggerMessage& msg) {
  if (!writeMode_ || !wfile_[wcur_].IsOpen() || headSize_ == 0) return false;
  uint32_t len = msg.Payload ? msg.PayloadLen : 0;
  if (len > 0xFFFF) return false;
  uint64_t number = head_.MsgOffset + head_.MsgCount;
  uint64_t streamPos = head_.FileOffset + head_.FileSize;
  if (number % DLMetafile::kMsgsPerEntry == 0 && number != 0 && metaOpened_) (void)meta_->Append(streamPos);
  if (wfill_ + headSize_ + len > wbuf_.size() && !Flush()) return false;
  uint8_t* p = wbuf_.data() + wfill_;
  std::memset(p, 0, headSize_);
  p[0] = 0xFF;
  if (headSize_ == kGen1HeadSize) {
    p[1] = 0xF0;
    p[2] = static_cast<uint8_t>(msg.Id);
    p[3] = static_cast<uint8_t>(msg.Flags);
    platform::StoreLE64(p + 4, msg.TimeStamp);
    platform::StoreLE16(p + 12, static_cast<uint16_t>(len));
  } else {
    p[1] = 0xF1;
    p[2] = static_cast<uint8_t>(msg.Flags);
    platform::StoreLE32(p + 4, msg.Id);
    platform::StoreLE64(p + 8, msg.TimeStamp);
    platform::StoreLE16(p + 16, static_cast<uint16_t>(len));
  }
  if (len) std::memcpy(p + headSize_, msg.Payload, len);
  wfill_ += headSize_ + len;
  if (head_.MsgCount == 0) head_.StartTime = msg.TimeStamp;
  ++head_.MsgCount;
  head_.FileSize += headSize_ + len;
  head_.EndTime = msg.TimeStamp;
  return true;
}

}  // namespace qlv::Files
