#include "qlv/DamageScanner.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "qlv/DlmFile.h"
#include "qlv/MsgUtils.h"
#include "qlv/PayloadBounds.h"
#include "qlv/platform/Interrupt.h"

namespace qlv::Files {

using platform::LoadLE16;
using platform::LoadLE64;

namespace {

constexpr uint64_t kPartHead = LoggerMsgFileHead::kSize;
// The largest number: a sum that would pass it is held there.
constexpr uint64_t kMax = ~uint64_t{0};
// No index entry (a run of entries that has not begun).
constexpr uint64_t kNoIndex = ~uint64_t{0};
const uint8_t kZeros[ScanLimits::kScanChunk] = {};

}  // namespace

// ---- the kinds ----

const KindCaps& KindCaps::Known() {
  static const KindCaps caps = [] {
    KindCaps c;
    c.gen1.resize(256);
    c.gen2.resize(65536);
    const auto cap = [](TypeId id) { return Msg::IsKnownInterfaceNumber(id) ? Msg::MaxPayloadLength(id) + 1 : 0; };
    for (uint32_t k = 0; k < c.gen1.size(); ++k) c.gen1[k] = cap(0x01000000u | k);
    for (uint32_t k = 0; k < c.gen2.size(); ++k) c.gen2[k] = cap(0x02000000u | k);
    return c;
  }();
  return caps;
}

KindCaps KindCaps::Of(int generation, const std::vector<uint32_t>& interfaces) {
  KindCaps c = Known();
  // Only the bus kinds: the logger's own texts, events and fragments come
  // whatever interfaces it had.
  const auto bus = [](InterfaceType t) {
    return t == InterfaceType::CAN || t == InterfaceType::LIN || t == InterfaceType::FlexRay ||
           t == InterfaceType::Ethernet || t == InterfaceType::MOST25 || t == InterfaceType::MOST150;
  };
  const auto kindOf = [generation](uint32_t k) {
    const uint16_t number = static_cast<uint16_t>(k & Msg::intern::kNumberMask);
    return generation == 1 ? Msg::intern::GetInterfaceTypeGen1(number) : Msg::intern::GetInterfaceTypeGen2(number);
  };
  std::vector<bool> has(64, false);
  for (const uint32_t id : interfaces) {
    const InterfaceType t = kindOf(id);
    if (static_cast<int32_t>(t) >= 0 && static_cast<size_t>(t) < has.size()) has[static_cast<size_t>(t)] = true;
  }
  std::vector<uint32_t>& table = generation == 1 ? c.gen1 : c.gen2;
  for (uint32_t k = 0; k < table.size(); ++k) {
    const InterfaceType t = kindOf(k);
    if (bus(t) && !has[static_cast<size_t>(t)]) table[k] = 0;
  }
  return c;
}

void DamageScanner::SetInterfaces(int generation, const std::vector<uint32_t>& interfaces) {
  ownKinds_ = !interfaces.empty() && (generation == 1 || generation == 2);
  if (ownKinds_) ownCaps_ = KindCaps::Of(generation, interfaces);
}

const uint32_t* DamageScanner::Caps() const {
  const KindCaps& c = ownKinds_ ? ownCaps_ : KindCaps::Known();
  return HeadSize() == msghead::kGen1Size ? c.gen1.data() : c.gen2.data();
}

const char* DamageScanner::ReasonText(Reason r) {
  switch (r) {
    case Reason::kBadSync: return "no sync word";
    case Reason::kTimeOutOfSpan: return "a time more than a century away from the part's";
    case Reason::kChainBreak: return "the chain of heads breaks";
    case Reason::kOverEntry: return "a length running over the head an index entry names";
    case Reason::kCutByFileEnd: return "cut by the file's end";
    case Reason::kBrokenSet: return "a file-fragment set broken";
    case Reason::kKind: return "a length its kind cannot carry, or a kind the recording has not";
    case Reason::kOtherTime: return "messages of another time behind the part's counted messages";
    case Reason::kPartMissing: return "the data file cannot be read";
  }
  return "";
}

uint64_t DamageScanner::StreamPos(uint64_t pos) const { return Head().FileOffset + pos - kPartHead; }

// ---- the part ----

void DamageScanner::StartPart() {
  // Until the head is checked against the data any time is right, and
  // neither an index entry nor the counted end is watched.
  facts_ = PartFacts{};
  facts_.roomFrom = FileSize();
  const uint64_t heads = FileSize() / std::max<uint32_t>(HeadSize(), 1);
  facts_.walkBudget = Limits::kBudgetFloor + Limits::kBudgetPerHead * heads;
  ReadFrom(kPartHead, false, 0);
  stretch_.watchAt = kNoPos;
  UpdateStop();
}

void DamageScanner::SetSpan(bool firstRead, uint64_t t0) {
  // No more than a century away from the part's own times: its head's
  // start and end (when filled in) and its first message. An intact head
  // fails this only by a time outside 1870 to 2170 of a recording made
  // now; a damaged or unfilled head's times only widen the span, so intact
  // messages never fail it. A time made of damaged or foreign bytes lies
  // in it about once in three hundred.
  constexpr uint64_t kCentury = uint64_t{100} * 36525 * 24 * 3600 * 10000000 / 100;  // in 100 ns
  const LoggerMsgFileHead& h = Head();
  uint64_t lo = h.StartTime;
  uint64_t hi = h.StartTime;
  if (firstRead) {
    lo = std::min(lo, t0);
    hi = std::max(hi, t0);
  }
  if (h.EndTime != 0) {
    lo = std::min(lo, h.EndTime);
    hi = std::max(hi, h.EndTime);
  }
  facts_.spanLo = lo > kCentury ? lo - kCentury : 0;
  const uint64_t spanHi = hi > ~uint64_t{0} - kCentury ? ~uint64_t{0} : hi + kCentury;
  facts_.spanWidth = spanHi - facts_.spanLo;
}

void DamageScanner::SetCountedEnd() {
  facts_.countedEnd = kNoPos;
  const LoggerMsgFileHead& h = Head();
  if (view_.HeadCounts()) {
    uint64_t end = kPartHead + uint64_t{h.FileSize};
    // A file shorter than its head says was cut: its end is the file's.
    if (end <= FileSize()) {
      // The 32-bit size wraps at 4 GiB: the largest end the file holds.
      constexpr uint64_t kWrap = uint64_t{1} << 32;
      end += (FileSize() - end) / kWrap * kWrap;
      facts_.countedEnd = end;
    }
  }
  UpdateStop();
}

void DamageScanner::ReadFrom(uint64_t pos, bool known, uint64_t no) {
  run_ = Run{};
  ResumeAt(pos, known, no);
}

void DamageScanner::ResumeAt(uint64_t pos, bool known, uint64_t no) {
  walk_ = Walk{};
  stretch_ = Stretch{};
  stretch_.refKnown = known;
  stretch_.refCount = stretch_.refNo = no;
  ArmWatch(pos);
}

DamageScanner::WalkRule DamageScanner::Rule() const {
  const uint64_t counted = facts_.countedEnd;
  return WalkRule{walk_.from,       counted,    FileSize(),    facts_.spanLo, facts_.spanWidth,
                  Caps(), stretch_.watchAt, CutUpTo(), stretch_.stop};
}

DamageScanner::Step DamageScanner::WalkStep(const uint8_t* p) {
  uint64_t end = 0;
  const WalkRule rule = Rule();
  const Step step = HeadSize() == msghead::kGen1Size
                        ? HeadStep<msghead::kGen1Size>(rule, walk_.at, p, end)
                        : HeadStep<msghead::kGen2Size>(rule, walk_.at, p, end);
  if (step == Step::kOn) {
    walk_.last = walk_.at;
    walk_.at = end;
    ++walk_.count;
  }
  return step;
}

void DamageScanner::WalkFrom(uint64_t /*at*/, uint64_t no) {
  for (;;) {
    // A walk blocked at an index entry that is the damaged one goes on past it.
    if (walk_.end == Step::kBlocked) {
      if (!PassDamagedEntry(walk_.at, no == kNoNumber ? no : no + walk_.count)) return;
      walk_.end = Step::kOn;
    }
    if (walk_.end != Step::kOn || Confirmed()) return;
    // The head the walk stands at, or what of it the file holds.
    if (walk_.at > FileSize()) return;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(HeadSize(), FileSize() - walk_.at));
    const std::span<const uint8_t> p = Bytes(walk_.at, HeadSize());
    if (p.size() < want) return;
    walk_.end = WalkStep(p.data());
  }
}

