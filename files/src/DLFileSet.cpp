#include "qlv/DLFileSet.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "qlv/FailureNotes.h"
#include "qlv/Trace.h"

namespace qlv {

namespace {

constexpr int32_t kFrInvalidArgument = 2;
constexpr int32_t kFrReadError = 3;
constexpr int32_t kFrOutOfRange = 4;
constexpr int32_t kFrNotSeekable = 5;
constexpr int32_t kFrEndOfFile = 6;
constexpr int32_t kFrOpen = 8;
constexpr int32_t kFrFileInconsistent = 9;
constexpr int32_t kSdAssertion = 1;

std::string U(uint64_t v) { return std::to_string(v); }
std::string I(int64_t v) { return std::to_string(v); }

ErrorResult Success() {
  ErrorResult r;
  r.Set(kGroupFileReader, kCodeNone, "", kSeverityError);
  return r;
}

// The number a read answers for an error: group and code as one.
int32_t ReadCode(const IError& e) {
  return e.GetGroup() == kGroupUndefined ? e.GetCode() : e.GetGroup() * 1000 + e.GetCode();
}

// Why a part that opened has no usable head: cut short before the head's
// end, or a head never filled in where only the first part may be repaired
// by counting its messages.
void NoteUnreadableHead(const std::string& path) {
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    NoteFailure("Cannot read data file '" + path + "': its head cannot be read");
  } else if (size < Files::LoggerMsgFileHead::kSize) {
    NoteFailure("Cannot read data file '" + path + "': " + U(size) + " bytes, shorter than its " +
                U(Files::LoggerMsgFileHead::kSize) + "-byte head");
  } else {
    NoteFailure("Cannot read data file '" + path + "': its head is empty, and only the first part's head may be");
  }
}

}  // namespace

void DLFileSet::Clear() {
  TraceUntraced();
  totalMsgs_ = totalBytes_ = startTime_ = endTime_ = 0;
  seekable_ = false;
  entries_.clear();
  current_ = 0;
  ResetReadErrorCount();
}

DLFileSet::DamageFigures DLFileSet::Damage() const {
  DamageFigures d{readErrors_.load(std::memory_order_relaxed), damageBytes_.load(std::memory_order_relaxed),
                  damageMsgs_.load(std::memory_order_relaxed), damageUncounted_.load(std::memory_order_relaxed),
                  countDiffs_.load(std::memory_order_relaxed), {}, {}, 0, {}, 0};
  std::lock_guard<std::mutex> lock(countMutex_);
  d.countLines = countLines_;
  d.cutEndFile = cutEndFile_;
  d.cutEndBytes = cutEndBytes_;
  for (size_t i = 0; i < partPlaces_.size(); ++i) {
    if (partPlaces_[i] == 0) continue;
    if (d.parts.size() < kMaxDamagedParts) {
      d.parts.push_back({i < entries_.size() ? entries_[i].name : std::string(), partPlaces_[i]});
    } else {
      ++d.moreParts;
    }
  }
  return d;
}

