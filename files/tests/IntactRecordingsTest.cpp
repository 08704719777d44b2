// Intact recordings as loggers write them, read through the file set: every
// message comes out whole, in file order, with its id, flags, time and bytes,
// and no damaged place is counted, whatever the messages' times.
//
// Nothing in the format orders the times. Buses merged by arrival step back
// by microseconds to milliseconds; LIN frames carry the time their frame
// began and are stored when it ended; controllers waking together write
// their frames one block after the other; a time sync sets the clock back by
// seconds; a bus idles for minutes or weeks; a part head's EndTime is 0 when
// the writer did not fill it in, and the last part's head stays as the
// writer wrote it on opening when the logger stopped; payloads and file-
// fragment sets carry any bytes, the message heads of other recordings
// included. Only the structure tells a message: its head, and its end
// meeting the next head or the part's end.
#include "qlv/DLFileSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ReaderTestUtil.h"
#include "qlv/FailureNotes.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv {
namespace {

using Bytes = std::vector<uint8_t>;
using Files::DLDatafile;
using logger::connection::ConnectionType;

// Times in 100 ns.
constexpr uint64_t kUs = 10;
constexpr uint64_t kMs = 1000 * kUs;
constexpr uint64_t kSecond = 1000 * kMs;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kWeek = 7 * 24 * 60 * kMinute;
constexpr uint64_t kStart = 1714557600ull * kSecond;  // 2024-05-01 10:00:00 UTC

using testutil::Rng;

// The interfaces of the traffic and their numbers in each generation (the
// first generation has no CAN FD and GPS interfaces: two more CAN buses
// stand in).
enum Bus : int { kCan1, kCan2, kCan3, kCanFd, kLin, kFlexRay, kEthernet, kGps, kDebug, kSystem, kBusCount };
constexpr uint32_t kNumbers[2][kBusCount] = {
    {0x80, 0x81, 0x82, 0x83, 0xB0, 0x20, 0x30, 0x84, 0xFE, 0xFF},
    {0x80, 0x81, 0x82, 0x2A0, 0xB0, 0x20, 0x30, 0x230, 0xE0, 0xF0},
};

// One message of a recording in file order, as the reader must hand it on.
struct Message {
  uint32_t id = 0;  // with the generation byte on top
  uint8_t flags = 0;
  uint64_t ts = 0;
  Bytes payload;
  size_t piece = 0;  // > 0: stored as a file-fragment set of pieces of this size
};

// What the reader handed on.
struct Seen {
  uint64_t no = 0;  // RawPosition
  uint32_t id = 0;
  uint32_t flags = 0;
  uint64_t ts = 0;
  Bytes payload;
  bool operator==(const Seen&) const = default;
};

std::string Describe(const Seen& s) {
  std::ostringstream out;
  out << "#" << s.no << " id " << std::hex << s.id << " flags " << s.flags << std::dec << " time " << s.ts
      << " (start + " << static_cast<int64_t>(s.ts - kStart) / static_cast<int64_t>(kUs) << " us) " << s.payload.size()
      << " bytes";
  return out.str();
}

// Builds the traffic of one recording, message by message in file order.
// `now` is the logger's clock: the time of the traffic to come.
class Traffic {
 public:
  Traffic(int generation, uint64_t seed) : gen_(generation), rng_(seed) {}

  Rng& Random() { return rng_; }
  uint32_t Id(Bus b) const { return (gen_ == 1 ? 0x01000000u : 0x02000000u) | kNumbers[gen_ - 1][b]; }

  uint64_t now = kStart;
  std::vector<Message> messages;

  void Add(Bus b, uint64_t ts) { Add(b, ts, Payload(b, ts)); }
  void Add(Bus b, uint64_t ts, Bytes payload) {
    // Now and then flags of the bus (bits 0 and 2 to 6: not the one that
    // announces a fragment header).
    const uint8_t flags = rng_.OneIn(4) ? static_cast<uint8_t>(rng_.Below(0x80) & ~0x02u) : 0;
    messages.push_back(Message{Id(b), flags, ts, std::move(payload)});
  }

  // Bytes of any value, 0xFF and sync words of both generations among them.
  Bytes AnyBytes(size_t n) {
    Bytes b(n);
    for (size_t k = 0; k < n; ++k) {
      const uint64_t r = rng_.Below(16);
      b[k] = r < 3 ? 0xFF : r < 5 ? 0x00 : static_cast<uint8_t>(rng_.Next());
      if (r == 5 && k + 1 < n) {
        b[k] = 0xFF;
        b[++k] = rng_.OneIn(2) ? 0xF1 : 0xF0;
      }
    }
    return b;
  }

