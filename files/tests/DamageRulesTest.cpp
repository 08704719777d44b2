// The rules for damaged and cut recordings, one table per rule: each row
// writes a recording of real bus payloads (every payload carries its
// message's number), damages its bytes, reads it through the file set in
// every way a machine could (message by message and blockwise, read-ahead on
// and off, small, usual and large blocks) and checks that every way gives
// the same reading, and that the reading invents nothing, loses no more than
// the damage took and tells the places, the messages missing and the count
// lines right (DamageRulesUtil.h). Row names say the rule a failure breaks.
//
// QLV_DENSE_MESSAGES=N sets the frames of each dense-damage row (100000 for
// the whole figure); the address sanitizer's build reads a tenth as many.
// QLV_RULES_ROW=TEXT reads only the rows whose name holds TEXT, and
// QLV_READ_TRACE=1 prints the trace lines of every reading.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DamageRulesUtil.h"

namespace qlv {
namespace {

using namespace testutil;

// A recording and what every reading of it must give.
struct Case {
  Recording rec;
  Expected expect;
};
struct Row {
  std::string what;
  std::function<Case(const std::filesystem::path&)> make;
};

class DamageRulesTest : public ::testing::Test {
 protected:
  void Run(const std::vector<Row>& rows) {
    const char* only = std::getenv("QLV_RULES_ROW");
    for (const Row& row : rows) {
      if (only != nullptr && row.what.find(only) == std::string::npos) continue;
      SCOPED_TRACE(row.what);
      Case c = row.make(dir_.path() / "rec");
      if (HasFatalFailure()) return;
      CheckEveryWay(c.rec, c.expect);
    }
  }
  TempDir dir_;
};

// Messages of one kind, 1 ms apart (or `step`).
std::vector<Message> Can(uint64_t n, uint64_t step = kMs) { return Series(n, step, CanPayload); }
std::vector<Message> Eth(uint64_t n, size_t bytes) {
  return Series(n, kMs, [bytes](uint64_t i) { return EthPayload(i, bytes); }, kEthId);
}

// The times of `count` carried heads from ts on, 10 us apart: another
// logger's messages of the same moment.
std::vector<uint64_t> TimesFrom(uint64_t ts, size_t count) {
  std::vector<uint64_t> t(count);
  for (size_t k = 0; k < count; ++k) t[k] = ts + 100 * (k + 1);
  return t;
}
// Message i turned into an Ethernet frame carrying `carried` heads to its
// end, their times those of the recording around it.
void MakeCarrier(std::vector<Message>& msgs, uint64_t i, size_t carried) {
  msgs[i].id = kEthId;
  msgs[i].payload = EthCarrier(i, ChainToFrameEnd(TimesFrom(msgs[i].ts, carried)));
}
// Where the k-th head carried in the payload of the Ethernet carrier i lies
// (addresses, IPv4, UDP, the number, then the chain of 36-byte messages).
uint64_t CarriedAt(const Recording& rec, uint64_t i, size_t k) { return rec.At(i) + kHead + 14 + 20 + 8 + 4 + 36 * k; }

// From the random damage copies: a 7-byte cut at byte 2 of 2000's head left
// a head of an interface no kind owns, a time 54 years before its
// neighbours and a length of about 45,500 ending exactly on a real head
// 1,266 messages on. Without an index in a part whose head was never
// finished, only the head's own fields tell.
Case NoKindHead(const std::filesystem::path& f, bool index) {
  Recording rec = Record(f, Can(5000), {.index = index});
  if (!index) rec.Unfinish(0);
  const Bytes h = HeadBytes(kNoKindId, 0, rec.TimeOf(2000) - 54 * kYear,
                            static_cast<uint16_t>(rec.At(3266) - rec.At(2000) - kHead));
  rec.Overwrite(0, rec.At(2000), h);
  return Case{rec, {.lost = {2000}, .places = 1, .missing = 1}};
}

// ---- one reading of the bytes, on every machine ----

// Decisions that once depended on what lay in the block buffer (read-ahead,
// block size): a length grown onto later heads, looked for only while its
// witness was buffered. The reading is a function of the bytes alone.
// An Ethernet frame carries any number of bytes, and other loggers' heads
// among them: a length grown exactly onto a later head leaves a frame that
// nothing tells from a whole one. It stays whole, and the witness's count
// line says what is missing.
TEST_F(DamageRulesTest, OneReadingOfTheBytesOnEveryMachine) {
  Run({
      // 4,000 frames of 640 bytes: 2.6 MB, so the read-ahead runs with the
      // usual blocks. 2300's length grown onto 2303's head; the index entry
      // of 3000 counts the two it swallowed.
      {"an Ethernet frame grown onto the head three messages on reads the same every way",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Eth(4000, 640));
         rec.GrowOnto(2300, 2303);
         return Case{rec, {.lost = {2301, 2302}, .countLines = {IndexLine(rec, 3, 998, 1000)}, .asTheyStand = {2300}}};
       }},
      // Behind the last index entry of a part larger than a block, the
      // part's head counts.
      {"a length grown behind the last index entry of a part larger than a block reads the same every way",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Eth(4000, 640));
         rec.GrowOnto(3500, 3503);
         return Case{rec, {.lost = {3501, 3502}, .countLines = {HeadLine(rec, 0, 3998, 4000)}, .asTheyStand = {3500}}};
       }},
      // The same in a last part whose head was never finished: nothing
      // counts behind the last entry, and nothing can be said.
      {"a length grown behind the last index entry of an unfinished part reads the same every way",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Eth(8000, 640), {.perPart = 4000});
         rec.Unfinish(1);
         rec.GrowOnto(7500, 7503);
         return Case{rec, {.lost = {7501, 7502}, .asTheyStand = {7500}}};
       }},
  });
}

// ---- nothing invented: a payload stays a payload ----

// Heads inside the payload of a message whose head is plausible and whose
// end meets a plausible head, the part's end or the file's end are its
// bytes: a witness's count tells how many messages are missing and never
// splits such a message. And a head is plausible only with a length its
// kind can carry and an interface the recording has.
TEST_F(DamageRulesTest, APayloadStaysAPayload) {
  Run({
      // The head counts 3 more than the part holds; message 2500 is a frame
      // carrying exactly 3 heads to its end. Nothing is damaged: the count
      // line tells the difference.
      {"a part head counting three more never splits a frame carrying three heads",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Can(3000);
         MakeCarrier(msgs, 2500, 3);
         Recording rec = Record(f, msgs);
         rec.SetHeadCount(0, 3003);
         return Case{rec, {.countLines = {HeadLine(rec, 0, 3000, 3003)}}};
       }},
      // Entry 2 names the head of 1997; 1500 carries 3 heads to its end.
      {"an index entry three messages early never splits a frame carrying three heads",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Can(4000);
         MakeCarrier(msgs, 1500, 3);
         Recording rec = Record(f, msgs);
         rec.SetEntry(2, rec.StreamPos(0, rec.At(1997)));
         return Case{rec, {.countLines = {IndexLine(rec, 2, 997, 1000), IndexLine(rec, 3, 1003, 1000)}}};
       }},
      // The head was written after the first 1000 messages, the logger went
      // on and stopped inside its last message, a frame carrying 40 heads:
      // the file's end cuts it, nothing inside it is read, and no place is
      // damaged.
      {"the file's end inside a frame carrying 40 heads hands none of them on",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Can(1500);
         MakeCarrier(msgs, 1499, 40);
         Recording rec = Record(f, msgs);
         rec.SetHeadCount(0, 1000);
         platform::StoreLE32(rec.parts[0].data() + recgen::kHeadFileSize,
                             static_cast<uint32_t>(rec.At(1000) - kPartHead));
         platform::StoreLE64(rec.parts[0].data() + recgen::kHeadEndTime, rec.TimeOf(999));
         rec.CutPart(0, CarriedAt(rec, 1499, 11) + 10);
         return Case{rec, {.lost = {1499}, .countLines = {HeadLine(rec, 0, 1499, 1000)}}};
       }},
      {"a frame carrying 20 heads whose end meets a broken head is whole",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Can(3000);
         MakeCarrier(msgs, 1500, 20);
         Recording rec = Record(f, msgs);
         rec.BreakSync(1501);
         return Case{rec, {.lost = {1501}, .places = 1, .missing = 1}};
       }},
      // 40 bytes cut out from inside the frame's tenth carried head: its
      // payload holds 9 whole heads and part of a tenth, and its length
      // runs into 1501. The frame is lost; nothing it carries comes out,
      // and 1501 on are read.
      {"a frame carrying nine heads and part of a tenth, cut by damage at its end, hands none on",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Can(3000);
         MakeCarrier(msgs, 1500, 12);
         Recording rec = Record(f, msgs);
         rec.Erase(0, CarriedAt(rec, 1500, 9) + 8, 40, true);
         rec.HeadSizeFromFile(0);
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      // Entry 2 names the first head carried inside 1999's payload.
      {"an index entry moved onto a chain inside an intact frame is passed over",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Can(3000);
         MakeCarrier(msgs, 1999, 6);
         Recording rec = Record(f, msgs);
         rec.SetEntry(2, rec.StreamPos(0, CarriedAt(rec, 1999, 0)));
         return Case{rec, {}};
       }},
      // Its time is outside the part's span, the heads it carries have the
      // recording's own times: one damaged message, stepped over; a count
      // is never a wrapped number.
      {"a frame stamped 125 years on carrying six heads is one damaged message",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Can(3000);
         MakeCarrier(msgs, 1500, 6);
         Recording rec = Record(f, msgs);
         rec.SetTime(1500, rec.TimeOf(1500) + 125 * kYear);
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      {"a head of no kind's interface, 54 years early, ending on a head 1266 on, is the damaged place",
       [](const std::filesystem::path& f) { return NoKindHead(f, true); }},
      {"a head of no kind's interface, 54 years early, ending on a head 1266 on, is the damaged place, no index, unfinished",
       [](const std::filesystem::path& f) { return NoKindHead(f, false); }},
      // Only the interfaces of the info file tell: the recording has CAN 1
      // alone, 1500's head names Ethernet 1 and its length (88 bytes, as a
      // frame could be) ends on 1503's head. No index, an unfinished head.
      {"a head of an interface the recording lacks is the damaged place",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Can(3000), {.index = false, .interfaces = {{0x80, "CAN_1"}}});
         rec.Unfinish(0);
         rec.SetId(1500, kEthId);
         rec.GrowOnto(1500, 1503);
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      // A text of 20 characters grown onto the head 4 messages on holds
      // 3 heads; the index entry of 2000 counts them, and two frames of the
      // stretch carry 3 heads to their ends as well. A text may carry any
      // bytes, heads too: nothing tells it from a whole one, the count line
      // says what is missing.
      {"a 20-byte debug text grown onto the head four messages on stays whole, the count line tells",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Can(3000);
         MakeCarrier(msgs, 1200, 3);
         MakeCarrier(msgs, 1800, 3);
         msgs[1500] = Message{kDebugId, 0, msgs[1500].ts, TextPayload(1500, 20)};
         Recording rec = Record(f, msgs);
         rec.GrowOnto(1500, 1504);
         return Case{rec, {.lost = {1501, 1502, 1503}, .countLines = {IndexLine(rec, 2, 997, 1000)}, .asTheyStand = {1500}}};
       }},
  });
}

