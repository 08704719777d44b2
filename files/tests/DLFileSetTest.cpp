#include "qlv/DLFileSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "ReaderTestUtil.h"
#include "qlv/FailureNotes.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv {
namespace {

using Files::DLDatafile;
using logger::connection::ConnectionType;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHead = recgen::kGen2HeadSize;
constexpr uint32_t kPartHead = recgen::kPartHeadSize;

using testutil::ReadFile;
using testutil::WriteFile;

using testutil::Describe;
using testutil::Seen;
using testutil::SeenOf;

// Reads a whole set as the read thread does; answers the last code.
int32_t ReadSet(DLFileSet& set, std::vector<Seen>& out) {
  CLoggerMessage m;
  int32_t code;
  while ((code = set.ReadMsg(m)) == 0 && out.size() < 1000000) out.push_back(SeenOf(m));
  return code;
}

// ---- damaged places across parts ----

// Three parts of 20 messages (23 bytes each, no index entry in reach): the
// places each damage makes, and the messages that come through. A place
// that runs to the end of its part is that part's end damage too, and no
// more than that: the next part's own end is judged afresh.
TEST(DLFileSetDamageTest, EachPartsEndIsJudgedOnItsOwn) {
  struct Change {
    uint32_t part;
    uint32_t message;  // in the part
    int64_t delta;     // from its record
    bool cut;          // cut the part there, else zero the byte there
  };
  struct Case {
    const char* what;
    std::vector<Change> changes;
    uint64_t places;
    std::vector<uint64_t> lost;  // message numbers
  } cases[] = {
      {"the last sync word of a part", {{0, 19, 0, false}}, 1, {19}},
      {"a part cut inside a head", {{1, 10, 5, true}}, 1, {30, 31, 32, 33, 34, 35, 36, 37, 38, 39}},
      // The first part's place runs to its end; the second part, cut short
      // of both its figures, lost its end: a place of its own.
      {"a place to a part's end, then a part cut", {{0, 19, 0, false}, {1, 10, 5, true}}, 2,
       {19, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    auto opt = testutil::Options(dir.path());
    opt.messages_per_part = 20;
    opt.write_index = false;
    testutil::Write(opt, 60);
    for (const Change& ch : c.changes) {
      char name[32];
      std::snprintf(name, sizeof name, "rec_%04u.dlf", ch.part);
      const auto file = opt.folder / name;
      const uint64_t at = kPartHead + ch.message * 23 + static_cast<uint64_t>(ch.delta);
      ASSERT_TRUE(ch.cut ? recgen::TruncateFile(file, at) : recgen::PatchBytes(file, at, Bytes{0}));
    }
    auto data = std::make_shared<DLDatafile>();
    data->SetConnectionType(ConnectionType::Generation_2);
    DLFileSet set;
    ASSERT_TRUE(set.Build(opt.folder.string(), {"rec_0000.dlf", "rec_0001.dlf", "rec_0002.dlf"}, {}, data));
    std::vector<Seen> seen;
    EXPECT_EQ(ReadSet(set, seen), DLDatafile::kEndOfFile);
    std::vector<Seen> expected;
    for (uint64_t i = 0; i < 60; ++i) {
      if (std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end())
        expected.push_back(Seen{testutil::kCan1, 0, testutil::TsOf(i), testutil::PayloadOf(i)});
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(set.Damage().places, c.places);
  }
}

// The figures name the data files the places lie in, with each file's
// places, in the order of the list: the first kMaxDamagedParts of them,
// then how many more.
TEST(DLFileSetDamageTest, PlacesAreNamedByTheirDataFile) {
  struct Sync {
    uint32_t part;
    uint32_t message;  // in the part; its sync word is zeroed
  };
  struct Case {
    const char* what;
    uint32_t parts;
    std::vector<Sync> damaged;
    std::vector<std::pair<uint32_t, uint64_t>> named;  // part, places
    uint64_t more;
  } cases[] = {
      {"two places in a later part, one in the first", 3, {{2, 15}, {0, 3}, {2, 5}}, {{0, 1}, {2, 2}}, 0},
      {"a place in every part of ten", 10,
       {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}, {9, 3}},
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    auto opt = testutil::Options(dir.path());
    opt.messages_per_part = 20;
    opt.write_index = false;
    testutil::Write(opt, c.parts * 20);
    std::vector<std::string> files;
    for (uint32_t p = 0; p < c.parts; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "rec_%04u.dlf", p);
      files.push_back(name);
    }
    for (const Sync& d : c.damaged)
      ASSERT_TRUE(recgen::PatchBytes(opt.folder / files[d.part], kPartHead + d.message * 23, Bytes{0}));
    auto data = std::make_shared<DLDatafile>();
    data->SetConnectionType(ConnectionType::Generation_2);
    DLFileSet set;
    ASSERT_TRUE(set.Build(opt.folder.string(), files, {}, data));
    std::vector<Seen> seen;
    EXPECT_EQ(ReadSet(set, seen), DLDatafile::kEndOfFile);
    const DLFileSet::DamageFigures d = set.Damage();
    EXPECT_EQ(d.places, c.damaged.size());
    std::vector<DLFileSet::DamageFigures::PartPlaces> expected;
    for (const auto& [part, places] : c.named) expected.push_back({opt.folder.string() + "/" + files[part], places});
    EXPECT_EQ(d.parts, expected);
    EXPECT_EQ(d.moreParts, c.more);
    set.ResetReadErrorCount();  // a new start counts afresh
    EXPECT_TRUE(set.Damage().parts.empty());
  }
}

// A damaged head in the middle of the list breaks the chain: the set is
// refused with the gap line on the console as well as in the trace, and a
// failure note names the part and the one before it, since either head may
// be the damaged one.
TEST(DLFileSetDamageTest, GapIsToldOnTheConsoleWithBothParts) {
  struct Case {
    const char* what;
    uint32_t part;   // whose head is damaged
    uint32_t field;  // the head field's offset; its low byte gets 0x80
    const char* line;
    const char* note;
  } cases[] = {
      {"message offset of the middle part", 1, recgen::kHeadMsgOffset,
       "Error DLFile '$1' Gap to prior (MsgCnt [0+20]->[148..])",
       "Data file '$1' does not continue the part before it in the list ('$0'): it begins at message 148, the part "
       "before ends at message 20"},
      {"message count of the middle part", 1, recgen::kHeadMsgCount,
       "Error DLFile '$2' Gap to prior (MsgCnt [20+148]->[40..])",
       "Data file '$2' does not continue the part before it in the list ('$1'): it begins at message 40, the part "
       "before ends at message 168"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    auto opt = testutil::Options(dir.path());
    opt.messages_per_part = 20;
    testutil::Write(opt, 60);
    const std::vector<std::string> files = {"rec_0000.dlf", "rec_0001.dlf", "rec_0002.dlf"};
    const auto named = [&](std::string text) {
      for (size_t at; (at = text.find('$')) != std::string::npos;)
        text.replace(at, 2, opt.folder.string() + "/" + files[static_cast<size_t>(text[at + 1] - '0')]);
      return text;
    };
    ASSERT_TRUE(recgen::PatchBytes(opt.folder / files[c.part], c.field, Bytes{0x80 | 20}));
    (void)TakeFailureNotes();
    auto data = std::make_shared<DLDatafile>();
    data->SetConnectionType(ConnectionType::Generation_2);
    DLFileSet set;
    TraceCapture trace;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(set.Build(opt.folder.string(), files, {}, data));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), named(c.line) + "\n");
    EXPECT_TRUE(trace.Contains(named(c.line)));
    EXPECT_EQ(TakeFailureNotes(), std::vector<std::string>{named(c.note)});
  }
}

// ---- damage whose handling is pinned ----

// A generation-2 head for the byte tables below (unused bytes zero).
Bytes HeadOf(uint64_t ts, uint16_t len) {
  Bytes h(kHead, 0);
  h[0] = 0xFF;
  h[1] = 0xF1;
  // (A CAN frame up to its 16 bytes, a debug text beyond, as the rows'
  // recordings write them.)
  const uint32_t id = len <= 16 ? testutil::kCan1 : testutil::kText1;
  for (int k = 0; k < 4; ++k) h[4 + k] = static_cast<uint8_t>(id >> (8 * k));
  for (int k = 0; k < 8; ++k) h[8 + k] = static_cast<uint8_t>(ts >> (8 * k));
  h[16] = static_cast<uint8_t>(len);
  h[17] = static_cast<uint8_t>(len >> 8);
  return h;
}

// A count line a row expects: the index's at entry `at`, or the part
// head's (at unused), with the messages read and counted.
struct CountLine {
  bool index;
  size_t at;
  uint64_t read;
  uint64_t counted;
};
uint64_t EntryOf(const Bytes& index, size_t e) { return platform::LoadLE64(index.data() + 8 * e); }

// Places whose handling a slip of the reader changes without any other
// test noticing. Each row writes one part of messages 1 ms apart (the
// payload starts with the message's number, zeros after it), damages it,
// reads it through the file set in every way a machine could (both read
// paths, the read-ahead on and off, three block sizes: every way must give
// the same) and checks the messages handed on, the places, the messages
// they say are missing, every count line (none where the row names none)
// and the set's figures.
TEST(DLFileSetDamageTest, PinnedPlaces) {
  constexpr uint64_t kMs = 10000;
  using Offsets = std::vector<uint64_t>;
  struct Row {
    const char* what;
    uint32_t messages;
    uint32_t payload;  // bytes of every message
    bool index;
    bool emptyHead;    // the writer never filled the part's head in
    std::function<void(Bytes&, const Offsets&)> damage;
    std::vector<uint32_t> lost;  // the messages not handed on
    uint64_t places;
    int64_t missing;  // messages the places say are missing; -1: not told
    // Junk that structure cannot tell from messages (their payloads hold
    // 0xEE): no lost list then, but every message of the recording at most
    // once, numbers that never run back and a missing count no larger than
    // the recording.
    bool junk = false;
    // Messages behind the part head's count that come out (numbered on).
    uint32_t behindCount = 0;
    // Changes the index's bytes.
    std::function<void(Bytes&, const Offsets&)> indexDamage = nullptr;
    // The count lines said, in their order (none: no count differs).
    std::vector<CountLine> countLines = {};
  } rows[] = {
      // Without a count the repair of an unfinished head counts what it
      // reads past every damaged place, as reading does: the count and the
      // time span are whole.
      {"unfinished part with an empty head, damage at 3 s and at 7 s", 10000, 3, false, true,
       [](Bytes& b, const Offsets& at) {
         std::fill_n(b.begin() + static_cast<ptrdiff_t>(at[3000] + 2), 40, 0x11);
         std::fill_n(b.begin() + static_cast<ptrdiff_t>(at[7000] + 2), 40, 0x11);
       },
       {3000, 3001, 7000, 7001}, 2, -1},
      // A length damaged downward ends inside the message's own payload
      // (zeros there look like a head with time 0): the message is lost and
      // said, no shorter frame comes out.
      {"length damaged from 64 to 40 bytes", 3000, 64, true, false,
       [](Bytes& b, const Offsets& at) { b[at[1500] + 16] = 40; },
       {1500}, 1, 1},
      // Damage, then a copy of the messages behind it inserted before them:
      // the copy's heads recur further on, and each message comes out once.
      // (The copy moves every index entry behind it onto the head of a
      // message three earlier: the entry numbers it, so the place is said
      // to cost four. The part runs three messages past its head's count:
      // they are read to the file's end, and the count line tells it.)
      {"inserted copy of the next messages", 3000, 3, true, false,
       [](Bytes& b, const Offsets& at) {
         std::fill_n(b.begin() + static_cast<ptrdiff_t>(at[1500]), kHead, 0);
         const Bytes copy(b.begin() + static_cast<ptrdiff_t>(at[1501]), b.begin() + static_cast<ptrdiff_t>(at[1504]));
         b.insert(b.begin() + static_cast<ptrdiff_t>(at[1501]), copy.begin(), copy.end());
       },
       {1500}, 1, 4, false, 0, nullptr, {{false, 0, 3003, 3000}}},
      // Damage, then heads in time order more than the messages they stand
      // in for, leading exactly to the next index entry: a place whose heads
      // count more messages than can have been lost there is none.
      {"heads more than the place can have lost", 3000, 20, true, false,
       [](Bytes& b, const Offsets& at) {
         const uint64_t from = at[1500];
         std::fill_n(b.begin() + static_cast<ptrdiff_t>(from), kHead, 0);
         for (uint64_t k = 0; k < 9; ++k) {
           const Bytes h = HeadOf(testutil::kT0 + 1500 * kMs + 1 + k, 0);
           std::copy(h.begin(), h.end(), b.begin() + static_cast<ptrdiff_t>(from + kHead + k * kHead));
         }
       },
       {}, 1, 0, true},
      // A length grown over the head an index entry names, to end exactly
      // on the head behind it: the entry witnesses that head, so the length
      // is the damage; the message it jumped over is read. (Debug texts:
      // their kind carries any length, so only the witness tells.)
      {"length grown over an index entry's head", 3000, 20, true, false,
       [](Bytes& b, const Offsets& at) { b[at[1999] + 16] = static_cast<uint8_t>(20 + 40); },
       {1999}, 1, 1},
      // The same behind the last index entry, in a part whose head was
      // never filled in: only the entry tells that the length is damaged,
      // and the head, repaired by reading as reading does, counts what it
      // read and the place told (no line).
      {"length grown over the last entry's head, head never filled in", 2500, 20, true, true,
       [](Bytes& b, const Offsets& at) { b[at[1999] + 16] = static_cast<uint8_t>(20 + 40); },
       {1999}, 1, 1},
      // Damage where the next eight index entries name no head: reading
      // resumes where a chain of its own holds and no entry tells the count
      // there. The entry that names a head later tells what the place lost
      // (no count line: the count since the place was open).
      {"damage before eight entries that name no head", 11000, 3, true, false,
       [](Bytes& b, const Offsets& at) { b[at[1500]] = 0; }, {1500}, 1, 1, false, 0,
       [](Bytes& index, const Offsets&) {
         for (size_t e = 2; e <= 9; ++e) index[8 * e] = static_cast<uint8_t>(index[8 * e] + 7);
       }},
      // Zeros from a head's length to the part's end (the low byte of the
      // length kept): a length that zeros wrote is damage, and the head's
      // count tells what the place cost.
      {"zeros from inside a length to the part's end", 3000, 3, true, false,
       [](Bytes& b, const Offsets& at) { std::fill(b.begin() + static_cast<ptrdiff_t>(at[2990] + 17), b.end(), 0); },
       {2990, 2991, 2992, 2993, 2994, 2995, 2996, 2997, 2998, 2999}, 1, 10},
      // Damage, then two false heads a second ahead whose lengths lead onto
      // the real messages, the index entry behind: reading resumes at the
      // first real one, and the heads passed over for their times do not
      // count among the messages it says are missing.
      {"false heads passed over for their times before an entry", 3000, 3, true, false,
       [](Bytes& b, const Offsets& at) {
         Bytes junk(3, 0x11);
         const Bytes f1 = HeadOf(testutil::kT0 + 1500 * kMs + 10000000, 0);
         const Bytes f2 = HeadOf(testutil::kT0 + 1500 * kMs + 10000001, 3);
         junk.insert(junk.end(), f1.begin(), f1.end());
         junk.insert(junk.end(), f2.begin(), f2.end());
         std::copy(junk.begin(), junk.end(), b.begin() + static_cast<ptrdiff_t>(at[1500]));
       },
       {1500, 1501}, 1, 2},
      // Seven plausible heads between two damaged places, their times
      // running on: too short a chain to resume at without an index entry
      // to lead to (eight make one). The part's head tells the count.
      {"seven heads between damaged places", 100, 3, false, false,
       [](Bytes& b, const Offsets& at) {
         Bytes junk(5, 0x11);
         for (uint64_t k = 0; k < 7; ++k) {
           const Bytes h = HeadOf(testutil::kT0 + 49 * kMs + 100 * (k + 1), 3);
           junk.insert(junk.end(), h.begin(), h.end());
           junk.insert(junk.end(), {0xEE, 0xEE, 0xEE});
         }
         junk.insert(junk.end(), 5, 0x11);
         b.insert(b.begin() + static_cast<ptrdiff_t>(at[50]), junk.begin(), junk.end());
       },
       {49}, 1, 1},
      // Eight false heads written from a message's end on, a second ahead
      // of their neighbours, then damage: the walk confirms a message by
      // eight heads behind it, so the first false one is looked at closer,
      // and time refuses what lies outside the messages around it.
      {"eight false heads a second ahead, then damage", 100, 3, false, false,
       [](Bytes& b, const Offsets& at) {
         for (uint64_t k = 0; k < 8; ++k) {
           Bytes h = HeadOf(testutil::kT0 + 49 * kMs + 10000000 + k, 3);
           h.insert(h.end(), {0xEE, 0xEE, 0xEE});
           std::copy(h.begin(), h.end(), b.begin() + static_cast<ptrdiff_t>(at[50 + k]));
         }
         b[at[58]] = 0;
       },
       {50, 51, 52, 53, 54, 55, 56, 57, 58}, 1, 9},
      // A message whose payload carries a chain of another logger's heads
      // (a frame carrying its messages, times near), then a broken sync
      // word at its end: the chain stays inside the payload, so the
      // message is whole and the damage lies behind it. Only the broken
      // message is lost; no carried head comes out.
      {"carried heads in a message whose end meets damage", 100, 200, true, false,
       [](Bytes& b, const Offsets& at) {
         for (uint64_t k = 0; k < 9; ++k) {
           const Bytes h = HeadOf(testutil::kT0 + 50 * kMs + 100 * (k + 1), 0);
           std::copy(h.begin(), h.end(), b.begin() + static_cast<ptrdiff_t>(at[50] + kHead + 4 + k * kHead));
         }
         b[at[51]] = 0;
       },
       {51}, 1, 1},
      // An index entry moved onto a head carried in a message's payload,
      // whose length leads onto a real head, its time decades ahead: that
      // head does not lie in time between the message around it and the
      // head its chain leads to, so the entry is the damaged one and every
      // message is read.
      {"entry moved onto a carried head decades ahead", 3000, 40, true, false,
       [](Bytes& b, const Offsets& at) {
         const uint64_t carried = at[1999] + kHead + 4;
         const Bytes h = HeadOf(testutil::kT0 + uint64_t{60} * 365 * 24 * 3600 * 10000000,
                                static_cast<uint16_t>(at[2001] - carried - kHead));
         std::copy(h.begin(), h.end(), b.begin() + static_cast<ptrdiff_t>(carried));
       },
       {}, 0, 0, false, 0,
       [](Bytes& index, const Offsets& at) {
         const uint64_t stream = at[1999] + kHead + 4 - kPartHead;
         for (int k = 0; k < 8; ++k) index[8 * 2 + k] = static_cast<uint8_t>(stream >> (8 * k));
       }},
      // Damage (a head whose sync word and time are both broken), then five
      // heads whose times were set 30 ms back: reading resumes at the first
      // message behind whose time runs on; the message before the damage,
      // whose time fits the messages behind, stays. A false head inside the
      // first message behind, its length leading further on, is looked at
      // as a finer place, but its chain would resume later: it does not
      // win.
      {"a finer place that resumes later than the one the times confirm", 3000, 40, false, false,
       [](Bytes& b, const Offsets& at) {
         b[at[1500]] = 0;
         b[at[1500] + 15] = 0x7F;  // and its time: no head to step over
         for (uint64_t k = 1501; k < 1506; ++k) {
           const Bytes h = HeadOf(testutil::kT0 + k * kMs - 30 * kMs, 40);
           std::copy(h.begin(), h.end(), b.begin() + static_cast<ptrdiff_t>(at[k]));
         }
         const uint64_t inside = at[1501] + kHead + 4;
         const Bytes f = HeadOf(testutil::kT0 + 1400 * kMs, static_cast<uint16_t>(at[1530] - inside - kHead));
         std::copy(f.begin(), f.end(), b.begin() + static_cast<ptrdiff_t>(inside));
       },
       {1500, 1501, 1502, 1503, 1504, 1505}, 1, 6},
      // Messages behind the last one a part's head counts (a head written
      // before the writer went on): the part ends at its file's end, and
      // the count line tells the difference.
      {"messages behind the count of a complete part", 3000, 3, true, false,
       [](Bytes& b, const Offsets&) {
         for (uint64_t k = 3000; k < 3003; ++k) {
           const Bytes h = HeadOf(testutil::kT0 + k * kMs, 3);
           b.insert(b.end(), h.begin(), h.end());
           b.insert(b.end(), {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), 0});
         }
       },
       {}, 0, 0, false, 3, nullptr, {{false, 0, 3003, 3000}}},
      // The same with the first message behind the count damaged (its sync
      // word): one damaged message, stepped over, and the messages behind
      // it are read to the file's end.
      {"messages behind the count of a complete part, the first damaged", 3000, 3, true, false,
       [](Bytes& b, const Offsets&) {
         const size_t first = b.size();
         for (uint64_t k = 3000; k < 3010; ++k) {
           const Bytes h = HeadOf(testutil::kT0 + k * kMs, 3);
           b.insert(b.end(), h.begin(), h.end());
           b.insert(b.end(), {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), 0});
         }
         b[first] = 0;
       },
       {3000}, 1, 1, false, 10, nullptr, {{false, 0, 3010, 3000}}},
      // Bytes that are no messages behind the count, where one message was
      // lost before it without an index to count it: they may hold what is
      // missing, so they are read, a place of their own, whatever number
      // of messages was read by then. The head's count tells what both
      // places lost.
      {"one message lost, then junk behind the count", 3000, 3, false, false,
       [](Bytes& b, const Offsets& at) {
         b[at[1500]] = 0;
         b.insert(b.end(), 64, 0x11);
       },
       {1500}, 2, 1},
      // Zeros behind them are the room a writer leaves: no word.
      {"zeros behind the count of a complete part", 3000, 3, true, false,
       [](Bytes& b, const Offsets&) { b.insert(b.end(), 4096, 0); },
       {}, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testutil::TempDir dir;
    auto opt = testutil::Options(dir.path());
    opt.write_index = row.index;
    Offsets at;
    {
      recgen::RecordingWriter w(opt);
      uint64_t offset = kPartHead;
      for (uint32_t i = 0; i < row.messages; ++i) {
        Bytes payload(row.payload, 0);
        payload[0] = static_cast<uint8_t>(i);
        payload[1] = static_cast<uint8_t>(i >> 8);
        // (Payloads a CAN frame cannot carry are debug texts.)
        ASSERT_TRUE(w.Add(row.payload <= 16 ? testutil::kCan1 : testutil::kText1, 0, testutil::kT0 + i * kMs, payload));
        at.push_back(offset);
        offset += kHead + row.payload;
      }
      ASSERT_TRUE(w.Finish());
    }
    const auto part = dir.path() / "rec_0000.dlf";
    Bytes bytes = ReadFile(part);
    row.damage(bytes, at);
    if (row.emptyHead) std::fill_n(bytes.begin(), kPartHead, 0);
    WriteFile(part, bytes);
    Bytes index = row.index ? ReadFile(dir.path() / "rec.dlm") : Bytes();
    if (row.indexDamage) {
      row.indexDamage(index, at);
      WriteFile(dir.path() / "rec.dlm", index);
    }

    const testutil::Readings all = testutil::ReadSetEachWay({dir.path(), {"rec_0000.dlf"}}, testutil::EveryWay());
    const testutil::SetReading& r = all.distinct.front();
    EXPECT_EQ(r.code, DLDatafile::kEndOfFile);
    std::vector<uint32_t> got;
    std::vector<uint64_t> numbers;
    for (const testutil::Handed& h : r.got) {
      numbers.push_back(h.number);
      if (row.junk && h.msg.payload.empty()) continue;
      ASSERT_EQ(h.msg.payload.size(), row.payload) << "message " << got.size();
      got.push_back(h.msg.payload[0] | h.msg.payload[1] << 8);
    }
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) &&
                std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end())
        << "a message number twice, or running back";
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < row.messages + row.behindCount; ++i)
      if (std::find(row.lost.begin(), row.lost.end(), i) == row.lost.end()) expected.push_back(i);
    if (row.junk) {
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end()) && std::adjacent_find(got.begin(), got.end()) == got.end());
      EXPECT_GE(got.size() + 10, expected.size());
    } else {
      EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(r.places, row.places);
    EXPECT_EQ(r.withoutCount != 0, row.missing < 0);
    if (row.missing >= 0) {
      EXPECT_EQ(r.missing, static_cast<uint64_t>(row.missing));
    }
    EXPECT_LE(r.missing, row.messages);
    // Every count line, and no other: a line too many is a count gone
    // wrong as surely as one missing.
    std::vector<std::string> lines;
    for (const CountLine& l : row.countLines) {
      lines.push_back(l.index ? "Messages before stream position " + std::to_string(EntryOf(index, l.at)) +
                                    " differ from the index: " + std::to_string(l.read) +
                                    " read since the entry before, " + std::to_string(l.counted) +
                                    " counted by the index"
                              : "Messages of data file '" + part.string() + "' differ from its head: " +
                                    std::to_string(l.read) + " read, " + std::to_string(l.counted) +
                                    " counted by the head");
    }
    EXPECT_EQ(r.countLines, lines);
    EXPECT_EQ(r.differences, lines.size());
    // The set's figures: an unfinished head is counted as reading counts,
    // the messages the places told included.
    if (row.emptyHead) {
      EXPECT_EQ(r.totalMessages, expected.size() + r.missing);
    }
    EXPECT_EQ(r.startTime, testutil::kT0);
    EXPECT_EQ(r.endTime, testutil::kT0 + (row.messages - 1) * kMs);
  }
}