  // A stretch of another logger's recording: whole message heads with
  // their sync words, plausible lengths and times near ts, each followed by
  // its payload, no more than step apart. Heads of either generation, or
  // (own) of this recording's.
  Bytes ForeignMessages(size_t count, uint64_t ts, bool own = false, uint64_t step = 2 * kMs) {
    Bytes out;
    uint64_t t = own ? ts : ts - std::min<uint64_t>(ts, rng_.Below(50 * kMs));
    for (size_t k = 0; k < count; ++k) {
      const bool second = own ? gen_ == 2 : rng_.OneIn(2);
      const size_t head = second ? recgen::kGen2HeadSize : recgen::kGen1HeadSize;
      const uint16_t len = static_cast<uint16_t>(rng_.Between(8, 24));
      Bytes h(head, 0);
      h[0] = 0xFF;
      h[1] = second ? 0xF1 : 0xF0;
      if (second) {
        platform::StoreLE32(h.data() + 4, 0x02000080u + static_cast<uint32_t>(rng_.Below(3)));
        platform::StoreLE64(h.data() + 8, t);
        platform::StoreLE16(h.data() + 16, len);
      } else {
        h[2] = static_cast<uint8_t>(0x80 + rng_.Below(3));
        platform::StoreLE64(h.data() + 4, t);
        platform::StoreLE16(h.data() + 12, len);
      }
      out.insert(out.end(), h.begin(), h.end());
      const Bytes p = AnyBytes(len);
      out.insert(out.end(), p.begin(), p.end());
      t += rng_.Below(step);
    }
    return out;
  }

  // A payload of the bus's usual size; Ethernet frames often carry a
  // stretch of another recording (a logger's data sent over the network),
  // from their first byte on or to their last.
  Bytes Payload(Bus b, uint64_t ts) {
    switch (b) {
      // (In the first generation a CAN bus stands in, with frames of its
      // size: a head's length never passes what its kind can carry.)
      case kCanFd: return gen_ == 1 ? AnyBytes(8 + rng_.Below(9)) : AnyBytes(8 + rng_.Below(65));
      case kLin: return AnyBytes(rng_.Between(8, 12));
      case kFlexRay: return AnyBytes(2 * rng_.Between(4, 20));
      case kGps: return gen_ == 1 ? AnyBytes(8 + rng_.Below(9)) : Text(rng_.Between(40, 80));
      case kDebug: return Text(rng_.Between(10, 200));
      case kSystem: return AnyBytes(rng_.Between(12, 60));
      case kEthernet: {
        if (rng_.OneIn(4)) return AnyBytes(rng_.Between(64, 1400));
        Bytes frame = rng_.OneIn(3) ? Bytes() : AnyBytes(rng_.Between(14, 60));
        const Bytes inner = ForeignMessages(rng_.Between(3, 40), ts);
        frame.insert(frame.end(), inner.begin(), inner.end());
        if (!rng_.OneIn(3)) {
          const Bytes tail = AnyBytes(rng_.Between(1, 40));
          frame.insert(frame.end(), tail.begin(), tail.end());
        }
        return frame;
      }
      default: return AnyBytes(8 + rng_.Below(9));  // classic CAN
    }
  }

  Bytes Text(size_t n) {
    Bytes t(n);
    for (uint8_t& c : t) c = static_cast<uint8_t>(' ' + rng_.Below(95));
    return t;
  }

  // Buses merged by arrival: each bus sends every period from a phase of
  // its own on; a message is stored when it arrives, between min_delay and
  // max_delay after its time, and the file takes the messages in the order
  // they arrived. Same periods and phases give equal times.
  struct Stream {
    Bus bus;
    uint64_t period;
    uint64_t min_delay = 0;
    uint64_t max_delay = 2 * kMs;
    bool phase = true;
  };
  void Merged(const std::vector<Stream>& streams, uint64_t duration) {
    struct Arrival {
      uint64_t at;
      uint64_t ts;
      Bus bus;
    };
    std::vector<Arrival> arrivals;
    for (const Stream& s : streams) {
      for (uint64_t t = now + (s.phase ? rng_.Below(s.period) : 0); t < now + duration; t += s.period)
        arrivals.push_back({t + rng_.Between(s.min_delay, s.max_delay), t, s.bus});
    }
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    for (const Arrival& a : arrivals) Add(a.bus, a.ts);
    now += duration;
  }