// ---- looks at the bytes ----

[[gnu::always_inline]] inline bool DamageScanner::PlausibleHere(const uint8_t* p) const {
  return HeadSize() == msghead::kGen1Size
             ? PlausibleHead<msghead::kGen1Size>(p, facts_.spanLo, facts_.spanWidth, Caps())
             : PlausibleHead<msghead::kGen2Size>(p, facts_.spanLo, facts_.spanWidth, Caps());
}

bool DamageScanner::Plausible(const uint8_t* p) const { return PlausibleHere(p); }

DamageScanner::Reason DamageScanner::Implausible(const uint8_t* p) const {
  if (LoadLE16(p) != SyncOf(HeadSize())) return Reason::kBadSync;
  return InSpan(LoadLE64(p + TimeAtOf(HeadSize()))) ? Reason::kKind : Reason::kTimeOutOfSpan;
}

DamageScanner::HeadInfo DamageScanner::ReadHead(uint64_t pos, bool wantStarts) {
  HeadInfo h;
  h.pos = pos;
  const uint32_t hs = HeadSize();
  if (pos > FileSize() || FileSize() - pos < hs) return h;
  std::span<const uint8_t> p = Bytes(pos, hs);
  if (p.size() < hs || !PlausibleHere(p.data())) return h;
  const uint32_t len = LoadLE16(p.data() + LengthAtOf(hs));
  h.next = pos + hs + len;
  h.ts = LoadLE64(p.data() + TimeAtOf(hs));
  h.bytes = p.data();
  h.kind = h.next > FileSize() ? HeadKind::kCut : HeadKind::kWhole;
  if (wantStarts && h.kind == HeadKind::kWhole && hs == msghead::kGen2Size &&
      msghead::IsFragmentId(msghead::Gen2IdAt(p.data())) && len >= 6) {
    p = Bytes(pos, hs + 6);
    if (p.size() == hs + 6) h.starts = LoadLE16(p.data() + hs + 4) == 1;
    h.bytes = p.data();
  }
  return h;
}

bool DamageScanner::HeadAt(uint64_t pos, uint64_t& next, bool* startsMessage, uint64_t* ts) {
  const HeadInfo h = ReadHead(pos, startsMessage != nullptr);
  if (h.kind != HeadKind::kWhole) return false;
  next = h.next;
  if (ts != nullptr) *ts = h.ts;
  if (startsMessage != nullptr) *startsMessage = h.starts;
  return true;
}

uint64_t DamageScanner::CutUpTo() const {
  // Only where the file's end is the part's: the head does not count, or
  // the file is shorter than the head says (no counted end then either).
  // A head that counts names where the messages of the whole part end: a
  // message cut off by the file's end ends before that. One that runs
  // further lies where bytes went missing inside the part (its length is
  // damage, or bytes of a message behind it), not at a cut. (A part of
  // 4 GiB or more is taken as cut: its head's size wraps.)
  if (facts_.countedEnd != kNoPos) return 0;
  constexpr uint64_t kWrap = uint64_t{1} << 32;
  const bool counts = view_.HeadCounts() && !facts_.pastCount && FileSize() - kPartHead < kWrap;
  return counts ? kPartHead + uint64_t{Head().FileSize} : kMax;
}

bool DamageScanner::CutByFileEnd(uint64_t at) {
  const HeadInfo h = ReadHead(at);
  return h.kind == HeadKind::kCut && h.next <= CutUpTo();
}

bool DamageScanner::CutHeadAt(uint64_t at) {
  // Fewer bytes than a head before the file's end that are not all zeros.
  if (at >= FileSize() || FileSize() - at >= HeadSize()) return false;
  const std::span<const uint8_t> p = Bytes(at, static_cast<size_t>(FileSize() - at));
  return std::memcmp(p.data(), kZeros, p.size()) != 0;
}

template <class Visit>
DamageScanner::Chain DamageScanner::WalkChain(uint64_t from, const ChainEnds& ends, Visit&& visit) {
  Chain c;
  uint64_t at = from;
  for (;;) {
    c.at = at;
    if (at == ends.to) {
      c.stop = ChainStop::kReached;
      return c;
    }
    if (at > ends.to) {
      c.stop = ChainStop::kOver;
      return c;
    }
    if (c.heads >= ends.maxHeads) {
      c.stop = ChainStop::kHeads;
      return c;
    }
    if (ends.budget && facts_.walkBudget == 0) {
      c.stop = ChainStop::kBudget;
      return c;
    }
    const HeadInfo h = ReadHead(at, ends.starts);
    // (Where a plausible head lies, the part ends only at its counted end:
    // the bytes are no zeros.)
    if (ends.partEnd && (at != from || ends.partEndAtFrom) &&
        (h.kind != HeadKind::kNone ? at == facts_.countedEnd : PartEndsAt(at))) {
      c.stop = ChainStop::kPartEnd;
      return c;
    }
    if (h.kind != HeadKind::kWhole) {
      c.stop = h.kind == HeadKind::kCut && h.next <= CutUpTo() ? ChainStop::kCut : ChainStop::kBroke;
      return c;
    }
    if (ends.budget) {
      --facts_.walkBudget;
      ++facts_.searchWalked;
    }
    if (!visit(h)) {
      c.stop = ChainStop::kVisitor;
      return c;
    }
    ++c.heads;
    at = h.next;
  }
}

bool DamageScanner::ChainHolds(uint64_t pos) {
  // (A chain from the counted end walks the heads behind it.)
  ChainEnds ends;
  ends.maxHeads = Limits::kAheadHeads + 1;
  ends.partEndAtFrom = false;
  const Chain c = WalkChain(pos, ends, [](const HeadInfo&) { return true; });
  return c.stop == ChainStop::kPartEnd || c.stop == ChainStop::kCut || c.stop == ChainStop::kHeads;
}