// A head never filled in is repaired by reading the part, and that reading
// watches the index entries as reading proper does: a debug text whose
// length was grown over the last entry's head, to end on the head behind
// it, is the damaged place in both. The repaired head counts what reading
// reads and the place told, so no count line compares the two.
TEST(DLFileSetDamageTest, TheRepairOfAnEmptyHeadHearsTheIndexEntries) {
  testutil::TempDir dir;
  auto opt = testutil::Options(dir.path());
  {
    recgen::RecordingWriter w(opt);
    for (uint32_t i = 0; i < 2500; ++i) {
      Bytes payload(20, 0);
      payload[0] = static_cast<uint8_t>(i);
      payload[1] = static_cast<uint8_t>(i >> 8);
      ASSERT_TRUE(w.Add(testutil::kText1, 0, testutil::kT0 + i * 10000, payload));
    }
    ASSERT_TRUE(w.Finish());
  }
  const auto part = dir.path() / "rec_0000.dlf";
  Bytes bytes = ReadFile(part);
  bytes[kPartHead + 1999 * (kHead + 20) + 16] = 20 + 40;
  std::fill_n(bytes.begin(), kPartHead, 0);
  WriteFile(part, bytes);
  const testutil::SetReading r = testutil::ReadSet({dir.path(), {"rec_0000.dlf"}}, testutil::EveryWay().front());
  EXPECT_EQ(r.got.size(), 2499u);
  EXPECT_EQ(r.missing, 1u);
  EXPECT_EQ(r.places, 1u);  // the repair's reading counts no place
  EXPECT_EQ(r.totalMessages, r.got.size() + r.missing);
  EXPECT_TRUE(r.countLines.empty()) << r.countLines.front();
}