// A length grown onto the head 8 messages on, more than the message's kind
// can carry: only the kind tells (no index, a head never finished), and the
// message is the damaged place; reading resumes on the heads inside it.
TEST_F(DamageRulesTest, ALengthBeyondItsKindIsTheDamagedPlace) {
  struct Kind {
    const char* what;
    uint32_t id;
    std::function<Bytes(uint64_t)> payload;
  } const kinds[] = {
      {"classic CAN", kCanId, CanPayload},
      {"CAN FD", kCanFdId, CanFdPayload},
      {"LIN", kLinId, LinPayload},
      {"FlexRay", kFlexRayId, FlexRayPayload},
  };
  std::vector<Row> rows;
  for (const Kind& k : kinds) {
    rows.push_back({k.what, [k](const std::filesystem::path& f) {
                      Recording rec = Record(f, Series(3000, kMs, k.payload, k.id), {.index = false});
                      rec.Unfinish(0);
                      rec.GrowOnto(1500, 1508);
                      return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
                    }});
  }
  Run(rows);
}

// ---- time judges what damage encloses; it never costs messages that fit ----

constexpr int64_t kHalfASecond = static_cast<int64_t>(kSecond / 2);
constexpr int64_t kFiveMinutes = 300 * static_cast<int64_t>(kSecond);

// Bytes of another recording of CAN frames, `offset` later (or earlier),
// from its n-th message's head on.
Bytes ForeignBlock(const std::filesystem::path& folder, int64_t offset, uint64_t from, size_t bytes) {
  std::vector<Message> msgs = Can(4000);
  for (uint64_t i = 0; i < msgs.size(); ++i) {
    msgs[i].ts += static_cast<uint64_t>(offset);
    msgs[i].payload = CanPayload(500000 + i);
  }
  const Recording other = Record(folder, msgs);
  const Bytes& b = other.parts[0];
  return Bytes(b.begin() + static_cast<ptrdiff_t>(other.At(from)),
               b.begin() + static_cast<ptrdiff_t>(other.At(from) + bytes));
}

// The block written over the recording at `at` of part 0: every message it
// touches is lost, and it is one place that tells their count.
Case BlockOver(Recording rec, uint64_t at, const Bytes& block) {
  rec.Overwrite(0, at, block);
  const std::vector<uint64_t> lost = rec.Touched(0, at, at + block.size());
  return Case{rec, {.lost = lost, .places = 1, .missing = lost.size()}};
}

TEST_F(DamageRulesTest, TimeJudgesWhatDamageEncloses) {
  const auto folder = dir_.path();
  struct Block {
    const char* what;
    int64_t offset;  // the other recording's times, later
    size_t bytes;
    bool index;
  } const blocks[] = {
      {"a 32 KiB block of another recording 0.5 s later is passed over", kHalfASecond, 32 << 10, true},
      {"a 32 KiB block of another recording 0.5 s later is passed over, no index", kHalfASecond, 32 << 10, false},
      {"a 100 KB block of another recording 300 s later is passed over", kFiveMinutes, 100000, true},
      {"a 5 KB block of another recording 300 s later is passed over, no index", kFiveMinutes, 5000, false},
      {"the messages in front of a 500-byte block 300 s later are kept", kFiveMinutes, 500, true},
      {"the messages in front of a 500-byte block 300 s later are kept, no index", kFiveMinutes, 500, false},
  };
  std::vector<Row> rows;
  for (const Block& b : blocks) {
    rows.push_back({b.what, [b, folder](const std::filesystem::path& f) {
                      const Bytes block = ForeignBlock(folder / "other", b.offset, 100, b.bytes);
                      Recording rec = Record(f, Can(10000), {.index = b.index});
                      return BlockOver(rec, rec.At(3000) + 9, block);
                    }});
  }
  // 400 bytes from message 1200 on copied over the data from inside 2500
  // on: a stretch enclosed by damage whose times lie 1.3 s before those
  // around it. The messages in front of it are kept.
  for (const bool index : {true, false}) {
    rows.push_back({index ? "the messages in front of a copied stretch are kept"
                          : "the messages in front of a copied stretch are kept, no index",
                    [index](const std::filesystem::path& f) {
                      Recording rec = Record(f, Can(5000), {.index = index});
                      const Bytes& b = rec.parts[0];
                      const Bytes copy(b.begin() + static_cast<ptrdiff_t>(rec.At(1200)),
                                       b.begin() + static_cast<ptrdiff_t>(rec.At(1200) + 400));
                      return BlockOver(rec, rec.At(2500) + 7, copy);
                    }});
  }
  // A reused file: the part's head counts 3000; behind them 300 messages of
  // a week before. Nothing of them is handed on, the bytes passed over are
  // said, and no message of the recording is missing.
  rows.push_back({"messages a week older behind the counted end are passed over and said",
                  [folder](const std::filesystem::path& f) {
                    const int64_t week = 7 * 24 * 3600 * static_cast<int64_t>(kSecond);
                    const Bytes old = ForeignBlock(folder / "other", -week, 0, 300 * 36);
                    Recording rec = Record(f, Can(3000));
                    rec.parts[0].insert(rec.parts[0].end(), old.begin(), old.end());
                    return Case{rec, {.places = 1, .bytes = 300 * 36}};
                  }});
  Run(rows);
}

