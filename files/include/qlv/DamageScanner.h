// DamageScanner: judges the messages of a data-file part (".dlf"): which
// are handed on, where a damaged place begins and where reading resumes
// behind it. DLDatafile reads; this unit decides.
//
// The seam is narrow and runs one way. The scanner reads the part through
// a PartView (bytes at a position, the file's size, the facts of its head,
// the index) and never moves the reader, its block buffer or its index; it
// answers with verdicts (take this message, and the number the index gives
// it; a damaged place here, with what it cost and why, and where reading
// resumes) and keeps what the reader must tell (a count that differs from
// the index, places counted after all, an entry passed over) as notes the
// reader takes and tells. The reader moves itself by the verdict.
//
// The rule, in the order the code applies it. It is a function of the
// part's bytes, its head and the index alone: nothing depends on what the
// reader has buffered, on its read-ahead or on the way it reads.
//  1. A head is plausible when it has the generation's sync word, a time
//     inside the part's span (no more than a century away from the part's
//     own times, see SetSpan), and a length the kind its id names can carry
//     and an interface number some kind owns (of a bus kind the recording
//     has an interface of, where it tells them; KindCaps). PlausibleHead is
//     the one definition; whether the payload ends inside the file is
//     ReadHead's (whole, or cut by the file's end) and the walk's HeadStep's.
//  2. A message is taken when the chain of plausible heads from it holds,
//     each message's end meeting the next head: for kAheadHeads heads, or
//     kAheadBytes with at least the next head, or to an end: the part's
//     counted end, zeros running to the file's end, the file's end where the
//     head does not count, or the head a watched index entry names
//     (HeadStep: the one take test, of the read loop and of the slow path).
//     Time order plays no part in it, and nothing looks inside a payload
//     whose end meets a head: payloads hold any bytes.
//  3. The data decides; the index and the part head only witness. An entry
//     that names a plausible head tells the count there; one that names no
//     head, numbers a message no later than the one around its head, or
//     whose head's chain breaks where the message around it holds, is passed
//     over and holds nothing back (PassDamagedEntry); an index that repeats
//     an entry witnesses nothing from there on. A witness's count never
//     splits a message: a length grown exactly onto later heads shows only
//     where its kind cannot carry it; else the count line tells.
//  4. A head with one field wrong (its sync word, or its time), whose
//     payload keeps to itself and whose end meets a chain that holds, is one
//     damaged message: reading steps over it (StepOver), nothing inside it
//     is read, and it costs its own message, at any density of damage.
//  5. Where a chain breaks otherwise, the damaged place lies at the break or
//     before it (CheckPlace), and reading resumes at the first place behind
//     it from which a chain holds: one leading exactly to the next entry
//     that names a head (or to the counted end of a head whose every place
//     told its count), with no more messages than the place can have lost
//     (which tells the count), or kChainHeads heads, or to the part's end
//     (FindResume, Candidate). Heads inside a message whose chains stay
//     inside it are its payload; where a chain inside it steps over its
//     end, it is not whole and reading resumes where that chain begins.
//  6. Time only ranks, near damage: among the heads of a chain found it
//     picks where reading resumes (RankByTime); a chain that damage encloses
//     on both sides, whose times lie outside those of the messages around
//     it, is passed over as another recording's, however long; messages
//     before a break stay while their times run on to the first messages
//     behind it (one of these stamped early moves nothing). It never leaves
//     unread a chain that structure confirms when nothing else covers those
//     bytes.
//  7. A message that the file's end cuts ends the part; nothing inside it is
//     read. Where the head tells no end further on, that is where a logger
//     that stopped left the part: no damage (ResyncResult::kCutEnd). A part
//     whose messages run on past its head's count is read to its file's
//     end when their times run on from the part's, and the count difference
//     is told; messages of another time behind the count are one place.
//
// State, by lifetime: what belongs to the part (PartFacts: its span of
// times, counted end, the searches' budget, the scan of its zeros) is set by
// StartPart; what belongs to a reading of it (Run: the last time handed on,
// the places whose count is open) by ReadFrom, at a part's start, a seek and
// the head's own reads; what belongs to the stretch read since the last
// place reading started at (Stretch: the witnesses watched, what the checks
// found for them) is reset by every resume; the walk ahead (Walk) wherever
// reading walks anew.
//
// Thread safety: that of its DLDatafile (one thread at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "qlv/LoggerMsgFileHead.h"
#include "qlv/MessageHead.h"
#include "qlv/PartView.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Files {

// A file position that is none: no entry watched, no counted end, no walk.
inline constexpr uint64_t kNoPos = ~uint64_t{0};
// A message number (or the reader's message index) that is not known.
inline constexpr uint64_t kNoNumber = ~uint64_t{0};

