// Damaged copies of a recording of mixed traffic, read through the file
// set, with every message the reader hands on put in a class by where it
// was read and what it holds:
//
//   recorded      a message of the recording exactly, read at its own place
//   own place     a message the damage touched, read at its own place as its
//                 damaged bytes stand (the format has no checksum)
//   copy          a message of the recording exactly, read from a copy of it
//   foreign       a message of another recording's block inserted
//   met at end    a head met exactly where the message before ended
//   grown         a length grown to end exactly on a later head, where
//                 nothing counts the messages it swallowed
//   witnessed     such a grown length where an index entry behind it or the
//                 part's head counts the messages it swallowed
//   carried       another logger's message carried in a payload (an
//                 Ethernet frame) the damage broke or moved, outside every
//                 intact message; not the last of a cut part
//   invented      none of these
//
// "met at end", "grown" and "carried" are what structure cannot tell from a
// message: they are counted and printed. So is "witnessed" where the reader
// could not tell which message grew (Ethernet frames of the stretch carry
// chains of heads to their ends as well), but what it swallowed must then
// be told (a count line, or a place that counts it). "invented" fails:
// among it a head inside an intact payload, and one whose message ends
// exactly where its part was cut inside the payload that carries it (a
// message cut by the file's end ends the part).
#include "qlv/DLFileSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ReaderTestUtil.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv {
namespace {

using Bytes = std::vector<uint8_t>;
using Files::DLDatafile;
using logger::connection::ConnectionType;
using testutil::Rng;

constexpr uint64_t kMs = 10000;  // 100 ns
constexpr uint64_t kSecond = 1000 * kMs;
constexpr uint32_t kPartHead = recgen::kPartHeadSize;
constexpr uint32_t kMessages = 4000;
constexpr uint32_t kParts = 2;
constexpr uint32_t kPerPart = kMessages / kParts;

using testutil::ReadFile;
using testutil::WriteFile;

using Msg = testutil::Seen;
using testutil::Describe;

// The message head of one generation.
struct Form {
  int generation;
  size_t head;   // bytes
  size_t tsAt;   // the 64-bit time
  size_t lenAt;  // the 16-bit payload length
  uint8_t sync;  // the sync word's second byte
  uint32_t top;  // the id's top byte as the reader hands it on
};
constexpr Form kGen1{1, recgen::kGen1HeadSize, 4, 12, 0xF0, 0x01000000u};
constexpr Form kGen2{2, recgen::kGen2HeadSize, 8, 16, 0xF1, 0x02000000u};

Bytes Head(const Form& f, uint32_t id, uint8_t flags, uint64_t ts, uint16_t len) {
  Bytes h(f.head, 0);
  h[0] = 0xFF;
  h[1] = f.sync;
  if (f.generation == 1) {
    h[2] = static_cast<uint8_t>(id);
    h[3] = flags;
  } else {
    h[2] = flags;
    platform::StoreLE32(h.data() + 4, id);
  }
  platform::StoreLE64(h.data() + f.tsAt, ts);
  platform::StoreLE16(h.data() + f.lenAt, len);
  return h;
}

// A message head inside a payload: where it starts and where its message
// ends (payload offsets); own: of the recording's generation.
struct Inner {
  size_t at;
  size_t end;
  bool own;
};

struct Record {
  uint32_t part;
  uint64_t offset;  // in the part file
  uint64_t size;    // head and payload
  std::vector<Inner> inner;
};

struct Recording {
  Form form;
  std::vector<Msg> messages;
  std::vector<Record> records;  // one per message
  std::vector<Bytes> parts;
  std::vector<uint64_t> streamBase;  // stream position of each part's first byte behind its head
  Bytes index;
  std::map<uint64_t, size_t> byTime;  // every message has a time of its own
  std::set<Bytes> carried;  // the messages of the recording's form carried in payloads
};

// Bytes of any value, 0xFF and sync words of both generations among them.
Bytes AnyBytes(Rng& rng, size_t n) {
  Bytes b(n);
  for (size_t k = 0; k < n; ++k) {
    const uint64_t r = rng.Below(16);
    b[k] = r < 3 ? 0xFF : r < 5 ? 0x00 : static_cast<uint8_t>(rng.Next());
    if (r == 5 && k + 1 < n) {
      b[k] = 0xFF;
      b[++k] = rng.OneIn(2) ? 0xF1 : 0xF0;
    }
  }
  return b;
}

// Messages of another logger with times from ts on, heads of either
// generation (own: of f's), appended to out; their heads noted.
void ForeignMessages(Rng& rng, const Form& f, size_t count, uint64_t ts, Bytes& out, std::vector<Inner>& inner) {
  for (size_t k = 0; k < count; ++k) {
    const bool own = !rng.OneIn(3);
    const Form& g = own ? f : (f.generation == 1 ? kGen2 : kGen1);
    const uint16_t len = static_cast<uint16_t>(rng.Between(8, 16));  // CAN frames
    const Bytes h = Head(g, 0x02000080u + static_cast<uint32_t>(rng.Below(3)), 0, ts, len);
    const size_t at = out.size();
    out.insert(out.end(), h.begin(), h.end());
    const Bytes p = AnyBytes(rng, len);
    out.insert(out.end(), p.begin(), p.end());
    inner.push_back(Inner{at, out.size(), own});
    ts += rng.Below(2 * kMs);
  }
}

// kMessages messages about 1 ms apart, in kParts parts with an index:
// classic CAN, CAN FD, LIN, texts and Ethernet frames, most of these
// carrying a stretch of another logger's recording.
void WriteRecording(const std::filesystem::path& folder, const Form& f, Recording& rec) {
  rec.form = f;
  auto opt = testutil::Options(folder, f.generation);
  opt.messages_per_part = kPerPart;
  Rng rng(11 + static_cast<uint64_t>(f.generation));
  {
    recgen::RecordingWriter w(opt);
    uint64_t ts = testutil::kT0;
    uint64_t offset = kPartHead;
    for (uint32_t i = 0; i < kMessages; ++i) {
      const uint32_t part = i / kPerPart;
      if (i % kPerPart == 0) offset = kPartHead;
      ts += rng.Between(kMs / 2, 3 * kMs / 2);
      const uint64_t bus = rng.Below(20);
      uint32_t number = 0x80 + static_cast<uint32_t>(rng.Below(2));
      Bytes payload;
      std::vector<Inner> inner;
      if (bus < 10) {
        payload = AnyBytes(rng, 8);
      } else if (bus < 13) {
        // CAN FD frames (the first generation has none: CAN frames of up
        // to 16 bytes stand in).
        if (f.generation == 2) {
          number = 0x2A0;
          payload = AnyBytes(rng, rng.Between(8, 64));
        } else {
          payload = AnyBytes(rng, rng.Between(8, 16));
        }
      } else if (bus < 16) {
        number = 0x30;
        if (rng.OneIn(4)) {
          payload = AnyBytes(rng, rng.Between(64, 1400));
        } else {
          if (!rng.OneIn(3)) payload = AnyBytes(rng, rng.Between(14, 60));
          ForeignMessages(rng, f, rng.Between(3, 20), ts - rng.Below(50 * kMs), payload, inner);
          if (!rng.OneIn(3)) {
            const Bytes tail = AnyBytes(rng, rng.Between(1, 40));
            payload.insert(payload.end(), tail.begin(), tail.end());
          }
        }
      } else if (bus < 19) {
        number = 0xB0;
        payload = AnyBytes(rng, rng.Between(2, 8));
      } else {
        number = 0xFE;
        payload.resize(rng.Between(20, 200));
        for (uint8_t& c : payload) c = static_cast<uint8_t>(' ' + rng.Below(95));
      }
      const uint8_t flags = rng.OneIn(4) ? static_cast<uint8_t>(rng.Below(0x80) & ~0x02u) : 0;
      const uint32_t stored = f.generation == 1 ? number : (0x02000000u | number);
      ASSERT_TRUE(w.Add(stored, flags, ts, payload));
      for (const Inner& in : inner) {
        if (in.own) rec.carried.emplace(payload.begin() + static_cast<ptrdiff_t>(in.at), payload.begin() + static_cast<ptrdiff_t>(in.end));
      }
      rec.records.push_back(Record{part, offset, f.head + payload.size(), std::move(inner)});
      offset += rec.records.back().size;
      rec.messages.push_back(Msg{f.top | number, flags, ts, std::move(payload)});
      rec.byTime[ts] = i;
    }
    ASSERT_TRUE(w.Finish());
    ASSERT_EQ(w.PartNames().size(), kParts);
  }
  uint64_t base = 0;
  for (uint32_t p = 0; p < kParts; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "rec_%04u.dlf", p);
    rec.parts.push_back(ReadFile(folder / name));
    rec.streamBase.push_back(base);
    base += rec.parts.back().size() - kPartHead;
  }
  rec.index = ReadFile(folder / "rec.dlm");
  ASSERT_EQ(rec.index.size(), 8u * (kMessages / recgen::kIndexStep));
  for (const Record& r : rec.records) {
    ASSERT_EQ(rec.parts[r.part][r.offset], 0xFF);
    ASSERT_EQ(rec.parts[r.part][r.offset + 1], f.sync);
  }
}