void DLFileSet::ResetReadErrorCount() {
  readErrors_.store(0, std::memory_order_relaxed);
  damageBytes_.store(0, std::memory_order_relaxed);
  damageMsgs_.store(0, std::memory_order_relaxed);
  damageUncounted_.store(0, std::memory_order_relaxed);
  countDiffs_.store(0, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(countMutex_);
  countLines_.clear();
  partPlaces_.clear();
  cutEndFile_.clear();
  cutEndBytes_ = 0;
}

void DLFileSet::NoteCountDifference(const std::string& line) {
  GetTrace().TraceWarning("%s", line.c_str());
  countDiffs_.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(countMutex_);
  if (countLines_.size() < kMaxCountLines) countLines_.push_back(line);
}

void DLFileSet::OnCountDifference(void* self, uint64_t streamPos, uint64_t read, uint64_t counted) {
  static_cast<DLFileSet*>(self)->NoteCountDifference(
      "Messages before stream position " + U(streamPos) + " differ from the index: " + U(read) +
      " read since the entry before, " + U(counted) + " counted by the index");
}

void DLFileSet::OnPlacesCounted(void* self, uint64_t places, uint64_t messages) {
  static_cast<DLFileSet*>(self)->PlacesCounted(places, messages);
}

void DLFileSet::PlacesCounted(uint64_t places, uint64_t messages) {
  const uint64_t open = damageUncounted_.load(std::memory_order_relaxed);
  damageUncounted_.store(open > places ? open - places : 0, std::memory_order_relaxed);
  damageMsgs_.fetch_add(messages, std::memory_order_relaxed);
}

void DLFileSet::Notify(const ErrorStd& err) {
  if (listener_) listener_->OnError(err);
}

// Sets the result's code and text and traces its text form (every refusal
// of a seek is written as an info line).
ErrorResult DLFileSet::Fail(ErrorResult& r, int32_t group, int32_t code, const std::string& text) {
  r.Set(group, code, text, kSeverityError);
  GetTrace().TraceInfo("%s", r.ToString().c_str());
  return r;
}

bool DLFileSet::Build(const std::string& folder, const std::vector<std::string>& files,
                      const std::vector<std::string>& /*linkedFiles: no part of the set*/,
                      std::shared_ptr<Files::DLDatafile> data) {
  data_ = std::move(data);
  Clear();
  if (!data_) return false;
  // The object may have served another recording before: the first part
  // opened reads this recording's index.
  data_->ResetIndex();
  data_->SetCountListener(&DLFileSet::OnCountDifference, this);
  data_->SetPlacesListener(&DLFileSet::OnPlacesCounted, this);
  CXTrace& trace = GetTrace();
  bool ok = true;
  for (size_t i = 0; i < files.size() && ok; ++i) {
    std::string path = folder.empty() ? files[i] : folder + "/" + files[i];
    int32_t rc = data_->Open(path);
    if (rc != 0) {
      std::string text = "Error Opening next DLFile '" + path + "'";
      trace.TraceError("%s", text.c_str());
      // A file that cannot be opened is named by the open itself; a part
      // that opens but has no usable head is named here.
      if (rc == Files::DLDatafile::kHeadUnreadable) NoteUnreadableHead(path);
      ErrorStd err(kGroupFileReader, kFrOpen, text);
      Notify(err);
      ok = false;
      break;
    }
    const Files::LoggerMsgFileHead& h = data_->Head();
    // The first part is the first in the list, whatever its start time.
    if (entries_.empty()) {
      startTime_ = h.StartTime;
      if ((h.MsgOffset != 0 || h.FileOffset != 0) && fixFirstPart_) {
        std::string text = "DLFile '" + path + "' not Start of Measurement (MsgCnt [" + U(h.MsgOffset) +
                           "..] FilePos [" + U(h.FileOffset) + "..]) -> try Fix";
        ErrorStd note;
        note.Set(kGroupFileReader, kFrFileInconsistent, text, kSeverityWarning);
        Notify(note);
        trace.TraceInfo("%s", text.c_str());
        if (data_->ShiftMetaData(h.FileOffset)) {
          text = "Shifted MetaData with FilePos_Off " + U(h.FileOffset) + " to fix Error";
          note.Set(kGroupFileReader, kFrFileInconsistent, text, kSeverityWarning);
          Notify(note);
          trace.TraceInfo("%s", text.c_str());
        }
      }
    }
    endTime_ = h.EndTime;
    totalMsgs_ += h.MsgCount;
    // The head's 32-bit size wraps at 4 GiB: the file tells the real one.
    const uint64_t size = data_->PartSize();
    totalBytes_ += size;
    DLFileEntry entry{path, h.MsgOffset, h.MsgCount, h.FileOffset, size, h.StartTime, h.EndTime};
    if (!entries_.empty()) {
      const DLFileEntry& last = entries_.back();
      if (last.MsgOffset + last.MsgCount != entry.MsgOffset) {
        std::string text = "Error DLFile '" + path + "' Gap to prior (MsgCnt [" + U(last.MsgOffset) + "+" +
                           U(last.MsgCount) + "]->[" + U(entry.MsgOffset) + "..])";
        ErrorStd err;
        err.Set(kGroupFileReader, kFrFileInconsistent, text, kSeverityError);
        Notify(err);
        trace.TraceError("%s", text.c_str());
        // The line goes to the console too, and the note names both parts:
        // either head may be the damaged one.
        std::printf("%s\n", text.c_str());
        NoteFailure("Data file '" + path + "' does not continue the part before it in the list ('" + last.name +
                    "'): it begins at message " + U(entry.MsgOffset) + ", the part before ends at message " +
                    U(last.MsgOffset + last.MsgCount));
        ok = false;
      }
    }
    entries_.push_back(std::move(entry));
  }
  current_ = 0;
  (void)OpenFile(0);        // reported inside; an empty list is found by CheckMetaData
  seekable_ = true;
  (void)CheckMetaData();    // clears seekable when the index does not fit
  return ok;
}

ErrorResult DLFileSet::CheckMetaData() {
  ErrorResult r;
  CXTrace& trace = GetTrace();
  uint64_t last = totalMsgs_ / 1000;
  uint64_t expected = last + 1;
  uint64_t found = data_ ? data_->GetMetaCount() : 0;
  auto notice = [&](int32_t severity, const std::string& text) {
    r.Set(kGroupFileReader, kFrFileInconsistent, text, severity);
    Notify(r.GetErrorStd());
    trace.TraceWarning("%s", text.c_str());
  };
  std::string counts = "(" + U(expected) + " Entries expected, " + U(found) + " found)";
  if (expected > found) {
    notice(kSeverityWarning, "Meta-Data is not suitable to Meassurement" + counts);
    seekable_ = false;
  } else {
    if (expected != found) trace.TraceInfo("%s", ("Meta-Data may be not suitable to Meassurement" + counts).c_str());
    uint64_t entry = GetMetaOffset(last);
    if (entry == ~0ull) {
      notice(kSeverityError, "Meta-Data corrupted! No Seek supported. Error Reading FileOffset[" + U(last) + "]");
      seekable_ = false;
    } else if (entry > totalBytes_) {
      notice(kSeverityWarning, "Meta-Data corrupted! No Seek supported. Last FileOffset " + U(entry) +
                                   " is out of Bounds of [0.." + U(totalBytes_) + "]");
      seekable_ = false;
    }
  }
  if (!entries_.empty() && entries_.front().MsgOffset != 0) {
    seekable_ = false;
    notice(kSeverityWarning, "First DLFile '" + entries_.front().name +
                                 "' in *.dli is not the Start of Measurement. No Seek supported");
  }
  return r;
}

ErrorResult DLFileSet::OpenFile(size_t pos) {
  ErrorResult r;
  TraceUntraced();
  if (pos >= entries_.size()) {
    // Severity stays undefined: not ok, but not an error of a part.
    r.Set(kGroupFileReader, kFrEndOfFile, "End of Measurement reached(No further DLF-File)", kSeverityUndefined);
    if (CXTrace::LevelEnabled(20, 0x40)) GetTrace().TraceLevel(20, 0x40, "%s", r.ToString().c_str());
    return r;
  }
  current_ = pos;
  endDamaged_ = false;
  int32_t n = data_ ? data_->OpenPart(static_cast<uint32_t>(pos), entries_[pos].name) : -1;
  openFailure_ = n;
  if (n != 0) {
    r.Set(kGroupFileReader, kFrOpen,
          "Error " + I(n) + " Opening DLF-File[" + U(pos) + "]:'" + entries_[pos].name + "'", kSeverityError);
    GetTrace().TraceInfo("%s", r.ToString().c_str());
    return r;
  }
  return Success();
}

void DLFileSet::NoteDamage(int32_t code, uint64_t afterMsg, const Files::DLDatafile::Damage& d, bool traced) {
  readErrors_.fetch_add(1, std::memory_order_relaxed);
  damageBytes_.fetch_add(d.bytes, std::memory_order_relaxed);
  if (d.messagesKnown) {
    damageMsgs_.fetch_add(d.messages, std::memory_order_relaxed);
  } else {
    damageUncounted_.fetch_add(1, std::memory_order_relaxed);
  }
  if (current_ < entries_.size()) {
    std::lock_guard<std::mutex> lock(countMutex_);
    if (partPlaces_.size() < entries_.size()) partPlaces_.resize(entries_.size());
    ++partPlaces_[current_];
  }
  if (!traced) {
    ++untraced_;
    untracedPart_ = current_;
    return;
  }
  const std::string lost = d.messagesKnown ? U(d.messages) : std::string("unknown");
  GetTrace().TraceError("Error %d reading DLF-File '%s' after RawMsg:%" PRIu64 ": %" PRIu64
                        " Bytes passed over, messages missing: %s (%" PRIu64 " damaged places skipped so far): %s",
                        code, current_ < entries_.size() ? entries_[current_].name.c_str() : "", afterMsg, d.bytes,
                        lost.c_str(), ReadErrorCount(), Files::DamageScanner::ReasonText(d.reason));
}

void DLFileSet::NoteCutEnd(const Files::DLDatafile::Damage& d) {
  const std::string name = current_ < entries_.size() ? entries_[current_].name : std::string();
  GetTrace().TraceInfo("The last data file '%s' ends inside a message, which is not converted (%" PRIu64 " bytes)",
                       name.c_str(), d.bytes);
  std::lock_guard<std::mutex> lock(countMutex_);
  cutEndFile_ = name;
  cutEndBytes_ = d.bytes;
}

void DLFileSet::TraceUntraced() {
  if (untraced_ == 0) return;
  GetTrace().TraceError("Error reading DLF-File '%s': %" PRIu64 " more damaged places, not traced one by one (%" PRIu64
                        " damaged places skipped so far)",
                        untracedPart_ < entries_.size() ? entries_[untracedPart_].name.c_str() : "", untraced_,
                        ReadErrorCount());
  untraced_ = 0;
}

int32_t DLFileSet::ReadMsgAfter(CLoggerMessage& msg, int32_t code) {
  using Files::DLDatafile;
  for (;; code = data_->ReadMsg(msg)) {
    if (code == 0) return 0;
    const uint64_t afterMsg = data_->GetCurrentMsgNumber();
    if (code != DLDatafile::kEndOfFile) {
      // Damage inside the part: counted and passed over, never the end of
      // the recording. Reading goes on in the same part behind a broken
      // fragment set, and behind a bad head or cut payload at the first
      // intact message. Only a part that cannot be searched (not open, no
      // generation) is left for the next one.
      DLDatafile::Damage d;
      bool samePart = true;
      if (code == DLDatafile::kInternal) {
        d = data_->BrokenSetDamage();
      } else {
        const DLDatafile::ResyncResult r = data_->Resync(d);
        if (r == DLDatafile::ResyncResult::kPadding) continue;  // the part's end
        if (r == DLDatafile::ResyncResult::kCutEnd) {
          // The recording's last part, cut inside a message where a logger
          // that stopped leaves it: its end, no damage. A part before
          // others lost that message and its own end.
          if (current_ + 1 >= entries_.size()) {
            NoteCutEnd(d);
            continue;
          }
          d.messages = 1;
          data_->NotePlace();
        }
        samePart = r != DLDatafile::ResyncResult::kImpossible;
      }
      NoteDamage(code, afterMsg, d, data_->PlaceTraced());
      // A place that ran to the part's end is the part's end damage too.
      endDamaged_ = samePart && data_->IsEof();
      if (samePart) continue;
    } else if (current_ < entries_.size()) {
      // A part cut at (or inside the head of) a message ends like a whole
      // one. Short of both the messages and the bytes its head announces,
      // it lost its end: a damaged place too, not a silent loss. (One of
      // the two figures alone may be a damaged head over whole data.)
      const DLFileEntry& e = entries_[current_];
      DLDatafile::Damage d;
      const uint64_t counted = e.MsgOffset + e.MsgCount;
      const bool headCounts = data_->HeadCounts();
      if (data_->TakeCutSet(d)) {
        NoteDamage(code, afterMsg, d, data_->PlaceTraced());
      } else if (data_->OpenPlaces() != 0 && headCounts && afterMsg <= counted && afterMsg >= e.MsgOffset) {
        // Places of this part whose count was open: its head tells what
        // they lost together.
        GetTrace().TraceInfo("Messages missing at the %" PRIu64 " damaged place(s) of '%s': %" PRIu64
                             ", as its head counts",
                             data_->OpenPlaces(), e.name.c_str(), counted - afterMsg);
        PlacesCounted(data_->OpenPlaces(), counted - afterMsg);
        data_->PlacesCounted();
      } else if (!endDamaged_ && afterMsg < counted && data_->GetStreamPos() < e.FileOffset + e.FileSize) {
        d.messages = counted - afterMsg;
        d.messagesKnown = true;
        d.reason = Files::DamageScanner::Reason::kCutByFileEnd;
        data_->NotePlace();
        NoteDamage(code, afterMsg, d, data_->PlaceTraced());
      } else if (!endDamaged_ && (data_->OpenPlaces() == 0 || afterMsg > counted) && headCounts &&
                 afterMsg != counted && afterMsg >= e.MsgOffset) {
        // Whole bytes, but another count than a filled-in head's: messages
        // copied in, or cut out with as many bytes of others in their
        // place. (A head the writer never finished counts nothing. Where a
        // place did not tell what it lost, fewer messages read say
        // nothing sure; more read than counted always differ.)
        NoteCountDifference("Messages of data file '" + e.name + "' differ from its head: " +
                            U(afterMsg - e.MsgOffset) + " read, " + U(e.MsgCount) + " counted by the head");
      }
    }
    // The next part. A listed part that cannot be opened now (removed, cut
    // or replaced since the set was built, its folder gone) is a damaged
    // place that costs its messages, and reading goes on with the one after
    // it: missing parts are no end of the recording.
    for (;;) {
      if (current_ >= entries_.size()) return DLDatafile::kEndOfFile;
      ++current_;
      ErrorResult r = OpenFile(current_);
      if (r.IsOk()) break;  // an empty part reads as its end at once
      std::string text =
          "Error " + r.ToString() + " opening next DLF after RawMsg:" + U(data_->GetCurrentMsgNumber());
      if (current_ < entries_.size()) text += "File:" + entries_[current_].name;
      if (CXTrace::LevelEnabled(20, 0x80)) GetTrace().TraceLevel(20, 0x80, "ReadMsg: %s", text.c_str());
      if (current_ >= entries_.size()) return ReadCode(r.GetError());
      NoteMissingPart(ReadCode(r.GetError()));
    }
  }
}

void DLFileSet::NoteMissingPart(int32_t code) {
  const DLFileEntry& e = entries_[current_];
  // A file that cannot be opened was named with its reason where it was
  // opened (MemFile); a head that cannot be read is named here.
  if (openFailure_ == Files::DLDatafile::kHeadUnreadable) {
    NoteFailureFmt("Cannot read data file '%s': its head cannot be read", e.name.c_str());
  }
  // The only place of a part that cannot be opened: always traced.
  NoteDamage(code, e.MsgOffset,
             Files::DLDatafile::Damage{e.FileSize, e.MsgCount, true, Files::DamageScanner::Reason::kPartMissing}, true);
}

size_t DLFileSet::FindFileByStreamPos(uint64_t pos) {
  // The part that holds pos; a position on the border between two parts
  // belongs to the later one, where a message starts. Only the end of the
  // last part is matched by its end.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].FileOffset + entries_[i].FileSize > pos) return i;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].FileOffset + entries_[i].FileSize >= pos) return i;
  GetTrace().TraceInfo("StreamPos %" PRIu64 " not found in DLFiles [0/0..%lu/%" PRIu64 "]\n", pos,
                       static_cast<unsigned long>(entries_.empty() ? 0 : entries_.size() - 1), totalBytes_);
  return entries_.size();
}

uint64_t DLFileSet::GetMetaOffset(uint64_t index) const {
  return data_ ? data_->GetMetaEntry(static_cast<size_t>(index)) : ~0ull;
}

ErrorResult DLFileSet::SeekMsg(int32_t origin, int64_t offset) {
  ErrorResult r = Success();
  if (!seekable_) {
    if (origin == Seek_Begin && offset == 0 && OpenFile(0).IsOk()) return r;
    return Fail(r, kGroupFileReader, kFrNotSeekable, "Data not Seekable");
  }
  const uint64_t total = totalMsgs_;
  const uint64_t c = data_->GetCurrentMsgNumber();
  uint64_t p = 0;
  switch (origin) {
    case Seek_Begin:
      if (offset < 0)
        return Fail(r, kGroupFileReader, kFrInvalidArgument,
                    "No negative Offset " + I(offset) + " with Seek_Begin allowed");
      if (static_cast<uint64_t>(offset) > total)
        return Fail(r, kGroupFileReader, kFrOutOfRange,
                    "Offset " + I(offset) + " is out of Bounds [0.." + U(total) + "]");
      p = static_cast<uint64_t>(offset);
      break;
    case Seek_Current:
      if (offset < 0 && static_cast<uint64_t>(-(offset + 1)) + 1 > c)
        return Fail(r, kGroupFileReader, kFrOutOfRange,
                    "Offset " + I(offset) + " with Seek_Current on Pos " + U(c) + " leads to negative Position");
      p = c + static_cast<uint64_t>(offset);
      if (p > total)
        return Fail(r, kGroupFileReader, kFrOutOfRange,
                    "Offset cur=" + U(c) + "+" + I(offset) + " is out of Bounds [0.." + U(total) + "]");
      break;
    case Seek_End:
      if (offset >= 0)
        return Fail(r, kGroupFileReader, kFrInvalidArgument,
                    "No positive Offset " + I(offset) + " with Seek_End allowed");
      if (static_cast<uint64_t>(-(offset + 1)) + 1 > total)
        return Fail(r, kGroupFileReader, kFrOutOfRange,
                    "Offset End=" + U(total) + "+" + I(offset) + " is out of Bounds [0.." + U(total) + "]");
      p = total + static_cast<uint64_t>(offset);
      break;
    default:
      return Fail(r, kGroupFileReader, kFrInvalidArgument, "Invalid/Unknown Offset " + I(origin));
  }
  if (c == p - 1) return r;  // unsigned: p == 0 never matches
  if (p == 0) {
    // Back to the first message: open the first part. No check read, so a
    // damaged first message cannot keep the recording from being read.
    if (OpenFile(0).IsOk()) return r;
    return Fail(r, kGroupFileReader, kFrOpen,
                "Error Opening File '" + (entries_.empty() ? std::string() : entries_[0].name) +
                    "' to seek to Position #0");
  }

  uint64_t m = p == 0 ? 0 : p - 1;
  uint64_t s = data_->Meta().Lookup(m);
  size_t pos = FindFileByStreamPos(s);
  if (pos >= entries_.size() || !OpenFile(pos).IsOk())
    return Fail(r, kGroupFileReader, kFrOpen,
                "Error Opening File '" + (pos < entries_.size() ? entries_[pos].name : std::string()) +
                    "' to seek to Position #" + U(p));
  const DLFileEntry& e = entries_[pos];
  if (m < e.MsgOffset || !data_->SeekStreamPos(s, static_cast<int64_t>(m - e.MsgOffset)))
    return Fail(r, kGroupFileReader, kFrReadError,
                "Reached corrupted Msg-Position #" + U(m) + " seeking to #" + U(p - 1));
  while (m < p - 1) {
    int32_t code = ReadMsg(scratch_);
    if (code != 0)
      return Fail(r, kGroupFileReader, kFrInvalidArgument,
                  "Error " + I(code) + " Skip Message #" + U(m) + " to reach Position " + U(p - 1));
    ++m;
    uint64_t real = data_->GetCurrentMsgNumber();
    if (m != real)
      return Fail(r, kGroupSystemDesign, kSdAssertion,
                  "Current Position not valid! Guess:" + U(m) + " Reality:" + U(real));
  }
  if (m == p - 1) return r;
  return Fail(r, kGroupFileReader, kFrReadError,
              "Reached corrupted Msg-Position #" + U(m) + " seeking to #" + U(p - 1));
}

ErrorResult DLFileSet::SeekTime(int32_t origin, int64_t offset) {
  ErrorResult r = Success();
  if (!seekable_) return Fail(r, kGroupFileReader, kFrNotSeekable, "Data not Seekable");
  uint64_t last = data_->GetLastTimestamp();
  uint64_t t;
  switch (origin) {
    case Seek_Begin:
      if (offset < 0)
        return Fail(r, kGroupFileReader, kFrInvalidArgument,
                    "No negative Offset " + I(offset) + " with Seek_Begin allowed");
      t = static_cast<uint64_t>(offset);
      break;
    case Seek_Current:
    case Seek_End:
      t = last + static_cast<uint64_t>(offset);
      break;
    default:
      return Fail(r, kGroupFileReader, kFrInvalidArgument, "Invalid/Unknown Offset " + I(origin));
  }
  if (t == last) return r;
  return SeekTimestamp(t);
}

ErrorResult DLFileSet::SeekTimestamp(uint64_t ts) {
  ErrorResult r = Success();
  if (!seekable_) return Fail(r, kGroupFileReader, kFrNotSeekable, "Data not Seekable");
  size_t pos = entries_.size();
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].StartTime <= ts && ts <= entries_[i].EndTime) {
      pos = i;
      break;
    }
  if (pos == entries_.size())
    return Fail(r, kGroupFileReader, kFrOutOfRange,
                "Error Timestamp " + U(ts) + " out of Range [" +
                    U(entries_.empty() ? 0 : entries_.front().StartTime) + ".." +
                    U(entries_.empty() ? 0 : entries_.back().EndTime));
  ErrorResult opened = OpenFile(pos);
  if (!opened.IsOk()) return opened;  // traced by OpenFile
  if (data_->SeekTimestamp(ts)) return r;
  const DLFileEntry& e = entries_[pos];
  return Fail(r, kGroupSystemDesign, kSdAssertion,
              "TimeStamp " + U(ts) + " not in Predicted Area " + e.name + " [" + U(e.StartTime) + ".." +
                  U(e.EndTime) + "]");
}

bool DLFileSet::AddErrorListener(std::shared_ptr<IErrorListener> listener) {
  if (listener_) return false;
  listener_ = std::move(listener);
  return true;
}

bool DLFileSet::RemoveErrorListener(std::shared_ptr<IErrorListener> listener) {
  if (!listener_) return false;
  if (!listener) {
    listener_.reset();
    return false;
  }
  if (listener == listener_) {
    listener_.reset();
    return true;
  }
  return false;
}

}  // namespace qlv