// The numbers the scanner works with, in one place.
struct ScanLimits {
  // Heads a chain walks ahead of reading before it confirms a message, and
  // the bytes that confirm with at least one further head.
  static constexpr uint32_t kAheadHeads = 8;
  static constexpr uint64_t kAheadBytes = 0x10000;
  // Heads a chain needs to be a place to resume without an entry to lead to.
  static constexpr int kChainHeads = 8;
  // A message of time `later` may follow one of time `earlier` where damage
  // makes time rank: no more than this before it (buses merged by arrival
  // step back by microseconds to milliseconds). 5 ms in 100 ns.
  static constexpr uint64_t kRankSlack = 50000;
  // Heads of a chain whose times rank it.
  static constexpr size_t kRankHeads = 64;
  // Bytes scanned per step of a search; the stop request is looked at
  // between steps.
  static constexpr size_t kScanChunk = 64 * 1024;
  // Heads the searches of one part may walk: a floor for small parts and
  // so many for every head the part can hold, so that a hostile part costs
  // time linear in its size.
  static constexpr uint64_t kBudgetFloor = uint64_t{1} << 20;
  static constexpr uint64_t kBudgetPerHead = 16;
  // Index entries a search for a bound looks at (named heads or not).
  static constexpr int kBoundLooks = 8;
  // Entries the watch looks at in a row before it gives up on the rest of
  // the part (an index of no usable entries costs no more than that).
  static constexpr uint64_t kWatchLooks = 64;
  // The most the scanner asks of the view at once: a zero scan's or a mark
  // search's step, or a message's payload (heads of 14 or 20 bytes).
  static constexpr size_t kLargestRequest =
      (kScanChunk > 0xFFFFu ? kScanChunk : 0xFFFFu) + 2 * msghead::kLargest + 6;
};
static_assert(ScanLimits::kLargestRequest <= PartView::kLargestRequest,
              "the view must answer every request the scanner makes");

// What a head's id allows its payload length to be: the largest payload
// its message kind can carry (by the kinds' payload layouts), and nothing
// at all for a number no interface kind owns, or of a bus kind the
// recording has no interface of (where the recording tells its
// interfaces). Indexed by the id's byte (generation 1) or its 16 low bits,
// event flag included (generation 2); a head fits when its length lies
// below the cap.
struct KindCaps {
  std::vector<uint32_t> gen1;  // 256
  std::vector<uint32_t> gen2;  // 65536
  // Every known number, bounded by its kind.
  static const KindCaps& Known();
  // Known, less the bus kinds none of the interfaces (numbers of the
  // recording's generation) has.
  static KindCaps Of(int generation, const std::vector<uint32_t>& interfaces);
};

class DamageScanner {
 public:
  using Limits = ScanLimits;

  // Why a place is damaged.
  enum class Reason {
    kBadSync,        // no sync word where a head must begin
    kTimeOutOfSpan,  // a time more than a century away from the part's own
    kChainBreak,     // the message's chain breaks: damage at its end or behind
    kOverEntry,      // its length runs over the head an index entry names
    kCutByFileEnd,   // a message or head the file's end cut
    kBrokenSet,      // a file-fragment set whose pieces do not continue
    kKind,           // a length its kind cannot carry, or a kind the recording has not
    kPartMissing,    // a listed part that cannot be opened
    kOtherTime,      // messages of another time behind the part's counted end
  };
  // The words of a reason in the trace.
  static const char* ReasonText(Reason r);

  // What one damaged place cost: the bytes of the part passed over and,
  // when known, the messages of the recording lost with them, and why.
  struct Damage {
    uint64_t bytes = 0;
    uint64_t messages = 0;
    bool messagesKnown = false;
    Reason reason = Reason::kChainBreak;
  };
  enum class ResyncResult {
    kResumed,     // on the first intact message behind the damage, or at the part's end
    kPadding,     // zeros running to the part's end: the room behind the last message, no damage
    kCutEnd,      // the file's end cuts a message where the part may end (an unfinished head):
                  // the part ends there; no damage where it is the recording's last
    kImpossible,  // no part open or no generation: nothing to search
  };

  // The verdict on a message the slow path looked at (CheckPlace).
  struct Verdict {
    bool take = false;
    // The reader's message index before this message, as the index gives
    // it (kNoNumber: as the reader counted).
    uint64_t msgIndex = kNoNumber;
  };
  // The verdict on a damaged place (Resync): what it cost, where reading
  // resumes and the reader's message index there (kNoNumber: unchanged).
  struct ResumeVerdict {
    ResyncResult result = ResyncResult::kImpossible;
    Damage damage;
    uint64_t pos = 0;
    uint64_t msgIndex = kNoNumber;
  };