bool DamageScanner::ZerosToEnd(uint64_t pos) {
  if (pos >= facts_.roomFrom) return true;
  if (pos >= facts_.zeroScanFrom && pos < facts_.zeroStop) return false;  // the same byte lies ahead
  for (uint64_t at = pos; at < facts_.roomFrom;) {
    if (platform::InterruptRequested()) return false;
    const std::span<const uint8_t> p =
        Bytes(at, static_cast<size_t>(std::min<uint64_t>(Limits::kScanChunk, facts_.roomFrom - at)));
    if (p.empty()) return false;
    if (std::memcmp(p.data(), kZeros, p.size()) != 0) {
      size_t k = 0;
      while (p[k] == 0) ++k;
      facts_.zeroScanFrom = pos;
      facts_.zeroStop = at + k;
      return false;
    }
    at += p.size();
  }
  facts_.roomFrom = pos;
  return true;
}

bool DamageScanner::PartEndsAt(uint64_t pos) {
  const uint32_t hs = HeadSize();
  if (pos == facts_.countedEnd) return true;
  // The file's end, or a head cut off by it, ends a part whose head does not
  // count its messages; one that does names its end.
  if (pos >= FileSize() || FileSize() - pos < hs) return facts_.countedEnd == kNoPos || pos > facts_.countedEnd;
  // Only a head's worth of zeros is worth a scan to the end.
  const std::span<const uint8_t> p = Bytes(pos, hs);
  return !p.empty() && p[0] == 0 && std::memcmp(p.data(), kZeros, p.size()) == 0 && ZerosToEnd(pos);
}

bool DamageScanner::SyncAt(uint64_t pos) {
  const uint32_t hs = HeadSize();
  if (pos >= FileSize() || FileSize() - pos < hs) return false;
  const std::span<const uint8_t> p = Bytes(pos, 2);
  return p.size() == 2 && LoadLE16(p.data()) == SyncOf(hs);
}

bool DamageScanner::DamagedHeadAt(uint64_t pos, const Resume& r) {
  const uint32_t hs = HeadSize();
  if (pos >= FileSize() || FileSize() - pos < hs) return false;
  const std::span<const uint8_t> p = Bytes(pos, hs);
  // A head whose sync word survived: the damage lies in its other fields.
  if (LoadLE16(p.data()) == SyncOf(hs)) return true;
  if (!InSpan(LoadLE64(p.data() + TimeAtOf(hs)))) return false;
  const uint64_t next = pos + hs + LoadLE16(p.data() + LengthAtOf(hs));
  return next == r.pos || (r.pos >= FileSize() && next <= FileSize() && PartEndsAt(next));
}

bool DamageScanner::CountsBeyond(uint64_t no) const {
  const LoggerMsgFileHead& h = Head();
  return view_.HeadCounts() && !facts_.pastCount && h.MsgOffset + h.MsgCount > no + 1;
}

bool DamageScanner::LengthInZeroRun(uint64_t at, uint64_t end) {
  // From the length's high byte to the message's end, and a head's worth
  // behind it (the caller found no head there), or to the file's end.
  const uint64_t from = at + LengthAtOf(HeadSize()) + 1;
  const uint64_t to = std::min(end + HeadSize(), FileSize());
  if (to <= end || end - from > Limits::kScanChunk) return false;
  const std::span<const uint8_t> p = Bytes(from, static_cast<size_t>(to - from));
  return p.size() == to - from && std::memcmp(p.data(), kZeros, p.size()) == 0;
}

bool DamageScanner::NextHead(uint64_t& pos, uint64_t to) {
  const uint32_t hs = HeadSize();
  return hs == msghead::kGen1Size ? NextHeadOf<msghead::kGen1Size>(pos, to) : NextHeadOf<msghead::kGen2Size>(pos, to);
}

template <uint32_t kHead>
bool DamageScanner::NextHeadOf(uint64_t& pos, uint64_t to) {
  // The sync word's second byte is looked for (a run of 0xFF bytes, or
  // zeros, costs a search and nothing per byte), then the byte before it
  // and the head's other fields, in place.
  constexpr uint8_t kSecond = static_cast<uint8_t>(SyncOf(kHead) >> 8);
  const uint32_t* caps = Caps();
  while (pos < to) {
    // A long stretch without an index (gigabytes of zeros) gives way to a stop.
    if (platform::InterruptRequested()) return false;
    const uint64_t starts = std::min<uint64_t>(Limits::kScanChunk, to - pos);
    // Room for the whole head of every position looked at (fewer bytes only
    // at the file's end).
    const std::span<const uint8_t> p = Bytes(pos, static_cast<size_t>(starts) + kHead - 1);
    if (p.size() < 2) return false;
    const uint8_t* const base = p.data();
    const size_t size = p.size();
    for (size_t k = 1; k < size;) {
      // Where sync words lie close together (bytes made of them), a look
      // at the next bytes one by one costs less than a search.
      const size_t near = std::min(size, k + 32);
      while (k < near && base[k] != kSecond) ++k;
      if (k == near) {
        const void* found = std::memchr(base + k, kSecond, size - k);
        if (found == nullptr) break;
        k = static_cast<size_t>(static_cast<const uint8_t*>(found) - base);
      }
      const size_t at = k - 1;
      if (at >= starts) break;
      if (base[at] == 0xFF) {
        if (at + kHead <= size) {
          if (PlausibleHead<kHead>(base + at, facts_.spanLo, facts_.spanWidth, caps)) {
            pos += at;
            return true;
          }
        } else if (ReadHead(pos + at).kind != HeadKind::kNone) {
          // (A head the file's end cuts: plausible, its message cut.)
          pos += at;
          return true;
        }
      }
      k = at + 2;
    }
    pos += starts;
  }
  return false;
}

uint64_t DamageScanner::FirstCrossing(uint64_t from, uint64_t to, uint64_t* longest) {
  // Chains that join one followed before end as it did: each head is
  // walked once, however many a payload carries.
  std::unordered_map<uint64_t, ChainFrom>& known = crossScratch_;
  known.clear();
  std::vector<uint64_t>& path = pathScratch_;
  ChainEnds ends;
  ends.to = to;
  ends.partEnd = false;
  if (longest != nullptr) *longest = 0;
  for (uint64_t hit = from; NextHead(hit, to); ++hit) {
    const auto seen = known.find(hit);
    if (seen != known.end()) {
      if (seen->second.over) return hit;
      continue;
    }
    path.clear();
    ChainFrom joined{false, 0};
    bool join = false;
    const Chain c = WalkChain(hit, ends, [&](const HeadInfo& h) {
      const auto k = known.find(h.pos);
      if (k != known.end()) {
        joined = k->second;
        join = true;
        return false;
      }
      path.push_back(h.pos);
      return true;
    });
    if (path.empty() && !join) continue;
    const bool over = join ? joined.over : c.stop == ChainStop::kOver;
    uint64_t heads = join ? joined.heads : 0;
    for (size_t k = path.size(); k-- > 0;) known[path[k]] = ChainFrom{over, ++heads};
    if (longest != nullptr) *longest = std::max(*longest, heads);
    if (over) return hit;
  }
  return kNoPos;
}

bool DamageScanner::StartsMessage(uint64_t pos) {
  const uint32_t hs = HeadSize();
  if (hs != msghead::kGen2Size) return true;
  const std::span<const uint8_t> p = Bytes(pos, hs + 6);
  if (p.size() < hs + 6 || !msghead::IsFragmentId(msghead::Gen2IdAt(p.data())) ||
      LoadLE16(p.data() + LengthAtOf(hs)) < 6)
    return true;
  return LoadLE16(p.data() + hs + 4) == 1;
}