// ---- damaged copies of a small recording, at random ----

// The recording: two parts of kPerPart messages with an index; message
// lengths vary, the payload bytes are random (0xFF included, as in real
// bus data), two messages are file-fragment sets. Every message has a time
// of its own.
constexpr uint32_t kPerPart = 1500;
constexpr uint32_t kMessages = 2 * kPerPart;
constexpr uint32_t kSets[] = {300, 1800};

// One record of a part file: a message head and payload (a message, or one
// piece of a set).
struct Record {
  uint32_t part;
  uint64_t offset;  // in the part file
  uint64_t size;
  uint32_t message;
  bool piece;
};

struct Pristine {
  std::vector<Seen> messages;  // as the reader hands them on, in order
  std::vector<Record> records;
  std::vector<Bytes> parts;
  Bytes index;
};

using testutil::Rng;

// step: the time between messages (a random half of it added to each).
void WritePristine(const std::filesystem::path& folder, uint64_t step, Pristine& rec) {
  auto opt = testutil::Options(folder);
  opt.messages_per_part = kPerPart;
  Rng rng(7);
  {
    recgen::RecordingWriter w(opt);
    uint64_t offset = kPartHead;
    for (uint32_t i = 0; i < kMessages; ++i) {
      const uint32_t part = i / kPerPart;
      if (i % kPerPart == 0) offset = kPartHead;
      const uint64_t ts = testutil::kT0 + i * step + rng.Below(step / 2);
      uint32_t id = 0x02000080 + static_cast<uint32_t>(rng.Below(3));
      const uint8_t flags = static_cast<uint8_t>(rng.Below(4));
      Bytes payload(rng.Between(3, 40));
      // A CAN frame carries 16 bytes at most: longer ones are debug texts.
      if (payload.size() > 16) id = testutil::kText1;
      for (uint8_t& b : payload) b = static_cast<uint8_t>(rng.Below(4) == 0 ? 0xFF : rng.Next());
      if (std::find(std::begin(kSets), std::end(kSets), i) != std::end(kSets)) {
        payload.resize(90);
        ASSERT_TRUE(w.AddFragmentSet(flags, ts, 0x02000190, 0xABC0 + i, payload, 30));
        for (int k = 0; k < 3; ++k) {
          rec.records.push_back({part, offset, kHead + recgen::kFragmentHeaderSize + 30, i, true});
          offset += rec.records.back().size;
        }
        rec.messages.push_back(Seen{0x02000190, flags, ts, payload});
        continue;
      }
      ASSERT_TRUE(w.Add(id, flags, ts, payload));
      rec.records.push_back({part, offset, kHead + payload.size(), i, false});
      offset += rec.records.back().size;
      rec.messages.push_back(Seen{id, flags, ts, payload});
    }
    ASSERT_TRUE(w.Finish());
    ASSERT_EQ(w.PartNames().size(), 2u);
  }
  for (const char* name : {"rec_0000.dlf", "rec_0001.dlf"}) rec.parts.push_back(ReadFile(folder / name));
  rec.index = ReadFile(folder / "rec.dlm");
  ASSERT_EQ(rec.index.size(), 3 * 8u);
  // The records match the files.
  for (const Record& r : rec.records) {
    ASSERT_EQ(rec.parts[r.part][r.offset], 0xFF);
    ASSERT_EQ(rec.parts[r.part][r.offset + 1], 0xF1);
  }
}