  // What the reader must tell, kept until it takes them (TakeNotes).
  struct Note {
    enum class Kind {
      kCountDiffers,    // reading reached an entry after another count than the index's
      kPlacesCounted,   // places whose count was open lost `messages` together
      kPlacesByIndex,   // the same, told by the entry at streamPos (traced)
      kEntryPassed,     // the entry of message `number` at streamPos lies inside a message
    };
    Kind kind;
    uint64_t streamPos = 0;
    uint64_t read = 0;     // kCountDiffers: messages read since the entry before
    uint64_t counted = 0;  // kCountDiffers: messages the index counts there
    uint64_t places = 0;   // kPlaces*: the places counted
    uint64_t messages = 0; // kPlaces*: the messages they lost together
    uint64_t number = 0;   // kEntryPassed: the message the entry numbers
  };

  // How the walk met a head (HeadStep).
  enum class Step { kOn, kFinal, kBlocked };
  // What the rule for a head looks at.
  struct WalkRule {
    uint64_t from;       // where the walk started
    uint64_t counted;    // the counted end (kNoPos: none)
    uint64_t size;       // the file's size
    uint64_t spanLo;     // the span of times
    uint64_t spanWidth;
    const uint32_t* caps;  // KindCaps of the generation
    // A message ending behind it blocks: the entry watched.
    uint64_t blockAbove;
    // A message cut by the file's end ends the chain when it ends no
    // further than this (CutUpTo), and blocks it otherwise.
    uint64_t cutUpTo;
    // The chain ends at the first of the counted end and the entry watched.
    uint64_t finalAt;
  };

  explicit DamageScanner(PartView& view) : view_(view) { notes_.reserve(8); }
  DamageScanner(const DamageScanner&) = delete;
  DamageScanner& operator=(const DamageScanner&) = delete;

  // ---- the one definition of a plausible head ----
  // The head at p (kHead bytes) has the sync word, a time in the span and a
  // length its id's kind can carry (caps: KindCaps of the generation).
  // Whether its payload ends inside the file is the caller's (it knows
  // where it stands).
  template <uint32_t kHead>
  [[gnu::always_inline]] static bool PlausibleHead(const uint8_t* p, uint64_t spanLo, uint64_t spanWidth,
                                                   const uint32_t* caps) {
    const uint32_t kind = kHead == msghead::kGen1Size ? p[2] : platform::LoadLE16(p + 4);
    return platform::LoadLE16(p) == SyncOf(kHead) && platform::LoadLE64(p + TimeAtOf(kHead)) - spanLo <= spanWidth &&
           platform::LoadLE16(p + LengthAtOf(kHead)) < caps[kind];
  }
  // PlausibleHead for the recording's generation and the part's span (p: a
  // whole head).
  bool Plausible(const uint8_t* p) const;
  // Why the whole head at p is not plausible.
  Reason Implausible(const uint8_t* p) const;
  static constexpr uint16_t SyncOf(uint32_t head) { return msghead::SyncOf(head); }
  static constexpr uint32_t TimeAtOf(uint32_t head) { return msghead::TimeAtOf(head); }
  static constexpr uint32_t LengthAtOf(uint32_t head) { return msghead::LengthAtOf(head); }

