// Damaged parts where the index and time could hold reading back, and
// intact parts where they could make damage of nothing: the data decides,
// the index and time only help. Each test builds one part of messages of
// mixed sizes, damages it in code, reads it through a file set in every
// way a machine could (both read paths, the read-ahead on and off, three
// block sizes; every way must give the same) and checks which messages come
// out: those of the recording (their first two payload bytes are their
// number, the third 0xA5), another recording's (0x5B), or none of these.
// QLV_WITNESS_TRACE=1 prints the trace lines of each read.
#include "qlv/DLFileSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "ReaderTestUtil.h"
#include "qlv/Trace.h"

namespace qlv {
namespace {

using Files::DLDatafile;
using logger::connection::ConnectionType;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHead = recgen::kGen2HeadSize;
constexpr uint64_t kMs = 10000;  // 1 ms in 100 ns
constexpr uint8_t kOwn = 0xA5;
constexpr uint8_t kForeign = 0x5B;

using testutil::ReadFile;
using testutil::WriteFile;

// A recording of parts written by the generator: their bytes, the index's,
// and where each message lies (part, file position).
struct Recording {
  std::vector<Bytes> parts;
  Bytes index;
  std::vector<std::pair<uint32_t, uint64_t>> at;
  std::vector<uint32_t> size;  // head and payload
};

// Message i: 4 to 60 payload bytes (i's number, the mark, then filler), at
// t0 + i * step (+ t offset), of id kCan1; every embedEvery-th (when not 0)
// an Ethernet-like payload holding the head of another message with a
// 3-byte payload, ending exactly at the payload's end.
Recording Make(const std::filesystem::path& folder, uint32_t n, uint32_t perPart, uint64_t step, uint8_t mark,
               uint64_t tOffset = 0, uint32_t embedEvery = 0, uint32_t fixedPayload = 0) {
  std::filesystem::create_directories(folder);
  auto opt = testutil::Options(folder);
  opt.write_index = true;
  opt.messages_per_part = perPart;
  Recording rec;
  uint64_t rng = 0x9E3779B97F4A7C15ull * (mark + 1);
  {
    recgen::RecordingWriter w(opt);
    for (uint32_t i = 0; i < n; ++i) {
      rng ^= rng << 13;
      rng ^= rng >> 7;
      rng ^= rng << 17;
      Bytes payload(fixedPayload != 0 ? fixedPayload : 4 + rng % 13, static_cast<uint8_t>(rng >> 20));
      const uint64_t ts = testutil::kT0 + tOffset + i * step;
      if (embedEvery != 0 && i % embedEvery == 0) {
        payload.assign(12 + kHead + 3, 0x42);
        Bytes inner(kHead, 0);
        inner[0] = 0xFF;
        inner[1] = 0xF1;
        inner[4] = 0x81;
        for (int k = 0; k < 8; ++k) inner[8 + k] = static_cast<uint8_t>(ts >> (8 * k));
        inner[16] = 3;
        std::copy(inner.begin(), inner.end(), payload.begin() + 12);
      }
      payload[0] = static_cast<uint8_t>(i);
      payload[1] = static_cast<uint8_t>(i >> 8);
      payload[2] = mark;
      payload[3] = static_cast<uint8_t>(i >> 16);
      // CAN frames of up to 16 bytes, and debug texts for what a frame
      // cannot carry.
      EXPECT_TRUE(w.Add(payload.size() <= 16 ? testutil::kCan1 : testutil::kText1, 0, ts, payload));
      rec.size.push_back(kHead + static_cast<uint32_t>(payload.size()));
    }
    EXPECT_TRUE(w.Finish());
  }
  for (uint32_t p = 0;; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "rec_%04u.dlf", p);
    if (!std::filesystem::exists(folder / name)) break;
    rec.parts.push_back(ReadFile(folder / name));
  }
  rec.index = ReadFile(folder / "rec.dlm");
  uint64_t pos = recgen::kPartHeadSize;
  uint32_t part = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (i != 0 && i % perPart == 0) {
      ++part;
      pos = recgen::kPartHeadSize;
    }
    rec.at.emplace_back(part, pos);
    pos += rec.size[i];
  }
  return rec;
}

struct Outcome {
  std::vector<uint32_t> own;  // numbers of the recording's messages handed on
  uint32_t foreign = 0;
  uint32_t other = 0;  // anything else
  uint64_t places = 0;
  uint64_t countDifferences = 0;
  // Index entries the reading passed over as lying inside a message (trace
  // lines, all ways together).
  size_t entriesPassed = 0;
};