enum class Kind {
  kNoise,       // random bytes with sync words planted among them
  kFalseChain,  // two or three heads that look right and lead to each other, then nowhere
  kDelete,
  kInsert,
  kZeros,
  kCopy,        // a stretch of earlier bytes written (or inserted) further on, cut anywhere
  kSyncBit,     // one bit of a record's sync word
  kLengthBit,   // one bit of a record's length
  kHeadCopy,    // an earlier record's head written (or inserted) inside a later record
  kCount
};
const char* const kKindNames[] = {"noise", "false chain", "delete", "insert", "zeros",
                                  "copy",  "sync bit",    "length bit", "head copy"};

// Where the records of one part lie in its damaged copy.
struct Place {
  int64_t offset;  // -1: deleted
  bool altered = false;      // bytes inside it changed in place
  bool shifted = false;      // bytes inside it were inserted or deleted
};

struct DamagedPart {
  Bytes bytes;
  std::vector<Place> places;  // one per record of the part
  std::string what;
};

// Records overlapping [from, from + n) of the part as it is now.
template <class F>
void ForOverlapping(DamagedPart& d, uint64_t from, uint64_t n, const std::vector<Record>& records, F f) {
  for (size_t k = 0; k < d.places.size(); ++k) {
    Place& p = d.places[k];
    if (p.offset < 0) continue;
    const uint64_t start = static_cast<uint64_t>(p.offset);
    if (start < from + n && start + records[k].size > from) f(p);
  }
}