  // ---- the one take test ----
  // The rule for one head: the head at `at` (p holds its bytes up to the
  // file's end: kHead, or fewer there; kWhole: the caller knows kHead are
  // there), met by the walk that started at r.from, goes on (end: behind
  // its message), ends the chain, or blocks it (no plausible head; or a
  // message that runs over the index entry watched).
  template <uint32_t kHead, bool kWhole = false>
  [[gnu::always_inline]] static Step HeadStep(const WalkRule& r, uint64_t at, const uint8_t* p, uint64_t& end) {
    if (at == r.finalAt && at != r.from) return Step::kFinal;
    if (!kWhole && r.size - at < kHead) return r.counted == kNoPos ? Step::kFinal : Step::kBlocked;
    if (!PlausibleHead<kHead>(p, r.spanLo, r.spanWidth, r.caps)) return Step::kBlocked;
    end = at + kHead + platform::LoadLE16(p + LengthAtOf(kHead));
    // A message cut by the file's end ends a part that was cut, or whose
    // head does not count; in a part whose head counts its messages, one
    // that runs past the file's end is damage like one that runs over the
    // index entry watched.
    if (end > r.blockAbove) return Step::kBlocked;
    if (end > r.size) return end <= r.cutUpTo ? Step::kFinal : Step::kBlocked;
    return Step::kOn;
  }
  WalkRule Rule() const;
  // The message at the walk's start is confirmed (see rule 2).
  bool Confirmed() const {
    const Walk& w = walk_;
    return w.count > Limits::kAheadHeads || (w.count > 0 && w.end == Step::kFinal) ||
           (w.count > 1 && w.at - w.from >= Limits::kAheadBytes);
  }
  // Messages from the walk's start on that the walk confirms.
  uint32_t ConfirmedCount() const {
    const Walk& w = walk_;
    if (w.end == Step::kFinal) return w.count;
    return w.count > Limits::kAheadHeads ? w.count - Limits::kAheadHeads : Confirmed() ? 1 : 0;
  }
  // A confirmed message ending at `end` is taken without a closer look: it
  // ends before the next index entry watched and the counted end, where the
  // witnesses are heard (CheckPlace).
  bool TakenAsWalked(uint64_t end) const { return end < stretch_.stop; }
  // The walk starts anew at the message at pos.
  void ResetWalk(uint64_t pos) {
    walk_ = Walk{};
    walk_.from = walk_.at = walk_.last = pos;
  }
  // The walk is at the message at pos with heads walked ahead of it.
  bool WalkingAt(uint64_t pos) const { return pos == walk_.from && walk_.count != 0; }
  // n messages walked were taken; the walk goes on from `next`.
  void Took(uint32_t n, uint64_t next) {
    walk_.count -= n;
    walk_.from = next;
  }
  // The next read walks anew.
  void Forget() { walk_.from = kNoPos; }
  // CheckPlace took the message at the walk's start as the walk stands:
  // the walk goes on behind it (Took) instead of anew.
  bool WalkKept() const { return walk_.kept; }
  // The walk goes on in the reader's block buffer (the read loop), to
  // bufEnd or the end of the chain, in locals: the messages it confirms are
  // then taken without a look at each. base maps a file position to its
  // byte.
  template <uint32_t kHead>
  [[gnu::always_inline]] void WalkInBuffer(const uint8_t* base, uint64_t bufEnd) {
    Walk& w = walk_;
    if (w.end != Step::kOn) return;
    const WalkRule rule = Rule();
    uint64_t at = w.at;
    uint64_t last = w.last;
    uint32_t count = w.count;
    // The last position whose head lies whole in the buffer and the file;
    // behind it, where the buffer reaches the file's end, the file's end.
    const uint64_t whole = bufEnd < rule.size ? bufEnd : rule.size;
    const uint64_t limit = whole >= kHead ? whole - kHead : 0;
    // The common case in few registers (the loop's speed is the chain of
    // lengths): a plausible head whose message ends before the entry
    // watched and the file's end goes on; whatever else, HeadStep says.
    // Positions only rise, so the walk's start meets finalAt at most first.
    const uint64_t finalAt = rule.finalAt == rule.from ? kNoPos : rule.finalAt;
    const uint64_t onBelow = std::min(rule.blockAbove, rule.size);
    Step step = Step::kOn;
    while (at <= limit) {
      const uint8_t* p = base + at;
      const uint32_t len = platform::LoadLE16(p + LengthAtOf(kHead));
      const uint64_t end = at + kHead + len;
      if (at == finalAt || end > onBelow || !PlausibleHead<kHead>(p, rule.spanLo, rule.spanWidth, rule.caps)) {
        uint64_t stepEnd;
        step = HeadStep<kHead, true>(rule, at, p, stepEnd);
        if (step != Step::kOn) break;
      }
      last = at;
      at = end;
      ++count;
    }
    if (step == Step::kOn && at > limit && bufEnd >= rule.size) {
      uint64_t end = at;
      step = HeadStep<kHead>(rule, at, base + at, end);
      if (step == Step::kOn) {
        last = at;
        at = end;
        ++count;
      }
    }
    w.at = at;
    w.last = last;
    w.count = count;
    w.end = step;
  }
  // The walk goes on through the file from the message at `at` (numbered
  // no, kNoNumber when not known) until it confirms that message or ends
  // (leaves the file anywhere).
  void WalkFrom(uint64_t at, uint64_t no);

  // ---- the part ----
  // A part was opened (or its head is about to be read): its facts are
  // forgotten until SetSpan and SetCountedEnd tell them, and the searches
  // get the part's budget.
  void StartPart();
  // Sets the span of times from the (repaired) head and the first message's
  // time t0 (firstRead: it could be read).
  void SetSpan(bool firstRead, uint64_t t0);
  // A time a message of this part can have.
  bool InSpan(uint64_t ts) const { return ts - facts_.spanLo <= facts_.spanWidth; }
  // Where the messages of a filled-in head end (by its FileSize, which wraps
  // at 4 GiB); none when the head does not tell.
  void SetCountedEnd();
  uint64_t CountedEnd() const { return facts_.countedEnd; }
  // The index was rebased by base for seeking (ShiftMetaData): its entries
  // are compared with the part heads' positions with base added back.
  void SetIndexShift(uint64_t base) { indexShift_ = base; }
  // The recording's interfaces (numbers of the info file): a head of a bus
  // kind none of them has is not plausible. An empty list tells nothing.
  void SetInterfaces(int generation, const std::vector<uint32_t>& interfaces);