// Writes the parts (from part `first` on) and the index (when not empty)
// into folder and reads them as a set in every way a machine could (every
// way must give the same).
Outcome Read(const std::filesystem::path& folder, const std::vector<Bytes>& parts, const Bytes& index,
             uint32_t first = 0) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::vector<std::string> names;
  for (uint32_t p = first; p < parts.size(); ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "rec_%04u.dlf", p);
    WriteFile(folder / name, parts[p]);
    names.push_back(name);
  }
  if (!index.empty()) WriteFile(folder / "rec.dlm", index);
  TraceCapture cap;
  const testutil::Readings all = testutil::ReadSetEachWay({folder, names}, testutil::EveryWay());
  const testutil::SetReading& r = all.distinct.front();
  Outcome out;
  for (const testutil::Handed& h : r.got) {
    const Bytes& p = h.msg.payload;
    if ((h.msg.id == testutil::kCan1 || h.msg.id == testutil::kText1) && p.size() >= 4 && p[2] == kOwn) {
      out.own.push_back(p[0] | p[1] << 8 | p[3] << 16);
    } else if (p.size() >= 4 && p[2] == kForeign) {
      ++out.foreign;
    } else {
      ++out.other;
    }
  }
  EXPECT_EQ(r.code, DLDatafile::kEndOfFile);
  out.places = r.places;
  out.countDifferences = r.differences;
  out.entriesPassed = cap.Count("lies inside a message");
  if (std::getenv("QLV_WITNESS_TRACE") != nullptr)
    for (const std::string& l : cap.Lines()) std::printf("  | %s\n", l.c_str());
  return out;
}

// The messages of [0, n) with no byte in [from, to) of part p that did not
// come out.
uint32_t UntouchedLost(const Recording& rec, const Outcome& out, uint32_t p,
                       const std::vector<std::pair<uint64_t, uint64_t>>& touched) {
  const std::set<uint32_t> got(out.own.begin(), out.own.end());
  uint32_t lost = 0;
  for (uint32_t i = 0; i < rec.at.size(); ++i) {
    const auto [part, at] = rec.at[i];
    bool hit = false;
    for (const auto& [from, to] : touched) hit |= part == p && at < to && at + rec.size[i] > from;
    if (!hit && got.count(i) == 0) ++lost;
  }
  return lost;
}

// Opens the part (generation 2) and reads it to its end one way (the read
// loop or single reads, the read-ahead on or off, a block size), resuming
// behind every damaged place: the numbers of the messages handed on (their
// first payload bytes) and what the places cost.
struct PartReading {
  std::vector<uint32_t> got;
  std::vector<DLDatafile::Damage> places;
};
void ReadPart(const std::filesystem::path& part, const testutil::Way& way, PartReading& out) {
  DLDatafile d;
  d.SetConnectionType(ConnectionType::Generation_2);
  d.SetReadAhead(way.ahead);
  if (way.block != 0) d.SetBlockBytes(way.block);
  ASSERT_EQ(d.Open(part.string()), 0);
  CLoggerMessage m;
  const auto take = [&out](const CLoggerMessage& msg) {
    out.got.push_back(msg.Payload[0] | msg.Payload[1] << 8);
    return true;
  };
  for (;;) {
    const int32_t code = way.blockwise ? d.ReadMsgs(m, take) : d.ReadMsg(m);
    if (code == 0 && !way.blockwise) (void)take(m);
    if (code == DLDatafile::kEndOfFile) return;
    if (code == DLDatafile::kAssertion) {
      DLDatafile::Damage damage;
      ASSERT_EQ(d.Resync(damage), DLDatafile::ResyncResult::kResumed);
      out.places.push_back(damage);
      ASSERT_LT(out.places.size(), 1000u);
    } else {
      ASSERT_EQ(code, 0);
    }
  }
}

class DamageWitnessTest : public ::testing::Test {
 protected:
  testutil::TempDir dir_;
};

// Cuts shift every later index entry off the heads they named: those
// entries name no head and hold nothing back.
TEST_F(DamageWitnessTest, EntriesShiftedByCutsHoldNothingBack) {
  const Recording rec = Make(dir_.path() / "rec", 5000, 5000, kMs, kOwn);
  Bytes b = rec.parts[0];
  const uint64_t a1 = rec.at[1200].second + 7, a2 = rec.at[3100].second + 5;
  b.erase(b.begin() + static_cast<ptrdiff_t>(a2), b.begin() + static_cast<ptrdiff_t>(a2 + 20));
  b.erase(b.begin() + static_cast<ptrdiff_t>(a1), b.begin() + static_cast<ptrdiff_t>(a1 + 300));
  const Outcome out = Read(dir_.path() / "cut", {b}, rec.index);
  EXPECT_EQ(out.other + out.foreign, 0u);
  // The messages the cuts touched, and at most the one before each.
  EXPECT_LE(UntouchedLost(rec, out, 0, {{a1, a1 + 300}, {a2, a2 + 20}}), 2u);
  EXPECT_GE(out.places, 2u);
}