void Overwrite(DamagedPart& d, uint64_t at, const Bytes& bytes, const std::vector<Record>& records) {
  if (at >= d.bytes.size()) return;
  const size_t n = std::min<size_t>(bytes.size(), d.bytes.size() - at);
  std::copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n), d.bytes.begin() + static_cast<ptrdiff_t>(at));
  ForOverlapping(d, at, n, records, [](Place& p) { p.altered = true; });
}

void Insert(DamagedPart& d, uint64_t at, const Bytes& bytes) {
  d.bytes.insert(d.bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin(), bytes.end());
  for (Place& p : d.places) {
    if (p.offset < 0) continue;
    if (static_cast<uint64_t>(p.offset) >= at) {
      p.offset += static_cast<int64_t>(bytes.size());
    }
  }
}

void Erase(DamagedPart& d, uint64_t at, uint64_t n, const std::vector<Record>& records) {
  n = std::min<uint64_t>(n, d.bytes.size() - at);
  for (size_t k = 0; k < d.places.size(); ++k) {
    Place& p = d.places[k];
    if (p.offset < 0) continue;
    const uint64_t start = static_cast<uint64_t>(p.offset);
    const uint64_t end = start + records[k].size;
    if (start >= at && end <= at + n) {
      p.offset = -1;
    } else if (start < at + n && end > at) {
      p.shifted = true;
      if (start >= at) p.offset = static_cast<int64_t>(at);
    } else if (start >= at + n) {
      p.offset -= static_cast<int64_t>(n);
    }
  }
  d.bytes.erase(d.bytes.begin() + static_cast<ptrdiff_t>(at), d.bytes.begin() + static_cast<ptrdiff_t>(at + n));
}