enum class Kind {
  kCut300,                  // 300 bytes cut out anywhere (the index behind is shifted)
  kCut20,                   // 20 bytes cut out anywhere
  kInsert,                  // 1 to 200 random bytes or zeros inserted anywhere
  kCopyAtBoundary,          // 1 to 5 whole messages from elsewhere in the part inserted between two
  kCopyInside,              // the same inserted inside a message
  kForeignLaterAtBoundary,  // another recording's block, 300 s later, between two messages
  kForeignLaterInside,      // the same inside a message
  kForeignSameAtBoundary,   // another recording's block with the times around it
  kForeignSameInside,
  kGrownIndexWitness,       // a length grown onto a later head, an index entry behind it
  kGrownHeadWitness,        // the same without an index, in a part whose head counts
  kGrownNoWitness,          // the same in the last part, its head as opened, no index
  kCutPart,                 // a part cut where a head inside the last payload has its message end
  kIndexIntoPayload,        // intact data, an index entry naming a head inside a payload
  kIndexOnes,               // intact data, an index of 0xFF bytes
  kIndexZeros,              // intact data, an index of zeros
  kCount
};
constexpr std::array<const char*, static_cast<size_t>(Kind::kCount)> kKindNames = {
    "cut 300 bytes",        "cut 20 bytes",         "insert",
    "copy at boundary",     "copy inside",          "foreign +300 s at boundary",
    "foreign +300 s inside", "foreign same times at boundary", "foreign same times inside",
    "grown, index witness", "grown, head witness",  "grown, no witness",
    "cut part",             "index into payload",   "index all ones",
    "index all zeros"};