// Intact messages whose times fit are never dropped for a time rule: a
// break in front of a message stamped early, an intact stretch between two
// breaks. At 1 ms and at 10 ms apart (inside and beyond the slack merged
// buses need), with and without an index.
TEST_F(DamageRulesTest, TimeNeverDropsMessagesThatFit) {
  std::vector<Row> rows;
  for (const uint64_t step : {kMs, 10 * kMs}) {
    for (const bool index : {true, false}) {
      const std::string how = std::string(step == kMs ? ", 1 ms apart" : ", 10 ms apart") + (index ? "" : ", no index");
      // LIN frames are stamped at their start: 1501 is 15 ms (3 ms) early.
      for (const uint64_t early : {15 * kMs, 3 * kMs}) {
        rows.push_back({"a broken sync word in front of a LIN frame " + std::to_string(early / kMs) +
                            " ms early costs only itself" + how,
                        [step, index, early](const std::filesystem::path& f) {
                          std::vector<Message> msgs = Can(3000, step);
                          msgs[1501] = Message{kLinId, 0, msgs[1501].ts - early, LinPayload(1501)};
                          Recording rec = Record(f, msgs, {.index = index});
                          rec.BreakSync(1500);
                          return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
                        }});
      }
      // 30 intact messages between two broken sync words; the first
      // message behind the second is a LIN frame 8 ms early.
      rows.push_back({"an intact stretch of 30 between two breaks is kept, a frame 8 ms early behind them" + how,
                      [step, index](const std::filesystem::path& f) {
                        std::vector<Message> msgs = Can(3000, step);
                        msgs[1532] = Message{kLinId, 0, msgs[1532].ts - 8 * kMs, LinPayload(1532)};
                        Recording rec = Record(f, msgs, {.index = index});
                        rec.BreakSync(1500);
                        rec.BreakSync(1531);
                        return Case{rec, {.lost = {1500, 1531}, .places = 2, .missing = 2}};
                      }});
      // The same stretch, the second break's head also 50 years off: the
      // stretch's end is judged by the first intact message behind it, not
      // by the damaged head.
      rows.push_back({"an intact stretch of 30 before a broken head 50 years off is kept" + how,
                      [step, index](const std::filesystem::path& f) {
                        Recording rec = Record(f, Can(3000, step), {.index = index});
                        rec.BreakSync(1500);
                        rec.BreakSync(1531);
                        rec.SetTime(1531, rec.TimeOf(1531) + 50 * kYear);
                        return Case{rec, {.lost = {1500, 1531}, .places = 2, .missing = 2}};
                      }});
    }
  }
  Run(rows);
}

// ---- each break costs its own message, at any density ----

// Classic CAN frames of the dense-damage tests: QLV_DENSE_MESSAGES, else
// `usual` (a tenth of it under the address sanitizer, which reads ten times
// slower).
uint64_t DenseFrames(uint64_t usual) {
  if (const char* text = std::getenv("QLV_DENSE_MESSAGES")) return std::strtoull(text, nullptr, 10);
#if defined(__SANITIZE_ADDRESS__)
  return usual / 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return usual / 10;
#endif
#endif
  return usual;
}

// A sync word broken every K messages: a head with one field wrong,
// standing exactly where the message before it ends, whose length leads
// onto a head whose chain holds, is one damaged message. Every message
// whose sync word is intact comes out, each broken one is counted.
TEST_F(DamageRulesTest, ASyncWordBrokenEveryKMessagesCostsOnlyItsOwn) {
  const uint64_t n = DenseFrames(100000);
  std::vector<Row> rows;
  for (uint64_t k = 2; k <= 8; ++k) {
    for (const bool index : {true, false}) {
      rows.push_back({"a sync word broken every " + std::to_string(k) + " messages of " + std::to_string(n) +
                          " costs only its own" + (index ? "" : ", no index"),
                      [n, k, index](const std::filesystem::path& f) {
                        Recording rec = Record(f, Can(n), {.index = index});
                        std::vector<uint64_t> lost;
                        for (uint64_t i = k - 1; i < n; i += k) {
                          rec.BreakSync(i);
                          lost.push_back(i);
                        }
                        const int64_t places = static_cast<int64_t>(lost.size());
                        return Case{rec, {.lost = lost, .places = places, .missing = lost.size()}};
                      }});
    }
  }
  Run(rows);
}

// The same at random (fixed seeds): one message of every K has a bit or
// more of its sync word flipped, at a random place among the K, so that
// two broken heads may meet. Where they do, the places may be one. (40,000
// frames a row keep the table's time near that of the fixed one.)
TEST_F(DamageRulesTest, DenseBrokenSyncWordsAtRandomCostOnlyTheirOwn) {
  const uint64_t n = DenseFrames(40000);
  std::vector<Row> rows;
  for (uint64_t k = 2; k <= 12; ++k) {
    for (const bool index : {true, false}) {
      const uint64_t seed = 100 * k + (index ? 1 : 0);
      rows.push_back({"one sync word of every " + std::to_string(k) + " broken at random (seed " +
                          std::to_string(seed) + ") costs only its own" + (index ? "" : ", no index"),
                      [n, k, index, seed](const std::filesystem::path& f) {
                        Recording rec = Record(f, Can(n), {.index = index});
                        Rng rng(seed);
                        std::vector<uint64_t> lost;
                        for (uint64_t first = 0; first < n; first += k) {
                          const uint64_t i = first + rng.Below(k);
                          if (i >= n) break;
                          rec.PartOf(i)[rec.At(i) + rng.Below(2)] ^= static_cast<uint8_t>(rng.Between(1, 255));
                          lost.push_back(i);
                        }
                        return Case{rec, {.lost = lost, .places = -1, .missing = lost.size()}};
                      }});
    }
  }
  Run(rows);
}

// ---- counts and losses told right; a stopped logger is no damage ----

// A logger that stops while writing leaves its last part as it opened it
// (no count, no size) and cut inside a message: the recording's end. That
// message is not converted, and no damaged place is counted.
TEST_F(DamageRulesTest, AStoppedLoggerIsNoDamage) {
  Run({
      {"an unfinished last part cut 3 bytes into a payload loses only that message, no place",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Can(3000), {.perPart = 2000});
         rec.Unfinish(1);
         rec.CutPart(1, rec.At(2999) + kHead + 3);
         return Case{rec, {.lost = {2999}}};
       }},
      {"an unfinished last part cut 7 bytes into a head loses only that message, no place",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Can(3000), {.perPart = 2000});
         rec.Unfinish(1);
         rec.CutPart(1, rec.At(2999) + 7);
         return Case{rec, {.lost = {2999}}};
       }},
      // The room the file system gave behind it, zeros; the last frame has
      // id 0 and no data: its 8 payload bytes are zeros its own length
      // covers.
      {"zeros behind a last CAN frame of id 0 and no data keep that frame",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Can(3000);
         msgs[2999].payload = payloads::BuildCanClassic({});
         Recording rec = Record(f, msgs, {.perPart = 2000});
         rec.Unfinish(1);
         rec.parts[1].insert(rec.parts[1].end(), 4124, 0);
         return Case{rec, {}};
       }},
  });
}

// CAN frames where first..last share one frame id, one length and one time
// stamp: byte-identical heads, a chain that repeats itself.
std::vector<Message> OneIdOneTime(uint64_t first, uint64_t last) {
  std::vector<Message> msgs = Can(3000);
  for (uint64_t i = first; i <= last; ++i) {
    msgs[i].ts = msgs[first].ts;
    std::copy_n(msgs[first].payload.begin() + 4, 4, msgs[i].payload.begin() + 4);  // word 1: the frame id
  }
  return msgs;
}

TEST_F(DamageRulesTest, CountsAndLossesAreToldRight) {
  const auto folder = dir_.path();
  Run({
      // Bit 15 of 3500's length: it runs past the file's end, and plausible
      // heads follow it. A length running past the end of an unfinished
      // part is not the part's cut.
      {"a flipped length 500 messages before the end of an unfinished part loses only that message",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Can(4000), {.perPart = 2000});
         rec.Unfinish(1);
         rec.PartOf(3500)[rec.At(3500) + 17] ^= 0x80;
         return Case{rec, {.lost = {3500}, .places = 1, .missing = 1}};
       }},
      // A filled-in part cut inside 3900's head lost its end (100 messages,
      // a place of its own); the flip 100 messages before the cut is
      // another place and costs one.
      {"a flipped length 100 messages before the cut of a filled-in part loses only that message",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Can(4000));
         rec.CutPart(0, rec.At(3900) + 10);
         rec.PartOf(3800)[rec.At(3800) + 17] ^= 0x80;
         std::vector<uint64_t> lost = Range(3900, 3999);
         lost.push_back(3800);
         return Case{rec, {.lost = lost, .places = 2, .missing = 101}};
       }},
      // 300 classic CAN frames of another recording (300 s later) over CAN
      // FD frames, from inside one: the count of the place is what it
      // covered, and the index entry behind it still counts.
      {"300 small frames of another recording over large frames: the place tells what it covered",
       [folder](const std::filesystem::path& f) {
         const Bytes block = ForeignBlock(folder / "other", kFiveMinutes, 100, 300 * 36);
         Recording rec = Record(f, Series(4000, kMs, CanFdPayload, kCanFdId));
         return BlockOver(rec, rec.At(1500) + 9, block);
       }},
      // Entries E0, E1, E1, E2, E2, E3, and two broken sync words.
      {"a duplicated index never makes a count of its own",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Can(4000));
         rec.BreakSync(1500);
         rec.BreakSync(2500);
         const Bytes e = rec.index;
         rec.index.clear();
         for (const size_t k : {0, 1, 1, 2, 2, 3}) rec.index.insert(rec.index.end(), e.begin() + 8 * k, e.begin() + 8 * k + 8);
         return Case{rec, {.lost = {1500, 2500}, .places = 2, .missing = 2}};
       }},
      // The span of a part's times: a century on each side of its own.
      {"a message 99 years off its part converts",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Can(3000);
         msgs[1500].ts += 99 * kYear;
         return Case{Record(f, msgs), {}};
       }},
      {"a message 101 years off its part is a damaged place",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Can(3000);
         msgs[1500].ts += 101 * kYear;
         return Case{Record(f, msgs), {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      // 1500's sync word broken among 41 byte-identical heads.
      {"a broken sync word among byte-identical heads costs only itself",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, OneIdOneTime(1480, 1520), {.index = true});
         rec.BreakSync(1500);
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      {"a broken sync word among byte-identical heads costs only itself, no index",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, OneIdOneTime(1480, 1520), {.index = false});
         rec.BreakSync(1500);
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      {"a destroyed head behind the last index entry costs only its own message",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Can(3000));
         rec.Overwrite(0, rec.At(2500), Bytes(kHead, 0x11));
         return Case{rec, {.lost = {2500}, .places = 1, .missing = 1}};
       }},
      // The head's byte 3 is not used; writers leave it zero, but what a
      // recording holds there is no damage. 1499 has it set, 1500's head is
      // destroyed.
      {"a destroyed head behind a message whose unused byte 3 is set costs only its own message",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Can(3000));
         rec.PartOf(1499)[rec.At(1499) + 3] = 0x5A;
         rec.Overwrite(0, rec.At(1500), Bytes(kHead, 0x11));
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      {"a destroyed head behind a message whose unused byte 3 is set costs only its own message, no index",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Can(3000), {.index = false});
         rec.PartOf(1499)[rec.At(1499) + 3] = 0x5A;
         rec.Overwrite(0, rec.At(1500), Bytes(kHead, 0x11));
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      {"an intact head whose unused byte 3 is set converts",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Can(3000));
         rec.PartOf(1500)[rec.At(1500) + 3] = 0x5A;
         return Case{rec, {}};
       }},
  });
}

