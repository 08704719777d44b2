#include "qlv/DLDatafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "ReaderTestUtil.h"
#include "qlv/Trace.h"
#include "qlv/platform/Cpu.h"
#include "qlv/platform/Interrupt.h"
#include "qlv/ZipArchive.h"
#include "qlv/ZipWriter.h"

namespace qlv::Files {
namespace {

using logger::connection::ConnectionType;
using testutil::PayloadOf;
using testutil::TsOf;

class DLDatafileTest : public ::testing::Test {
 protected:
  std::filesystem::path Part(int n = 0) const {
    char name[32];
    std::snprintf(name, sizeof name, "rec_%04d.dlf", n);
    return dir_.path() / name;
  }
  void OpenGen(DLDatafile& d, int generation, const std::filesystem::path& part) {
    d.SetConnectionType(generation == 1 ? ConnectionType::Generation_1 : ConnectionType::Generation_2);
    ASSERT_EQ(d.Open(part.string()), 0);
  }
  // Reads to the end of the part; answers the last code.
  int32_t ReadAll(DLDatafile& d, std::vector<CLoggerMessage>& out) {
    CLoggerMessage m;
    int32_t code;
    while ((code = d.ReadMsg(m)) == 0) out.push_back(m);
    return code;
  }
  testutil::TempDir dir_;
};

TEST_F(DLDatafileTest, ReadsBothGenerations) {
  for (int gen : {1, 2}) {
    SCOPED_TRACE(gen);
    auto opt = testutil::Options(dir_.path() / std::to_string(gen), gen);
    recgen::RecordingWriter w(opt);
    // Generation 2 stores the id as written; its top byte is replaced.
    uint32_t id = gen == 1 ? 0x80 : 0x01000082;
    ASSERT_TRUE(w.Add(id, 0x05, 1000, std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(w.Add(id, 0x00, 2000, {}));
    ASSERT_TRUE(w.Finish());
    DLDatafile d;
    OpenGen(d, gen, opt.folder / "rec_0000.dlf");
    std::vector<CLoggerMessage> msgs;
    EXPECT_EQ(ReadAll(d, msgs), DLDatafile::kEndOfFile);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].Id, gen == 1 ? 0x01000080u : 0x02000082u);
    EXPECT_EQ(msgs[0].Flags, 5u);
    EXPECT_EQ(msgs[0].TimeStamp, 1000u);
    ASSERT_EQ(msgs[0].PayloadLen, 3u);
    EXPECT_EQ(msgs[0].Payload[2], 3);
    EXPECT_EQ(msgs[0].RawPosition, 0u);
    EXPECT_EQ(msgs[1].RawPosition, 1u);
    EXPECT_EQ(msgs[1].Payload, nullptr);
    EXPECT_EQ(d.Head().MsgCount, 2u);
    EXPECT_EQ(d.GetStreamPos(), d.Head().FileSize);
    EXPECT_TRUE(d.IsEof());
  }
}

TEST_F(DLDatafileTest, PartNumberAndIndexComeFromTheName) {
  auto opt = testutil::Options(dir_.path());
  testutil::Write(opt, 3);
  std::filesystem::rename(Part(0), Part(3));
  DLDatafile d;
  OpenGen(d, 2, Part(3));
  EXPECT_EQ(d.GetPartNumber(), 3u);
  EXPECT_EQ(d.GetMetaCount(), 1u);  // rec.dlm
  EXPECT_EQ(d.GetInfo(1), 3u);
  EXPECT_EQ(d.GetInfo(8), 0u);
}

TEST_F(DLDatafileTest, OddPartNameNeverReadsBeforeItsStart) {
  auto opt = testutil::Options(dir_.path());
  testutil::Write(opt, 2);
  std::filesystem::rename(Part(0), dir_.path() / "a.dlf");
  DLDatafile d;
  OpenGen(d, 2, dir_.path() / "a.dlf");
  EXPECT_EQ(d.GetMetaCount(), 0u);
  EXPECT_EQ(d.Head().MsgCount, 2u);
}

TEST_F(DLDatafileTest, RepairsEmptyHeadOfPartZeroOnly) {
  auto opt = testutil::Options(dir_.path());
  opt.empty_head_part0 = true;
  opt.messages_per_part = 4;
  opt.write_index = false;
  testutil::Write(opt, 7);
  TraceCapture cap;
  DLDatafile d;
  OpenGen(d, 2, Part(0));
  EXPECT_TRUE(cap.Contains("Empty first header, fix filesize & msgcount"));
  EXPECT_EQ(d.Head().MsgCount, 4u);
  EXPECT_EQ(d.Head().StartTime, TsOf(0));
  EXPECT_EQ(d.Head().EndTime, TsOf(3));
  EXPECT_EQ(d.Head().FileSize, std::filesystem::file_size(Part(0)) - 1024);
  std::vector<CLoggerMessage> msgs;
  EXPECT_EQ(ReadAll(d, msgs), DLDatafile::kEndOfFile);
  EXPECT_EQ(msgs.size(), 4u);

  // The same head in part 1 is refused.
  std::vector<uint8_t> zeros(40, 0);
  ASSERT_TRUE(recgen::PatchBytes(Part(1), 0, zeros));
  EXPECT_EQ(d.Open(Part(1).string()), DLDatafile::kHeadUnreadable);
  EXPECT_TRUE(cap.Contains("Error opening File " + Part(1).string() + ", empty header"));
}

TEST_F(DLDatafileTest, FixesStartTimeAndFillsMissingEndTime) {
  auto opt = testutil::Options(dir_.path());
  opt.zero_end_time = true;
  testutil::Write(opt, 2500);
  ASSERT_TRUE(recgen::PatchLE64(Part(0), recgen::kHeadStartTime, TsOf(5)));
  TraceCapture cap;
  DLDatafile d;
  OpenGen(d, 2, Part(0));
  EXPECT_EQ(d.Head().StartTime, TsOf(0));
  EXPECT_TRUE(cap.Contains("Fix StartTime of '" + Part(0).string() + "'"));
  EXPECT_EQ(d.Head().EndTime, TsOf(2499));
  // Still positioned on the first message.
  CLoggerMessage m;
  ASSERT_EQ(d.ReadMsg(m), 0);
  EXPECT_EQ(m.RawPosition, 0u);
}

// ---- damaged parts ----

// The file's end cuts a message: the part ends there, the message is lost
// and said (a cut head too, not only a cut payload), and nothing inside the
// cut message is read, not even a head whose message ends exactly at the
// cut. A bad sync word is damage inside the part.
TEST_F(DLDatafileTest, CutMessagesEndThePartAndAreSaidBadSyncFails) {
  auto opt = testutil::Options(dir_.path());
  testutil::Write(opt, 3);  // each message 20 + 3 bytes
  const uint64_t size = std::filesystem::file_size(Part(0));
  // The last message's payload holds a whole message head 4 bytes in, with
  // a 3-byte payload: the file cut right behind that inner message.
  const auto headInPayload = [&] {
    std::vector<uint8_t> last(60, 0x5A);
    std::vector<uint8_t> inner(20, 0);
    inner[0] = 0xFF;
    inner[1] = 0xF1;
    inner[4] = 0x81;
    for (int k = 0; k < 8; ++k) inner[8 + k] = static_cast<uint8_t>(TsOf(2) >> (8 * k));
    inner[16] = 3;
    std::copy(inner.begin(), inner.end(), last.begin() + 4);
    recgen::RecordingWriter w(opt);
    ASSERT_TRUE(w.Add(testutil::kCan1, 0, TsOf(0), PayloadOf(0)));
    ASSERT_TRUE(w.Add(testutil::kCan1, 0, TsOf(1), PayloadOf(1)));
    ASSERT_TRUE(w.Add(testutil::kText1, 0, TsOf(2), last));
    ASSERT_TRUE(w.Finish());
    recgen::TruncateFile(Part(0), 1024 + 2 * 23 + 20 + 4 + 23);
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    int32_t code;
    const char* line;
    uint64_t bytes;  // the cut message's bytes, passed over; 0: damage inside the part
    // Where the head was never filled in, the part ends there as a logger
    // that stopped leaves it: no message of its count is lost.
    bool unfinished = false;
  } cases[] = {
      {"cut head", [&] { recgen::TruncateFile(Part(0), size - 23 + 10); }, DLDatafile::kAssertion,
       "the file ends 10 Byte into it", 10},
      {"cut payload", [&] { recgen::TruncateFile(Part(0), size - 1); }, DLDatafile::kAssertion,
       "Error Reading Payload of Msg #2", 22},
      {"cut payload holding a head whose message ends at the cut", headInPayload, DLDatafile::kAssertion,
       "Error Reading Payload of Msg #2", 20 + 4 + 23},
      // The same in a part whose head the writer never filled in (a logger
      // that lost its power): the head repaired from the data counts
      // nothing, and the file's end is the part's.
      {"the same, head never filled in",
       [&] {
         headInPayload();
         recgen::PatchBytes(Part(0), 0, std::vector<uint8_t>(LoggerMsgFileHead::kUsedSize, 0));
       },
       DLDatafile::kAssertion, "Error Reading Payload of Msg #2", 20 + 4 + 23, true},
      {"bad sync", [&] { recgen::PatchBytes(Part(0), 1024 + 2 * 23 + 1, std::vector<uint8_t>{0xF0}); },
       DLDatafile::kAssertion, "No valid Message after #2!", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::Write(opt, 3);
    c.damage();
    TraceCapture cap;
    DLDatafile d;
    OpenGen(d, 2, Part(0));
    std::vector<CLoggerMessage> msgs;
    EXPECT_EQ(ReadAll(d, msgs), c.code);
    EXPECT_EQ(msgs.size(), 2u);  // the good messages before the damage
    if (c.line) {
      EXPECT_TRUE(cap.Contains(c.line));
    }
    if (c.bytes == 0) continue;
    DLDatafile::Damage damage;
    ASSERT_EQ(d.Resync(damage),
              c.unfinished ? DLDatafile::ResyncResult::kCutEnd : DLDatafile::ResyncResult::kResumed);
    EXPECT_EQ(damage.bytes, c.bytes);
    EXPECT_TRUE(damage.messagesKnown);
    EXPECT_EQ(damage.messages, c.unfinished ? 0u : 1u);
    EXPECT_TRUE(d.IsEof());
    CLoggerMessage m;
    EXPECT_EQ(d.ReadMsg(m), DLDatafile::kEndOfFile);
  }
}

// Zeros cut by the file's end are the room behind the last message.
TEST_F(DLDatafileTest, ZerosCutByTheFileEndEndThePartQuietly) {
  auto opt = testutil::Options(dir_.path());
  testutil::Write(opt, 3);
  std::ofstream(Part(0), std::ios::binary | std::ios::app).write("\0\0\0\0\0\0\0", 7);
  DLDatafile d;
  OpenGen(d, 2, Part(0));
  std::vector<CLoggerMessage> msgs;
  EXPECT_EQ(ReadAll(d, msgs), DLDatafile::kEndOfFile);
  EXPECT_EQ(msgs.size(), 3u);
}

// Reading with no part open answers as ReadMsg does, through the loop too.
TEST_F(DLDatafileTest, ReadingWithNoPartOpenAnswersNotOpened) {
  TraceCapture cap;
  DLDatafile d;
  d.SetConnectionType(ConnectionType::Generation_2);
  CLoggerMessage m;
  EXPECT_EQ(d.ReadMsg(m), DLDatafile::kAssertion);
  EXPECT_EQ(d.ReadMsgs(m, [](const CLoggerMessage&) { return true; }), DLDatafile::kAssertion);
  EXPECT_TRUE(cap.Contains("Error File not Opened!"));
  auto opt = testutil::Options(dir_.path());
  testutil::Write(opt, 3);
  OpenGen(d, 2, Part(0));
  d.Close();
  EXPECT_EQ(d.ReadMsgs(m, [](const CLoggerMessage&) { return true; }), DLDatafile::kAssertion);
}

// Resynchronising inside a part: after a damaged place reading resumes at
// the first intact message behind it, and the next index entry tells how
// many messages were lost. Each case writes messages of 23 bytes (17 in
// generation 1) and damages the part at given messages; the reads must give
// every message but the lost ones, with the damaged places' figures.
TEST_F(DLDatafileTest, ResyncResumesAtTheFirstIntactMessage) {
  // Bytes that can hold no sync word.
  const std::vector<uint8_t> zeros64(64, 0);
  // A payload with a false head inside: sync word and a length that fits
  // the part, but no head behind it.
  std::vector<uint8_t> falseHead(40, 0x11);
  falseHead[5] = 0xFF;
  falseHead[6] = 0xF1;
  falseHead[5 + 16] = 10;
  falseHead[5 + 17] = 0;
  struct Place {
    uint32_t message;  // at its record's start ...
    int64_t delta;     // ... plus this
    std::vector<uint8_t> bytes;
  };
  struct Case {
    const char* what;
    int generation;
    std::vector<Place> places;
    std::vector<uint64_t> lost;  // message numbers
    std::vector<DLDatafile::Damage> figures;
    int32_t special = -1;          // this message carries falseHead as its payload
    uint64_t appendZeros = 0;      // room left behind the part's messages
    int32_t fragmented = -1;       // this message is a set of three pieces of 45 bytes
    bool emptyHead = false;        // the writer never filled the part's head in
    int32_t zerosFrom = -1;        // zeros from this message's record to the part's end
    uint64_t countDifferences = 0;  // index entries reached with another count
    bool index = true;
  } cases[] = {
      {"middle of the part", 2, {{2500, 0, zeros64}}, {2500, 2501, 2502}, {{69, 3, true}}},
      {"inside a payload", 2, {{2500, 22, zeros64}}, {2501, 2502, 2503}, {{69, 3, true}}},
      {"head of a message", 2, {{100, 0, {0x00}}}, {100}, {{23, 1, true}}},
      {"head of a message, generation 1", 1, {{100, 1, {0x00}}}, {100}, {{17, 1, true}}},
      {"false sync word in a payload", 2, {{700, 0, {0x00}}}, {700}, {{60, 1, true}}, 700},
      {"length past the part's end", 2, {{3000, 17, {0xFF}}}, {3000}, {{23, 1, true}}},
      // A length grown so that it ends exactly on the head after next: its
      // chain holds, but the length is more than a CAN frame carries. It is
      // the damaged place; the message it jumped over is read.
      {"length grown to end on a later head", 2, {{1500, 16, {26, 0}}}, {1500}, {{23, 1, true}}},
      // The last message: the part's head tells the count.
      {"right before the part's end", 2, {{4999, 0, {0x00}}}, {4999}, {{23, 1, true}}},
      {"over an index entry", 2, {{1999, 0, std::vector<uint8_t>(50, 0)}}, {1999, 2000, 2001}, {{69, 3, true}}},
      {"two places", 2, {{10, 0, {0}}, {3000, 0, zeros64}}, {10, 3000, 3001, 3002},
       {{23, 1, true}, {69, 3, true}}},
      {"zeros behind every message", 2, {}, {}, {}, -1, 4096},
      // The set is lost as one message, its last piece passed over with it.
      {"fragment set cut by damage", 2, {{600, 45, {0x00}}}, {600}, {{135, 1, true}}, -1, 0, 600},
      // A set whose last piece ends where the index entry of 1000 names the
      // next head: the set counts once there too.
      {"fragment set ending at an index entry", 2, {}, {}, {}, -1, 0, 999},
      // The index entry behind the damage tells the count: the later pieces
      // of a set between are no messages of it.
      {"fragment set between the damage and the index entry", 2, {{500, 0, {0x00}}}, {500}, {{23, 1, true}}, -1, 0,
       600},
      // Zeros that stop before the part's end are damage, also in a part
      // whose head the writer never filled in (its count is repaired the
      // way reading counts).
      {"zeros in a part whose head was never filled in", 2, {{2500, 0, zeros64}}, {2500, 2501, 2502},
       {{69, 3, true}}, -1, 0, -1, true},
      // Behind a place whose count nothing tells (the head was never filled
      // in), the room behind the last message is still the part's end, no
      // second place.
      {"room behind a place without a count", 2, {{4990, 21, zeros64}}, {4990, 4991, 4992, 4993}, {{92, 0, false}},
       -1, 4096, -1, true},
      // Without a count (the head was never filled in), nothing tells that
      // the message before zeros that begin at a head was whole (its own
      // length may have led there): it is lost with them. (Where the head
      // counts, its counted end tells the place's count, and the message
      // stays.)
      {"zeros from a head, without a count", 2, {{4990, 0, zeros64}}, {4989, 4990, 4991, 4992}, {{92, 0, false}}, -1, 0,
       -1, true},
      // Without an index: two lengths more than a CAN frame carries, the
      // two messages behind each junk. The chain found behind the first
      // breaks at the second, so neither place can tell its count (the
      // counted end tells it only where every place before told its own).
      {"two places without a count, no index", 2,
       {{1000, 16, {0xF0, 0xFF}}, {1001, 0, std::vector<uint8_t>(46, 0x11)},
        {2000, 16, {0xF0, 0xFF}}, {2001, 0, std::vector<uint8_t>(46, 0x11)}},
       {1000, 1001, 1002, 2000, 2001, 2002}, {{69, 0, false}, {69, 0, false}}, -1, 0, -1, false, -1, 0, false},
      // The same first place, then junk over the last five messages to the
      // part's end: the head's count tells what the second cost only where
      // every place before told its own.
      {"a place without a count, then junk to the part's end, no index", 2,
       {{1000, 16, {0xF0, 0xFF}}, {1001, 0, std::vector<uint8_t>(46, 0x11)},
        {4995, 0, std::vector<uint8_t>(5 * 23, 0x11)}},
       {1000, 1001, 1002, 4994, 4995, 4996, 4997, 4998, 4999}, {{69, 0, false}, {138, 0, false}}, -1, 0, -1, false,
       -1, 0, false},
      // Zeros over the last messages, to the part's end: the head's count
      // tells what they cost.
      {"zeros over the last messages", 2, {}, {4997, 4998, 4999}, {{69 + 4096, 3, true}}, -1, 4096, -1, false,
       4997},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto opt = testutil::Options(dir_.path() / c.what, c.generation);
    opt.write_index = c.index;
    std::vector<uint64_t> offsets;
    {
      recgen::RecordingWriter w(opt);
      uint64_t at = LoggerMsgFileHead::kSize;
      for (uint32_t i = 0; i < 5000; ++i) {
        const std::vector<uint8_t> payload = static_cast<int32_t>(i) == c.special ? falseHead : PayloadOf(i);
        offsets.push_back(at);
        if (static_cast<int32_t>(i) == c.fragmented) {
          ASSERT_TRUE(w.AddFragmentSet(0, TsOf(i), testutil::kCan1, i, payload, 1));
          at += 3 * (20 + 24 + 1);
          continue;
        }
        ASSERT_TRUE(w.Add(c.generation == 1 ? 0x80 : testutil::kCan1, 0, TsOf(i), payload));
        at += (c.generation == 1 ? 14 : 20) + payload.size();
      }
      ASSERT_TRUE(w.Finish());
    }
    const auto part = opt.folder / "rec_0000.dlf";
    for (const Place& p : c.places) {
      ASSERT_TRUE(recgen::PatchBytes(part, offsets[p.message] + p.delta, p.bytes));
    }
    if (c.appendZeros != 0) {
      ASSERT_TRUE(recgen::TruncateFile(part, std::filesystem::file_size(part) + c.appendZeros));
    }
    if (c.zerosFrom >= 0) {
      const uint64_t from = offsets[static_cast<size_t>(c.zerosFrom)];
      ASSERT_TRUE(recgen::PatchBytes(part, from, std::vector<uint8_t>(std::filesystem::file_size(part) - from, 0)));
    }
    if (c.emptyHead) {
      ASSERT_TRUE(recgen::PatchBytes(part, 0, std::vector<uint8_t>(LoggerMsgFileHead::kUsedSize, 0)));
    }
    DLDatafile d;
    uint64_t countDifferences = 0;
    d.SetCountListener([](void* n, uint64_t, uint64_t, uint64_t) { ++*static_cast<uint64_t*>(n); },
                       &countDifferences);
    OpenGen(d, c.generation, part);
    // Read as the file set does: past every damaged place with Resync.
    CLoggerMessage m;
    std::vector<uint64_t> got, raw;
    std::vector<DLDatafile::Damage> figures;
    int32_t code;
    while ((code = d.ReadMsg(m)) != DLDatafile::kEndOfFile) {
      if (code == DLDatafile::kAssertion) {
        DLDatafile::Damage damage;
        const auto r = d.Resync(damage);
        ASSERT_NE(r, DLDatafile::ResyncResult::kImpossible);
        if (r == DLDatafile::ResyncResult::kResumed) figures.push_back(damage);
        continue;
      }
      ASSERT_EQ(code, 0);
      ASSERT_GE(m.PayloadLen, 2u);
      got.push_back(m.PayloadLen == falseHead.size() ? c.special : m.Payload[0] | m.Payload[1] << 8);
      raw.push_back(m.RawPosition);
    }
    std::vector<uint64_t> expected;
    for (uint64_t i = 0; i < 5000; ++i)
      if (std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end()) expected.push_back(i & 0xFFFF);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(countDifferences, c.countDifferences);
    ASSERT_EQ(figures.size(), c.figures.size());
    for (size_t i = 0; i < figures.size(); ++i) {
      EXPECT_EQ(figures[i].bytes, c.figures[i].bytes) << "place " << i;
      EXPECT_EQ(figures[i].messages, c.figures[i].messages) << "place " << i;
      EXPECT_EQ(figures[i].messagesKnown, c.figures[i].messagesKnown) << "place " << i;
    }
    // Where the counts are known, every message keeps its number.
    const bool allKnown = c.countDifferences == 0 &&
                          std::all_of(c.figures.begin(), c.figures.end(), [](auto& f) { return f.messagesKnown; });
    if (allKnown) {
      std::vector<uint64_t> numbers;
      for (uint64_t i = 0; i < 5000; ++i)
        if (std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end()) numbers.push_back(i);
      EXPECT_EQ(raw, numbers);
    }
    EXPECT_TRUE(d.IsEof());
  }
}

// A part damaged all over: a sync word broken every 50 messages, so that
// every head between two damaged places starts a chain that breaks before
// the next index entry. Each search would walk from every head behind its
// place to the next one; the searches of the part together walk no more
// heads than the part holds, sixteen times, and a floor for small parts.
TEST_F(DLDatafileTest, SearchesOfAPartWalkHeadsLinearInItsSize) {
  auto opt = testutil::Options(dir_.path());
  constexpr uint32_t kMessages = 100000;
  {
    recgen::RecordingWriter w(opt);
    for (uint32_t i = 0; i < kMessages; ++i) ASSERT_TRUE(w.Add(testutil::kCan1, 0, TsOf(i), {}));
    ASSERT_TRUE(w.Finish());
  }
  for (uint32_t i = 25; i < kMessages; i += 50) {
    ASSERT_TRUE(recgen::PatchBytes(Part(0), LoggerMsgFileHead::kSize + uint64_t{i} * 20 + 1, std::vector<uint8_t>{0}));
  }
  DLDatafile d;
  OpenGen(d, 2, Part(0));
  CLoggerMessage m;
  int32_t code;
  uint64_t places = 0;
  while ((code = d.ReadMsg(m)) != DLDatafile::kEndOfFile) {
    if (code != DLDatafile::kAssertion) continue;
    DLDatafile::Damage damage;
    ASSERT_EQ(d.Resync(damage), DLDatafile::ResyncResult::kResumed);
    ++places;
  }
  EXPECT_GT(places, 0u);
  const uint64_t size = std::filesystem::file_size(Part(0));
  EXPECT_LE(d.SearchWalked(), (uint64_t{1} << 20) + 16 * (size / 20));
}

// The walk ahead confirms intact messages, and reading takes them without
// a closer look: only the few heads in front of each index entry, the
// counted end and the file's end are looked at closer, whatever the part's
// size, message by message and blockwise. (A walk that confirms less costs
// every intact recording time, not messages: no other test sees it.)
TEST_F(DLDatafileTest, IntactMessagesAreTakenAsTheWalkConfirmsThem) {
  constexpr uint32_t kMessages = 20000;
  struct Case {
    const char* what;
    int gen;
    bool index;
    bool unfinished;  // the head as the logger opened the part
    uint64_t cut;     // bytes cut off the file's end
  } const cases[] = {
      {"generation 2, index", 2, true, false, 0},
      {"generation 1, index", 1, true, false, 0},
      {"generation 2, no index", 2, false, false, 0},
      {"generation 2, unfinished", 2, false, true, 0},
      {"generation 2, unfinished, cut inside the last message", 2, false, true, 1},
      {"generation 2, filled in, cut inside the last message", 2, false, false, 1},
      {"generation 1, unfinished, cut inside the last head", 1, false, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto opt = testutil::Options(dir_.path() / c.what, c.gen);
    opt.write_index = c.index;
    {
      recgen::RecordingWriter w(opt);
      for (uint32_t i = 0; i < kMessages; ++i) {
        ASSERT_TRUE(w.Add(c.gen == 1 ? 0x80 : testutil::kCan1, 0, TsOf(i), std::vector<uint8_t>(i % 9, 0x5A)));
      }
      ASSERT_TRUE(w.Finish());
    }
    const auto part = opt.folder / "rec_0000.dlf";
    if (c.unfinished) {
      ASSERT_TRUE(recgen::WriteHeadAsOpened(part, 0));
    }
    std::filesystem::resize_file(part, std::filesystem::file_size(part) - c.cut);
    const uint64_t whole = c.cut == 0 ? kMessages : kMessages - 1;
    for (bool blockwise : {false, true}) {
      SCOPED_TRACE(blockwise ? "blockwise" : "message by message");
      DLDatafile d;
      d.SetReadAhead(false);
      OpenGen(d, c.gen, part);
      CLoggerMessage m;
      uint64_t n = 0;
      int32_t code;
      if (blockwise) {
        while ((code = d.ReadMsgs(m, [&](CLoggerMessage&) { return ++n, true; })) == 0) {
        }
      } else {
        while ((code = d.ReadMsg(m)) == 0) ++n;
      }
      EXPECT_EQ(n, whole);
      EXPECT_EQ(code, c.cut == 0 ? DLDatafile::kEndOfFile : DLDatafile::kAssertion);
      // The message in front of each entry, and the one at the counted end.
      EXPECT_LE(d.CloserLooks(), (c.index ? kMessages / DLMetafile::kMsgsPerEntry : 0) + 1);
    }
  }
}

// A stop request ends the search over a long stretch of zeros (a hole of
// 256 MiB between the messages of a part without index): reading ends at
// the part's end instead of scanning on to the messages behind the hole.
// Run in a child process: the request cannot be taken back.
TEST_F(DLDatafileTest, StopRequestEndsTheSearchOverZeros) {
  auto opt = testutil::Options(dir_.path());
  opt.write_index = false;
  testutil::Write(opt, 200);  // 23 bytes each
  const std::filesystem::path part = Part(0);
  std::vector<uint8_t> bytes(std::filesystem::file_size(part));
  {
    std::ifstream in(part, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const size_t split = LoggerMsgFileHead::kSize + 100 * 23;
  const uint64_t hole = uint64_t{256} << 20;
  ASSERT_TRUE(recgen::TruncateFile(part, split));
  ASSERT_TRUE(recgen::TruncateFile(part, split + hole));
  {
    std::ofstream out(part, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(bytes.data() + split), static_cast<std::streamsize>(bytes.size() - split));
  }
  EXPECT_EXIT(
      {
        platform::RequestInterrupt(SIGTERM);
        DLDatafile d;
        d.SetConnectionType(ConnectionType::Generation_2);
        bool ok = d.Open(part.string()) == 0;
        CLoggerMessage m;
        int32_t code;
        uint64_t behind = 0;
        while ((code = d.ReadMsg(m)) != DLDatafile::kEndOfFile) {
          if (code == DLDatafile::kAssertion) {
            DLDatafile::Damage damage;
            ok = ok && d.Resync(damage) == DLDatafile::ResyncResult::kResumed;
          } else if (code == DLDatafile::kOk && m.TimeStamp >= TsOf(100)) {
            ++behind;
          }
        }
        std::fprintf(stderr, "%llu messages read behind the hole\n", static_cast<unsigned long long>(behind));
        std::_Exit(ok && behind == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "0 messages read behind the hole");
}

// The read thread's path (batches, read-ahead) against one ReadMsg call per
// message without read-ahead: the same messages, codes and positions,
// whatever the sink's stops, the block buffer's refills (messages straddle
// them), file-fragment sets, damage and seeks while a block is in flight.
TEST_F(DLDatafileTest, ReadMsgsHandsOnWhatReadMsgReads) {
  struct Read {
    uint32_t id, flags;
    uint64_t ts, raw;
    std::vector<uint8_t> payload;
    bool operator==(const Read&) const = default;
  };
  auto snap = [](const CLoggerMessage& m) {
    return Read{m.Id, m.Flags, m.TimeStamp, m.RawPosition,
                m.PayloadLen ? std::vector<uint8_t>(m.Payload, m.Payload + m.PayloadLen) : std::vector<uint8_t>()};
  };
  for (int gen : {1, 2}) {
    for (bool damaged : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "generation " << gen << (damaged ? ", bad sync word" : ""));
      auto opt = testutil::Options(dir_.path() / (std::to_string(gen) + (damaged ? "d" : "")), gen);
      {
        recgen::RecordingWriter w(opt);
        std::vector<uint8_t> payload(3000);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
        for (uint32_t i = 0; i < 100000; ++i) {
          const size_t len = i % 997 == 0 ? 2500 : i % 61;
          // (Debug texts: a kind that carries payloads of any length.)
          ASSERT_TRUE(w.Add(gen == 1 ? 0xFC : testutil::kText1, static_cast<uint8_t>(i), 1000 + i,
                            std::span<const uint8_t>(payload.data() + i % 50, len)));
          if (gen == 2 && i % 4001 == 0) {
            ASSERT_TRUE(w.AddFragmentSet(0x02, 1000 + i, 0x02000190, i, payload, 1000));
          }
        }
        ASSERT_TRUE(w.Finish());
      }
      const auto part = opt.folder / "rec_0000.dlf";
      if (damaged) {
        // The sync word of the head after the first 85003 messages (a plain one).
        DLDatafile d;
        OpenGen(d, gen, part);
        CLoggerMessage m;
        for (int i = 0; i < 85003; ++i) ASSERT_EQ(d.ReadMsg(m), 0);
        const uint64_t at = LoggerMsgFileHead::kSize + d.GetStreamPos() + 1;
        d.Close();
        ASSERT_TRUE(recgen::PatchBytes(part, at, std::vector<uint8_t>{0x00}));
      }
      // A part smaller than a block, read first by the same objects: their
      // block grows for the large part, with and without the read-ahead.
      auto small = testutil::Options(dir_.path() / (std::to_string(gen) + (damaged ? "ds" : "s")), gen);
      {
        recgen::RecordingWriter w(small);
        for (uint32_t i = 0; i < 3; ++i) {
          ASSERT_TRUE(w.Add(gen == 1 ? 0x80 : testutil::kCan1, 0, 10 + i, std::vector<uint8_t>(i + 1, 0xAB)));
        }
        ASSERT_TRUE(w.Finish());
      }
      auto readSmall = [&](DLDatafile& d) {
        OpenGen(d, gen, small.folder / "rec_0000.dlf");
        std::vector<CLoggerMessage> msgs;
        EXPECT_EQ(ReadAll(d, msgs), DLDatafile::kEndOfFile);
        ASSERT_EQ(msgs.size(), 3u);
        EXPECT_EQ(msgs[2].PayloadLen, 3u);
        EXPECT_EQ(msgs[2].Payload[2], 0xAB);
      };
      std::vector<Read> expected;
      int32_t expectedCode;
      uint64_t endPos, endNo;
      {
        DLDatafile d;
        d.SetReadAhead(false);
        readSmall(d);
        OpenGen(d, gen, part);
        CLoggerMessage m;
        while ((expectedCode = d.ReadMsg(m)) == 0) {
          expected.push_back(snap(m));
          ASSERT_FALSE(d.ReadingAhead());
        }
        endPos = d.GetStreamPos();
        endNo = d.GetCurrentMsgNumber();
      }
      ASSERT_EQ(expectedCode, damaged ? DLDatafile::kAssertion : DLDatafile::kEndOfFile);
      ASSERT_EQ(expected.size(), damaged ? 85003u : 100000u + (gen == 2 ? 25u : 0u));
      // The sink stops after 1, 2, 3, ... messages in turn.
      DLDatafile d;
      readSmall(d);
      OpenGen(d, gen, part);
      CLoggerMessage m;
      std::vector<Read> got;
      int32_t code = 0;
      bool ahead = false;
      for (size_t stopAfter = 1; code == 0; ++stopAfter) {
        size_t n = 0;
        code = d.ReadMsgs(m, [&](CLoggerMessage& msg) {
          got.push_back(snap(msg));
          ahead |= d.ReadingAhead();
          return ++n < stopAfter;
        });
        if (code == 0) {
          ASSERT_EQ(n, stopAfter);
          // Stopped: the published figures are exact.
          ASSERT_EQ(d.GetPublishedStreamPos(), d.GetStreamPos());
          ASSERT_EQ(d.GetPublishedMsgNumber(), d.GetCurrentMsgNumber());
        }
      }
      EXPECT_EQ(code, expectedCode);
      EXPECT_EQ(d.GetStreamPos(), endPos);
      EXPECT_EQ(d.GetCurrentMsgNumber(), endNo);
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "message " << i;
      if (platform::UsableCpuCount() > 1) {
        EXPECT_TRUE(ahead);
      }
      readSmall(d);  // after the read-ahead's blocks

      // Seeks back and forth while the read-ahead has a block in flight.
      DLDatafile s;
      OpenGen(s, gen, part);
      for (uint64_t at : {uint64_t{60000}, uint64_t{5000}, uint64_t{40000}, uint64_t{40001}}) {
        SCOPED_TRACE(at);
        size_t n = 0;
        ASSERT_EQ(s.ReadMsgs(m, [&](CLoggerMessage&) { return ++n < 20000; }), 0);
        const auto it = std::find_if(expected.begin(), expected.end(),
                                     [&](const Read& r) { return r.ts == 1000 + at && r.id != 0x02000190u; });
        ASSERT_NE(it, expected.end());
        ASSERT_TRUE(s.SeekTimestamp(1000 + at));
        ASSERT_EQ(s.ReadMsg(m), 0);
        EXPECT_EQ(snap(m), *it);
      }
      // Switched off with a block in flight: reading goes on where it was.
      size_t n = 0;
      ASSERT_EQ(s.ReadMsgs(m, [&](CLoggerMessage&) { return ++n < 10000; }), 0);
      if (platform::UsableCpuCount() > 1) {
        ASSERT_TRUE(s.ReadingAhead());
      }
      const uint64_t next = s.GetCurrentMsgNumber();
      s.SetReadAhead(false);
      for (int i = 0; i < 30000; ++i) {  // past the buffered block
        ASSERT_EQ(s.ReadMsg(m), 0);
        ASSERT_EQ(snap(m), expected[next + i]);
      }
      // Switched on mid-block: the unread rest moves with the block.
      DLDatafile t;
      t.SetReadAhead(false);
      OpenGen(t, gen, part);
      for (size_t i = 0; i < expected.size(); ++i) {
        if (i == 1000) t.SetReadAhead(true);
        ASSERT_EQ(t.ReadMsg(m), 0);
        ASSERT_EQ(snap(m), expected[i]) << "message " << i;
      }
    }
  }
}

// ---- file fragments ----

class FragmentTest : public DLDatafileTest {
 protected:
  std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i);
    return v;
  }
};

TEST_F(FragmentTest, JoinsASetIntoOneMessage) {
  // The joined message carries the first piece's flags, time and position,
  // whatever the later pieces carry.
  struct Case {
    const char* what;
    uint8_t flags[3];  // of the three pieces
    uint64_t ts[3];
  } cases[] = {
      {"pieces alike", {0x02, 0x02, 0x02}, {20, 20, 20}},
      {"pieces differ", {0x02, 0x05, 0x81}, {20, 21, 22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto opt = testutil::Options(dir_.path() / c.what);
    recgen::RecordingWriter w(opt);
    ASSERT_TRUE(w.Add(testutil::kCan1, 0, 10, std::vector<uint8_t>{9}));
    auto data = Bytes(250, 1);
    for (uint16_t n = 1; n <= 3; ++n) {
      const size_t at = (n - 1) * 100u;
      const std::vector<uint8_t> piece(data.begin() + at, data.begin() + std::min<size_t>(at + 100, 250));
      ASSERT_TRUE(w.AddFragment(c.flags[n - 1], c.ts[n - 1], n, 3, 0x02000190, 77, piece));
    }
    ASSERT_TRUE(w.Add(testutil::kCan1, 0, 30, std::vector<uint8_t>{8}));
    ASSERT_TRUE(w.Finish());
    DLDatafile d;
    OpenGen(d, 2, opt.folder / "rec_0000.dlf");
    std::vector<CLoggerMessage> msgs;
    EXPECT_EQ(ReadAll(d, msgs), DLDatafile::kEndOfFile);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[1].Id, 0x02000190u);
    EXPECT_EQ(msgs[1].TimeStamp, 20u);
    EXPECT_EQ(msgs[1].Flags, 2u);
    EXPECT_EQ(msgs[1].RawPosition, 1u);
    EXPECT_EQ(std::vector<uint8_t>(msgs[1].Payload, msgs[1].Payload + msgs[1].PayloadLen), data);
    EXPECT_EQ(msgs[2].RawPosition, 2u);
    EXPECT_EQ(d.GetMsgIndex(), 3u);
  }
}

TEST_F(FragmentTest, BrokenSetsGive6011AndReadingGoesOn) {
  struct Case {
    const char* what;
    std::function<void(recgen::RecordingWriter&)> write;
    const char* line;
  } cases[] = {
      {"missing piece",
       [&](recgen::RecordingWriter& w) {
         w.AddFragment(0, 20, 1, 3, 0x02000190, 5, Bytes(10, 0));
         w.AddFragment(0, 20, 3, 3, 0x02000190, 5, Bytes(10, 0));
       },
       "does not continue Set"},
      {"other set id",
       [&](recgen::RecordingWriter& w) {
         w.AddFragment(0, 20, 1, 2, 0x02000190, 5, Bytes(10, 0));
         w.AddFragment(0, 20, 2, 2, 0x02000190, 6, Bytes(10, 0));
       },
       "does not continue Set"},
      {"short fragment",
       [&](recgen::RecordingWriter& w) { w.Add(recgen::kFileFragmentId, 0, 20, Bytes(10, 0)); },
       "shorter than its 24 Byte header"},
      {"set larger than its buffer",
       [&](recgen::RecordingWriter& w) {
         auto big = Bytes(60000, 0);
         for (uint16_t i = 1; i <= 9; ++i) w.AddFragment(0, 20, i, 9, 0x02000190, 5, big);
       },
       "exceeds 512000 Bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto opt = testutil::Options(dir_.path() / c.what);
    {
      recgen::RecordingWriter w(opt);
      ASSERT_TRUE(w.Add(testutil::kCan1, 0, 10, std::vector<uint8_t>{1}));
      c.write(w);
      (void)w.Finish();  // an unfinished set is written as it stands
    }
    // A good message after the damage, written behind the part's end.
    TraceCapture cap;
    DLDatafile d;
    OpenGen(d, 2, opt.folder / "rec_0000.dlf");
    CLoggerMessage m;
    ASSERT_EQ(d.ReadMsg(m), 0);
    EXPECT_EQ(d.ReadMsg(m), DLDatafile::kInternal);
    EXPECT_TRUE(cap.Contains(c.line));
  }
}

TEST_F(FragmentTest, SetCutByAnotherMessageLeavesThatMessageToRead) {
  auto opt = testutil::Options(dir_.path());
  {
    recgen::RecordingWriter w(opt);
    ASSERT_TRUE(w.AddFragment(0, 20, 1, 2, 0x02000190, 5, Bytes(10, 0)));
    // The writer refuses a plain message inside a set; write one as a
    // single-piece set of another kind.
    ASSERT_TRUE(w.AddFragment(0, 21, 2, 2, 0x02000190, 5, Bytes(10, 0)));
    ASSERT_TRUE(w.Add(testutil::kCan1, 0, 30, std::vector<uint8_t>{7}));
    ASSERT_TRUE(w.Finish());
  }
  // Turn the second fragment into a plain debug text (id at head offset 4).
  ASSERT_TRUE(recgen::PatchLE32(Part(0), 1024 + 20 + 34 + 4, testutil::kText1));
  DLDatafile d;
  OpenGen(d, 2, Part(0));
  CLoggerMessage m;
  EXPECT_EQ(d.ReadMsg(m), DLDatafile::kInternal);
  ASSERT_EQ(d.ReadMsg(m), 0);
  EXPECT_EQ(m.Id, testutil::kText1);
  EXPECT_EQ(m.TimeStamp, 21u);
  ASSERT_EQ(d.ReadMsg(m), 0);
  EXPECT_EQ(m.TimeStamp, 30u);
}

// One message object for the whole part, as the read thread uses it: its
// payload buffer is reused, and copies taken on the way keep their bytes.
TEST_F(FragmentTest, OneMessageReadsEveryKindIntoItsOwnBuffer) {
  auto opt = testutil::Options(dir_.path());
  const auto joined = Bytes(250, 1);
  const std::vector<std::vector<uint8_t>> expected = {Bytes(16, 3), {},           Bytes(8, 4), Bytes(40, 5),
                                                      joined,       Bytes(16, 6), {},          Bytes(3, 7)};
  {
    recgen::RecordingWriter w(opt);
    for (size_t i = 0; i < expected.size(); ++i) {
      if (i == 4)
        ASSERT_TRUE(w.AddFragmentSet(0x02, 100 + i, 0x02000190, 77, joined, 100));
      else
        ASSERT_TRUE(w.Add(testutil::kText1, 0, 100 + i, expected[i]));
    }
    ASSERT_TRUE(w.Finish());
  }
  DLDatafile d;
  OpenGen(d, 2, Part(0));
  CLoggerMessage m;
  std::vector<CLoggerMessage> copies;
  std::vector<const uint8_t*> buffers;
  int32_t code;
  while ((code = d.ReadMsg(m)) == 0) {
    if (m.Payload != nullptr) {
      EXPECT_EQ(m.Owns, 1);
    }
    copies.push_back(m);
    buffers.push_back(m.Payload);
  }
  EXPECT_EQ(code, DLDatafile::kEndOfFile);
  ASSERT_EQ(copies.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(copies[i].TimeStamp, 100 + i);
    EXPECT_EQ(copies[i].RawPosition, i);
    EXPECT_EQ(std::vector<uint8_t>(copies[i].Payload, copies[i].Payload + copies[i].PayloadLen), expected[i]);
    if (expected[i].empty()) {
      EXPECT_EQ(buffers[i], nullptr);
    }
  }
  // Short payloads share the first buffer; the joined set needs a larger
  // one, which then serves the messages after it.
  for (size_t i : {2, 3}) EXPECT_EQ(buffers[i], buffers[0]);
  for (size_t i : {5, 7}) EXPECT_EQ(buffers[i], buffers[4]);
}

// ---- seeking inside a part ----

TEST_F(DLDatafileTest, SeekStreamPosChecksBoundsAndMessage) {
  auto opt = testutil::Options(dir_.path());
  testutil::Write(opt, 10);
  DLDatafile d;
  OpenGen(d, 2, Part(0));
  TraceCapture cap;
  const uint64_t size = d.Head().FileSize;
  EXPECT_FALSE(d.SeekStreamPos(size + 1, 0));
  EXPECT_TRUE(cap.Contains("is out of Bounds"));
  EXPECT_FALSE(d.SeekStreamPos(size, 0));
  EXPECT_TRUE(cap.Contains("Error 6006 Reading LoggerMsg in"));
  ASSERT_TRUE(d.SeekStreamPos(23 * 4, 4));
  CLoggerMessage m;
  ASSERT_EQ(d.ReadMsg(m), 0);
  EXPECT_EQ(m.TimeStamp, TsOf(4));
  EXPECT_EQ(d.GetCurrentMsgNumber(), 5u);
}

TEST_F(DLDatafileTest, SeekTimestampFindsFirstMessageAtOrAfter) {
  auto opt = testutil::Options(dir_.path());
  testutil::Write(opt, 2500);
  DLDatafile d;
  OpenGen(d, 2, Part(0));
  struct Case {
    uint64_t ts;
    bool ok;
    uint64_t next;
  } cases[] = {
      {TsOf(1499) + 5, true, 1500}, {TsOf(1500), true, 1500}, {TsOf(0), true, 0},
      {TsOf(999) + 1, true, 1000},  {TsOf(2499), true, 2499}, {TsOf(2499) + 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ts - testutil::kT0);
    TraceCapture cap;
    EXPECT_EQ(d.SeekTimestamp(c.ts), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(cap.Contains("until Timestamp"));
      continue;
    }
    EXPECT_EQ(d.GetCurrentMsgNumber(), c.next);
    CLoggerMessage m;
    ASSERT_EQ(d.ReadMsg(m), 0);
    EXPECT_EQ(m.TimeStamp, TsOf(c.next));
  }
}

}  // namespace
}  // namespace qlv::Files

namespace qlv::Files {
namespace {

// ---- write mode ----

class DLDatafileWriteTest : public ::testing::Test {
 protected:
  // Writes n messages in parts of perPart; answers the part names.
  std::vector<std::string> WriteParts(DLDatafile& w, uint64_t n, uint64_t perPart) {
    std::vector<std::string> names;
    CLoggerMessage m(3);
    for (uint64_t i = 0; i < n; ++i) {
      if (i % perPart == 0) {
        std::string name;
        EXPECT_EQ(w.OpenNextPart(name), 0);
        names.push_back(name);
      }
      m.Id = testutil::kCan1;
      m.TimeStamp = TsOf(i);
      auto p = PayloadOf(i);
      std::copy(p.begin(), p.end(), m.Payload);
      EXPECT_TRUE(w.AppendMsg(m));
    }
    w.Close();
    return names;
  }
  testutil::TempDir dir_;
};

TEST_F(DLDatafileWriteTest, PartsWrittenReadBack) {
  std::vector<std::string> names;
  {
    DLDatafile w;
    w.SetConnectionType(ConnectionType::Generation_2);
    w.SetWriteMode((dir_.path() / "rec").string(), false, nullptr);
    names = WriteParts(w, 2500, 1000);
    CLoggerMessage m;
    EXPECT_EQ(w.ReadMsg(m), DLDatafile::kNotWritable);
  }
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2], (dir_.path() / "rec_0002.dlf").string());
  DLDatafile r;
  r.SetConnectionType(ConnectionType::Generation_2);
  ASSERT_EQ(r.Open(names[1]), 0);
  EXPECT_EQ(r.Head().MsgOffset, 1000u);
  EXPECT_EQ(r.Head().FileOffset, 1000u * 23);
  EXPECT_EQ(r.Head().MsgCount, 1000u);
  EXPECT_EQ(r.Head().EndTime, TsOf(1999));
  EXPECT_EQ(r.GetMetaIndex(), (std::vector<uint64_t>{0, 1000 * 23, 2000 * 23}));
  CLoggerMessage m;
  ASSERT_EQ(r.ReadMsg(m), 0);
  EXPECT_EQ(m.RawPosition, 1000u);
  EXPECT_EQ(std::vector<uint8_t>(m.Payload, m.Payload + m.PayloadLen), PayloadOf(1000));
}

TEST_F(DLDatafileWriteTest, PartsKeptInMemoryGoIntoTheArchive) {
  auto zipPath = dir_.path() / "rec.zip";
  {
    FileArchiveZLibWriter zip;
    ASSERT_TRUE(zip.Create(zipPath.string()));
    {
      DLDatafile w;
      w.SetConnectionType(ConnectionType::Generation_1);
      w.SetWriteMode("rec", true, &zip);
      EXPECT_EQ(WriteParts(w, 1500, 600).size(), 3u);
    }
    ASSERT_TRUE(zip.Finish());
  }
  FileArchiveZLib archive;
  ASSERT_TRUE(archive.Open(zipPath.string()).IsOk());
  auto names = archive.GetEntryNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"rec.dlm", "rec_0000.dlf", "rec_0001.dlf", "rec_0002.dlf"}));
  ASSERT_TRUE(archive.Unzip("rec_0002.dlf", 0).IsOk());
  DLDatafile r;
  r.SetConnectionType(ConnectionType::Generation_1);
  ASSERT_EQ(r.Open(archive.GetExtractedPath("rec_0002.dlf")), 0);
  EXPECT_EQ(r.Head().MsgOffset, 1200u);
  EXPECT_EQ(r.Head().MsgCount, 300u);
  CLoggerMessage m;
  ASSERT_EQ(r.ReadMsg(m), 0);
  EXPECT_EQ(m.TimeStamp, TsOf(1200));
  EXPECT_EQ(m.Id, 0x01000080u);
}

TEST_F(DLDatafileWriteTest, FirstPartHeadMustStartTheStream) {
  DLDatafile w;
  w.SetConnectionType(ConnectionType::Generation_2);
  w.SetWriteMode((dir_.path() / "rec").string(), false, nullptr);
  std::string name;
  ASSERT_EQ(w.OpenNextPart(name), 0);
  LoggerMsgFileHead h;
  h.MsgOffset = 3;
  TraceCapture cap;
  EXPECT_FALSE(w.WriteFileHead(h));
  EXPECT_TRUE(cap.Contains("Error first DLF Header should have MsgOffset and FileOffset = 0 instead of 3 / 0"));
}

}  // namespace
}  // namespace qlv::Files