// Where a message's record lies in the damaged copy.
struct Place {
  int64_t offset;  // -1: cut out
  bool touched = false;
};

struct DamagedCopy {
  std::vector<Bytes> parts;
  std::vector<Place> places;  // one per message
  Bytes index;
  bool withIndex = true;
  bool lastHeadAsOpened = false;
  std::vector<Msg> foreign;  // the messages of an inserted block of another recording
  std::string what;
};

// The messages of part p.
uint32_t FirstOf(uint32_t p) { return p * kPerPart; }
uint32_t EndOf(uint32_t p) { return (p + 1) * kPerPart; }

void Overwrite(DamagedCopy& c, const Recording& rec, uint32_t p, uint64_t at, const Bytes& bytes) {
  Bytes& b = c.parts[p];
  const uint64_t n = std::min<uint64_t>(bytes.size(), b.size() - at);
  std::copy_n(bytes.begin(), n, b.begin() + static_cast<ptrdiff_t>(at));
  for (uint32_t i = FirstOf(p); i < EndOf(p); ++i) {
    Place& place = c.places[i];
    if (place.offset < 0) continue;
    const uint64_t start = static_cast<uint64_t>(place.offset);
    if (start < at + n && start + rec.records[i].size > at) place.touched = true;
  }
}

void Insert(DamagedCopy& c, const Recording& rec, uint32_t p, uint64_t at, const Bytes& bytes) {
  Bytes& b = c.parts[p];
  b.insert(b.begin() + static_cast<ptrdiff_t>(at), bytes.begin(), bytes.end());
  for (uint32_t i = FirstOf(p); i < EndOf(p); ++i) {
    Place& place = c.places[i];
    if (place.offset < 0) continue;
    const uint64_t start = static_cast<uint64_t>(place.offset);
    if (start >= at) {
      place.offset += static_cast<int64_t>(bytes.size());
    } else if (start + rec.records[i].size > at) {
      place.touched = true;
    }
  }
}

void Erase(DamagedCopy& c, const Recording& rec, uint32_t p, uint64_t at, uint64_t n) {
  Bytes& b = c.parts[p];
  n = std::min<uint64_t>(n, b.size() - at);
  for (uint32_t i = FirstOf(p); i < EndOf(p); ++i) {
    Place& place = c.places[i];
    if (place.offset < 0) continue;
    const uint64_t start = static_cast<uint64_t>(place.offset);
    const uint64_t end = start + rec.records[i].size;
    if (start >= at && end <= at + n) {
      place = Place{-1, true};
    } else if (start < at + n && end > at) {
      place.touched = true;
      if (start >= at) place.offset = static_cast<int64_t>(at);
    } else if (start >= at + n) {
      place.offset -= static_cast<int64_t>(n);
    }
  }
  b.erase(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n));
}

uint64_t OffsetOf(const DamagedCopy& c, uint32_t i) { return static_cast<uint64_t>(c.places[i].offset); }