// ---- inputs where a slip of the rules shows ----

// Messages whose payload begins with their number (16 bits), zeros after
// it, as the pinned damage table writes them: CAN frames of 3 bytes, larger
// payloads on the Ethernet interface, whose frames carry them.
std::vector<Message> Numbered(uint64_t n, size_t bytes, uint64_t step = kMs) {
  return Series(
      n, step,
      [bytes](uint64_t i) {
        Bytes b(bytes, 0);
        b[0] = static_cast<uint8_t>(i);
        b[1] = static_cast<uint8_t>(i >> 8);
        return b;
      },
      bytes <= 8 ? kCanId : kEthId);
}
Bytes WithPayload(Bytes head, size_t bytes, uint8_t fill) {
  head.insert(head.end(), bytes, fill);
  return head;
}

TEST_F(DamageRulesTest, InputsWhereASlipShows) {
  Run({
      {"a length of 0xFFF0 in a part without index is one place of one message",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(4000, 3), {.index = false});
         rec.SetLength(1000, 0xFFF0);
         return Case{rec, {.lost = {1000}, .places = 1, .missing = 1}};
       }},
      // The same length in a frame whose kind carries any: 64 KiB of bytes
      // confirm a message only with the head behind them.
      {"an Ethernet frame's length of 0xFFF0 in a part without index is one place of one message",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(4000, 40), {.index = false});
         rec.SetLength(1000, 0xFFF0);
         return Case{rec, {.lost = {1000}, .places = 1, .missing = 1}};
       }},
      {"eight false heads a second ahead, then damage",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(100, 3), {.index = false});
         for (uint64_t k = 0; k < 8; ++k)
           rec.Overwrite(0, rec.At(50 + k),
                         WithPayload(HeadBytes(kCanId, 0, kT0 + 49 * kMs + kSecond + k, 3), 3, 0xEE));
         rec.BreakSync(58);
         return Case{rec, {.lost = Range(50, 58), .places = 1, .missing = 9}};
       }},
      {"a length grown over an entry's head, a broken sync word two messages behind",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3));
         rec.GrowOnto(1999, 2001);
         rec.BreakSync(2003);
         return Case{rec, {.lost = {1999, 2003}, .places = 2, .missing = 2}};
       }},
      // 2000's payload carries, at byte 4, a head 0.5 ms later whose length
      // reaches 2001: intact data, and entry 2 names that carried head.
      {"an entry moved onto a head carried in its own message's payload",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 40);
         const Bytes h = HeadBytes(kCanId, 0, msgs[2000].ts + kMs / 2, 16);
         std::copy(h.begin(), h.end(), msgs[2000].payload.begin() + 4);
         Recording rec = Record(f, msgs);
         rec.SetEntry(2, rec.StreamPos(0, rec.At(2000) + kHead + 4));
         return Case{rec, {}};
       }},
      // The same, and 2003's length grown to end inside 2010: the entry
      // passed over, reading walks anew, so 2003 is still looked at closer.
      {"an entry moved onto a carried head, a length grown three messages behind it",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 40);
         const Bytes h = HeadBytes(kCanId, 0, msgs[2000].ts + kMs / 2, 16);
         std::copy(h.begin(), h.end(), msgs[2000].payload.begin() + 4);
         Recording rec = Record(f, msgs);
         rec.SetEntry(2, rec.StreamPos(0, rec.At(2000) + kHead + 4));
         rec.SetLength(2003, 7 * 60 + 30);
         return Case{rec, {.lost = {2003}, .places = 1, .missing = 1}};
       }},
      {"length grown over the last entry's head, head never filled in, 10 ms apart",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(2500, 3, 10 * kMs));
         std::fill_n(rec.parts[0].begin(), kPartHead, 0);
         rec.GrowOnto(1999, 2001);
         return Case{rec, {.lost = {1999}, .places = 1, .missing = 1}};
       }},
      // The index right for what is left, the head's size too.
      {"one whole message cut out between two entries: exactly one count line",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(4000, 3));
         rec.Erase(0, rec.At(1500), kHead + 3, true);
         rec.HeadSizeFromFile(0);
         return Case{rec, {.lost = {1500}, .countLines = {IndexLine(rec, 2, 999, 1000)}}};
       }},
      // 1200, in the same stretch, carries a zero-length head that reaches
      // exactly its end: only 1500's payload holds the two missing heads,
      // but an index's count never splits a message (a frame carries any
      // bytes). 1500 stays whole; the count line tells the two.
      {"a grown length whose stretch holds a carried head at another message's end",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 40);
         const Bytes h = HeadBytes(kCanId, 0, msgs[1200].ts + 100, 0);
         std::copy(h.begin(), h.end(), msgs[1200].payload.begin() + 20);
         Recording rec = Record(f, msgs);
         rec.GrowOnto(1500, 1503);
         return Case{rec, {.lost = {1501, 1502}, .countLines = {IndexLine(rec, 2, 998, 1000)}, .asTheyStand = {1500}}};
       }},
      {"an unfinished part ending in a zero-length head with a broken sync word: count unknown",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(2000, 3), {.perPart = 1000});
         rec.Unfinish(1);
         Bytes h = HeadBytes(kCanId, 0, rec.TimeOf(1999) + kMs, 0);
         h[0] = 0;
         rec.parts[1].insert(rec.parts[1].end(), h.begin(), h.end());
         return Case{rec, {.places = 1, .withoutCount = 1}};
       }},
      {"the same 20 bytes behind a head that counts: no message missing",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(2000, 3));
         Bytes h = HeadBytes(kCanId, 0, rec.TimeOf(1999) + kMs, 0);
         h[0] = 0;
         rec.parts[0].insert(rec.parts[0].end(), h.begin(), h.end());
         return Case{rec, {.places = 1}};
       }},
      // The broken head is one damaged message, stepped over; the zeros
      // over the last five, to the file's end, are a place of their own
      // where the head counts them.
      {"a broken sync word, then zeros to the file's end where the head counts: two places, 6 missing",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(100, 3), {.index = false});
         rec.BreakSync(50);
         std::fill(rec.parts[0].begin() + static_cast<ptrdiff_t>(rec.At(95)), rec.parts[0].end(), 0);
         std::vector<uint64_t> lost = Range(95, 99);
         lost.push_back(50);
         return Case{rec, {.lost = lost, .places = 2, .missing = 6}};
       }},
      // Every place's count is told before 2500 (each broken head is one
      // message stepped over). Behind the last entry nothing witnesses a
      // length grown onto a later head while reading: a CAN frame's grown
      // length is more than its kind carries, so it is the damaged place
      // and 2501 is read; an Ethernet frame's stays whole, and the head's
      // count line at the part's end tells the message it swallowed.
      {"a length grown behind the last entry, after places whose counts an entry told",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(2800, 3));
         rec.BreakSync(1500);
         rec.BreakSync(1600);
         rec.GrowOnto(2500, 2502);
         return Case{rec, {.lost = {1500, 1600, 2500}, .places = 3, .missing = 3}};
       }},
      {"a length grown behind the last entry, after places whose counts an entry told, Ethernet frames",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(2800, 40));
         rec.BreakSync(1500);
         rec.BreakSync(1600);
         rec.GrowOnto(2500, 2502);
         return Case{rec, {.lost = {1500, 1600, 2501}, .places = 2, .missing = 2,
                           .countLines = {HeadLine(rec, 0, 2799, 2800)}, .asTheyStand = {2500}}};
       }},
      // At 109: 3 bytes of junk, then two heads a second early, the second
      // one's length leading on to 111.
      {"false heads a second early behind junk hand nothing false on",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(300, 3), {.index = false});
         rec.BreakSync(100);
         Bytes junk(3, 0x11);
         const Bytes f1 = HeadBytes(kCanId, 0, rec.TimeOf(109) - kSecond, 0);
         const Bytes f2 = HeadBytes(kCanId, 0, rec.TimeOf(109) - kSecond + 1, 3);
         junk.insert(junk.end(), f1.begin(), f1.end());
         junk.insert(junk.end(), f2.begin(), f2.end());
         rec.Overwrite(0, rec.At(109), junk);
         return Case{rec, {.lost = {100, 108, 109, 110}, .places = 2, .missing = 4}};
       }},
      {"nine zero-length heads to a message's end, a broken sync word behind it",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(100, 200);
         for (uint64_t k = 0; k < 9; ++k) {
           const Bytes h = HeadBytes(kCanId, 0, msgs[50].ts + 100 * (k + 1), 0);
           std::copy(h.begin(), h.end(), msgs[50].payload.begin() + 20 + 20 * static_cast<ptrdiff_t>(k));
         }
         Recording rec = Record(f, msgs);
         rec.BreakSync(51);
         return Case{rec, {.lost = {51}, .places = 1, .missing = 1}};
       }},
      // 1000's length grown over 150 frames, to end inside one; 1100 has
      // no sync word and time: the chain from 1001 breaks inside the grown
      // length, but it holds more heads than a payload carries, so it is a
      // stretch of the recording and reading resumes on it.
      {"a chain of 99 heads inside a grown length, broken before its end, is read",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 40), {.index = false});
         rec.SetLength(1000, 150 * 60 + 7);
         rec.BreakSync(1100);
         rec.SetTime(1100, rec.TimeOf(1100) + 300 * kYear);
         return Case{rec, {.lost = {1000, 1100}, .places = 2, .missing = 2}};
       }},
      // The same with 51's time broken too (no head to step over): the
      // chain 50 carries meets its end, it steps over nothing.
      {"nine zero-length heads to a message's end, a head without sync word and time behind it",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(100, 200);
         for (uint64_t k = 0; k < 9; ++k) {
           const Bytes h = HeadBytes(kCanId, 0, msgs[50].ts + 100 * (k + 1), 0);
           std::copy(h.begin(), h.end(), msgs[50].payload.begin() + 20 + 20 * static_cast<ptrdiff_t>(k));
         }
         Recording rec = Record(f, msgs);
         rec.BreakSync(51);
         rec.SetTime(51, rec.TimeOf(51) + 300 * kYear);
         return Case{rec, {.lost = {51}, .places = 1, .missing = 1}};
       }},
      // Behind the head's count: 5 messages a second before the part's, then
      // one the file's end cuts. Not the part's messages: passed over, said.
      {"five messages a second early behind the count, then one cut by the file's end",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(100, 3), {.index = false});
         Bytes behind;
         for (uint64_t k = 0; k < 6; ++k) {
           const Bytes m = WithPayload(HeadBytes(kCanId, 0, rec.TimeOf(99) - kSecond + k, 3), 3, 0x77);
           behind.insert(behind.end(), m.begin(), m.end());
         }
         behind.resize(behind.size() - 2);
         rec.parts[0].insert(rec.parts[0].end(), behind.begin(), behind.end());
         return Case{rec, {.places = 1}};
       }},
      // Opening reads from the last index entry to learn the end time.
      {"a head of end time 0, one message cut out between entries: the index's count line",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(4000, 3));
         platform::StoreLE64(rec.parts[0].data() + recgen::kHeadEndTime, 0);
         rec.Erase(0, rec.At(1500), kHead + 3, true);
         rec.HeadSizeFromFile(0);
         return Case{rec, {.lost = {1500}, .countLines = {IndexLine(rec, 2, 999, 1000)}}};
       }},
      {"a head of end time 0 that does not count, 999 grown over entry 1000's head",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3));
         platform::StoreLE64(rec.parts[0].data() + recgen::kHeadEndTime, 0);
         rec.SetHeadCount(0, 0);
         platform::StoreLE32(rec.parts[0].data() + recgen::kHeadFileSize, 0);
         rec.GrowOnto(999, 1001);
         return Case{rec, {.lost = {999}, .places = 1, .missing = 1}};
       }},
  });
}