bool DamageScanner::OneMessageTo(uint64_t pos, uint64_t to) {
  const uint32_t hs = HeadSize();
  if (pos >= FileSize() || FileSize() - pos < hs || to <= pos) return false;
  const std::span<const uint8_t> p = Bytes(pos, hs);
  if (p.size() < hs || LoadLE16(p.data()) != SyncOf(hs)) return false;
  // As far as a message of the kind its id names reaches, or one of a
  // head's worth of payload where that kind cannot be.
  const uint32_t kind = hs == msghead::kGen1Size ? p[2] : LoadLE16(p.data() + 4);
  const uint64_t reach = hs + std::max<uint64_t>(hs, Caps()[kind] == 0 ? 0 : Caps()[kind] - 1);
  return to - pos <= reach && !HeadBetween(pos + 1, to);
}

bool DamageScanner::HeadBetween(uint64_t from, uint64_t to) {
  for (uint64_t hit = from; NextHead(hit, to); ++hit) {
    if (ReadHead(hit).kind != HeadKind::kNone) return true;
  }
  return false;
}

uint64_t DamageScanner::OneFieldWrong(uint64_t pos) {
  const uint32_t hs = HeadSize();
  if (pos >= FileSize() || FileSize() - pos < hs) return kNoPos;
  const std::span<const uint8_t> p = Bytes(pos, hs);
  if (p.size() < hs) return kNoPos;
  // One field wrong: the sync word, or the time; the length one the
  // message's kind can carry, its message inside the file.
  const bool sync = LoadLE16(p.data()) == SyncOf(hs);
  const bool time = InSpan(LoadLE64(p.data() + TimeAtOf(hs)));
  if (sync == time) return kNoPos;
  const uint32_t kind = hs == msghead::kGen1Size ? p[2] : LoadLE16(p.data() + 4);
  const uint32_t len = LoadLE16(p.data() + LengthAtOf(hs));
  if (len >= Caps()[kind]) return kNoPos;
  const uint64_t next = pos + hs + len;
  return next <= FileSize() ? next : kNoPos;
}

bool DamageScanner::LinksHold(uint64_t pos) {
  // Links of the chain from pos: plausible heads, and heads with one field
  // wrong whose payload keeps to itself; at least a third of them plausible.
  uint64_t at = pos;
  uint32_t links = 0, plausible = 0;
  for (; links <= Limits::kAheadHeads; ++links) {
    if (PartEndsAt(at)) return links > 0;
    const HeadInfo h = ReadHead(at);
    if (h.kind == HeadKind::kWhole) {
      ++plausible;
      at = h.next;
      continue;
    }
    if (h.kind == HeadKind::kCut) return h.next <= CutUpTo();
    const uint64_t over = OneFieldWrong(at);
    uint64_t longest = 0;
    if (over == kNoPos || FirstCrossing(at + 1, over, &longest) != kNoPos || longest >= Limits::kChainHeads) return false;
    at = over;
  }
  return 3 * plausible >= links;
}

uint64_t DamageScanner::StepOver(uint64_t pos) {
  // A whole message: no chain inside it steps over its end, and its end
  // meets a chain that holds, or the part's end.
  // (A payload holding a chain as long as one that confirms messages is
  // more than one damaged message may be: the heads of a stretch its false
  // length swallowed.)
  const uint64_t next = OneFieldWrong(pos);
  if (next == kNoPos) return kNoPos;
  uint64_t longest = 0;
  if (FirstCrossing(pos + 1, next, &longest) != kNoPos || longest >= Limits::kChainHeads || !LinksHold(next))
    return kNoPos;
  return next;
}

// ---- the index as witness ----

uint64_t DamageScanner::EntryInPart(uint64_t i) {
  const uint64_t e = view_.IndexEntry(i);
  if (e == DLMetafile::kNoEntry || e > kMax - indexShift_) return kNoPos;
  // Entries rebased for seeking are compared as the part heads count.
  const uint64_t stream = e + indexShift_;
  const LoggerMsgFileHead& h = Head();
  if (stream < h.FileOffset || FileSize() <= kPartHead || stream - h.FileOffset >= FileSize() - kPartHead)
    return kNoPos;
  return stream - h.FileOffset + kPartHead;
}