// One damage of the kind, chosen by rng, to a fresh copy of the recording.
DamagedCopy MakeCopy(const Recording& rec, Kind kind, Rng& rng) {
  const Form& f = rec.form;
  DamagedCopy c;
  c.parts = rec.parts;
  c.index = rec.index;
  for (const Record& r : rec.records) c.places.push_back(Place{static_cast<int64_t>(r.offset)});
  std::ostringstream what;
  what << kKindNames[static_cast<size_t>(kind)];
  uint32_t p = static_cast<uint32_t>(rng.Below(kParts));
  // A message of part p that has one after it in the part.
  auto pick = [&](uint32_t from, uint32_t to) { return static_cast<uint32_t>(rng.Between(from, to - 2)); };
  switch (kind) {
    case Kind::kCut300:
    case Kind::kCut20: {
      const uint64_t n = kind == Kind::kCut300 ? 300 : 20;
      const uint64_t at = rng.Between(kPartHead, c.parts[p].size() - n - 1);
      Erase(c, rec, p, at, n);
      what << ": part " << p << " at " << at;
      break;
    }
    case Kind::kInsert: {
      Bytes junk(rng.Between(1, 200));
      const bool zeros = rng.OneIn(2);
      for (uint8_t& b : junk) b = zeros ? 0 : static_cast<uint8_t>(rng.Next());
      const uint64_t at = rng.Between(kPartHead, c.parts[p].size() - 1);
      Insert(c, rec, p, at, junk);
      what << ": part " << p << " at " << at << " +" << junk.size() << (zeros ? " zeros" : "");
      break;
    }
    case Kind::kCopyAtBoundary:
    case Kind::kCopyInside: {
      const uint32_t from = pick(FirstOf(p), EndOf(p) - 5);
      const uint32_t count = static_cast<uint32_t>(rng.Between(1, 5));
      const Bytes copy(c.parts[p].begin() + static_cast<ptrdiff_t>(OffsetOf(c, from)),
                       c.parts[p].begin() + static_cast<ptrdiff_t>(OffsetOf(c, from + count)));
      const uint32_t to = pick(FirstOf(p), EndOf(p));
      const uint64_t at = OffsetOf(c, to) + (kind == Kind::kCopyInside ? rng.Between(1, rec.records[to].size - 1) : 0);
      Insert(c, rec, p, at, copy);
      what << ": part " << p << ", messages " << from << " to " << from + count - 1 << " inserted at " << at
           << " (message " << to << ")";
      break;
    }
    case Kind::kForeignLaterAtBoundary:
    case Kind::kForeignLaterInside:
    case Kind::kForeignSameAtBoundary:
    case Kind::kForeignSameInside: {
      const bool later = kind == Kind::kForeignLaterAtBoundary || kind == Kind::kForeignLaterInside;
      const bool inside = kind == Kind::kForeignLaterInside || kind == Kind::kForeignSameInside;
      const uint32_t to = pick(FirstOf(p), EndOf(p));
      const size_t count = rng.Between(3, 20);
      Bytes block;
      for (size_t k = 0; k < count; ++k) {
        const uint32_t near = std::min<uint32_t>(to + static_cast<uint32_t>(k), kMessages - 1);
        const uint64_t ts = later ? rec.messages[to].ts + 300 * kSecond + k * kMs : rec.messages[near].ts;
        const uint32_t number = 0x80 + static_cast<uint32_t>(rng.Below(3));
        const Bytes payload = AnyBytes(rng, rng.Between(8, 16));  // CAN frames
        const Bytes h = Head(f, f.generation == 1 ? number : 0x02000000u | number, 0, ts,
                             static_cast<uint16_t>(payload.size()));
        block.insert(block.end(), h.begin(), h.end());
        block.insert(block.end(), payload.begin(), payload.end());
        c.foreign.push_back(Msg{f.top | number, 0, ts, payload});
      }
      const uint64_t at = OffsetOf(c, to) + (inside ? rng.Between(1, rec.records[to].size - 1) : 0);
      Insert(c, rec, p, at, block);
      what << ": part " << p << ", " << count << " messages (" << block.size() << " bytes) at " << at << " (message "
           << to << ")";
      break;
    }
    case Kind::kGrownIndexWitness:
    case Kind::kGrownHeadWitness:
    case Kind::kGrownNoWitness: {
      // Away from the index entries: the witness is the entry behind.
      const uint32_t j = static_cast<uint32_t>(rng.Between(1, 3));
      p = kind == Kind::kGrownNoWitness ? kParts - 1 : 0;
      uint32_t r;
      do {
        r = static_cast<uint32_t>(rng.Between(FirstOf(p), EndOf(p) - j - 1));
      } while (r / recgen::kIndexStep != (r + j) / recgen::kIndexStep);
      uint64_t len = rec.messages[r].payload.size();
      for (uint32_t k = 1; k <= j; ++k) len += rec.records[r + k].size;
      if (len > 0xFFFF) break;
      Bytes field(2);
      platform::StoreLE16(field.data(), static_cast<uint16_t>(len));
      Overwrite(c, rec, p, OffsetOf(c, r) + f.lenAt, field);
      for (uint32_t k = 1; k <= j; ++k) c.places[r + k].touched = true;  // its payload now
      c.withIndex = kind == Kind::kGrownIndexWitness;
      c.lastHeadAsOpened = kind == Kind::kGrownNoWitness;
      what << ": message " << r << " grown over " << j;
      break;
    }
    case Kind::kCutPart: {
      std::vector<std::pair<uint32_t, size_t>> candidates;
      for (uint32_t i = FirstOf(p); i < EndOf(p); ++i) {
        const Record& r = rec.records[i];
        for (size_t k = 0; k < r.inner.size(); ++k) {
          if (r.inner[k].own && f.head + r.inner[k].end < r.size) candidates.emplace_back(i, k);
        }
      }
      if (candidates.empty()) break;
      const auto [i, k] = candidates[rng.Below(candidates.size())];
      const uint64_t at = OffsetOf(c, i) + f.head + rec.records[i].inner[k].end;
      Erase(c, rec, p, at, c.parts[p].size() - at);
      what << ": part " << p << " cut at " << at << " inside message " << i;
      break;
    }
    case Kind::kIndexIntoPayload: {
      const size_t entry = rng.Between(1, c.index.size() / 8 - 1);
      for (uint32_t i = static_cast<uint32_t>(entry * recgen::kIndexStep); i < kMessages; ++i) {
        const Record& r = rec.records[i];
        const auto own = std::find_if(r.inner.begin(), r.inner.end(), [](const Inner& in) { return in.own; });
        if (own == r.inner.end()) continue;
        const uint64_t pos = rec.streamBase[r.part] + r.offset - kPartHead + f.head + own->at;
        platform::StoreLE64(c.index.data() + entry * 8, pos);
        what << ": entry " << entry << " names a head in message " << i;
        break;
      }
      break;
    }
    case Kind::kIndexOnes:
      std::fill(c.index.begin(), c.index.end(), 0xFF);
      break;
    case Kind::kIndexZeros:
      std::fill(c.index.begin(), c.index.end(), 0);
      break;
    case Kind::kCount:
      break;
  }
  c.what = what.str();
  return c;
}