  // Every minute the controllers wake one after the other, each writing its
  // frames (0.5 ms apart) as one block; each controller's frames begin
  // 1.5 ms before the last frame of the one before.
  void WakeUps(int count, const std::vector<Bus>& controllers, int frames) {
    for (int k = 0; k < count; ++k) {
      uint64_t t = now;
      for (Bus c : controllers) {
        for (int f = 0; f < frames; ++f) Add(c, t + static_cast<uint64_t>(f) * kMs / 2);
        t = t + static_cast<uint64_t>(frames - 1) * kMs / 2 - 3 * kMs / 2;
      }
      now += kMinute;
    }
  }

  // One bus, one message every step.
  void Periodic(Bus b, int count, uint64_t step) {
    for (int k = 0; k < count; ++k, now += step) Add(b, now);
  }

  // Ethernet frames a few hundred microseconds to milliseconds apart, each
  // carrying a stretch of another recording.
  void EthernetCarryingMessages(int count) {
    for (int k = 0; k < count; ++k) {
      Bytes frame = AnyBytes(rng_.Between(14, 42));
      const Bytes inner = ForeignMessages(rng_.Between(8, 40), now);
      frame.insert(frame.end(), inner.begin(), inner.end());
      Add(kEthernet, now, std::move(frame));
      now += rng_.Between(100 * kUs, 2 * kMs);
    }
  }

  // A text of the logger long enough to be stored as a file-fragment set
  // (second generation) whose bytes hold `heads` message heads; stamped
  // when it was made, `late` before it was stored.
  void TextInFragments(size_t heads, size_t pieces, uint64_t late) {
    Bytes text = Text(rng_.Between(0, 30));
    const Bytes inner = ForeignMessages(heads, now, true, 20 * kUs);
    text.insert(text.end(), inner.begin(), inner.end());
    Message m{Id(kDebug), 0, now - late, std::move(text)};
    m.piece = (m.payload.size() + pieces - 1) / pieces;
    messages.push_back(std::move(m));
    now += rng_.Between(10 * kUs, kMs);
  }