void DamageScanner::ArmWatch(uint64_t pos) {
  // The entries this part can reach: from its first message's to those of
  // as many messages as its bytes can hold (a hostile index costs no more).
  const LoggerMsgFileHead& h = Head();
  constexpr uint64_t kPer = DLMetafile::kMsgsPerEntry;
  const uint64_t first = h.MsgOffset / kPer + (h.MsgOffset % kPer != 0);
  const uint64_t most = (FileSize() > kPartHead ? FileSize() - kPartHead : 0) / std::max<uint32_t>(HeadSize(), 1);
  const uint64_t lastNo = h.MsgOffset > kMax - most ? kMax : h.MsgOffset + most;
  const uint64_t reach = lastNo / kPer + 2;
  stretch_.watchEnd = std::min(view_.IndexCount(), reach);
  // The first entry behind pos: entries are stream positions in rising
  // order (a damaged index only makes the watch look in vain).
  const uint64_t local = pos > kPartHead ? pos - kPartHead : 0;
  const uint64_t stream = h.FileOffset > kMax - local ? kMax : h.FileOffset + local;
  const auto behind = [&](uint64_t i) {
    const uint64_t e = view_.IndexEntry(i);
    return e != DLMetafile::kNoEntry && e <= kMax - indexShift_ && e + indexShift_ <= stream;
  };
  uint64_t lo = std::min(first, stretch_.watchEnd), hi = stretch_.watchEnd;
  // Reading resumes a little further on, mostly: the answer for a position
  // before this one is where the search starts, and it gallops from there
  // (the index is read in blocks, and a search over the whole part would
  // move between them at every resume).
  if (facts_.watchHintPos <= pos && facts_.watchHint > lo && facts_.watchHint <= hi) lo = facts_.watchHint;
  for (uint64_t step = 1; lo < hi; step *= 2) {
    const uint64_t probe = hi - lo > step ? lo + step - 1 : hi - 1;
    if (!behind(probe)) {
      hi = probe;
      break;
    }
    lo = probe + 1;
  }
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (behind(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  facts_.watchHint = lo;
  facts_.watchHintPos = pos;
  stretch_.watchIndex = lo;
  AdvanceWatch(pos);
}

void DamageScanner::AdvanceWatch(uint64_t pos) {
  // Entries of no use (none, outside the part, behind reading) are looked
  // at kWatchLooks in a row at most: an index of no entries costs each
  // resume no more than that, and the watch rests until the next one.
  // Entries that lie in no place of the part are so wherever reading
  // stands: a run of them looked at once is passed over at once.
  stretch_.watchAt = kNoPos;
  uint64_t runFrom = kNoIndex;
  for (uint64_t looks = 0; stretch_.watchIndex < stretch_.watchEnd && looks < Limits::kWatchLooks; ++stretch_.watchIndex, ++looks) {
    if (stretch_.watchIndex >= facts_.noneFrom && stretch_.watchIndex < facts_.noneTo) {
      stretch_.watchIndex = facts_.noneTo;
      runFrom = facts_.noneFrom;  // a run from here goes on the one known
    }
    if (stretch_.watchIndex >= stretch_.watchEnd) break;
    const uint64_t local = EntryInPart(stretch_.watchIndex);
    if (local == kNoPos) {
      if (runFrom == kNoIndex) runFrom = stretch_.watchIndex;
      continue;
    }
    if (runFrom != kNoIndex && stretch_.watchIndex - runFrom > facts_.noneTo - facts_.noneFrom) {
      facts_.noneFrom = runFrom;
      facts_.noneTo = stretch_.watchIndex;
    }
    runFrom = kNoIndex;
    if (local > pos) {
      stretch_.watchAt = local;
      break;
    }
  }
  if (runFrom != kNoIndex && stretch_.watchIndex - runFrom > facts_.noneTo - facts_.noneFrom) {
    facts_.noneFrom = runFrom;
    facts_.noneTo = stretch_.watchIndex;
  }
  UpdateStop();
}

void DamageScanner::UpdateStop() { stretch_.stop = std::min(stretch_.watchAt, facts_.countedEnd); }

bool DamageScanner::PassDamagedEntry(uint64_t pos, uint64_t no) {
  // A plausible head at pos whose message runs over the entry watched.
  if (stretch_.watchAt == kNoPos) return false;
  const HeadInfo around = ReadHead(pos);
  if (around.kind == HeadKind::kNone || around.next <= stretch_.watchAt) return false;
  // The entry names a plausible head. Where the count is known, it is the
  // damaged one when it numbers a message no later than the one around its
  // head. Where it is not (a place before told none), when the message
  // around it ends on a head (or the part's end): that message's payload
  // carries the head the entry names (bytes copied in or cut out before
  // displaced the entry), and a witness never splits a message on less.
  // Either way when that head's time does not lie between the message
  // around it and the head its own chain leads to (a head carried in that
  // message's payload, met by an entry that damage moved); or when that
  // head's chain breaks while the chain of the message around it holds. A
  // length that jumps over a real head is the damage otherwise.
  const uint64_t entryNo = stretch_.watchIndex * DLMetafile::kMsgsPerEntry;
  const bool counted = stretch_.refKnown && no != kNoNumber;
  const bool numberedBefore = counted && entryNo <= no;
  const bool aroundWhole = !counted && around.kind == HeadKind::kWhole && EndsOnHead(around.next);
  uint64_t next, ts, after, afterTs;
  if (!aroundWhole && !numberedBefore && HeadAt(stretch_.watchAt, next, nullptr, &ts) && RunsOn(around.ts, ts) &&
      (!HeadAt(next, after, nullptr, &afterTs) || RunsOn(ts, afterTs)) &&
      (ChainHolds(stretch_.watchAt) || !ChainHolds(pos)))
    return false;
  Note passed{Note::Kind::kEntryPassed};
  passed.number = stretch_.watchIndex * DLMetafile::kMsgsPerEntry;
  passed.streamPos = StreamPos(stretch_.watchAt);
  notes_.push_back(passed);
  ++stretch_.watchIndex;
  AdvanceWatch(pos);
  return true;
}

bool DamageScanner::EndsOnHead(uint64_t end) {
  const HeadInfo h = ReadHead(end);
  return h.kind == HeadKind::kWhole || (h.kind == HeadKind::kCut && h.next <= CutUpTo()) ||
         (h.kind == HeadKind::kNone && PartEndsAt(end));
}

void DamageScanner::TellPlaces(uint64_t places, uint64_t messages) {
  run_.openPlaces = 0;
  if (places == 0) return;
  Note counted{Note::Kind::kPlacesCounted};
  counted.places = places;
  counted.messages = messages;
  notes_.push_back(counted);
}

void DamageScanner::EntryReached(uint64_t count) {
  const uint64_t no = stretch_.watchIndex * DLMetafile::kMsgsPerEntry;
  // Places whose count was open: the entry tells what they lost together
  // (the number counted here fell short by that).
  if (!stretch_.refKnown && run_.openPlaces != 0) {
    Note byIndex{Note::Kind::kPlacesByIndex};
    byIndex.streamPos = StreamPos(stretch_.watchAt);
    byIndex.places = run_.openPlaces;
    byIndex.messages = no >= count ? no - count : 0;
    notes_.push_back(byIndex);
    run_.openPlaces = 0;
  }
  if (stretch_.refKnown && count >= stretch_.refCount) {
    const uint64_t read = count - stretch_.refCount;
    const uint64_t counted = no >= stretch_.refNo ? no - stretch_.refNo : 0;
    if (read != counted) {
      Note differs{Note::Kind::kCountDiffers};
      differs.streamPos = StreamPos(stretch_.watchAt);
      differs.read = read;
      differs.counted = counted;
      notes_.push_back(differs);
    }
  }
  stretch_.refKnown = true;
  stretch_.refCount = count;
  stretch_.refNo = no;
}

bool DamageScanner::FindBound(Search& s) {
  const LoggerMsgFileHead& h = Head();
  constexpr uint64_t kPer = DLMetafile::kMsgsPerEntry;
  const uint64_t from = std::max(s.before, h.MsgOffset);
  // Every entry looked at counts, whatever it holds: an index of no
  // entries costs each search kBoundLooks looks.
  int looks = 0;
  for (uint64_t i = from / kPer + (from % kPer != 0); i < stretch_.watchEnd && looks < Limits::kBoundLooks; ++i, ++looks) {
    const uint64_t no = i * kPer;
    const uint64_t local = EntryInPart(i);
    if (local == kNoPos || local <= s.at) continue;
    if ((no - s.before) > (local - s.start) / HeadSize() + 1) break;  // numbers the bytes cannot hold
    uint64_t next;
    if (HeadAt(local, next)) {
      s.bound = Resume{local, true, no};
      return true;
    }
  }
  return false;
}

// ---- places to resume ----

bool DamageScanner::Candidate(uint64_t pos, const Search& s, Resume& r, uint64_t& next, ChainEnd& end) {
  const uint32_t hs = HeadSize();
  const HeadInfo head = ReadHead(pos, true);
  if (head.kind != HeadKind::kWhole) return false;
  next = head.next;
  // The first head's bytes: a place whose first message recurs further on
  // its own chain lies in a copy of the messages that follow.
  uint8_t first[msghead::kLargest];
  std::memcpy(first, head.bytes, hs);
  // The heads from pos: to the bound, counting the messages they start
  // (later pieces of a set are no messages of the count: a set counts
  // once, at its first piece), or to the part's (cut) end. A message cut
  // by the file's end ends no chain: the heads before it must make one of
  // their own.
  uint64_t count = 0;
  uint64_t firstStart = s.bound.pos;  // the first head that starts a message
  ChainEnds ends;
  ends.to = s.bound.pos;
  ends.budget = true;
  ends.starts = true;
  end = ChainEnd{};
  const Chain c = WalkChain(pos, ends, [&](const HeadInfo& h) {
    end.ts = h.ts;
    if (h.pos != pos) {
      // (Sizes the compiler knows: no call per head.)
      const bool same = hs == msghead::kGen1Size ? std::memcmp(h.bytes, first, msghead::kGen1Size) == 0
                                                 : std::memcmp(h.bytes, first, msghead::kGen2Size) == 0;
      if (same) return false;
    }
    if (h.starts) {
      ++count;
      firstStart = std::min(firstStart, h.pos);
    }
    return true;
  });
  if (c.stop == ChainStop::kVisitor) return false;
  // Where the chain ended: broken by damage, however far it ran.
  end.broke = c.stop == ChainStop::kBroke;
  end.at = c.at;
  // The bound, or without one the part's end.
  const bool reached = c.stop == ChainStop::kReached ||
                       ((c.stop == ChainStop::kPartEnd || c.stop == ChainStop::kBudget) && !s.bound.known);
  const uint64_t heads = c.heads;
  if (s.bound.known && reached) {
    // Exactly to the bound, with no more messages than the place can have
    // lost: the entry (or the part's head at its counted end) tells the
    // count. More than that: not a place to resume at where an entry
    // bounds, a chain of its own where the head's count does (messages
    // copied in).
    if (s.bound.no - s.before >= count) {
      r = Resume{firstStart, true, s.bound.no - count};
      return true;
    }
    if (!s.soft) return false;
  }
  // Without a bound, to the part's end; or a chain of its own, which also
  // serves where damage further on breaks it before the bound, or where it
  // jumps over the bound's head (an entry moved onto a head inside a
  // payload): an entry never holds reading back, it just tells no count
  // then, and the watch judges it when reading gets there.
  if (!reached && heads < static_cast<uint64_t>(Limits::kChainHeads)) return false;
  r = Resume{firstStart == s.bound.pos ? pos : firstStart, false, 0};
  if (firstStart == s.bound.pos) {
    // Later pieces of a set whose start was lost are passed over too.
    ChainEnds pieces;
    pieces.starts = true;
    r.pos = WalkChain(pos, pieces, [](const HeadInfo& h) { return !h.starts; }).at;
  }
  return true;
}

bool DamageScanner::RankByTime(Resume& r, const Search& s, bool fromLast, ChainEnd* chainEnd) {
  // The heads of the chain from r, with their times, as far as they rank.
  struct ChainHead {
    uint64_t pos;
    uint64_t ts;
    bool starts;
  };
  ChainHead chain[Limits::kRankHeads];
  size_t n = 0;
  ChainEnd end;
  ChainEnds ends;
  ends.to = s.bound.pos;
  ends.maxHeads = Limits::kRankHeads;
  ends.budget = true;
  ends.starts = true;
  const Chain c = WalkChain(r.pos, ends, [&](const HeadInfo& h) {
    chain[n++] = ChainHead{h.pos, h.ts, h.starts};
    end.ts = h.ts;
    return true;
  });
  if (c.stop == ChainStop::kBroke || c.stop == ChainStop::kCut) {
    end.broke = c.stop == ChainStop::kBroke;
    end.at = c.at;
  }
  if (chainEnd != nullptr) *chainEnd = end;
  // The first message from which the times run on (from the last message
  // handed on, or among themselves), through kChainHeads heads or the
  // chain's end.
  for (size_t i = 0; i < n; ++i) {
    if (!chain[i].starts) continue;
    uint64_t t = fromLast ? s.since : chain[i].ts;
    bool inOrder = true;
    for (size_t j = i; j < n && j < i + Limits::kChainHeads && inOrder; ++j) {
      inOrder = RunsOn(t, chain[j].ts);
      t = chain[j].ts;
    }
    if (!inOrder) continue;
    if (i != 0) {
      uint64_t skipped = 0;
      for (size_t j = 0; j < i; ++j) skipped += chain[j].starts ? 1 : 0;
      r.pos = chain[i].pos;
      r.no += skipped;
    }
    return true;
  }
  return n == 0;  // a chain with no head of its own (the bound, the part's end) needs no time
}

DamageScanner::Resume DamageScanner::FindResume(uint64_t at, uint64_t start, uint64_t before, uint64_t since,
                                               bool nested) {
  const uint32_t hs = HeadSize();
  Search s;
  s.at = at;
  s.start = start;
  s.before = before;
  s.since = since;
  s.bound = Resume{FileSize(), false, 0};
  // None: the part's end (a look behind an enclosed chain looks for none:
  // the search it serves has its own). Without an entry, the counted end of a
  // head whose count every place so far told bounds the search as softly:
  // it tells the count of a chain that leads exactly to it.
  if (!nested && !FindBound(s) && facts_.countedEnd != kNoPos && !run_.uncounted &&
      before <= Head().MsgOffset + Head().MsgCount) {
    s.bound = Resume{facts_.countedEnd, true, Head().MsgOffset + Head().MsgCount};
    s.soft = true;
  }
  Resume best = s.bound;
  bool anyPlace = false;    // best is a place structure confirms
  bool bestRunsOn = false;  // ... and its times run on
  // Candidates lie before the bound; once one is found, only inside its
  // own message (a finer place there wins: the found head jumped over it).
  uint64_t stop = std::min({s.bound.pos, FileSize() - hs + 1});
  // A search behind an enclosed chain looks close behind it only.
  if (nested) stop = std::min<uint64_t>(stop, at > kMax - Limits::kAheadBytes ? kMax : at + Limits::kAheadBytes);
  for (uint64_t hit = at + 1; NextHead(hit, stop); ++hit) {
    Resume r;
    uint64_t next;
    ChainEnd end;
    if (Candidate(hit, s, r, next, end)) {
      // Of a chain found, reading resumes where the times run on from the
      // last message handed on: the heads before are bytes that only look
      // like messages (a false head, a copied head whose length leads onto
      // real ones). A short chain that damage encloses on both sides is
      // another recording's when its times lie outside those around it:
      // they do not run on from the last message handed on, or run past
      // the first message behind the damage that follows. Where the times
      // nowhere run on, a chain that is not enclosed is taken from where
      // its own times run on, should no place inside its first message
      // rank better: structure confirms it, and time never leaves its bytes
      // unread.
      Resume timed = r;
      const bool runsOn = RankByTime(timed, s, true);
      bool foreign = end.broke && !runsOn;
      if (end.broke && runsOn && !nested) {
        // The first message behind: the place a search close behind the
        // break finds, or (where it finds none before the bound) the
        // bound's. An entry far on is no neighbour: messages before it
        // follow the break.
        uint64_t boundEnd = 0, afterTs = 0;
        const Resume after = FindResume(end.at - 1, end.at - 1, before, since, true);
        if (after.pos < s.bound.pos) {
          foreign = after.timed && !RunsOn(end.ts, after.ts);
        } else if (s.bound.known && !s.soft) {
          foreign = HeadAt(s.bound.pos, boundEnd, nullptr, &afterTs) && !RunsOn(end.ts, afterTs);
        }
      }
      // A foreign chain is passed over: reading may resume behind it.
      if (!foreign && runsOn) {
        // A head whose own time runs on, from the last message handed on and
        // into its chain, is a message; heads inside its payload (a frame
        // carrying another logger's) are not looked at. One that only looks
        // like a message may have jumped over real ones: a place inside
        // its first message wins where reading resumes sooner there (it
        // never passes over more of what the times confirmed).
        if (!bestRunsOn || timed.pos < best.pos) best = timed;
        bestRunsOn = true;
        anyPlace = true;
        stop = std::min(stop, timed.pos == r.pos ? hit + 1 : next);
      } else if (!foreign && !anyPlace) {
        if (!RankByTime(r, s, false)) r = timed;
        best = r;
        anyPlace = true;
        stop = std::min(stop, next);
      } else if (foreign && runsOn && end.at > hit) {
        // Every head of that chain behind this one ends where it does, its
        // times as far from the messages behind: as foreign. The search
        // goes on behind the break (so a block of another recording costs
        // its heads once, whatever its length).
        hit = end.at - 1;
      }
    } else if (facts_.walkBudget == 0) {
      break;
    }
  }
  best.timed = TimeBehind(best.pos, best.ts, best.tsLate);
  return best;
}

// ---- the slow path ----

DamageScanner::AtCount DamageScanner::EndsAtCount(uint64_t at, bool inSet, uint64_t msgIndex) {
  if (at != facts_.countedEnd || inSet) return AtCount::kReadOn;
  // The messages the head counts end here. Zeros or nothing behind them
  // are the room a writer leaves: the part ends (a count that differs is
  // told at its end).
  if (at >= FileSize() || ZerosToEnd(at)) {
    stretch_.ended = true;
    return AtCount::kEnds;
  }
  // Messages whose times run on from the part's are read on to the file's
  // end: messages the head does not count (the count line tells the
  // difference), or a damaged place, whatever number of messages was read.
  // The file's end is the part's then. Messages of another time (a file
  // the logger used before, its older messages behind the count) are not
  // the part's: they are passed over as one place, which lost no message.
  facts_.countedEnd = kNoPos;
  facts_.pastCount = true;
  UpdateStop();
  Forget();
  const HeadInfo h = ReadHead(at);
  if (h.kind == HeadKind::kNone || !run_.lastValid || RunsOn(run_.lastTs, h.ts)) return AtCount::kReadOn;
  stretch_.pending = true;
  stretch_.pendingAt = at;
  stretch_.pendingResume = Resume{};
  stretch_.pendingResume.pos = FileSize();
  stretch_.pendingResume.counted = true;
  stretch_.pendingResume.no = Head().MsgOffset + msgIndex;
  stretch_.pendingWhy = Reason::kOtherTime;
  return AtCount::kPassOver;
}

DamageScanner::Verdict DamageScanner::CheckPlace(uint64_t at, uint32_t len, uint64_t ts, uint64_t msgIndex, bool inSet,
                                                 uint64_t setStart) {
  const uint32_t hs = HeadSize();
  const LoggerMsgFileHead& h = Head();
  const uint64_t end = at + hs + len;
  walk_.kept = false;
  ++facts_.closerLooks;
  // Index entries the message runs over. One whose head it jumps over shows
  // its length damaged (or the message false); an entry that is the
  // damaged one is passed over.
  while (stretch_.watchAt < end) {
    if (!PassDamagedEntry(at, h.MsgOffset + msgIndex)) {
      stretch_.pendingWhy = Reason::kOverEntry;
      return Verdict{};
    }
  }
  // The index names the head behind: the message ends where one begins.
  if (stretch_.watchAt == end) {
    const uint64_t mine = inSet ? 0 : 1;  // this message counts, unless it is a later piece of a set
    EntryReached(h.MsgOffset + msgIndex + mine);
    // The message there is the one the index numbers (whatever was copied
    // in or cut out before it).
    Verdict v{true};
    const uint64_t no = stretch_.watchIndex * DLMetafile::kMsgsPerEntry;
    if (no >= h.MsgOffset + mine) {
      v.msgIndex = no - h.MsgOffset - mine;
      stretch_.refCount = no;
    }
    ++stretch_.watchIndex;
    AdvanceWatch(end);
    return v;
  }
  // The part's counted end, or (where the head does not count) a head cut
  // off by the file's end.
  if (end == facts_.countedEnd || (facts_.countedEnd == kNoPos && FileSize() - end < hs)) {
    return Verdict{true};
  }
  // Where the chain from here breaks (the walk may have stopped at the
  // counted end or an entry that this message does not reach).
  if (walk_.from != at) ResetWalk(at);
  WalkFrom(at, h.MsgOffset + msgIndex);
  if (Confirmed()) {
    return Verdict{true};
  }
  const uint64_t breakAt = walk_.at;
  const uint64_t last = walk_.last;  // the last head of the chain before the break
  const uint64_t firstNo = h.MsgOffset + msgIndex - (inSet ? 1 : 0);
  // Zeros that run to the part's end: the room behind the last message
  // (unless they wrote this message's own length, as the head's count
  // shows: zeros its own length covers are the message's otherwise).
  if (PartEndsAt(breakAt) && !(breakAt == end && LengthInZeroRun(at, end) && CountsBeyond(firstNo))) {
    return Verdict{true};
  }
  if (breakAt != end) {
    // The chain holds some heads further: the damage lies behind this
    // message when its time runs on to the place behind the break.
    if (!stretch_.breakKnown || stretch_.breakAt != last) {
      const uint64_t heads = walk_.count > 0 ? walk_.count - 1 : 0;  // between this message and the last head
      // The messages up to the last head are handed on before the place
      // when they stay: the times behind it run on from that head's (should
      // its own run on from the last message handed on).
      uint64_t since = Since();
      const HeadInfo lastHead = ReadHead(last);
      if (lastHead.kind != HeadKind::kNone && RunsOn(since, lastHead.ts)) since = lastHead.ts;
      Resume over;
      stretch_.breakResume = SteppedOver(breakAt, firstNo + heads + 1, over)
                                 ? over
                                 : ResumeBehind(last, last, breakAt, firstNo + heads,
                                                FindResume(last, last, firstNo + heads, since), since);
      stretch_.breakKnown = true;
      stretch_.breakAt = last;
    }
    if (TimeRunsOn(ts, stretch_.breakResume)) {
      // The walk from here stays: the messages up to the break are judged
      // by it in turn.
      walk_.kept = walk_.from == at;
      return Verdict{true};
    }
    stretch_.pending = true;
    stretch_.pendingAt = at;
    stretch_.pendingResume = stretch_.breakResume;
    stretch_.pendingWhy = Reason::kChainBreak;
    return Verdict{};
  }
  // The message's own end meets damage. The damaged place, should it begin
  // here: at this head, or at the set this piece belongs to (lost with it).
  const uint64_t start = inSet ? setStart : at;
  // A head with one field wrong at its end, whose length leads onto a
  // head: the message is whole when its time runs on to the messages
  // behind that one, and the head at its end is the damaged place.
  Resume over;
  if (!inSet && SteppedOver(end, firstNo + 1, over)) {
    const bool whole = TimeRunsOn(ts, over);
    stretch_.pending = true;
    stretch_.pendingAt = whole ? end : at;
    stretch_.pendingResume = over;
    stretch_.pendingWhy = Reason::kChainBreak;
    return Verdict{whole};
  }
  // (The place behind this break may be known already: found for the
  // messages before this one, from this head on.)
  const Resume r = !inSet && stretch_.breakKnown && stretch_.breakAt == at
                       ? stretch_.breakResume
                       : ResumeBehind(at, start, end, firstNo, FindResume(at, start, firstNo, Since()), Since());
  // Nothing to resume at lies inside the message, and no head that looks
  // right starts in it (one straddling its end, or a copied head inside: it
  // is not whole): the damage lies behind it when a head whose sync word or
  // time was damaged lies at its end, or when more than this message was
  // lost there, as far as the numbers tell (not after a place of this part
  // without a count); and its time runs on. Otherwise its own length is the damage (or junk came right behind
  // it; that costs this message too, but invents nothing). A length written
  // by a run of zeros is damage either way.
  bool keep = r.pos >= end && !(LengthInZeroRun(at, end) && CountsBeyond(firstNo)) && TimeRunsOn(ts, r) &&
              (SyncAt(end) || FirstCrossing(at + 1, end) == kNoPos);
  if (keep) {
    keep = DamagedHeadAt(end, r) || (r.known && !run_.uncounted && r.no - firstNo >= 2);
  }
  stretch_.pending = true;
  stretch_.pendingAt = keep ? end : at;
  stretch_.pendingResume = r;
  stretch_.pendingWhy = Reason::kChainBreak;
  return Verdict{keep};
}

bool DamageScanner::TimeBehind(uint64_t pos, uint64_t& first, uint64_t& latest) {
  // The first head's time, and the latest of the first heads: one message
  // stamped early (a LIN frame stamped at its start, buses merged by
  // arrival) does not make the messages behind it earlier.
  bool any = false;
  ChainEnds ends;
  ends.maxHeads = Limits::kChainHeads;
  (void)WalkChain(pos, ends, [&](const HeadInfo& h) {
    if (!any) first = h.ts;
    latest = any ? std::max(latest, h.ts) : h.ts;
    any = true;
    return true;
  });
  return any;
}

bool DamageScanner::SteppedOver(uint64_t pos, uint64_t no, Resume& r) {
  const uint64_t over = StepOver(pos);
  if (over == kNoPos) return false;
  r = Resume{};
  r.counted = true;
  // A later piece of a file-fragment set is no message of the count, and
  // the later pieces behind one are lost with its set.
  r.no = StartsMessage(pos) ? no + 1 : no;
  ChainEnds pieces;
  pieces.starts = true;
  r.pos = WalkChain(over, pieces, [](const HeadInfo& h) { return !h.starts; }).at;
  r.timed = TimeBehind(r.pos, r.ts, r.tsLate);
  return true;
}

DamageScanner::Resume DamageScanner::ResumeBehind(uint64_t at, uint64_t start, uint64_t end, uint64_t no,
                                                  const Resume& r, uint64_t since) {
  // Heads inside the message whose chains stay inside it, or meet its end,
  // are bytes its payload carries (a frame carrying another logger's
  // messages): the message explains them as well, and the damage lies at
  // its end. Only a chain that steps over its end shows it not whole, and
  // reading resumes where the first such chain begins, not on the heads
  // its payload carries before it; unless the chain at r holds more heads
  // than a payload carries (kRankHeads): a stretch of the recording that
  // other damage breaks inside the message's false length. A sync word at
  // its end shows a message beginning there, the damage in its other
  // fields: the message is whole, whatever chain its payload carries over.
  if (r.pos <= at || r.pos >= end) return r;
  if (SyncAt(end)) return FindResume(end, end, no + 1, since);
  const uint64_t crossing = FirstCrossing(at + 1, end);
  if (crossing == kNoPos) return FindResume(end, end, no + 1, since);
  if (crossing <= r.pos) return r;
  const auto chain = crossScratch_.find(r.pos);
  if (chain != crossScratch_.end() && chain->second.heads >= Limits::kRankHeads) return r;
  return FindResume(crossing - 1, start, no, since);
}

DamageScanner::ResumeVerdict DamageScanner::Resync(uint64_t at, uint64_t msgIndex, uint64_t setStart, Reason why) {
  ResumeVerdict v;
  const uint32_t hs = HeadSize();
  const LoggerMsgFileHead& h = Head();
  const uint64_t end = FileSize();
  if (hs == 0 || at < kPartHead || at >= end) return v;
  v.result = ResyncResult::kResumed;
  // The damaged place starts at the head, or at the first piece of a set
  // that it cut; before is the number of the first message lost.
  uint64_t start = at;
  uint64_t before = h.MsgOffset + msgIndex;
  const bool inSet = TakeCutSet(at) && msgIndex != 0;
  if (inSet) {
    start = setStart;
    --before;
  }
  bool pending = stretch_.pending && stretch_.pendingAt == at;
  stretch_.pending = false;
  v.damage.reason = pending ? stretch_.pendingWhy : why;
  // The messages the head still counts, when it counts and every damaged
  // place before told its count.
  const uint64_t announced = h.MsgOffset + h.MsgCount;
  const bool counts = view_.HeadCounts() && !run_.uncounted;
  // A message that the file's end cuts, or a head cut by it that is no
  // zeros: the end of the part, which lost that message (and, as far as
  // the head counts, those behind it). Nothing inside it is read.
  if (CutHeadAt(at) || CutByFileEnd(at)) {
    v.pos = end;
    // Where the head does not tell an end further on (it was never
    // finished, or messages ran on past its count), the part ends where a
    // logger that stopped left it: no damage, and the message cut is no
    // message of its count.
    if (!view_.HeadCounts() || facts_.pastCount) {
      v.result = ResyncResult::kCutEnd;
      v.damage = Damage{end - start, 0, true, Reason::kCutByFileEnd};
      return v;
    }
    const uint64_t lost = counts && announced > before ? announced - before : 1;
    v.damage = Damage{end - start, lost, true, Reason::kCutByFileEnd};
    v.msgIndex = msgIndex + lost;
    return v;
  }
  // Zeros running to the part's end: the room behind the last message,
  // unless the head announces messages that were not read.
  if (!inSet && PartEndsAt(at)) {
    v.pos = end;
    if (!counts || before >= announced) {
      v.result = ResyncResult::kPadding;
      return v;
    }
    v.damage.bytes = end - start;
    v.damage.messages = announced - before;
    v.damage.messagesKnown = true;
    v.msgIndex = h.MsgCount;
    TellPlaces(run_.openPlaces, 0);
    return v;
  }
  // A head with one field wrong whose length leads onto a head: one
  // damaged message, stepped over; nothing inside it is read.
  Resume over;
  if (!pending && !inSet && SteppedOver(at, before, over)) {
    pending = true;
    stretch_.pendingResume = over;
  }
  Resume r = pending ? stretch_.pendingResume : FindResume(at, start, before, Since());
  // A sync word where the message before ended, and no head of a message
  // between it and where reading resumes, no further than one message of
  // its kind can reach: one message, its other fields damaged.
  if (!r.known && !r.counted && !inSet && r.pos < end && OneMessageTo(at, r.pos)) {
    r.counted = true;
    r.no = before + 1;
  }
  if (!r.known && r.pos >= end && counts && before <= announced) {
    // No place behind the damage: it ran to the part's end, and the head
    // tells what it cost.
    r.known = true;
    r.no = announced;
  }
  v.pos = r.pos;
  v.damage.bytes = r.pos - start;
  if (r.known || r.counted) {
    v.msgIndex = r.no >= h.MsgOffset ? r.no - h.MsgOffset : msgIndex;
    v.damage.messages = r.no - before;
    v.damage.messagesKnown = true;
  }
  // The reading goes on from there: whether the part's count is still
  // told, and the time the places behind it run on from, carry over.
  // (A place whose own count is known leaves the numbering as it was.)
  const bool refKnown = r.known || (r.counted && stretch_.refKnown);
  ResumeAt(r.pos, refKnown, r.no);
  if (r.counted && !r.known) return v;
  run_.uncounted = run_.uncounted || !r.known;
  // A count told here covers the places before it whose count was open
  // (the number counted there fell short by what they lost).
  if (r.known) {
    TellPlaces(run_.openPlaces, 0);
  } else {
    ++run_.openPlaces;
  }
  return v;
}

}  // namespace qlv::Files