enum Class { kRecorded, kOwnPlace, kCopy, kForeign, kMetAtEnd, kGrown, kCarried, kWitnessed, kInvented, kClasses };
constexpr std::array<const char*, kClasses> kClassNames = {"recorded", "own place", "copy",      "foreign", "met at end",
                                                           "grown",    "carried",   "witnessed", "invented"};

struct Figures {
  uint64_t copies = 0;
  std::array<uint64_t, kClasses> objects{};
  uint64_t untouched = 0;
  uint64_t untouchedLost = 0;
  uint64_t lost = 0;
  uint64_t places = 0;
  uint64_t countDifferences = 0;

  void Add(const Figures& o) {
    copies += o.copies;
    for (size_t k = 0; k < kClasses; ++k) objects[k] += o.objects[k];
    untouched += o.untouched;
    untouchedLost += o.untouchedLost;
    lost += o.lost;
    places += o.places;
    countDifferences += o.countDifferences;
  }
  std::string Line() const {
    std::ostringstream out;
    for (size_t k = 0; k < kClasses; ++k) out << " " << kClassNames[k] << " " << objects[k] << ",";
    out << " untouched lost " << untouchedLost << " of " << untouched << ", lost " << lost << ", places " << places
        << ", count lines " << countDifferences;
    return out.str();
  }
};