// A head of the recording's form.
Bytes HeadBytes(uint32_t id, uint64_t ts, uint16_t len) {
  Bytes h(kHead, 0);
  h[0] = 0xFF;
  h[1] = 0xF1;
  for (int k = 0; k < 4; ++k) h[4 + k] = static_cast<uint8_t>(id >> (8 * k));
  for (int k = 0; k < 8; ++k) h[8 + k] = static_cast<uint8_t>(ts >> (8 * k));
  h[16] = static_cast<uint8_t>(len);
  h[17] = static_cast<uint8_t>(len >> 8);
  return h;
}

void Damage(DamagedPart& d, Kind kind, Rng& rng, const std::vector<Record>& records, const Pristine& rec) {
  const uint64_t size = d.bytes.size();
  const uint64_t at = rng.Between(kPartHead, size - 1);
  std::ostringstream what;
  what << kKindNames[static_cast<int>(kind)] << " at " << at;
  // A live record picked at random (its place now).
  auto pickRecord = [&](size_t& k) {
    for (int tries = 0; tries < 100; ++tries) {
      k = rng.Below(d.places.size());
      if (d.places[k].offset >= 0) return true;
    }
    return false;
  };
  switch (kind) {
    case Kind::kNoise: {
      Bytes noise(rng.Between(1, 120));
      for (uint8_t& b : noise) b = static_cast<uint8_t>(rng.Next());
      for (size_t k = 0; k + 1 < noise.size(); ++k) {
        if (rng.Below(8) == 0) {
          noise[k] = 0xFF;
          noise[k + 1] = 0xF1;
        }
      }
      Overwrite(d, at, noise, records);
      what << " +" << noise.size();
      break;
    }
    case Kind::kFalseChain: {
      // Times of real messages: only the chain's structure can give it away.
      const int heads = static_cast<int>(rng.Between(2, 3));
      Bytes chain;
      for (int h = 0; h < heads; ++h) {
        const uint16_t len = static_cast<uint16_t>(rng.Between(0, 30));
        const Seen& like = rec.messages[rng.Below(rec.messages.size())];
        Bytes head = HeadBytes(0x02000080, like.ts, h + 1 < heads ? len : static_cast<uint16_t>(rng.Between(0, 3000)));
        chain.insert(chain.end(), head.begin(), head.end());
        for (uint16_t k = 0; k < len && h + 1 < heads; ++k) chain.push_back(static_cast<uint8_t>(rng.Next()));
      }
      Overwrite(d, at, chain, records);
      what << " +" << chain.size();
      break;
    }
    case Kind::kDelete: {
      const uint64_t n = rng.Between(1, 200);
      Erase(d, at, n, records);
      what << " -" << n;
      break;
    }
    case Kind::kInsert: {
      Bytes junk(rng.Between(1, 200));
      const bool zeros = rng.Below(2) == 0;
      for (uint8_t& b : junk) b = zeros ? 0 : static_cast<uint8_t>(rng.Next());
      ForOverlapping(d, at, 1, records, [&](Place& p) {
        if (static_cast<uint64_t>(p.offset) < at) p.shifted = true;
      });
      Insert(d, at, junk);
      what << " +" << junk.size() << (zeros ? " zeros" : "");
      break;
    }
    case Kind::kZeros: {
      const Bytes zeros(rng.Between(1, 200), 0);
      Overwrite(d, at, zeros, records);
      what << " +" << zeros.size();
      break;
    }
    case Kind::kCopy:
    case Kind::kHeadCopy: {
      size_t k;
      if (!pickRecord(k) || k == 0) return;
      // From an earlier record to a later place.
      size_t from;
      if (!pickRecord(from) || from >= k) return;
      const uint64_t src = static_cast<uint64_t>(d.places[from].offset) + (kind == Kind::kCopy ? rng.Below(60) : 0);
      uint64_t dst = static_cast<uint64_t>(d.places[k].offset) + rng.Below(records[k].size);
      const uint64_t n = kind == Kind::kCopy ? rng.Between(30, 400) : kHead;
      if (src + n > d.bytes.size() || dst >= d.bytes.size()) return;
      const Bytes copy(d.bytes.begin() + static_cast<ptrdiff_t>(src),
                       d.bytes.begin() + static_cast<ptrdiff_t>(src + n));
      if (rng.Below(2) == 0) {
        Overwrite(d, dst, copy, records);
        what << " copy of " << src << " +" << n << " over " << dst;
      } else {
        ForOverlapping(d, dst, 1, records, [&](Place& p) {
          if (static_cast<uint64_t>(p.offset) < dst) p.shifted = true;
        });
        Insert(d, dst, copy);
        what << " copy of " << src << " +" << n << " inserted at " << dst;
      }
      break;
    }
    case Kind::kSyncBit:
    case Kind::kLengthBit: {
      size_t k;
      if (!pickRecord(k)) return;
      const uint64_t head = static_cast<uint64_t>(d.places[k].offset);
      const uint64_t byte = head + (kind == Kind::kSyncBit ? rng.Below(2) : 16 + rng.Below(2));
      if (byte >= d.bytes.size()) return;
      Bytes b{static_cast<uint8_t>(d.bytes[byte] ^ (1u << rng.Below(8)))};
      Overwrite(d, byte, b, records);
      what << " record at " << head << " byte " << byte - head;
      break;
    }
    case Kind::kCount:
      break;
  }
  d.what += (d.what.empty() ? "" : "; ") + what.str();
}