  // ---- the one reset ----
  // Reading starts anew at pos (a part's first message, a seek, the head's
  // own reads): no head is confirmed, nothing is pending, no place is open,
  // and the message there has number no when known.
  void ReadFrom(uint64_t pos, bool known, uint64_t no);

  // ---- reading ----
  // A message was handed on (its time ranks the places after damage).
  void HandedOn(uint64_t ts) {
    run_.lastTs = ts;
    run_.lastValid = true;
  }
  // True when the part is read to its end: the messages its head counts,
  // with nothing behind them to read on into.
  bool Ended() const { return stretch_.ended; }
  // The read of the message at `at` (msgIndex messages of the part read
  // before it) stands at the counted end: the part ends there (nothing but
  // zeros behind), reading goes on (messages whose times run on from the
  // part's), or what lies behind is passed over (messages of another time:
  // the read fails, and Resync passes over them as one place).
  enum class AtCount { kReadOn, kEnds, kPassOver };
  AtCount EndsAtCount(uint64_t at, bool inSet, uint64_t msgIndex);
  // The slow part of a read whose message is not confirmed, or reaches an
  // index entry or the counted end: whether to hand the message at `at`
  // (len payload bytes, of time ts; msgIndex messages of the part read
  // before it; inSet: a later piece of the file-fragment set that began at
  // setStart) on. When it is damaged, the part stays on it for Resync.
  Verdict CheckPlace(uint64_t at, uint32_t len, uint64_t ts, uint64_t msgIndex, bool inSet, uint64_t setStart);
  // A piece of a file-fragment set could not be read at `at`: the damaged
  // place then begins at the set's first piece.
  void NoteCutSet(uint64_t at) {
    stretch_.cutSet = true;
    stretch_.cutSetAt = at;
  }
  bool TakeCutSet(uint64_t at) {
    if (!stretch_.cutSet || stretch_.cutSetAt != at) return false;
    stretch_.cutSet = false;
    return true;
  }
  // After a read answered 5001 at `at` (msgIndex messages of the part read
  // before it; the set whose piece was cut there began at setStart): the
  // first intact message behind the damaged place (see the rule), what the
  // place cost and the message index there. why: the reason the read saw.
  ResumeVerdict Resync(uint64_t at, uint64_t msgIndex, uint64_t setStart, Reason why);
  // Damaged places since the last count a witness told whose messages are
  // not told yet.
  uint64_t OpenPlaces() const { return run_.openPlaces; }
  // Their count is told (by the part's head at its end): none are open.
  void PlacesCounted() { run_.openPlaces = 0; }
  // A damaged place of this reading did not tell its count, and no witness
  // has told it since.
  bool Uncounted() const { return run_.uncounted; }
  // Heads the searches for places to resume walked in the open part.
  uint64_t SearchWalked() const { return facts_.searchWalked; }
  // Messages of the open part the walk did not confirm, looked at closer.
  uint64_t CloserLooks() const { return facts_.closerLooks; }

  // ---- what the reader tells ----
  // The notes kept since they were last taken, oldest first; the reader
  // tells them (or, while it reads the part's head, drops them).
  std::span<const Note> Notes() const { return notes_; }
  void ClearNotes() { notes_.clear(); }

 private:
  // Where reading can resume: a file position, and when known the number
  // of the message there.
  struct Resume {
    uint64_t pos = 0;
    bool known = false;
    uint64_t no = 0;
    // Messages lie there: the first of time ts, the first kChainHeads of
    // them no later than tsLate (TimeBehind).
    bool timed = false;
    uint64_t ts = 0;
    uint64_t tsLate = 0;
    // Not known, but counted from the place's own start (no: the number
    // before it plus the messages between): the place tells its count, and
    // the numbering goes on as it stood.
    bool counted = false;
  };
  // One search for a place to resume behind the damaged place at `at`: the
  // place starts at file position start, its first message has the number
  // before.
  struct Search {
    uint64_t at = 0;
    uint64_t start = 0;
    uint64_t before = 0;
    Resume bound;  // pos: the part's end when there is none
    bool soft = false;  // the bound is the counted end (see FindResume)
    // The time of the last message reading hands on before the place (0:
    // none): the times of the messages it resumes at run on from it.
    uint64_t since = 0;
  };