// ---- time rules, beyond the slack and inside it ----

// Messages of another logger, or false heads, lie in time a few of the
// recording's steps away from the messages around them: at 10 ms apart that
// is beyond the 5 ms slack merged buses need, and each rule that compares
// times refuses them (a comparison the wrong way round, or with the wrong
// time, shows). Real messages stamped a few milliseconds off among messages
// 1 ms apart lie inside the slack, and each rule keeps them (a slack gone,
// or a comparison made strict, shows).
constexpr uint64_t kBeyond = 10 * kMs;  // between messages, beyond the slack
constexpr uint64_t kInside = kMs;       // inside it

// A CAN head carried in the 40-byte payload of message i (at byte 4), of
// time ts, whose length leads exactly onto the head of message i + 1.
void CarryHead(std::vector<Message>& msgs, uint64_t i, uint64_t ts) {
  const Bytes h = HeadBytes(kCanId, 0, ts, 16);
  std::copy(h.begin(), h.end(), msgs[i].payload.begin() + 4);
}
// At `at` of part 0: 3 junk bytes, then two false heads of time ts (the
// second one's length leading onto the head 46 bytes on: two messages of
// 3-byte CAN frames).
void FalseHeadsBehindJunk(Recording& rec, uint64_t at, uint64_t ts) {
  Bytes junk(3, 0x11);
  const Bytes f1 = HeadBytes(kCanId, 0, ts, 0);
  const Bytes f2 = HeadBytes(kCanId, 0, ts + 1, 3);
  junk.insert(junk.end(), f1.begin(), f1.end());
  junk.insert(junk.end(), f2.begin(), f2.end());
  rec.Overwrite(0, at, junk);
}
// n messages behind the part's counted end, the first of time ts, `step`
// apart.
void BehindTheCount(Recording& rec, uint64_t n, uint64_t ts, uint64_t step) {
  for (uint64_t k = 0; k < n; ++k) {
    const Bytes m = WithPayload(HeadBytes(kCanId, 0, ts + k * step, 3), 3, 0x77);
    rec.parts[0].insert(rec.parts[0].end(), m.begin(), m.end());
  }
}

// Messages `step` apart; 1981 to 1998 stamped three steps late, enclosed
// by two lengths a CAN frame cannot carry (their sync words survive: the
// messages in front of them are whole). Beyond the slack the stretch is
// another recording's, inside it the recording's own.
Case EnclosedStretch(const std::filesystem::path& f, uint64_t step, bool index) {
  std::vector<Message> msgs = Numbered(3000, 3, step);
  for (uint64_t i = 1981; i <= 1998; ++i) msgs[i].ts += 3 * step;
  Recording rec = Record(f, msgs, {.index = index});
  rec.SetLength(1980, 0xFFF0);
  rec.SetLength(1999, 0xFFF0);
  const bool foreign = step == kBeyond;
  const std::vector<uint64_t> lost = foreign ? Range(1980, 1999) : std::vector<uint64_t>{1980, 1999};
  return Case{rec, {.lost = lost, .places = foreign ? 1 : 2, .missing = lost.size()}};
}