// Ten messages copied from 1300 messages later over message 2500: the
// intact chains behind them are read, whatever their times.
TEST_F(DamageWitnessTest, ChainsBehindACopyAreReadWhateverTheirTimes) {
  for (const bool index : {true, false}) {
    SCOPED_TRACE(index ? "with the index" : "without an index");
    const Recording rec = Make(dir_.path() / "rec", 5000, 5000, kMs, kOwn);
    Bytes b = rec.parts[0];
    const uint64_t from = rec.at[3800].second, to = rec.at[3810].second;
    const uint64_t over = rec.at[2500].second + 3;
    std::copy(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(to),
              b.begin() + static_cast<ptrdiff_t>(over));
    const Outcome out = Read(dir_.path() / "copy", {b}, index ? rec.index : Bytes());
    EXPECT_EQ(out.other + out.foreign, 0u);
    EXPECT_LE(UntouchedLost(rec, out, 0, {{over, over + (to - from)}}), 1u);
  }
}

// 500 bytes of another recording, 300 s later, over the part: its
// messages are not handed on, and the part behind it is read.
TEST_F(DamageWitnessTest, ABlockOfAnotherRecordingIsPassedOver) {
  const Recording rec = Make(dir_.path() / "rec", 3000, 3000, kMs, kOwn);
  const Recording other = Make(dir_.path() / "other", 400, 400, kMs, kForeign, 300 * 10000000ull);
  for (const bool boundary : {false, true}) {
    for (const bool index : {true, false}) {
      SCOPED_TRACE(std::string(boundary ? "at a message boundary" : "inside a message") +
                   (index ? ", with the index" : ", without an index"));
      Bytes b = rec.parts[0];
      const uint64_t over = rec.at[1500].second + (boundary ? 0 : 9);
      const uint64_t src = other.at[100].second;
      std::copy(other.parts[0].begin() + static_cast<ptrdiff_t>(src),
                other.parts[0].begin() + static_cast<ptrdiff_t>(src + 500), b.begin() + static_cast<ptrdiff_t>(over));
      const Outcome out = Read(dir_.path() / "block", {b}, index ? rec.index : Bytes());
      EXPECT_EQ(out.other, 0u);
      if (!boundary) {
        EXPECT_EQ(out.foreign, 0u);
      }
      EXPECT_LE(UntouchedLost(rec, out, 0, {{over, over + 500}}), 1u);
      EXPECT_GE(out.places, 1u);
    }
  }
}

// A destroyed head right in front of the head the index entry of 2000
// names: reading resumes on that head, with the entry's count. The entry
// is where reading stands, not inside a message: it is not passed over.
TEST_F(DamageWitnessTest, AnEntryReadingResumesOnIsNotPassedOver) {
  const Recording rec = Make(dir_.path() / "rec", 5000, 5000, kMs, kOwn);
  Bytes b = rec.parts[0];
  std::fill_n(b.begin() + static_cast<ptrdiff_t>(rec.at[1999].second), kHead, 0x11);
  const Outcome out = Read(dir_.path() / "resume", {b}, rec.index);
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 5000; ++i)
    if (i != 1999) expected.push_back(i);
  EXPECT_EQ(out.own, expected);
  EXPECT_EQ(out.places, 1u);
  EXPECT_EQ(out.entriesPassed, 0u);
}