 private:
  int gen_;
  Rng rng_;
};

// How the messages are laid out in files.
struct Layout {
  std::vector<size_t> breaks;     // a new part begins at each of these messages
  bool index = true;
  bool zeroEndTime = false;       // the writer left EndTime 0 in every head
  bool lastPartUnfinished = false;  // its head as the writer wrote it on opening
  uint64_t startTimeLater = 0;    // part 0's StartTime this much after its first message
};

// The records (message heads with their payloads) of the parts, walked
// from head to head by their lengths alone; 0 when a record has no sync
// word or the last one does not end where its part ends.
size_t CountRecords(const std::filesystem::path& folder, const std::vector<std::string>& parts, int generation) {
  const size_t head = generation == 1 ? recgen::kGen1HeadSize : recgen::kGen2HeadSize;
  const size_t lengthAt = generation == 1 ? 12 : 16;
  size_t records = 0;
  for (const std::string& part : parts) {
    std::ifstream in(folder / part, std::ios::binary);
    const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = recgen::kPartHeadSize;
    for (; at + head <= b.size(); ++records) {
      if (b[at] != 0xFF || b[at + 1] != (generation == 1 ? 0xF0 : 0xF1)) return 0;
      at += head + platform::LoadLE16(b.data() + at + lengthAt);
    }
    if (at != b.size()) return 0;
  }
  return records;
}

// Writes the recording; answers the names of its parts.
std::vector<std::string> WriteRecording(const std::filesystem::path& folder, int generation,
                                        const std::vector<Message>& messages, const Layout& layout) {
  auto opt = testutil::Options(folder, generation);
  opt.write_index = layout.index;
  opt.zero_end_time = layout.zeroEndTime;
  std::vector<std::string> parts;
  uint64_t lastBeforeLastPart = 0;
  {
    recgen::RecordingWriter w(opt);
    uint64_t setId = 0x5E7000;
    for (size_t i = 0; i < messages.size(); ++i) {
      const Message& m = messages[i];
      if (std::find(layout.breaks.begin(), layout.breaks.end(), i) != layout.breaks.end()) {
        EXPECT_TRUE(w.BreakPart());
        lastBeforeLastPart = messages[i - 1].ts;
      }
      const uint32_t stored = generation == 1 ? (m.id & 0xFF) : m.id;
      const bool ok = m.piece != 0 ? w.AddFragmentSet(m.flags, m.ts, m.id, ++setId, m.payload, m.piece)
                                   : w.Add(stored, m.flags, m.ts, m.payload);
      EXPECT_TRUE(ok) << "message " << i;
    }
    EXPECT_TRUE(w.Finish());
    parts = w.PartNames();
  }
  EXPECT_EQ(parts.size(), layout.breaks.size() + 1);
  // What was written is intact: every record where the one before ends.
  size_t records = 0;
  for (const Message& m : messages) records += m.piece != 0 ? (m.payload.size() + m.piece - 1) / m.piece : 1;
  EXPECT_EQ(CountRecords(folder, parts, generation), records) << "the recording written is not intact";
  if (layout.lastPartUnfinished && parts.size() > 1) {
    EXPECT_TRUE(recgen::WriteHeadAsOpened(folder / parts.back(), lastBeforeLastPart));
  }
  if (layout.startTimeLater != 0) {
    EXPECT_TRUE(recgen::PatchLE64(folder / parts.front(), recgen::kHeadStartTime,
                                  messages.front().ts + layout.startTimeLater));
  }
  return parts;
}

std::vector<Seen> Expected(const std::vector<Message>& messages) {
  std::vector<Seen> out;
  for (size_t i = 0; i < messages.size(); ++i) {
    const Message& m = messages[i];
    out.push_back(Seen{i, m.id, m.flags, m.ts, m.payload});
  }
  return out;
}

struct Reading {
  bool built = false;
  int32_t code = 0;  // the read that ended it
  std::vector<Seen> seen;
  uint64_t places = 0;
  uint64_t countDifferences = 0;
  std::vector<std::string> countLines;
};

// Builds the set of the parts and reads it to its end, as the read thread
// does: message by message, or (blockwise) through ReadMsgs, the read
// thread's path (messages taken from the block buffer without a call each).
Reading Read(const std::filesystem::path& folder, const std::vector<std::string>& parts, int generation,
             bool blockwise = false) {
  const testutil::SetReading s =
      testutil::ReadSet({folder, parts, generation}, testutil::Way{"", blockwise, true, 0});
  Reading r{s.built, s.code, {}, s.places, s.differences, s.countLines};
  for (const testutil::Handed& h : s.got) r.seen.push_back(Seen{h.number, h.msg.id, h.msg.flags, h.msg.ts, h.msg.payload});
  return r;
}

// The expected messages that came out, in order.
size_t Kept(const std::vector<Seen>& seen, const std::vector<Seen>& expected) {
  size_t kept = 0;
  size_t at = 0;
  for (const Seen& e : expected) {
    const auto it = std::find(seen.begin() + static_cast<ptrdiff_t>(at), seen.end(), e);
    if (it == seen.end()) continue;
    ++kept;
    at = static_cast<size_t>(it - seen.begin()) + 1;
  }
  return kept;
}

// Every message exactly, nothing else, no damaged place.
void ExpectExact(const Reading& r, const std::vector<Seen>& expected) {
  EXPECT_TRUE(r.built);
  EXPECT_EQ(r.code, DLDatafile::kEndOfFile);
  EXPECT_EQ(r.places, 0u) << "damaged places counted in an intact recording";
  EXPECT_EQ(r.seen.size(), expected.size()) << Kept(r.seen, expected) << " of " << expected.size()
                                            << " messages came out exact";
  for (size_t k = 0; k < std::min(r.seen.size(), expected.size()); ++k) {
    if (r.seen[k] == expected[k]) continue;
    ADD_FAILURE() << "first difference at message " << k << ": expected " << Describe(expected[k]) << ", read "
                  << Describe(r.seen[k]);
    break;
  }
}

// ---- recordings at random ----

// One recording of realistic traffic, chosen by seed: a mix of buses merged
// by arrival (CAN, CAN FD, LIN stored late, FlexRay, GPS, texts), wake-ups
// every minute, idle gaps of seconds to weeks, a time sync half-way, equal
// times, Ethernet frames and fragment sets that carry other recordings'
// heads; in 1 to 3 parts, with or without the index, heads with EndTime 0
// or a StartTime after the first message, the last part unfinished.
struct RandomRecording {
  int generation;
  std::vector<Message> messages;
  Layout layout;
  std::string what;
};

RandomRecording MakeRandomRecording(uint64_t seed, size_t minMessages = 300, size_t maxMessages = 1600) {
  const int generation = seed % 2 == 0 ? 2 : 1;
  Traffic t(generation, seed);
  Rng& rng = t.Random();
  const size_t target = rng.Between(minMessages, maxMessages);
  bool synced = false;
  while (t.messages.size() < target) {
    if (!synced && t.messages.size() >= target / 2) {
      // A time sync sets the clock back by seconds.
      t.now -= rng.Between(kSecond, 5 * kSecond);
      synced = true;
    }
    switch (rng.Below(8)) {
      case 0:
      case 1: {
        std::vector<Traffic::Stream> streams = {{kCan1, rng.Between(1, 20) * kMs}};
        if (rng.OneIn(2)) streams.push_back({kCan2, streams[0].period, 0, 2 * kMs, rng.OneIn(2)});
        if (rng.OneIn(2)) streams.push_back({kCanFd, rng.Between(1, 10) * kMs});
        if (rng.OneIn(2)) streams.push_back({kLin, rng.Between(5, 20) * kMs, 2 * kMs, 3 * kMs});
        if (rng.OneIn(3)) streams.push_back({kFlexRay, 1250 * kUs});
        if (rng.OneIn(3)) streams.push_back({kGps, 100 * kMs});
        if (rng.OneIn(3)) streams.push_back({kDebug, 200 * kMs});
        if (rng.OneIn(4)) streams.push_back({kEthernet, rng.Between(5, 50) * kMs});
        t.Merged(streams, rng.Between(50, 300) * kMs);
        break;
      }
      case 2:
        t.WakeUps(static_cast<int>(rng.Between(1, 6)), {kCan1, kCan2, kCan3}, 3);
        break;
      case 3:
        t.now += rng.LogBetween(kSecond, 3 * kWeek);
        break;
      case 4:
        t.EthernetCarryingMessages(static_cast<int>(rng.Between(1, 5)));
        break;
      case 5:
        if (generation == 2) {
          t.TextInFragments(rng.Between(5, 200), rng.Between(2, 5), rng.Below(5 * kMs));
        } else {
          t.Add(kDebug, t.now);
        }
        break;
      case 6: {
        // Messages with one time, and one stamped before the one stored before it.
        const int n = static_cast<int>(rng.Between(2, 5));
        for (int k = 0; k < n; ++k) t.Add(static_cast<Bus>(rng.Below(3)), t.now);
        t.Add(kCan2, t.now - rng.Between(kUs, 2 * kMs));
        t.now += kMs;
        break;
      }
      default:
        t.Periodic(static_cast<Bus>(rng.Below(4)), static_cast<int>(rng.Between(10, 100)), rng.Between(1, 10) * kMs);
        break;
    }
  }
  RandomRecording rec{generation, std::move(t.messages), {}, {}};
  const size_t n = rec.messages.size();
  const size_t parts = rng.Between(1, 3);
  for (size_t p = 1; p < parts; ++p) rec.layout.breaks.push_back(n * p / parts + rng.Below(n / 8));
  rec.layout.index = !rng.OneIn(3);
  rec.layout.zeroEndTime = rng.OneIn(3);
  rec.layout.lastPartUnfinished = parts > 1 && rng.OneIn(2);
  if (rng.OneIn(2)) rec.layout.startTimeLater = rng.LogBetween(kUs, kSecond);
  std::ostringstream what;
  what << "seed " << seed << ": generation " << generation << ", " << n << " messages in " << parts << " part(s)"
       << (rec.layout.index ? ", with index" : ", no index") << (rec.layout.zeroEndTime ? ", EndTime 0" : "")
       << (rec.layout.lastPartUnfinished ? ", last part unfinished" : "");
  if (rec.layout.startTimeLater != 0)
    what << ", StartTime " << rec.layout.startTimeLater / kUs << " us after the first message";
  rec.what = what.str();
  return rec;
}

// About 40 recordings of both generations, some 30,000 messages: all of them
// come out exact, and no damaged place is counted. A failure names the
// recording and the first difference; the last line tells how many messages
// of all came out exact.
TEST(IntactRecordingTest, RandomRecordingsOfRealTrafficComeOutExactly) {
  testutil::TempDir dir;
  uint64_t total = 0;
  uint64_t handedOn = 0;
  uint64_t exact = 0;
  uint64_t places = 0;
  int whole = 0;
  constexpr int kRecordings = 40;
  for (int seed = 1; seed <= kRecordings; ++seed) {
    const RandomRecording rec = MakeRandomRecording(static_cast<uint64_t>(seed));
    SCOPED_TRACE(rec.what);
    const auto folder = dir.path() / ("rec" + std::to_string(seed));
    const auto parts = WriteRecording(folder, rec.generation, rec.messages, rec.layout);
    const std::vector<Seen> expected = Expected(rec.messages);
    const Reading r = Read(folder, parts, rec.generation);
    ExpectExact(r, expected);
    total += expected.size();
    handedOn += r.seen.size();
    const size_t kept = Kept(r.seen, expected);
    exact += kept;
    places += r.places;
    whole += kept == expected.size() && r.seen.size() == expected.size() && r.places == 0;
    std::filesystem::remove_all(folder);
  }
  EXPECT_EQ(exact, total) << exact << " of " << total << " messages came out exact ("
                          << (total ? exact * 100 / total : 0) << " %), " << handedOn << " handed on; " << whole
                          << " of " << kRecordings
                          << " recordings whole; " << places << " damaged places counted";
}

// A logger that ran out of room dropped its oldest parts: the set begins
// with a later part (its head's MsgOffset and FileOffset not 0) beside the
// index of the whole recording. Recordings of 3000 to 6000 messages of
// real traffic (Ethernet frames and fragment sets that carry other
// recordings' heads among them) in 4 to 6 parts, both generations, the
// first 1 to 3 parts gone: every message of the parts left comes out
// exact, in order and numbered one after the other, with no damaged place
// and no count that differs.
TEST(IntactRecordingTest, SetsThatLostTheirFirstPartsComeOutExactly) {
  testutil::TempDir dir;
  for (uint64_t seed = 101; seed <= 124; ++seed) {
    RandomRecording rec = MakeRandomRecording(seed, 3000, 6000);
    Rng rng(seed);
    const size_t n = rec.messages.size();
    const size_t parts = rng.Between(4, 6);
    rec.layout.breaks.clear();
    // Parts of any size: a first part left larger or smaller than the
    // stretch to the index's second entry.
    for (size_t p = 1; p < parts; ++p) rec.layout.breaks.push_back(rng.Between(1, n - 1));
    std::sort(rec.layout.breaks.begin(), rec.layout.breaks.end());
    rec.layout.breaks.erase(std::unique(rec.layout.breaks.begin(), rec.layout.breaks.end()), rec.layout.breaks.end());
    rec.layout.index = true;
    rec.layout.startTimeLater = 0;
    const size_t dropped = rng.Between(1, std::min<size_t>(3, rec.layout.breaks.size() - 1));
    std::ostringstream what;
    what << rec.what << "; " << rec.layout.breaks.size() + 1 << " parts, the first " << dropped << " dropped (messages "
         << rec.layout.breaks[dropped - 1] << " on)"
         << (rec.layout.zeroEndTime ? ", EndTime 0" : "") << (rec.layout.lastPartUnfinished ? ", last part unfinished" : "");
    SCOPED_TRACE(what.str());
    const auto folder = dir.path() / ("rec" + std::to_string(seed));
    const auto names = WriteRecording(folder, rec.generation, rec.messages, rec.layout);
    ASSERT_FALSE(HasFailure());
    for (size_t p = 0; p < dropped; ++p) std::filesystem::remove(folder / names[p]);
    const std::vector<std::string> kept(names.begin() + static_cast<ptrdiff_t>(dropped), names.end());
    const size_t first = rec.layout.breaks[dropped - 1];
    const std::vector<Message> left(rec.messages.begin() + static_cast<ptrdiff_t>(first), rec.messages.end());
    // The numbers run on from the first part's head: the messages of the
    // parts dropped are counted before them.
    std::vector<Seen> expected = Expected(left);
    for (size_t k = 0; k < expected.size(); ++k) expected[k].no = first + k;
    for (const bool blockwise : {false, true}) {
      SCOPED_TRACE(blockwise ? "ReadMsgs" : "ReadMsg");
      const Reading r = Read(folder, kept, rec.generation, blockwise);
      ExpectExact(r, expected);
      EXPECT_EQ(r.countDifferences, 0u) << "counts that differ in an intact recording, the first: "
                                        << (r.countLines.empty() ? std::string() : r.countLines.front());
    }
    std::filesystem::remove_all(folder);
  }
}

// ---- the timing loggers produce ----

// Each row one small recording of a timing that loggers produce, in both
// generations (a file-fragment set only in the second): every message
// comes out exact, no damaged place.
TEST(IntactRecordingTest, TimingOfRealLoggersRefusesNoMessage) {
  struct Row {
    const char* what;
    size_t messages;
    void (*traffic)(Traffic&);
    Layout layout = {};
    bool secondOnly = false;
  };
  const Row rows[] = {
      {"two CAN buses waking every minute, 3 frames each, controller by controller", 360,
       [](Traffic& t) { t.WakeUps(60, {kCan1, kCan2}, 3); }},
      {"CAN every 1 ms, LIN frames stamped at their start and stored 2-3 ms late", 2400,
       [](Traffic& t) {
         t.Merged({{kCan1, kMs, 0, 0}, {kLin, 5 * kMs, 2 * kMs, 3 * kMs}}, 2 * kSecond);
       }},
      {"CAN FD, CAN, LIN, FlexRay, GPS and texts merged by arrival, 0-2 ms late", 3012,
       [](Traffic& t) {
         t.Merged({{kCan1, kMs},
                   {kCanFd, kMs},
                   {kFlexRay, 1250 * kUs},
                   {kLin, 5 * kMs, 2 * kMs, 3 * kMs},
                   {kGps, 100 * kMs},
                   {kDebug, 500 * kMs}},
                  kSecond);
       }},
      {"5 min idle, then two buses 0.03 ms apart", 150,
       [](Traffic& t) {
         t.Periodic(kCan1, 50, 10 * kMs);
         t.now += 5 * kMinute;
         for (int k = 0; k < 50; ++k, t.now += 10 * kMs) {
           t.Add(kCan1, t.now);
           t.Add(kCan2, t.now - 30 * kUs);
         }
       }},
      {"the clock set back 2 s half-way (a time sync)", 3000,
       [](Traffic& t) {
         t.Periodic(kCan1, 1500, kMs);
         t.now -= 2 * kSecond;
         t.Periodic(kCan1, 1500, kMs);
       }},
      {"the second message of part 0 0.2 ms older than the first", 101,
       [](Traffic& t) {
         t.Add(kCan1, t.now);
         t.Add(kCan2, t.now - 200 * kUs);
         t.now += kMs;
         t.Periodic(kCan1, 99, kMs);
       }},
      {"unfinished last part with a 700 s pause inside", 300,
       [](Traffic& t) {
         t.Periodic(kCan1, 250, 10 * kMs);
         t.now += 700 * kSecond;
         t.Periodic(kCan1, 50, 10 * kMs);
       },
       Layout{{100, 200}, true, false, true}},
      {"Ethernet frames that carry another logger's messages", 20,
       [](Traffic& t) { t.EthernetCarryingMessages(20); }},
      {"a debug text in a 3-piece file-fragment set whose bytes hold 200 message heads", 61,
       [](Traffic& t) {
         t.Periodic(kCan1, 30, kMs);
         t.TextInFragments(200, 3, 3 * kMs);
         t.Periodic(kCan1, 30, kMs);
       },
       Layout{}, true},
  };
  testutil::TempDir dir;
  int n = 0;
  for (const Row& row : rows) {
    for (int generation : {1, 2}) {
      if (row.secondOnly && generation == 1) continue;
      SCOPED_TRACE(std::string(row.what) + ", generation " + std::to_string(generation));
      Traffic t(generation, 77);
      row.traffic(t);
      ASSERT_EQ(t.messages.size(), row.messages);
      const auto folder = dir.path() / std::to_string(++n);
      const auto parts = WriteRecording(folder, generation, t.messages, row.layout);
      const Reading r = Read(folder, parts, generation);
      ExpectExact(r, Expected(t.messages));
    }
  }
}

// ---- the file set's steps around the index ----

// Steps the file set takes while it opens the parts, each with an intact
// recording: the index is used as soon as the first part is open, whatever
// the info file lists later.

// An info file that lists only the first 2 of 10 parts, beside the index of
// the whole recording (50 entries): the index is no larger than the
// measurement needs, and it serves the parts listed.
TEST(IntactIndexTest, IndexOfTheWholeRecordingServesTheFirstPartsListed) {
  testutil::TempDir dir;
  auto opt = testutil::Options(dir.path());
  opt.messages_per_part = 5000;
  testutil::Write(opt, 50000);
  (void)TakeFailureNotes();
  TraceCapture cap;
  auto data = std::make_shared<DLDatafile>();
  data->SetConnectionType(ConnectionType::Generation_2);
  DLFileSet set;
  ASSERT_TRUE(set.Build(opt.folder.string(), {"rec_0000.dlf", "rec_0001.dlf"}, {}, data));
  EXPECT_FALSE(cap.Contains("refused")) << "an intact index refused";
  for (const std::string& note : TakeFailureNotes()) ADD_FAILURE() << "failure note: " << note;
  EXPECT_TRUE(set.IsSeekable());
  // Position 7501 is message 7500, in the second part.
  ASSERT_TRUE(set.SeekMsg(DLFileSet::Seek_Begin, 7501).IsOk());
  CLoggerMessage m;
  ASSERT_EQ(set.ReadMsg(m), 0);
  EXPECT_EQ(m.RawPosition, 7500u);
  EXPECT_EQ(Bytes(m.Payload, m.Payload + m.PayloadLen), testutil::PayloadOf(7500));
  EXPECT_EQ(m.TimeStamp, testutil::TsOf(7500));
  uint64_t read = 1;
  while (set.ReadMsg(m) == 0) ++read;
  EXPECT_EQ(read, 2500u);
  EXPECT_EQ(set.Damage().places, 0u);
}

// EndTime 0 in every head (the writer did not fill it in) beside an index:
// each part's EndTime is taken from its last message when it is opened, and
// the set's EndTime is the last message's.
TEST(IntactIndexTest, EndTimeZeroInTheHeadsIsRepairedWithTheIndex) {
  testutil::TempDir dir;
  auto opt = testutil::Options(dir.path());
  opt.messages_per_part = 1500;
  opt.zero_end_time = true;
  testutil::Write(opt, 3000);
  auto data = std::make_shared<DLDatafile>();
  data->SetConnectionType(ConnectionType::Generation_2);
  DLFileSet set;
  ASSERT_TRUE(set.Build(opt.folder.string(), {"rec_0000.dlf", "rec_0001.dlf"}, {}, data));
  EXPECT_EQ(set.StartTime(), testutil::TsOf(0));
  EXPECT_EQ(set.EndTime(), testutil::TsOf(2999));
  ASSERT_EQ(set.Entries().size(), 2u);
  EXPECT_EQ(set.Entries()[0].EndTime, testutil::TsOf(1499));
  EXPECT_EQ(set.Entries()[1].EndTime, testutil::TsOf(2999));
}

// A first part that does not start the measurement (part 0 not listed),
// while a later listed part is missing: the index is rebased right after
// the first part is opened, before the later parts are, so the notice of
// the shift is there even though the set cannot be built whole.
TEST(IntactIndexTest, IndexIsShiftedRightAfterTheFirstPartIsOpened) {
  testutil::TempDir dir;
  auto opt = testutil::Options(dir.path());
  {
    // Part 0 of 2000 messages, then parts of 500: the index's second entry
    // (message 1000, 23000 bytes in) lies beyond the first part listed.
    recgen::RecordingWriter w(opt);
    for (uint64_t i = 0; i < 3500; ++i) {
      if (i == 2000 || i == 2500 || i == 3000) {
        ASSERT_TRUE(w.BreakPart());
      }
      ASSERT_TRUE(w.Add(testutil::kCan1, 0, testutil::TsOf(i), testutil::PayloadOf(i)));
    }
    ASSERT_TRUE(w.Finish());
    ASSERT_EQ(w.PartNames().size(), 4u);
  }
  std::filesystem::remove(opt.folder / "rec_0003.dlf");
  TraceCapture cap;
  auto data = std::make_shared<DLDatafile>();
  data->SetConnectionType(ConnectionType::Generation_2);
  DLFileSet set;
  (void)set.Build(opt.folder.string(), {"rec_0001.dlf", "rec_0002.dlf", "rec_0003.dlf"}, {}, data);
  const std::vector<std::string> lines = cap.Lines();
  auto find = [&lines](const std::string& text) {
    return static_cast<size_t>(std::find_if(lines.begin(), lines.end(),
                                            [&text](const std::string& l) { return l.find(text) != std::string::npos; }) -
                               lines.begin());
  };
  const size_t notStart = find("' not Start of Measurement (MsgCnt [2000..] FilePos [46000..]) -> try Fix");
  const size_t shifted = find("Shifted MetaData with FilePos_Off 46000 to fix Error");
  const size_t missing = find("rec_0003.dlf");
  ASSERT_LT(notStart, lines.size()) << "no notice that the first part does not start the measurement";
  ASSERT_LT(shifted, lines.size()) << "no notice of the index's shift";
  EXPECT_LT(notStart, shifted);
  EXPECT_LT(shifted, missing) << "the index was shifted only after the later parts were opened";
}

}  // namespace
}  // namespace qlv