  // The walk ahead of reading: count heads from the message at `from`
  // (kNoPos: none) on, the last at `last`; it stands at `at`, where it went
  // on, ended or was blocked (end). Reset wherever reading walks anew.
  struct Walk {
    uint64_t from = kNoPos;
    uint64_t at = 0;
    uint64_t last = 0;
    uint32_t count = 0;
    Step end = Step::kOn;
    bool kept = false;  // see WalkKept
  };
  // The stretch read since reading last started at a place (ReadFrom, a
  // resume): the witnesses ahead and what the checks found for them.
  struct Stretch {
    // The index entries watched: watchAt the file position of the first
    // entry of this part behind reading (kNoPos: none), watchIndex its
    // number; watchEnd the first entry the part cannot reach.
    uint64_t watchAt = kNoPos;
    uint64_t watchIndex = 0;
    uint64_t watchEnd = 0;
    // min(watchAt, counted end): the read loop leaves it to CheckPlace.
    uint64_t stop = kNoPos;
    // The part is read to its counted end.
    bool ended = false;
    // The reference of the index's counts: the message number counted at
    // the last entry reached (or where reading started) and the number the
    // index gave it; not known after a damaged place without a count.
    bool refKnown = false;
    uint64_t refCount = 0;
    uint64_t refNo = 0;
    // The place to resume that CheckPlace found for the damaged place at
    // pendingAt, kept for the Resync that follows.
    bool pending = false;
    uint64_t pendingAt = 0;
    Resume pendingResume;
    Reason pendingWhy = Reason::kChainBreak;
    // The place to resume behind a break of the walk some heads ahead,
    // found for the head before the break (breakAt), kept for the messages
    // before it that CheckPlace judges in turn.
    bool breakKnown = false;
    uint64_t breakAt = 0;
    Resume breakResume;
    // A set whose next piece could not be read at cutSetAt.
    bool cutSet = false;
    uint64_t cutSetAt = 0;
  };
  // A reading of the part, from a part's start, a seek or the head's own
  // reads on; it carries over every resume.
  struct Run {
    // A damaged place did not tell its count since reading started, and
    // places have not had theirs told since the last count a witness told.
    bool uncounted = false;
    uint64_t openPlaces = 0;
    // The time of the last message handed on.
    bool lastValid = false;
    uint64_t lastTs = 0;
  };
  // What belongs to the open part; set by StartPart, SetSpan, SetCountedEnd.
  struct PartFacts {
    uint64_t spanLo = 0;
    uint64_t spanWidth = ~uint64_t{0};
    uint64_t countedEnd = kNoPos;
    // Zeros run from roomFrom to the file's end; the last scan from
    // zeroScanFrom (kNoPos: none) met a byte that is not zero at zeroStop.
    uint64_t roomFrom = kNoPos;
    uint64_t zeroScanFrom = kNoPos;
    uint64_t zeroStop = 0;
    uint64_t walkBudget = 0;
    uint64_t searchWalked = 0;
    uint64_t closerLooks = 0;
    // Messages were read on past the counted end: the file's end is the
    // part's (a message it cuts ends the part, whatever the head's size).
    bool pastCount = false;
    // The longest run of index entries found to lie in no place of the
    // part (none, or outside it): [noneFrom, noneTo).
    uint64_t noneFrom = 0;
    uint64_t noneTo = 0;
    // The first entry behind file position watchHintPos (kNoPos: none yet;
    // see ArmWatch).
    uint64_t watchHint = 0;
    uint64_t watchHintPos = kNoPos;
  };

  uint32_t HeadSize() const { return view_.HeadSize(); }
  uint64_t FileSize() const { return view_.FileSize(); }
  const LoggerMsgFileHead& Head() const { return view_.Head(); }
  // The bytes [pos, pos + n), fewer at the file's end (see PartView).
  std::span<const uint8_t> Bytes(uint64_t pos, size_t n) { return view_.Bytes(pos, n); }
  // Plausible, inlined into the searches.
  bool PlausibleHere(const uint8_t* p) const;
  // Reading resumes at pos: the stretch and the walk start anew, the run
  // goes on.
  void ResumeAt(uint64_t pos, bool known, uint64_t no);
  // One step of the walk at walk_.at (p: its bytes).
  Step WalkStep(const uint8_t* p);
  // One head as the searches read it: plausible (rule 1) with its message
  // ending inside the file (whole), plausible with its message running
  // past the file's end (cut), or none. starts (when asked): whether it
  // starts a message of the recording's count, which a later piece of a
  // file-fragment set does not. bytes: the head's, valid until the next
  // read.
  enum class HeadKind { kNone, kWhole, kCut };
  struct HeadInfo {
    HeadKind kind = HeadKind::kNone;
    uint64_t pos = 0;
    uint64_t next = 0;  // behind its message
    uint64_t ts = 0;
    bool starts = true;
    const uint8_t* bytes = nullptr;
  };
  HeadInfo ReadHead(uint64_t pos, bool wantStarts = false);
  // The head at pos is plausible and whole. next receives the position
  // behind the payload; startsMessage and ts (when asked) as in HeadInfo.
  bool HeadAt(uint64_t pos, uint64_t& next, bool* startsMessage = nullptr, uint64_t* ts = nullptr);
  // The largest end a message cut by the file's end may have for the
  // file's end to be the part's (0: none may, the head counts the part's
  // end; see CutByFileEnd).
  uint64_t CutUpTo() const;