// Index entries over intact data: one naming a plausible head inside a
// payload whose chain breaks, all ones, all zeros. Nothing is damaged.
TEST_F(DamageWitnessTest, HostileIndexOverIntactDataDamagesNothing) {
  const Recording rec = Make(dir_.path() / "rec", 5000, 5000, kMs, kOwn, 0, 7);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> index;
  } const cases[] = {
      {"an entry naming a head inside a payload",
       [&](Bytes& idx) {
         // Entry 2 (message 2000) names the head inside the payload of the
         // first message from 2000 on that holds one.
         uint32_t k = 2000;
         while (k % 7 != 0) ++k;
         const uint64_t stream = rec.at[k].second + kHead + 12 - recgen::kPartHeadSize;
         for (int j = 0; j < 8; ++j) idx[8 * 2 + j] = static_cast<uint8_t>(stream >> (8 * j));
       }},
      {"all ones", [](Bytes& idx) { std::fill(idx.begin() + 8, idx.end(), 0xFF); }},
      {"all zeros", [](Bytes& idx) { std::fill(idx.begin(), idx.end(), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes idx = rec.index;
    ASSERT_EQ(idx.size() % 8, 0u);
    c.index(idx);
    const Outcome out = Read(dir_.path() / "hostile", rec.parts, idx);
    std::vector<uint32_t> all(5000);
    for (uint32_t i = 0; i < 5000; ++i) all[i] = i;
    EXPECT_EQ(out.own, all);
    EXPECT_EQ(out.places, 0u);
    EXPECT_EQ(out.other + out.foreign, 0u);
  }
}

// A set whose first parts are gone (a logger that drops its oldest): the
// index, rebased for seeking, still witnesses the parts as their heads
// count. Messages of one size (whose heads the rebased entries would name
// one part too early) and heads inside payloads change nothing.
TEST_F(DamageWitnessTest, IndexOfASetWithoutItsFirstPartsWitnessesAsTheHeadsCount) {
  struct Case {
    const char* what;
    uint32_t embed;
    uint32_t fixed;
    uint32_t perPart = 300;
  } const cases[] = {{"mixed sizes", 0, 0}, {"one size", 0, 16}, {"heads inside payloads", 2, 0},
                     {"one size, heads inside payloads", 2, 35},
                     // The parts begin where entries name heads: the entry of
                     // 1000 names the first message of the set.
                     {"one size, parts of 1000", 0, 16, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Recording rec =
        Make(dir_.path() / ("rec" + std::to_string(c.perPart)), 3000, c.perPart, kMs, kOwn, 0, c.embed, c.fixed);
    ASSERT_EQ(rec.parts.size(), 3000u / c.perPart);
    const Outcome out = Read(dir_.path() / "late", rec.parts, rec.index, 1);
    std::vector<uint32_t> expected;
    for (uint32_t i = c.perPart; i < 3000; ++i) expected.push_back(i);
    EXPECT_EQ(out.own, expected);
    EXPECT_EQ(out.other + out.foreign, 0u);
    EXPECT_EQ(out.places, 0u);
    EXPECT_EQ(out.countDifferences, 0u);
  }
}

// A CAN frame's length grown onto the two heads behind it, beyond what a
// CAN frame can carry: the message is the damaged place and the two it
// swallowed are read, in every way a machine reads. The place is
// one message: its head's sync word and time hold, and no other head lies
// in it (an index entry behind it tells the same).
TEST_F(DamageWitnessTest, AGrownLengthBeyondItsKindIsTheDamagedPlace) {
  const Recording rec = Make(dir_.path() / "rec", 2500, 2500, kMs, kOwn);
  struct Case {
    const char* what;
    uint32_t grown;
    bool index;
  } const cases[] = {{"index entry behind", 1500, true}, {"part head behind", 2300, false}};
  for (const Case& c : cases) {
    Bytes b = rec.parts[0];
    const uint64_t at = rec.at[c.grown].second;
    const uint64_t len = rec.size[c.grown] - kHead + rec.size[c.grown + 1] + rec.size[c.grown + 2];
    b[at + 16] = static_cast<uint8_t>(len);
    b[at + 17] = static_cast<uint8_t>(len >> 8);
    const auto folder = dir_.path() / "grown";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    WriteFile(folder / "rec_0000.dlf", b);
    if (c.index) WriteFile(folder / "rec.dlm", rec.index);
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 2500; ++i)
      if (i != c.grown) expected.push_back(i);
    for (const testutil::Way& way : testutil::EveryWay()) {
      SCOPED_TRACE(std::string(c.what) + ", read " + way.name);
      PartReading r;
      ReadPart(folder / "rec_0000.dlf", way, r);
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_EQ(r.got, expected);
      ASSERT_EQ(r.places.size(), 1u);
      EXPECT_EQ(r.places[0].bytes, rec.size[c.grown]);
      EXPECT_TRUE(r.places[0].messagesKnown);
      EXPECT_EQ(r.places[0].messages, 1u);
    }
  }
}

// A part head whose stream position lies near the end of the 64-bit range
// (a damaged head): the watch and the search for an entry to lead to
// compute without wrapping, and a damaged message costs only itself, in
// every way a machine reads.
TEST_F(DamageWitnessTest, AStreamPositionNearTheTopOfTheRangeWrapsNothing) {
  const Recording rec = Make(dir_.path() / "rec", 3000, 3000, kMs, kOwn);
  Bytes b = rec.parts[0];
  const uint64_t top = ~0ull - 100;
  for (int k = 0; k < 8; ++k) b[32 + k] = static_cast<uint8_t>(top >> (8 * k));  // FileOffset
  b[rec.at[1500].second] = 0;
  const auto folder = dir_.path() / "top";
  std::filesystem::create_directories(folder);
  WriteFile(folder / "rec_0000.dlf", b);
  WriteFile(folder / "rec.dlm", rec.index);
  for (const testutil::Way& way : testutil::EveryWay()) {
    SCOPED_TRACE("read " + way.name);
    PartReading r;
    ReadPart(folder / "rec_0000.dlf", way, r);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(r.places.size(), 1u);
    const std::vector<uint32_t>& got = r.got;
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 3000; ++i)
      if (i != 1500) expected.push_back(i);
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace qlv