// Reads the copy through the file set and classifies what comes out.
Figures ReadAndClassify(const Recording& rec, const DamagedCopy& c, const std::filesystem::path& folder) {
  const Form& f = rec.form;
  Figures fig;
  fig.copies = 1;
  std::filesystem::create_directories(folder);
  std::vector<std::string> names;
  for (uint32_t p = 0; p < kParts; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "rec_%04u.dlf", p);
    names.push_back(name);
    WriteFile(folder / name, c.parts[p]);
  }
  if (c.lastHeadAsOpened) {
    EXPECT_TRUE(recgen::WriteHeadAsOpened(folder / names.back(), rec.messages[FirstOf(kParts - 1) - 1].ts));
  }
  if (c.withIndex) {
    WriteFile(folder / "rec.dlm", c.index);
  } else {
    std::filesystem::remove(folder / "rec.dlm");
  }

  std::unique_ptr<TraceCapture> tcap;
  if (std::getenv("QLV_CLASSIFY_TRACE")) tcap = std::make_unique<TraceCapture>();
  // Message by message and blockwise (the read thread's path) at least:
  // every way must give the same.
  const testutil::Readings all = testutil::ReadSetEachWay(
      {folder, names, f.generation}, std::getenv("QLV_CLASSIFY_EVERYWAY") != nullptr ? testutil::EveryWay() : testutil::TwoWays());
  const testutil::SetReading& r = all.distinct.front();
  EXPECT_EQ(r.code, DLDatafile::kEndOfFile) << "the reading did not end";
  if (tcap) for (auto& l : tcap->Lines()) std::printf("T: %s\n", l.c_str());
  struct Out {
    Msg m;
    size_t part;
    uint64_t end;  // file position behind it
  };
  std::vector<Out> outs;
  for (const testutil::Handed& h : r.got) outs.push_back(Out{h.msg, h.part, h.end});

  // The records' places, by part.
  std::vector<std::map<uint64_t, uint32_t>> at(kParts);
  for (uint32_t i = 0; i < kMessages; ++i) {
    if (c.places[i].offset >= 0) at[rec.records[i].part][OffsetOf(c, i)] = i;
  }
  // Whether the messages a length swallowed are counted: by the part's
  // head, or by an index entry behind the place.
  auto witnessed = [&](size_t p, uint64_t start) {
    if (platform::LoadLE32(c.parts[p].data() + recgen::kHeadMsgCount) != 0 && !(c.lastHeadAsOpened && p == kParts - 1))
      return true;
    if (!c.withIndex) return false;
    for (size_t e = 0; e + 8 <= c.index.size(); e += 8) {
      const uint64_t pos = platform::LoadLE64(c.index.data() + e);
      if (pos >= rec.streamBase[p] + start - kPartHead && pos < rec.streamBase[p] + c.parts[p].size() - kPartHead)
        return true;
    }
    return false;
  };
  // A message carried in a payload (its bytes, head and all) read from
  // [start, end), outside every intact record.
  auto carried = [&](size_t p, uint64_t start, uint64_t end) {
    if (rec.carried.count(Bytes(c.parts[p].begin() + static_cast<ptrdiff_t>(start),
                                c.parts[p].begin() + static_cast<ptrdiff_t>(end))) == 0)
      return false;
    auto it = at[p].upper_bound(start);
    if (it == at[p].begin()) return true;
    --it;
    return c.places[it->second].touched || it->first + rec.records[it->second].size <= start;
  };
  std::vector<bool> out(kMessages, false);
  std::vector<bool> explained(kMessages, false);  // lost where structure cannot tell
  std::vector<std::string> invented;
  for (size_t k = 0; k < outs.size(); ++k) {
    const Msg& s = outs[k].m;
    const size_t p = outs[k].part;
    const Bytes& b = c.parts[p];
    const uint64_t start = outs[k].end - f.head - s.payload.size();
    const auto own = at[p].find(start);
    Class cls = kInvented;
    const auto t = rec.byTime.find(s.ts);
    if (t != rec.byTime.end() && rec.messages[t->second] == s) {
      cls = own != at[p].end() && own->second == t->second ? kRecorded : kCopy;
      out[t->second] = true;
    } else if (own != at[p].end() && c.places[own->second].touched) {
      const uint32_t i = own->second;
      const bool sameLength = s.payload.size() == rec.messages[i].payload.size();
      const bool asTheyStand = start + f.head + s.payload.size() <= b.size() &&
                               std::equal(s.payload.begin(), s.payload.end(), b.begin() + static_cast<ptrdiff_t>(start + f.head));
      const bool headKept = std::equal(b.begin() + static_cast<ptrdiff_t>(start),
                                       b.begin() + static_cast<ptrdiff_t>(start + f.lenAt),
                                       rec.parts[rec.records[i].part].begin() + static_cast<ptrdiff_t>(rec.records[i].offset));
      if (sameLength && asTheyStand) {
        cls = kOwnPlace;
        out[i] = true;
      } else if (headKept && asTheyStand && (at[p].count(outs[k].end) != 0 || outs[k].end == b.size())) {
        cls = witnessed(p, start) ? kWitnessed : kGrown;
        for (auto j = own; j != at[p].end() && j->first < outs[k].end; ++j) explained[j->second] = true;
      }
    }
    // A touched message read where an insertion into its head moved it:
    // its bytes from the length field on stand as recorded, and the
    // inserted bytes in front of them made its sync word (the format has no
    // checksum to tell): its own bytes as they stand.
    if (cls == kInvented) {
      auto it = at[p].upper_bound(start);
      if (it != at[p].begin()) {
        --it;
        const uint32_t i = it->second;
        const auto& r = rec.records[i];
        const Bytes& pristine = rec.parts[r.part];
        if (c.places[i].touched && outs[k].end - start == r.size &&
            std::equal(b.begin() + static_cast<ptrdiff_t>(start + f.lenAt),
                       b.begin() + static_cast<ptrdiff_t>(outs[k].end),
                       pristine.begin() + static_cast<ptrdiff_t>(r.offset + f.lenAt))) {
          cls = kOwnPlace;
          out[i] = true;
        }
      }
    }
    // A touched message read where a cut took the front of its head: the
    // bytes in front of the cut made its first bytes (its sync word among
    // them), and from the cut on its bytes stand as recorded, its time and
    // length too: its own bytes as they stand.
    if (cls == kInvented) {
      const auto it = at[p].lower_bound(start);
      if (it != at[p].end() && it->first < start + f.head) {
        const uint32_t i = it->second;
        const auto& r = rec.records[i];
        const uint64_t kept = outs[k].end - it->first;
        if (c.places[i].touched && outs[k].end - start == r.size && kept < r.size &&
            std::equal(b.begin() + static_cast<ptrdiff_t>(it->first), b.begin() + static_cast<ptrdiff_t>(outs[k].end),
                       rec.parts[r.part].begin() + static_cast<ptrdiff_t>(r.offset + r.size - kept))) {
          cls = kOwnPlace;
          out[i] = true;
        }
      }
    }
    if (cls == kInvented && std::find(c.foreign.begin(), c.foreign.end(), s) != c.foreign.end()) cls = kForeign;
    if (cls == kInvented && k > 0 && outs[k - 1].part == p && outs[k - 1].end == start) cls = kMetAtEnd;
    if (cls == kInvented && outs[k].end != b.size() && carried(p, start, outs[k].end)) cls = kCarried;
    ++fig.objects[cls];
    if (cls == kInvented) {
      std::ostringstream where;
      where << kClassNames[cls] << ": " << Describe(s) << ", read from part " << p << " at " << start << " to "
            << outs[k].end;
      auto it = at[p].upper_bound(start);
      if (it != at[p].begin()) {
        --it;
        where << ", inside message " << it->second << " (at " << it->first << ", "
              << rec.records[it->second].size << " bytes, " << (c.places[it->second].touched ? "touched" : "intact")
              << ")";
      }
      invented.push_back(where.str());
    }
  }
  fig.places = r.places;
  fig.countDifferences = r.differences;
  uint64_t unexplained = 0;
  for (uint32_t i = 0; i < kMessages; ++i) {
    fig.lost += !out[i];
    unexplained += !out[i] && !explained[i];
    if (c.places[i].touched) continue;
    ++fig.untouched;
    fig.untouchedLost += !out[i];
  }
  EXPECT_TRUE(invented.empty()) << invented.size() << " message(s) invented, the first: " << invented.front();
  // What a witnessed length swallowed is told: by a count line, or by a
  // place that counts it (a cut through the length field, the part's end
  // then short of its head's size by the messages it took).
  if (fig.objects[kWitnessed] != 0) {
    EXPECT_GT(r.differences + r.missing, 0u)
        << "a witnessed grown length, and no count line or place tells what it swallowed";
  }
  if (unexplained != 0) {
    EXPECT_GT(r.places + r.differences, 0u) << unexplained << " message(s) lost without a word";
  }
  return fig;
}