// What a message handed on may be: a message of the recording (a copied
// stretch repeats earlier ones), or a record whose sync word and length
// stayed where they were while other bytes of it changed, or whose head
// stayed whole while bytes were inserted into or deleted from its payload
// (the format has no checksum: such a record is handed on as it stands,
// like a changed data byte), read from the damaged bytes. Or a splice of two records the
// damage touched that keeps a message's time and a message's payload whole
// (a stretch deleted from inside one head up to the same place in a later
// head, a copied head's first bytes inserted into a head): it is a record
// in every byte the reader can check. Answers the message it stands for,
// or -1.
int64_t Allowed(const Seen& s, const Pristine& rec, const std::vector<DamagedPart>& parts,
                const std::map<uint64_t, size_t>& byTime, const std::vector<bool>& touched) {
  const auto it = byTime.find(s.ts);
  if (it != byTime.end() && rec.messages[it->second] == s) return static_cast<int64_t>(it->second);
  // The splice's time: one of the touched messages', but perhaps for the
  // low bytes, which may come from the other head.
  auto near = [](uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) < (uint64_t{1} << 16); };
  bool timeOfTouched = false;
  for (size_t k = 0; k < rec.messages.size() && !timeOfTouched; ++k) {
    timeOfTouched = touched[k] && near(rec.messages[k].ts, s.ts);
  }
  for (size_t k = 0; k < rec.messages.size() && timeOfTouched; ++k) {
    if (touched[k] && rec.messages[k].payload == s.payload) return static_cast<int64_t>(k);
  }
  std::vector<size_t> next(parts.size(), 0);  // the record's number in its part
  for (const Record& r : rec.records) {
    const DamagedPart& d = parts[r.part];
    const Place& place = d.places[next[r.part]++];
    if (place.offset < 0 || (!place.altered && !place.shifted)) continue;
    const uint64_t at = static_cast<uint64_t>(place.offset);
    const Bytes& b = d.bytes;
    const Bytes& orig = rec.parts[r.part];
    if (at + kHead > b.size() || b[at] != 0xFF || b[at + 1] != 0xF1 || b[at + 16] != orig[r.offset + 16] ||
        b[at + 17] != orig[r.offset + 17])
      continue;
    // (The head's last two bytes are not used.)
    if (place.shifted && !std::equal(b.begin() + static_cast<ptrdiff_t>(at),
                                     b.begin() + static_cast<ptrdiff_t>(at + 18),
                                     orig.begin() + static_cast<ptrdiff_t>(r.offset)))
      continue;
    if (r.piece) {
      // A set whose pieces kept their places: the joined message as the
      // damaged pieces make it.
      const Seen& m = rec.messages[r.message];
      if (s.payload.size() == m.payload.size() && (s.ts == m.ts || s.id == m.id)) return r.message;
      continue;
    }
    const uint64_t len = r.size - kHead;
    if (at + kHead + len > b.size()) continue;
    Seen stands;
    stands.flags = b[at + 2];
    stands.id = ((b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16) & 0x00FFFFFFu) | 0x02000000u;
    for (int j = 7; j >= 0; --j) stands.ts = stands.ts << 8 | b[at + 8 + j];
    stands.payload.assign(b.begin() + static_cast<ptrdiff_t>(at + kHead),
                          b.begin() + static_cast<ptrdiff_t>(at + kHead + len));
    if (stands == s) return r.message;
  }
  return -1;
}

// Where an invented message lies in the damaged parts (for the failure).
std::string WhereIs(const Seen& s, const std::vector<DamagedPart>& parts) {
  std::ostringstream where;
  for (size_t p = 0; p < parts.size(); ++p) {
    const Bytes& b = parts[p].bytes;
    for (size_t k = kPartHead; k + kHead <= b.size(); ++k) {
      uint64_t ts = 0;
      for (int j = 7; j >= 0; --j) ts = ts << 8 | b[k + 8 + j];
      if (b[k] != 0xFF || b[k + 1] != 0xF1 || ts != s.ts) continue;
      const uint64_t end = k + kHead + (b[k + 16] | b[k + 17] << 8);
      where << " [part " << p << ": head at " << k << ", end at " << end << "]";
    }
  }
  return where.str();
}