TEST_F(DamageRulesTest, TimeRulesBeyondTheSlackAndInsideIt) {
  Run({
      // ---- an index entry's head lies in time between the message around
      // it and the head its chain leads to ----
      {"an entry on a head carried 20 ms before the message around it is passed over, 10 ms apart",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 40, kBeyond);
         CarryHead(msgs, 1999, msgs[1999].ts - 2 * kBeyond);
         Recording rec = Record(f, msgs);
         rec.SetEntry(2, rec.StreamPos(0, rec.At(1999) + kHead + 4));
         return Case{rec, {}};
       }},
      {"an entry on a head carried 20 ms after the head its chain leads to is passed over, 10 ms apart",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 40, kBeyond);
         CarryHead(msgs, 1999, msgs[2000].ts + 2 * kBeyond);
         Recording rec = Record(f, msgs);
         rec.SetEntry(2, rec.StreamPos(0, rec.At(1999) + kHead + 4));
         return Case{rec, {}};
       }},
      // 2000 (a frame of a bus merged by arrival) is stamped 2 ms before
      // 1999; 1999's length is grown onto 2001 over it (Ethernet frames:
      // their kind carries any length, only the witness tells).
      {"an entry's head stamped 2 ms before the message around it witnesses it, 1 ms apart",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 40, kInside);
         msgs[2000].ts = msgs[1999].ts - 2 * kMs;
         Recording rec = Record(f, msgs);
         rec.GrowOnto(1999, 2001);
         return Case{rec, {.lost = {1999}, .places = 1, .missing = 1}};
       }},
      {"an entry's head stamped 2 ms after the head its chain leads to witnesses it, 1 ms apart",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 40, kInside);
         msgs[2001].ts = msgs[2000].ts - 2 * kMs;
         Recording rec = Record(f, msgs);
         rec.GrowOnto(1999, 2001);
         return Case{rec, {.lost = {1999}, .places = 1, .missing = 1}};
       }},
      // ---- the messages before a break against the messages behind it ----
      {"eight false heads 250 ms ahead, then damage, 10 ms apart",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(100, 3, kBeyond), {.index = false});
         for (uint64_t k = 0; k < 8; ++k)
           rec.Overwrite(0, rec.At(50 + k),
                         WithPayload(HeadBytes(kCanId, 0, rec.TimeOf(49) + 25 * kBeyond + k, 3), 3, 0xEE));
         rec.BreakSync(58);
         return Case{rec, {.lost = Range(50, 58), .places = 1, .missing = 9}};
       }},
      // The eighth message behind the break is a LIN frame stamped 15 ms
      // early: the messages behind are as late as the latest of the first
      // eight, and one stamped early moves nothing.
      {"a LIN frame 15 ms early, eighth behind a break, moves nothing, 1 ms apart",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 3, kInside);
         msgs[1508] = Message{kLinId, 0, msgs[1508].ts - 15 * kMs, LinPayload(1508)};
         Recording rec = Record(f, msgs);
         rec.BreakSync(1500);
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      // 57 is a false head a second ahead of its neighbours, written where
      // the message ended; 58's sync word is broken (one damaged message,
      // stepped over). 57 does not run on to the messages behind.
      {"a false head a second ahead, in front of a broken sync word, is not handed on",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(100, 3), {.index = false});
         rec.Overwrite(0, rec.At(57), WithPayload(HeadBytes(kCanId, 0, rec.TimeOf(57) + kSecond, 3), 3, 0xEE));
         rec.BreakSync(58);
         return Case{rec, {.lost = {57, 58}, .places = 1, .missing = 2}};
       }},
      {"a false head a second early, in front of a broken sync word, is not handed on",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(100, 3), {.index = false});
         rec.Overwrite(0, rec.At(57), WithPayload(HeadBytes(kCanId, 0, rec.TimeOf(57) - kSecond, 3), 3, 0xEE));
         rec.BreakSync(58);
         return Case{rec, {.lost = {57, 58}, .places = 1, .missing = 2}};
       }},
      // The same among frames so large that two of them confirm the first:
      // blockwise, reading takes the frames in front of it as the walk
      // confirmed them, and the last of them sets the time it must run on
      // from.
      {"a false frame a second early, in front of a broken sync word, is not handed on, 40 KB frames 10 ms apart",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(200, 40000, kBeyond), {.index = false});
         rec.Overwrite(0, rec.At(100), WithPayload(HeadBytes(kEthId, 0, rec.TimeOf(100) - kSecond, 40000), 40000, 0xEE));
         rec.BreakSync(101);
         return Case{rec, {.lost = {100, 101}, .places = 1, .missing = 2}};
       }},
      {"a message stamped 3 ms before the one before it, in front of a broken sync word, is kept, 1 ms apart",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 3, kInside);
         msgs[1499].ts = msgs[1498].ts - 3 * kMs;
         Recording rec = Record(f, msgs);
         rec.BreakSync(1500);
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      // ---- the place a chain found resumes at ----
      // The times run on from the last head in front of the break, not from
      // the message handed on when the walk, heads ahead of reading, met it:
      // false heads stamped between the two are refused as well.
      {"false heads 120 ms early behind junk hand nothing false on, 10 ms apart",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3, kBeyond));
         FalseHeadsBehindJunk(rec, rec.At(1500), rec.TimeOf(1500) - 12 * kBeyond);
         return Case{rec, {.lost = {1500, 1501}, .places = 1, .missing = 2}};
       }},
      {"false heads 30 ms early behind junk hand nothing false on, 10 ms apart",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3, kBeyond));
         FalseHeadsBehindJunk(rec, rec.At(1500), rec.TimeOf(1500) - 3 * kBeyond);
         return Case{rec, {.lost = {1500, 1501}, .places = 1, .missing = 2}};
       }},
      // 1500's sync word and time are broken (no head to step over).
      {"reading resumes on a message stamped 3 ms before the last one handed on, 1 ms apart",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 3, kInside);
         msgs[1501].ts = msgs[1499].ts - 3 * kMs;
         Recording rec = Record(f, msgs);
         rec.BreakSync(1500);
         rec.SetTime(1500, rec.TimeOf(1500) + 300 * kYear);
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      // 1502, of a bus merged by arrival, is stamped 3 ms before 1501: the
      // chain behind the break may step back inside the slack.
      {"reading resumes on the first message behind a break though the next is stamped 3 ms before it, 1 ms apart",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 3, kInside);
         msgs[1502].ts = msgs[1501].ts - 3 * kMs;
         Recording rec = Record(f, msgs);
         rec.BreakSync(1500);
         rec.SetTime(1500, rec.TimeOf(1500) + 300 * kYear);
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      // ---- a chain that damage encloses, judged foreign ----
      // 1980's and 1999's lengths are more than a CAN frame carries: damage
      // encloses 1981 to 1998, which lie 30 ms later than the messages
      // around them (3 ms at 1 ms apart). The index entry of 2000 bounds the
      // search, or (without the index) a search close behind the break
      // finds 2000.
      {"an enclosed stretch 30 ms later than the messages around it is passed over, 10 ms apart",
       [](const std::filesystem::path& f) { return EnclosedStretch(f, kBeyond, true); }},
      {"an enclosed stretch 30 ms later than the messages around it is passed over, 10 ms apart, no index",
       [](const std::filesystem::path& f) { return EnclosedStretch(f, kBeyond, false); }},
      {"an enclosed stretch 3 ms later than the messages around it is kept, 1 ms apart",
       [](const std::filesystem::path& f) { return EnclosedStretch(f, kInside, true); }},
      {"an enclosed stretch 3 ms later than the messages around it is kept, 1 ms apart, no index",
       [](const std::filesystem::path& f) { return EnclosedStretch(f, kInside, false); }},
      // ---- messages behind a part's counted end ----
      {"messages behind the count whose times run on 10 ms apart are read on",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(100, 3, kBeyond), {.index = false});
         BehindTheCount(rec, 5, rec.TimeOf(99) + kBeyond, kBeyond);
         for (uint64_t k = 0; k < 5; ++k)
           rec.messages.push_back(Message{kCanId, 0, rec.TimeOf(99) + (k + 1) * kBeyond, Bytes(3, 0x77)});
         return Case{rec, {.countLines = {HeadLine(rec, 0, 105, 100)}}};
       }},
      // 81 to 96, enclosed by heads without sync word and time (80, and 98
      // and 99 at the count), run on from the messages around them: read.
      // Nothing behind their break is a message before the counted end,
      // and the messages behind it are another time's: they judge nothing.
      // (Where no entry counts, such a head costs the message in front of
      // it too: that message's length may be the damage.)
      {"a stretch enclosed up to the counted end is read though the messages behind the count are older, 10 ms apart",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(100, 3, kBeyond), {.index = false});
         BehindTheCount(rec, 5, rec.TimeOf(99) - 30 * kSecond, kBeyond);
         for (const uint64_t i : {80, 98, 99}) {
           rec.BreakSync(i);
           rec.SetTime(i, rec.TimeOf(i) + 300 * kYear);
         }
         return Case{rec, {.lost = {79, 80, 97, 98, 99}, .places = 3, .missing = 5}};
       }},
      {"messages behind the count 30 ms before the last one are passed over, 10 ms apart",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(100, 3, kBeyond), {.index = false});
         BehindTheCount(rec, 5, rec.TimeOf(99) - 3 * kBeyond, kBeyond);
         return Case{rec, {.places = 1, .bytes = 5 * 23}};
       }},
      {"messages behind the count, the first 3 ms before the last one, are read on, 1 ms apart",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(100, 3, kInside), {.index = false});
         BehindTheCount(rec, 5, rec.TimeOf(99) - 3 * kMs, kInside);
         for (uint64_t k = 0; k < 5; ++k)
           rec.messages.push_back(Message{kCanId, 0, rec.TimeOf(99) - 3 * kMs + k * kInside, Bytes(3, 0x77)});
         return Case{rec, {.countLines = {HeadLine(rec, 0, 105, 100)}}};
       }},
  });
}