// Copies of a recording of 4000 messages in two parts, in both generations,
// each copy with one damage of one kind (the kinds in turn, at random
// places), read message by message and blockwise in small blocks without
// the read-ahead: both read paths give the same reading; the reading ends;
// every message handed on is recorded, read at its own place, a copy or
// another recording's, or what structure cannot tell (met at a message's
// end, a length grown where nothing counts, a message carried in a broken
// payload); every lost message is said; nearly every message the damage did
// not touch comes through. The figures of each kind are printed, not
// pinned: they tell how much the reader loses, which changes with the
// reader.
//
// QLV_CLASSIFY_COPIES=N reads N copies per generation (fixed seeds 5000 on),
// QLV_CLASSIFY_FIRST=K starts at copy K (to look at one copy),
// QLV_CLASSIFY_EVERYWAY=1 reads each copy in every way a machine could,
// QLV_CLASSIFY_VERBOSE=1 prints a line for every copy, and
// QLV_CLASSIFY_TRACE=1 prints the trace lines of every copy's reading.
TEST(DamageClassifyTest, EveryMessageHandedOnIsRecordedCopiedForeignOrUntellable) {
  const char* copiesText = std::getenv("QLV_CLASSIFY_COPIES");
  const int copies = copiesText != nullptr ? std::atoi(copiesText) : 10 * static_cast<int>(Kind::kCount);
  const char* firstText = std::getenv("QLV_CLASSIFY_FIRST");
  const int first = firstText != nullptr ? std::atoi(firstText) : 0;
  const bool verbose = std::getenv("QLV_CLASSIFY_VERBOSE") != nullptr;
  testutil::TempDir dir;
  for (const Form& f : {kGen2, kGen1}) {
    SCOPED_TRACE("generation " + std::to_string(f.generation));
    Recording rec;
    WriteRecording(dir.path() / ("pristine" + std::to_string(f.generation)), f, rec);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<Figures> byKind(static_cast<size_t>(Kind::kCount));
    for (int copy = first; copy < copies; ++copy) {
      Rng rng(5000 + static_cast<uint64_t>(copy));
      const Kind kind = static_cast<Kind>(copy % static_cast<int>(Kind::kCount));
      const DamagedCopy c = MakeCopy(rec, kind, rng);
      SCOPED_TRACE("copy " + std::to_string(copy) + ": " + c.what);
      const Figures fig = ReadAndClassify(rec, c, dir.path() / "damaged");
      byKind[static_cast<size_t>(kind)].Add(fig);
      if (verbose) std::printf("gen %d copy %d (%s):%s\n", f.generation, copy, c.what.c_str(), fig.Line().c_str());
    }
    Figures all;
    std::printf("generation %d, copies %d to %d (seeds %d on):\n", f.generation, first, copies - 1, 5000 + first);
    for (size_t k = 0; k < byKind.size(); ++k) {
      std::printf("  %-31s %3" PRIu64 " copies:%s\n", kKindNames[k], byKind[k].copies, byKind[k].Line().c_str());
      all.Add(byKind[k]);
    }
    std::printf("  %-31s %3" PRIu64 " copies:%s\n", "all", all.copies, all.Line().c_str());
    // The reader loses about one untouched message in 60,000 (the 160
    // copies of a run: 4 and 12 of 630,000 in the two generations; 1000
    // copies: 19 and 50 of 3,930,000); one in 20,000 leaves room for a copy
    // or two that loses more.
    EXPECT_LE(all.untouchedLost * 20000, all.untouched)
        << all.untouchedLost << " of " << all.untouched << " messages the damage did not touch were lost";
  }
}

// Copies among the 4000 that QLV_CLASSIFY_COPIES=4000 reads that once made
// the reader invent a message, each read alone (a slip in the rule that
// mended it shows here in seconds):
//  - generation 1, copies 196 and 950 (damage in part 1, 400 and 670
//    messages before it): a message read from inside the intact message
//    2998;
//  - generation 1, copy 298 (message 4 grown over 5): a message read from
//    inside the intact message 3, which was lost.
// And two where a cut took the first bytes of a head and the payload in
// front of the cut made them again (what no structure tells): the message
// is read at its place, its own bytes as they stand, and nothing else:
//  - generation 2, copy 400 (300 bytes cut 9 bytes in front of a head);
//  - generation 1, copy 1376 (300 bytes cut 4 bytes in front of a head).
TEST(DamageClassifyTest, CopiesThatOnceInventedAMessageInventNone) {
  struct Pinned {
    const Form& form;
    int copy;
  } const pinned[] = {{kGen2, 400}, {kGen1, 196}, {kGen1, 298}, {kGen1, 950}, {kGen1, 1376}};
  testutil::TempDir dir;
  for (const Form& f : {kGen2, kGen1}) {
    Recording rec;
    WriteRecording(dir.path() / ("pristine" + std::to_string(f.generation)), f, rec);
    ASSERT_FALSE(HasFatalFailure());
    for (const Pinned& one : pinned) {
      if (one.form.generation != f.generation) continue;
      Rng rng(5000 + static_cast<uint64_t>(one.copy));
      const Kind kind = static_cast<Kind>(one.copy % static_cast<int>(Kind::kCount));
      const DamagedCopy c = MakeCopy(rec, kind, rng);
      SCOPED_TRACE("generation " + std::to_string(f.generation) + ", copy " + std::to_string(one.copy) + ": " +
                   c.what);
      (void)ReadAndClassify(rec, c, dir.path() / "damaged");  // judges the copy
    }
  }
}