// Hundreds of damaged copies of the recording, one to three damaged places
// each, every kind in turn and more at random; every third without its
// index (the search then has no entry to lead to). The table gives the
// time between messages.
//
// At every scale (100 ms, 1 ms and 0.1 ms apart) the property holds whole:
// the reading ends, every message handed on is one the recording holds (see
// Allowed), messages that are missing were missed with a damaged place or a
// count told, and nearly every message the damage did not touch comes
// through.
//
// What structure cannot tell from a message, counted and printed, not
// failed: heads met exactly at the end of the message before (false heads
// written from a message's end on, whose chain holds for the walk's reach),
// and a length grown to end exactly on a later head (a longer message whose
// payload holds the ones it jumped over; the index entry behind counts
// otherwise, and says so). With 3000 copies a scale: 2, 2 and 3 messages
// met at a message's end, 17, 17 and 18 grown lengths. And one copy that
// near the damage only time can tell, and 5 ms of slack does not: at 0.1 ms
// apart, seed 1667 (a false head 4 ms before its neighbours whose length
// ends exactly on a real head), none among the first 360.
//
// QLV_DAMAGE_COPIES=N runs N copies per row instead (fixed seeds 1000 on), and
// QLV_DAMAGE_FIRST=K starts at copy K (to look at one copy);
// QLV_DAMAGE_PERCOPY=1 prints the untouched messages lost by each copy and
// QLV_DAMAGE_TRACE=1 the trace lines of each copy's reading.
TEST(DLFileSetDamageTest, RandomDamageNeverInventsAMessage) {
  struct Scale {
    const char* name;
    uint64_t step;  // 100 ns
  } const scales[] = {{"100 ms apart", 1000000}, {"1 ms apart", 10000}, {"0.1 ms apart", 1000}};
  const char* copiesText = std::getenv("QLV_DAMAGE_COPIES");
  const int copies = copiesText != nullptr ? std::atoi(copiesText) : 360;
  testutil::TempDir dir;
  for (const Scale& scale : scales) {
    SCOPED_TRACE(scale.name);
    Pristine rec;
    WritePristine(dir.path() / ("pristine" + std::to_string(scale.step)), scale.step, rec);
    ASSERT_FALSE(HasFatalFailure());
    std::map<uint64_t, size_t> byTime;
    for (size_t i = 0; i < rec.messages.size(); ++i) byTime[rec.messages[i].ts] = i;
    std::vector<std::vector<Record>> partRecords(2);
    for (const Record& r : rec.records) partRecords[r.part].push_back(r);

    uint64_t untouched = 0, untouchedKept = 0;
    uint64_t letThroughEntered = 0, letThroughGrown = 0;
    std::vector<int> kindsUsed(static_cast<size_t>(Kind::kCount), 0);
    const char* firstText = std::getenv("QLV_DAMAGE_FIRST");
    for (int copy = firstText != nullptr ? std::atoi(firstText) : 0; copy < copies; ++copy) {
      Rng rng(1000 + static_cast<uint64_t>(copy));
      std::vector<DamagedPart> parts(2);
      for (uint32_t p = 0; p < 2; ++p) {
        parts[p].bytes = rec.parts[p];
        for (const Record& r : partRecords[p]) parts[p].places.push_back(Place{static_cast<int64_t>(r.offset)});
      }
      const int places = static_cast<int>(rng.Between(1, 3));
      for (int n = 0; n < places; ++n) {
        const Kind kind =
            static_cast<Kind>(n == 0 ? copy % static_cast<int>(Kind::kCount)
                                     : static_cast<int>(rng.Below(static_cast<uint64_t>(Kind::kCount))));
        ++kindsUsed[static_cast<size_t>(kind)];
        const uint32_t p = static_cast<uint32_t>(rng.Below(2));
        Damage(parts[p], kind, rng, partRecords[p], rec);
      }
      const bool withIndex = copy % 3 != 0;
      SCOPED_TRACE("copy " + std::to_string(copy) + (withIndex ? "" : " (no index)") + ": part 0: " +
                   parts[0].what + " | part 1: " + parts[1].what);
      const auto folder = dir.path() / "damaged";
      std::filesystem::create_directories(folder);
      WriteFile(folder / "rec_0000.dlf", parts[0].bytes);
      WriteFile(folder / "rec_0001.dlf", parts[1].bytes);
      if (withIndex) {
        WriteFile(folder / "rec.dlm", rec.index);
      } else {
        std::filesystem::remove(folder / "rec.dlm");
      }

      std::unique_ptr<TraceCapture> cap;
      if (std::getenv("QLV_DAMAGE_TRACE") != nullptr) cap = std::make_unique<TraceCapture>();
      auto data = std::make_shared<DLDatafile>();
      data->SetConnectionType(ConnectionType::Generation_2);
      DLFileSet set;
      (void)set.Build(folder.string(), {"rec_0000.dlf", "rec_0001.dlf"}, {}, data);  // the part heads are whole
      ASSERT_EQ(set.Entries().size(), 2u);
      std::vector<Seen> seen;
      std::vector<std::pair<size_t, uint64_t>> ends;  // part and file position behind each message
      {
        CLoggerMessage m;
        int32_t code;
        while ((code = set.ReadMsg(m)) == 0 && seen.size() < 1000000) {
          seen.push_back(SeenOf(m));
          const DLFileEntry& e = set.Entries()[set.Current()];
          ends.emplace_back(set.Current(), set.Data()->GetStreamPos() - e.FileOffset + kPartHead);
        }
        ASSERT_EQ(code, DLDatafile::kEndOfFile);
      }

      // Which messages the damage touched.
      std::vector<bool> touched(rec.messages.size(), false);
      for (uint32_t p = 0; p < 2; ++p) {
        for (size_t k = 0; k < partRecords[p].size(); ++k) {
          const Place& place = parts[p].places[k];
          if (place.offset < 0 || place.altered || place.shifted) touched[partRecords[p][k].message] = true;
        }
      }
      std::vector<bool> out(rec.messages.size(), false);
      for (size_t k = 0; k < seen.size(); ++k) {
        const Seen& s = seen[k];
        const int64_t stands = Allowed(s, rec, parts, byTime, touched);
        if (stands >= 0) {
          out[static_cast<size_t>(stands)] = true;
          continue;
        }
        // What structure cannot tell from a message: a head met exactly at
        // the end of the message before (false heads written from a
        // message's end on), or a record whose length grew to end exactly
        // on a later head.
        const uint64_t start = ends[k].second - kHead - s.payload.size();
        const bool entered = k > 0 && ends[k - 1].first == ends[k].first && ends[k - 1].second == start;
        const Bytes& b = parts[ends[k].first].bytes;
        bool grown = false;
        for (size_t r = 0; r < partRecords[ends[k].first].size() && !grown; ++r) {
          const Place& place = parts[ends[k].first].places[r];
          grown = place.offset == static_cast<int64_t>(start) &&
                  std::equal(b.begin() + static_cast<ptrdiff_t>(start), b.begin() + static_cast<ptrdiff_t>(start + 16),
                             rec.parts[ends[k].first].begin() + static_cast<ptrdiff_t>(partRecords[ends[k].first][r].offset));
        }
        if (entered || grown) {
          ++(grown ? letThroughGrown : letThroughEntered);
          continue;
        }
        ADD_FAILURE() << "invented: " << Describe(s) << WhereIs(s, parts) << " (read from part " << ends[k].first
                      << ", ending at " << ends[k].second << ")";
      }
      bool missing = false;
      uint64_t lostHere = 0;
      for (size_t i = 0; i < rec.messages.size(); ++i) {
        missing |= !out[i];
        if (touched[i]) continue;
        ++untouched;
        if (out[i]) ++untouchedKept;
        else ++lostHere;
      }
      if (cap)
        for (const std::string& l : cap->Lines()) std::printf("  | %s\n", l.c_str());
      if (std::getenv("QLV_DAMAGE_PERCOPY") != nullptr)
        std::printf("COPY %s %d %" PRIu64 " %s | %s\n", scale.name, copy, lostHere, parts[0].what.c_str(), parts[1].what.c_str());
      if (missing) {
        EXPECT_GT(set.Damage().places + set.Damage().countDifferences, 0u) << "messages lost without a word";
      }
    }
    for (size_t k = 0; k < kindsUsed.size(); ++k) EXPECT_GE(kindsUsed[k] * 20, copies) << kKindNames[k];
    EXPECT_GE(untouchedKept * 1000, untouched * 995)
        << untouchedKept << " of " << untouched << " messages the damage did not touch came through";
    std::printf("%s: %d copies, %" PRIu64 " of %" PRIu64 " untouched messages kept; let through: %" PRIu64
                " messages met at a message's end, %" PRIu64 " grown lengths\n",
                scale.name, copies, untouchedKept, untouched, letThroughEntered, letThroughGrown);
  }
}

}  // namespace
}  // namespace qlv