// ---- either condition of a rule decides ----

// Rules of the form "A or B" and "A and not B": a row where only the second
// condition decides, beside the rows of the first.
TEST_F(DamageRulesTest, EitherConditionOfARuleDecides) {
  Run({
      // ---- an index entry that bounds a search ----
      // Entry 3 (message 3000) moved onto a head carried at byte 7 of
      // 2005's payload (its length ends inside 2006: the watch passes it
      // over): 998
      // messages cannot lie in the bytes from the damaged 2002 to it, so it
      // bounds no search; the head's count at the part's end does.
      {"an entry numbering more messages than the bytes before it can hold bounds no search",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(4000, 40);
         const Bytes h = HeadBytes(kCanId, 0, msgs[2005].ts + kMs / 2, 16);
         std::copy(h.begin(), h.end(), msgs[2005].payload.begin() + 7);
         Recording rec = Record(f, msgs);
         rec.BreakSync(2002);
         rec.SetTime(2002, rec.TimeOf(2002) + 300 * kYear);
         rec.SetEntry(3, rec.StreamPos(0, rec.At(2005) + kHead + 7));
         return Case{rec, {.lost = {2002}, .places = 1, .missing = 1}};
       }},
      // ---- an index entry passed over: its head's chain breaks where the
      // chain of the message around it holds ----
      // Ethernet frames (their kind carries any length: only the witness
      // tells). Both chains hold: the entry witnesses 2000, so 1999's
      // length is the damage.
      {"both chains holding, an entry's head witnesses the length grown over it",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 40));
         rec.GrowOnto(1999, 2001);
         return Case{rec, {.lost = {1999}, .places = 1, .missing = 1}};
       }},
      // 1999's length ends 10 bytes into 2001, whose sync word is broken:
      // both chains break, so the entry still witnesses 2000; 1999 is the
      // damaged place and 2001 a damaged message stepped over.
      {"both chains breaking, an entry's head witnesses the length grown over it",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 40));
         rec.SetLength(1999, rec.At(2001) + 10 - rec.At(1999) - kHead);
         rec.BreakSync(2001);
         return Case{rec, {.lost = {1999, 2001}, .places = 2, .missing = 2}};
       }},
      // ---- a head with one field wrong, stepped over ----
      // 1500's sync word is broken and its length grown onto 1503, more
      // than a CAN frame carries: not one damaged message (its length is
      // wrong too), so the heads it covers are read.
      {"a broken sync word with a length its kind cannot carry is not stepped over",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3));
         rec.BreakSync(1500);
         rec.GrowOnto(1500, 1503);
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      // Ethernet frames (their kind carries any length). 1500's sync word
      // is broken and its length grown onto 1521: a payload holding a chain
      // as long as one that confirms messages is more than one damaged
      // message may be. The twenty it swallowed are read.
      {"a broken sync word whose length swallowed a chain of twenty is not stepped over",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 40));
         rec.BreakSync(1500);
         rec.GrowOnto(1500, 1521);
         return Case{rec, {.lost = {1500}, .places = 1, .missing = 1}};
       }},
      // 1500's sync word broken, its length grown onto 1502; 1501's grown
      // onto 1503, over 1500's end: a chain inside it steps over its end, so
      // it is not one whole message. Reading resumes where that chain
      // begins: 1501 comes out as it stands, 1502 inside it.
      {"a broken sync word over a chain that steps over its end is not stepped over",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 40));
         rec.BreakSync(1500);
         rec.GrowOnto(1500, 1502);
         rec.GrowOnto(1501, 1503);
         return Case{rec, {.lost = {1500, 1502}, .places = 1, .missing = 2, .asTheyStand = {1501}}};
       }},
      // Its sync word and its time broken: no head with one field wrong,
      // and in a part that counts nothing (the last, unfinished, no index)
      // nothing tells whether 1499's length or 1500's head is the damage:
      // both are lost, the count unknown.
      {"a head with its sync word and time broken is not stepped over, in a part that counts nothing",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3), {.perPart = 1000, .index = false});
         rec.Unfinish(2);
         rec.BreakSync(2500);
         rec.SetTime(2500, rec.TimeOf(2500) + 300 * kYear);
         return Case{rec, {.lost = {2499, 2500}, .places = 1, .withoutCount = 1}};
       }},
      // ---- a damaged head at a message's end: its sync word survived, or
      // its time is right and its length leads to where reading resumes ----
      // 2500's sync word is broken and its length 5 more (no head to step
      // over, its end meets nothing): 2499 is lost with it, the count
      // unknown.
      {"a broken sync word whose length leads nowhere shows no damaged head, in a part that counts nothing",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3), {.perPart = 1000, .index = false});
         rec.Unfinish(2);
         rec.BreakSync(2500);
         rec.SetLength(2500, 3 + 5);
         return Case{rec, {.lost = {2499, 2500}, .places = 1, .withoutCount = 1}};
       }},
      // ---- a place without a count: told by the next count, of an entry
      // or of a place ----
      // The last part was never finished. 2500's head is destroyed, and the
      // chain behind it breaks at 2900's, destroyed too, before the entry of
      // 3000: the first place cannot tell its count (nor is 2499 known
      // whole), the second takes the entry's, which covers both.
      {"a place without a count, then one with: the second's count covers both",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(4000, 3), {.perPart = 2000});
         rec.Unfinish(1);
         rec.Overwrite(1, rec.At(2500), Bytes(kHead, 0x11));
         rec.Overwrite(1, rec.At(2900), Bytes(kHead, 0x11));
         return Case{rec, {.lost = {2499, 2500, 2899, 2900}, .places = 2, .missing = 4}};
       }},
      // The same place alone in a part whose head counts nothing, the eight
      // entries behind it moved off their heads: no bound, so no count. The
      // entry of 10000, reached in order, tells what the place lost, and
      // says no count line (the count since the place is not known).
      {"a place without a count, then an entry: the entry tells the count, no count line",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(13000, 3));
         rec.SetHeadCount(0, 0);
         platform::StoreLE32(rec.parts[0].data() + recgen::kHeadFileSize, 0);
         rec.Overwrite(0, rec.At(1500), Bytes(kHead, 0x11));
         for (size_t e = 2; e <= 9; ++e) rec.SetEntry(e, rec.Entry(e) + 7);
         return Case{rec, {.lost = {1499, 1500}, .places = 1, .missing = 2}};
       }},
      // ---- a place of one message: a sync word where the message before
      // ended, no head between it and where reading resumes, no further
      // than one message of its kind can reach ----
      // In a part that counts nothing (the last, unfinished, no index).
      // 2500's head names no kind's interface over a 20-byte payload: a
      // head's worth of payload is as far as such a message reaches.
      {"a head of no kind over a payload of a head's size is one message, in a part that counts nothing",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 20), {.perPart = 1000, .index = false});
         rec.Unfinish(2);
         rec.SetId(2500, kNoKindId);
         return Case{rec, {.lost = {2500}, .places = 1, .missing = 1}};
       }},
      // The part's first message, its sync word and time broken: no sync
      // word, so nothing tells it was one message.
      {"a part's first head without sync word and time leaves the count unknown, in a part that counts nothing",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3), {.perPart = 1000, .index = false});
         rec.Unfinish(2);
         rec.BreakSync(2000);
         rec.SetTime(2000, rec.TimeOf(2000) + 300 * kYear);
         return Case{rec, {.lost = {2000}, .places = 1, .withoutCount = 1}};
       }},
      // 2500's head is a CAN FD frame's with a length beyond what one
      // carries, and a zero-length head lies in its payload (its chain
      // breaks): a head between, so not one message for sure.
      {"a head between a damaged head and where reading resumes leaves the count unknown",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 40);
         const Bytes h = HeadBytes(kCanId, 0, msgs[2500].ts + 100, 0);
         std::copy(h.begin(), h.end(), msgs[2500].payload.begin() + 4);
         Recording rec = Record(f, msgs, {.perPart = 1000, .index = false});
         rec.Unfinish(2);
         rec.SetId(2500, kCanFdId);
         rec.SetLength(2500, 0xFFF0);
         return Case{rec, {.lost = {2500}, .places = 1, .withoutCount = 1}};
       }},
      // ---- a message in front of damage is whole where no head in it
      // steps over its end ----
      // 1499 carries a head whose length steps 10 bytes over its end; 1500's
      // head is destroyed. The entry behind counts two lost there, but a
      // chain stepping over the end shows 1499 not whole: it is lost too.
      {"a message holding a head that steps over its end, in front of damage, is not kept",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 40);
         const Bytes h = HeadBytes(kEthId, 0, msgs[1499].ts + 100, 16 + 10);
         std::copy(h.begin(), h.end(), msgs[1499].payload.begin() + 4);
         Recording rec = Record(f, msgs);
         rec.Overwrite(0, rec.At(1500), Bytes(kHead, 0x11));
         return Case{rec, {.lost = {1499, 1500}, .places = 1, .missing = 2}};
       }},
      // ---- the counted end bounds a search softly where every place told
      // its count ----
      // No index. 1000's and 2000's lengths are more than a CAN frame
      // carries, and the two messages behind each are junk: the chain found
      // behind the first breaks at the second, so the first tells no count;
      // the second then cannot take one from the counted end either. The
      // head's count at the part's end tells both together.
      {"two places without a count: the part's head counts them together",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3), {.index = false});
         for (const uint64_t i : {1000, 2000}) {
           rec.SetLength(i, 0xFFF0);
           rec.Overwrite(0, rec.At(i + 1), Bytes(2 * (kHead + 3), 0x11));
         }
         return Case{rec, {.lost = {1000, 1001, 1002, 2000, 2001, 2002}, .places = 2, .missing = 6}};
       }},
      // Five messages copied in whole (no index): reading numbers past the
      // head's count before 2998's destroyed head, so the counted end tells
      // that place nothing (never a count that wraps); the count line at the
      // part's end tells the five read more.
      {"past the head's count, the counted end bounds no search",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3), {.index = false});
         rec.InsertCopy(1000, 1005, 1005);
         rec.HeadSizeFromFile(0);
         rec.Overwrite(0, rec.At(2998), Bytes(kHead, 0x11));
         return Case{rec, {.lost = {2997, 2998}, .places = 1, .withoutCount = 1,
                           .countLines = {HeadLine(rec, 0, 3003, 3000)}, .repeats = 5}};
       }},
      // No index; 1500's head destroyed, and five messages copied in whole
      // at 1700: the chain behind the place holds more messages than the
      // counted end leaves it, so that end tells no count, but the chain is
      // one of its own and is read (an entry would refuse it).
      {"a chain with more messages than the counted end allows is read, its count unknown",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3), {.index = false});
         rec.InsertCopy(1600, 1605, 1700);
         rec.HeadSizeFromFile(0);
         rec.Overwrite(0, rec.At(1500), Bytes(kHead, 0x11));
         return Case{rec, {.lost = {1499, 1500}, .places = 1, .withoutCount = 1,
                           .countLines = {HeadLine(rec, 0, 3003, 3000)}, .repeats = 5}};
       }},
      // Five messages copied in whole (no index), and junk over the last
      // three to the part's end: a place to the part's end is the part's
      // end damage too, with no count line of its own beside it.
      {"past the head's count, a place to the part's end says no count line",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3), {.index = false});
         rec.InsertCopy(1000, 1005, 1005);
         rec.HeadSizeFromFile(0);
         rec.Overwrite(0, rec.At(2997), Bytes(3 * (kHead + 3), 0x11));
         return Case{rec, {.lost = Range(2996, 2999), .places = 1, .withoutCount = 1, .repeats = 5}};
       }},
      // ---- a place to resume tells its count: no more messages to the
      // bound than the place can have lost ----
      // 3 bytes of junk in front of the part's first message (the index and
      // the head's size right for them): the first message leads to the
      // entry of 1000 with exactly the messages the place can have lost,
      // none.
      {"junk in front of a part's first message costs no message",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(3000, 3));
         rec.parts[0].insert(rec.parts[0].begin() + kPartHead, 3, 0x11);
         for (Recording::Where& w : rec.where) w.at += 3;
         for (size_t e = 1; e < rec.EntryCount(); ++e) rec.SetEntry(e, rec.Entry(e) + 3);
         rec.HeadSizeFromFile(0);
         return Case{rec, {.places = 1, .bytes = 3}};
       }},
      // ---- the reference of the index's counts carries over a place that
      // tells its count ----
      // 1200's sync word broken (one message stepped over, counted), 1500
      // cut out whole (the index right for it): the entry of 2000 counts
      // one message more than were read since the place.
      {"a message cut out behind a place with a count: the entry behind tells it",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(4000, 3));
         rec.BreakSync(1200);
         rec.Erase(0, rec.At(1500), kHead + 3, true);
         rec.HeadSizeFromFile(0);
         return Case{rec, {.lost = {1200, 1500}, .places = 1, .missing = 1,
                           .countLines = {IndexLine(rec, 2, 798, 799)}}};
       }},
      // ---- an index entry bounds a search: the first of those behind the
      // place that names a head ----
      // The last part was never finished (its head counts nothing); 2600's
      // head is destroyed and entry 3 is none: entry 4 tells the count.
      {"an entry that is none does not end the search for a bound",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(5000, 3), {.perPart = 2500});
         rec.Unfinish(1);
         rec.Overwrite(1, rec.At(2600), Bytes(kHead, 0x11));
         rec.SetEntry(3, ~uint64_t{0});
         return Case{rec, {.lost = {2600}, .places = 1, .missing = 1}};
       }},
      // ---- zeros behind the last message: the room a writer leaves, and
      // zeros a message's own length covers are its own, unless the head
      // counts messages behind it ----
      // The last message a CAN frame of eight zero bytes (its length's high
      // byte zero too), then the room: that frame is whole. (Times of this
      // century: a head of zeros, of time 0, lies outside the part's span,
      // as it does in a recording made now.)
      {"a last frame of zero bytes in front of the room of an unfinished part is kept",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 3);
         for (Message& m : msgs) m.ts += 400 * kYear;
         msgs[2999].payload = Bytes(8, 0);
         Recording rec = Record(f, msgs, {.perPart = 2000});
         rec.Unfinish(1);
         rec.parts[1].insert(rec.parts[1].end(), 4096, 0);
         return Case{rec, {}};
       }},
      // The same in a part whose head counts its messages, but whose file
      // ends short of the bytes the head counts (its room cut): the head
      // counts no message behind the last one, and the zeros behind are
      // the room, no damage.
      {"a last frame of zero bytes in front of the room of a part cut short of its head's size is kept",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 3);
         msgs[2999].payload = Bytes(8, 0);
         Recording rec = Record(f, msgs);
         rec.parts[0].insert(rec.parts[0].end(), 4096, 0);
         platform::StoreLE32(rec.parts[0].data() + recgen::kHeadFileSize,
                             static_cast<uint32_t>(rec.parts[0].size() - kPartHead + 4096));
         return Case{rec, {}};
       }},
      // ---- the span of a part's times: its head's start and end ----
      // The head's start time is zero (a damaged field) and the first
      // message's head is broken, so its time does not tell: the head's end
      // time still spans the part. (Times of this century, four centuries
      // after time 0.)
      {"a head whose start time is zero, its first message damaged: the end time spans the part",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(3000, 3);
         for (Message& m : msgs) m.ts += 400 * kYear;
         Recording rec = Record(f, msgs);
         platform::StoreLE64(rec.parts[0].data() + recgen::kHeadStartTime, 0);
         rec.BreakSync(0);
         return Case{rec, {.lost = {0}, .places = 1, .missing = 1}};
       }},
      // ---- the watch of index entries ----
      // Entry 2 is all ones (none): the watch looks on to entry 3, whose
      // head 2999's length runs over (an Ethernet frame: only the witness
      // tells).
      {"an entry that is none does not end the watch: the entry behind it witnesses a grown length",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(4000, 40));
         rec.SetEntry(2, ~uint64_t{0});
         rec.GrowOnto(2999, 3001);
         return Case{rec, {.lost = {2999}, .places = 1, .missing = 1}};
       }},
      // Entries 2 and 3 are both none: two alike, but no entry repeated (an
      // index that repeats an entry witnesses nothing from there on); entry
      // 5 still witnesses the length grown over its head.
      {"two entries that are none are no repeated entry: the entries behind them witness",
       [](const std::filesystem::path& f) {
         Recording rec = Record(f, Numbered(6000, 40));
         rec.SetEntry(2, ~uint64_t{0});
         rec.SetEntry(3, ~uint64_t{0});
         rec.GrowOnto(4999, 5001);
         return Case{rec, {.lost = {4999}, .places = 1, .missing = 1}};
       }},
      // ---- the walk's confirmation ----
      // Frames of 12 KB; 50's head destroyed, and the logger's clock set back
      // a second at 51. A message is taken when its chain holds for eight
      // heads or for 64 KiB with the next head: 44 (six heads, 72 KB) is
      // kept by structure, 45 to 49 fall to time.
      {"12 KB frames in front of a break behind which the clock was set back: 64 KiB of chain takes them",
       [](const std::filesystem::path& f) {
         std::vector<Message> msgs = Numbered(100, 12000);
         for (uint64_t i = 51; i < msgs.size(); ++i) msgs[i].ts -= kSecond;
         Recording rec = Record(f, msgs, {.index = false});
         rec.Overwrite(0, rec.At(50), Bytes(kHead, 0x11));
         return Case{rec, {.lost = Range(45, 50), .places = 1, .missing = 6}};
       }},
  });
}

}  // namespace
}  // namespace qlv