// Chains of good heads with one bad between them: every K-th message of a
// recording of equal CAN messages has its sync word broken. Each broken
// head costs its own message and nothing more, whatever the index: as the
// writer wrote it (its entries name good heads), of 0xFF bytes, of zeros,
// or none. 20,000 messages in two parts, both generations.
TEST(DamageClassifyTest, EachBrokenSyncWordCostsItsOwnMessageOnly) {
  struct Row {
    uint32_t every;
    const char* index;  // "written", "ones", "zeros", "none"
  } const rows[] = {{10, "written"}, {10, "ones"}, {10, "zeros"}, {10, "none"},
                    {50, "written"}, {50, "ones"}, {50, "zeros"}, {50, "none"}};
  constexpr uint32_t kCount = 20000;
  constexpr uint32_t kPayload = 8;
  testutil::TempDir dir;
  for (const Form& f : {kGen2, kGen1}) {
    for (const Row& row : rows) {
      SCOPED_TRACE("generation " + std::to_string(f.generation) + ", every " + std::to_string(row.every) +
                   "th head broken, index " + row.index);
      const auto folder = dir.path() / (std::to_string(f.generation) + "_" + std::to_string(row.every) + row.index);
      auto opt = testutil::Options(folder, f.generation);
      opt.messages_per_part = kCount / 2;
      std::vector<std::string> names;
      {
        recgen::RecordingWriter w(opt);
        for (uint32_t i = 0; i < kCount; ++i) {
          const Bytes payload = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i >> 16),
                                 0xA5, 0, 0, 0, 0};
          ASSERT_TRUE(w.Add(f.generation == 1 ? 0x80 : testutil::kCan1, 0, testutil::TsOf(i), payload));
        }
        ASSERT_TRUE(w.Finish());
        names = w.PartNames();
      }
      ASSERT_EQ(names.size(), 2u);
      const uint64_t record = f.head + kPayload;
      for (uint32_t p = 0; p < 2; ++p) {
        Bytes b = ReadFile(folder / names[p]);
        ASSERT_EQ(b.size(), kPartHead + record * kCount / 2);
        for (uint32_t k = 0; k < kCount / 2; ++k) {
          if ((p * kCount / 2 + k) % row.every == row.every - 1) b[kPartHead + k * record + 1] ^= 0x10;
        }
        WriteFile(folder / names[p], b);
      }
      const std::string index = row.index;
      if (index == "none") {
        std::filesystem::remove(folder / "rec.dlm");
      } else if (index != "written") {
        Bytes b = ReadFile(folder / "rec.dlm");
        std::fill(b.begin(), b.end(), index == "ones" ? 0xFF : 0x00);
        WriteFile(folder / "rec.dlm", b);
      }

      auto data = std::make_shared<DLDatafile>();
      data->SetConnectionType(f.generation == 1 ? ConnectionType::Generation_1 : ConnectionType::Generation_2);
      DLFileSet set;
      ASSERT_TRUE(set.Build(folder.string(), names, {}, data));
      std::vector<uint32_t> got;
      CLoggerMessage m;
      int32_t code;
      while ((code = set.ReadMsg(m)) == 0 && got.size() < 2 * kCount) {
        ASSERT_EQ(m.PayloadLen, kPayload);
        got.push_back(m.Payload[0] | m.Payload[1] << 8 | m.Payload[2] << 16);
      }
      EXPECT_EQ(code, DLDatafile::kEndOfFile);
      std::vector<uint32_t> expected;
      for (uint32_t i = 0; i < kCount; ++i)
        if (i % row.every != row.every - 1) expected.push_back(i);
      const auto diff = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
      EXPECT_TRUE(diff.first == got.end() && diff.second == expected.end())
          << got.size() << " of the " << expected.size() << " messages with a whole head read; the first missing: "
          << (diff.second == expected.end() ? std::string("none") : std::to_string(*diff.second))
          << ", read in its place: "
          << (diff.first == got.end() ? std::string("none") : std::to_string(*diff.first));
      const DLFileSet::DamageFigures d = set.Damage();
      EXPECT_GT(d.places, 0u);
      EXPECT_LE(d.places, kCount / row.every);
      std::filesystem::remove_all(folder);
    }
  }
}

}  // namespace
}  // namespace qlv