  // ---- the one chain walker ----
  // How a chain of heads ended.
  enum class ChainStop {
    kReached,  // at `to`
    kOver,     // a message stepped over `to`
    kPartEnd,  // the part's end: its counted end, zeros to the file's end, or
               // the file's end (or a head it cut) where the head does not count
    kBroke,    // no plausible head, or a message running where the part cannot end
    kCut,      // a message the file's end cut, where the part ends with it
    kHeads,    // maxHeads heads walked
    kBudget,   // the searches' budget of the part spent
    kVisitor,  // the visitor stopped it
  };
  // Where a walk ends, besides a broken or cut head.
  struct ChainEnds {
    uint64_t to = kNoPos;             // a position reached, or stepped over
    uint64_t maxHeads = ~uint64_t{0};
    bool partEnd = true;              // the part's end ends it ...
    bool partEndAtFrom = true;        // ... also right at `from`
    bool budget = false;              // each head costs the searches' budget
    bool starts = false;              // the visitor is told HeadInfo::starts
  };
  struct Chain {
    ChainStop stop = ChainStop::kBroke;
    uint64_t at = 0;     // where it ended: the position not walked
    uint64_t heads = 0;  // heads walked
  };
  // Walks the chain of plausible heads from `from`, each message's end
  // meeting the next head, handing each whole head to visit (false stops
  // it) until one of the ends.
  template <class Visit>
  Chain WalkChain(uint64_t from, const ChainEnds& ends, Visit&& visit);
  // The chain of plausible heads from pos holds for kAheadHeads heads or to
  // an end of the part.
  bool ChainHolds(uint64_t pos);
  // Zeros from pos to the file's end (a stop request answers false).
  bool ZerosToEnd(uint64_t pos);
  // The part ends at pos: the counted end of a part whose head is filled
  // in, zeros running to the file's end, or (where the head does not count)
  // the file's end or a head cut off by it.
  bool PartEndsAt(uint64_t pos);
  // The message at `at`, whose head is plausible, runs past the file's end
  // in a part that was cut or whose head does not count: the part ends
  // there.
  bool CutByFileEnd(uint64_t at);
  // Fewer bytes than a head lie at `at` before the file's end, not all
  // zeros: a head cut by it.
  bool CutHeadAt(uint64_t at);
  // A head's worth of bytes at pos begins with the sync word.
  bool SyncAt(uint64_t pos);
  // The bytes at pos, behind a message whose end meets damage, are a
  // damaged head: its sync word survived, or its time is right and its
  // length leads exactly to the place r where reading resumes.
  bool DamagedHeadAt(uint64_t pos, const Resume& r);
  // The part's head counts messages behind the one numbered no (it was
  // finished, and no messages ran on past its count).
  bool CountsBeyond(uint64_t no) const;
  // The message at `at` ends (at end) in a run of zeros that began in its
  // own length field: the zeros wrote that length.
  bool LengthInZeroRun(uint64_t at, uint64_t end);
  // Moves pos to the next plausible head (whole, or cut by the file's end)
  // starting in [pos, to): false when there is none, or on a stop request.
  bool NextHead(uint64_t& pos, uint64_t to);
  template <uint32_t kHead>
  bool NextHeadOf(uint64_t& pos, uint64_t to);
  // The first plausible head in [from, to) whose chain steps over `to`
  // (lands behind it without a head there); kNoPos when none does.
  // longest (when asked): the most heads of a chain in [from, to) seen.
  uint64_t FirstCrossing(uint64_t from, uint64_t to, uint64_t* longest = nullptr);
  // The bytes [pos, to) are one damaged message: a sync word at pos, no
  // plausible head behind it before `to`, and no more bytes than a message
  // of the kind its id names can have (a head's worth of payload where its
  // id names none).
  bool OneMessageTo(uint64_t pos, uint64_t to);
  // A plausible head starts in [from, to).
  bool HeadBetween(uint64_t from, uint64_t to);
  // The head at pos has one field wrong (its sync word, or its time) and a
  // length its kind can carry, its message inside the file: where that
  // message ends (kNoPos: no such head).
  uint64_t OneFieldWrong(uint64_t pos);
  // The chain from pos holds for kAheadHeads links or to the part's end,
  // a link a plausible head or one with one field wrong whose payload keeps
  // to itself, at least a third of them plausible.
  bool LinksHold(uint64_t pos);
  // The head at pos has one field wrong, no chain inside its message steps
  // over its end, and that end meets a chain that holds (LinksHold) or the
  // part's end: one damaged message, whose end this answers (kNoPos: none
  // such). Reading steps over it; nothing inside it is read.
  uint64_t StepOver(uint64_t pos);
  // The head at pos (plausible or not) starts a message of the count: it
  // is no later piece of a file-fragment set.
  bool StartsMessage(uint64_t pos);
  // The times of the messages from pos on: the first one's, and the latest
  // of the first kChainHeads (false: no head there).
  bool TimeBehind(uint64_t pos, uint64_t& first, uint64_t& latest);
  // The place to resume behind such a head at pos, numbered no (r: counted
  // from no); false when the head at pos is no such head.
  bool SteppedOver(uint64_t pos, uint64_t no, Resume& r);
  // r, found for the damaged place at the message at `at` (the place
  // starting at start, the message ending at end, numbered no), or where no
  // chain inside that message steps over its end, the place to resume
  // behind its end; where one does before r, the place where the first
  // such chain begins.
  Resume ResumeBehind(uint64_t at, uint64_t start, uint64_t end, uint64_t no, const Resume& r, uint64_t since);
  // The file position of index entry i in this part, or kNoPos when the
  // entry is none, lies outside the part or cannot be told.
  uint64_t EntryInPart(uint64_t i);
  // The next index entry behind the damaged place that lies in this part
  // and names a plausible head: s.bound.
  bool FindBound(Search& s);
  // Where a chain ended: broke (damage) at `at`, its last head of time ts.
  struct ChainEnd {
    bool broke = false;
    uint64_t at = 0;
    uint64_t ts = 0;
  };
  // Whether reading can resume at the head at pos (rule 4); end: where its
  // chain ends.
  bool Candidate(uint64_t pos, const Search& s, Resume& r, uint64_t& next, ChainEnd& end);
  // Moves the place r along its chain to the first message from which the
  // times run on (from s.since when fromLast), through
  // kChainHeads heads; false when none does. chainEnd receives where the
  // chain ended.
  bool RankByTime(Resume& r, const Search& s, bool fromLast, ChainEnd* chainEnd = nullptr);
  // The place to resume behind the damaged place at `at`, the last message
  // handed on before it stamped since (nested: looked for behind a chain
  // that damage encloses, which ranks no further).
  Resume FindResume(uint64_t at, uint64_t start, uint64_t before, uint64_t since, bool nested = false);
  // The time of the last message handed on (0: none).
  uint64_t Since() const { return run_.lastValid ? run_.lastTs : 0; }
  // The message at `at` (time ts) lies between the last message handed on
  // and the messages reading resumes at (r), in time: one of the first of
  // these stamped early does not move it.
  bool TimeRunsOn(uint64_t ts, const Resume& r) const {
    return (!run_.lastValid || RunsOn(run_.lastTs, ts)) && (!r.timed || RunsOn(ts, r.tsLate));
  }
  static bool RunsOn(uint64_t earlier, uint64_t later) { return later + Limits::kRankSlack >= earlier; }
  // The index entries reading watches for (see Stretch).
  void ArmWatch(uint64_t pos);
  void AdvanceWatch(uint64_t pos);
  void UpdateStop();
  // The walk was blocked at pos by a plausible head (of the message numbered
  // no, kNoNumber when not known) whose message runs over the entry watched:
  // the entry is the damaged one when no plausible head lies there, when it
  // numbers a message no later than that one, or when its head's chain
  // breaks while the message's holds (true: passed over).
  bool PassDamagedEntry(uint64_t pos, uint64_t no);
  // A message ending at `end` meets a plausible head there (whole, or the
  // part's last cut by the file's end) or the part's end.
  bool EndsOnHead(uint64_t end);
  // The message ending at the watched entry is read: the count since the
  // reference is compared with the index's, and the entry becomes the
  // reference.
  void EntryReached(uint64_t count);
  // Places whose count was open lost messages between them; none are open
  // then.
  void TellPlaces(uint64_t places, uint64_t messages);
  // The stream position of file position pos of this part.
  uint64_t StreamPos(uint64_t pos) const;

  // The caps of the recording's generation (KindCaps), and its own table
  // where it told its interfaces.
  const uint32_t* Caps() const;
  PartView& view_;
  KindCaps ownCaps_;
  bool ownKinds_ = false;
  Walk walk_;
  Stretch stretch_;
  Run run_;
  PartFacts facts_;
  uint64_t indexShift_ = 0;
  std::vector<Note> notes_;
  // The crossing search's memory of the chains it followed: from a head,
  // whether its chain steps over the end, and its heads.
  struct ChainFrom {
    bool over;
    uint64_t heads;
  };
  std::unordered_map<uint64_t, ChainFrom> crossScratch_;
  std::vector<uint64_t> pathScratch_;
};

}  // namespace qlv::Files
