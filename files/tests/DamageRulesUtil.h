// The damage-rule tables' tools: recordings of real bus payloads built
// message by message (each payload carries its message's number), damage
// helpers that work on the parts' and the index's bytes, and the oracle
// that judges a reading against the recording. Each recording is read
// through the file set in every way a machine could (ReaderTestUtil.h:
// message by message and blockwise, read-ahead on and off, small, usual
// and large blocks).
//
// The oracle knows every message of the recording exactly: a message handed
// on is either one of them, byte for byte, or invented (foreign messages of
// another recording included).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ReaderTestUtil.h"
#include "qlv/DLFileSet.h"
#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/EthernetPayloads.h"
#include "qlv/payloads/FlexRayPayloads.h"
#include "qlv/payloads/LinPayloads.h"
#include "qlv/platform/Bytes.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv::testutil {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kHead = recgen::kGen2HeadSize;
inline constexpr uint32_t kPartHead = recgen::kPartHeadSize;
inline constexpr uint64_t kMs = 10000;  // 100 ns
inline constexpr uint64_t kSecond = 1000 * kMs;
inline constexpr uint64_t kYear = uint64_t{36525} * 24 * 3600 * 10000000 / 100;

// Interfaces of a generation-2 logger (ids as the reader hands them on).
inline constexpr uint32_t kCanId = 0x02000080;      // CAN 1
inline constexpr uint32_t kCanFdId = 0x020002A0;    // CAN FD 1
inline constexpr uint32_t kLinId = 0x020000B0;      // LIN 1
inline constexpr uint32_t kFlexRayId = 0x02000020;  // FlexRay 1
inline constexpr uint32_t kEthId = 0x02000030;      // Ethernet 1
inline constexpr uint32_t kDebugId = 0x020000E0;    // debug texts 1
// A number no interface kind owns.
inline constexpr uint32_t kNoKindId = 0x02007F7F;

// ---- payloads, each carrying its message's number n ----

inline void PutNumber(uint8_t* p, uint64_t n) { platform::StoreLE32(p, static_cast<uint32_t>(n)); }

// A classic CAN frame of 8 data bytes: 16 bytes.
inline Bytes CanPayload(uint64_t n) {
  payloads::CanClassicFrame f;
  f.id = 0x100 + static_cast<uint32_t>(n % 0x600);
  f.data = {0, 0, 0, 0, 0xC5, 0x5C, static_cast<uint8_t>(n * 7), 0x11};
  PutNumber(f.data.data(), n);
  return payloads::BuildCanClassic(f);
}
// A CAN FD frame of 64 data bytes: 72 bytes.
inline Bytes CanFdPayload(uint64_t n) {
  payloads::CanFdFrame f;
  f.id = 0x200 + static_cast<uint32_t>(n % 0x500);
  f.brs = true;
  f.data.assign(64, static_cast<uint8_t>(n * 3));
  PutNumber(f.data.data(), n);
  return payloads::BuildCanFd(f);
}
// A LIN frame of 8 data bytes.
inline Bytes LinPayload(uint64_t n) {
  payloads::LinFrame f;
  f.id = static_cast<uint8_t>(n % 60);
  f.data = {0, 0, 0, 0, 0x1A, 0x2B, 0x3C, 0x4D};
  PutNumber(f.data.data(), n);
  return payloads::BuildLinFrame(f);
}
// A FlexRay frame of 32 payload bytes.
inline Bytes FlexRayPayload(uint64_t n) {
  payloads::FlexRayFrame f;
  f.frameId = static_cast<uint16_t>(1 + n % 2000);
  f.cycle = static_cast<uint8_t>(n % 64);
  f.payload.assign(32, 0x5F);
  PutNumber(f.payload.data(), n);
  return payloads::BuildFlexRayFrame(f);
}
// An Ethernet frame (addresses, IPv4, UDP, data, check sequence) of `bytes`
// bytes in all (at least 50).
inline Bytes EthPayload(uint64_t n, size_t bytes) {
  Bytes data(bytes >= 50 ? bytes - 46 : 4, static_cast<uint8_t>(0x30 + n % 64));
  PutNumber(data.data(), n);
  payloads::EthFrame f;
  f.data = payloads::BuildIpv4Packet({}, payloads::BuildUdpDatagram(30490, 30490, data));
  f.fcs = static_cast<uint32_t>(n * 2654435761u);
  return payloads::BuildEthFrame(f);
}
// A debug text of `bytes` printable characters.
inline Bytes TextPayload(uint64_t n, size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "note %08llu ", static_cast<unsigned long long>(n));
  Bytes b(bytes, '.');
  for (size_t k = 0; k < b.size() && text[k] != 0; ++k) b[k] = static_cast<uint8_t>(text[k]);
  return b;
}

// A message head of generation 2, unused bytes zero.
inline Bytes HeadBytes(uint32_t id, uint8_t flags, uint64_t ts, uint16_t len) {
  Bytes h(kHead, 0);
  h[0] = 0xFF;
  h[1] = 0xF1;
  h[2] = flags;
  platform::StoreLE32(h.data() + 4, id);
  platform::StoreLE64(h.data() + 8, ts);
  platform::StoreLE16(h.data() + 16, len);
  return h;
}

// Another logger's CAN frames as they lie in a data file, head to head: the
// chain a frame carries. times[k] is the k-th one's time; the last one's
// payload grows by `lastExtra` bytes (to reach its carrier's end).
inline Bytes CarriedChain(const std::vector<uint64_t>& times, uint16_t lastExtra = 0) {
  Bytes chain;
  for (size_t k = 0; k < times.size(); ++k) {
    Bytes p = CanPayload(900000 + k);
    p[12] = 0xCA;  // not a payload of the recording
    const uint16_t len = static_cast<uint16_t>(p.size() + (k + 1 == times.size() ? lastExtra : 0));
    const Bytes h = HeadBytes(kCanId, 0, times[k], len);
    chain.insert(chain.end(), h.begin(), h.end());
    chain.insert(chain.end(), p.begin(), p.end());
  }
  return chain;
}

// An Ethernet frame of message n whose UDP data carries `chain` behind the
// number: with ChainToFrameEnd a chain of heads to the payload's end, as a
// frame carrying another logger's messages has.
inline Bytes EthCarrier(uint64_t n, const Bytes& chain) {
  Bytes data(4, 0);
  PutNumber(data.data(), n);
  data.insert(data.end(), chain.begin(), chain.end());
  payloads::EthFrame f;
  f.data = payloads::BuildIpv4Packet({}, payloads::BuildUdpDatagram(30491, 30491, data));
  f.fcs = 0x0BADF00D;
  return payloads::BuildEthFrame(f);
}
// A chain for EthCarrier that reaches the frame's end: its last message
// covers the frame's 4-byte check sequence.
inline Bytes ChainToFrameEnd(const std::vector<uint64_t>& times) { return CarriedChain(times, 4); }

// ---- recordings ----

struct Message {
  uint32_t id = kCanId;
  uint8_t flags = 0;
  uint64_t ts = 0;
  Bytes payload;
};

inline Seen SeenOf(const Message& m) { return Seen{m.id, m.flags, m.ts, m.payload}; }

// Messages 0 .. n-1 of one kind, `step` apart from kT0 on.
inline std::vector<Message> Series(uint64_t n, uint64_t step, const std::function<Bytes(uint64_t)>& payload,
                                   uint32_t id = kCanId) {
  std::vector<Message> out(n);
  for (uint64_t i = 0; i < n; ++i) out[i] = Message{id, 0, kT0 + i * step, payload(i)};
  return out;
}

struct RecordingSetup {
  uint64_t perPart = 0;  // messages per part; 0: one part
  bool index = true;
  std::vector<std::pair<uint32_t, std::string>> interfaces = {
      {0x80, "CAN_1"}, {0x2A0, "CANFD_1"}, {0xB0, "LIN_1"}, {0x20, "FlexRay_1"}, {0x30, "ETH_1"}, {0xE0, "DBG_1"}};
};

// A recording written by the generator, its bytes held here to damage them
// before Store writes them back.
struct Recording {
  struct Where {
    uint32_t part = 0;
    uint64_t at = 0;    // file position of the head in its part (moved by Erase)
    uint64_t size = 0;  // head and payload
    uint64_t End() const { return at + size; }
  };
  std::filesystem::path folder;
  std::vector<Message> messages;
  std::vector<Where> where;
  std::vector<std::string> names;  // of the parts
  std::vector<Bytes> parts;
  Bytes index;
  bool withIndex = true;
  std::vector<std::pair<uint32_t, std::string>> interfaces;

  Bytes& PartOf(uint64_t i) { return parts[where[i].part]; }
  uint64_t At(uint64_t i) const { return where[i].at; }
  std::string PathOf(uint32_t part) const { return (folder / names[part]).string(); }

  // ---- damage ----
  // The sync word of message i: its first byte zeroed.
  void BreakSync(uint64_t i) { PartOf(i)[At(i)] = 0; }
  void SetId(uint64_t i, uint32_t id) { platform::StoreLE32(PartOf(i).data() + At(i) + 4, id); }
  void SetLength(uint64_t i, uint64_t len) {
    platform::StoreLE16(PartOf(i).data() + At(i) + 16, static_cast<uint16_t>(len));
  }
  // Message i's length ends exactly on the head of message j (same part).
  void GrowOnto(uint64_t i, uint64_t j) { SetLength(i, At(j) - At(i) - kHead); }
  void SetTime(uint64_t i, uint64_t ts) { platform::StoreLE64(PartOf(i).data() + At(i) + 8, ts); }
  uint64_t TimeOf(uint64_t i) const { return messages[i].ts; }
  // n bytes cut out of part p at `at`: the messages behind move, and so do
  // the index entries behind (an index otherwise right) when fixIndex.
  void Erase(uint32_t part, uint64_t at, uint64_t n, bool fixIndex) {
    Bytes& b = parts[part];
    b.erase(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n));
    for (Where& w : where)
      if (w.part == part && w.at >= at + n) w.at -= n;
    const uint64_t stream = StreamPos(part, at);
    for (size_t e = 0; fixIndex && e < EntryCount(); ++e)
      if (Entry(e) > stream) SetEntry(e, Entry(e) - n);
  }
  // A copy of messages [from, to) inserted whole in front of message
  // `before` (one part): the messages behind move (the index does not).
  void InsertCopy(uint64_t from, uint64_t to, uint64_t before) {
    Bytes& b = PartOf(before);
    const Bytes copy(b.begin() + static_cast<ptrdiff_t>(At(from)), b.begin() + static_cast<ptrdiff_t>(At(to)));
    b.insert(b.begin() + static_cast<ptrdiff_t>(At(before)), copy.begin(), copy.end());
    for (uint64_t i = before; i < where.size() && where[i].part == where[before].part; ++i) where[i].at += copy.size();
  }
  void Overwrite(uint32_t part, uint64_t at, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), parts[part].begin() + static_cast<ptrdiff_t>(at));
  }
  // The part as its writer opened it and never closed it (a logger that
  // stopped): no messages, no bytes counted, both times the previous
  // part's end.
  void Unfinish(uint32_t part) {
    const uint64_t previous = part == 0 ? 0 : platform::LoadLE64(parts[part - 1].data() + recgen::kHeadEndTime);
    Bytes& b = parts[part];
    platform::StoreLE32(b.data() + recgen::kHeadMsgCount, 0);
    platform::StoreLE32(b.data() + recgen::kHeadFileSize, 0);
    platform::StoreLE64(b.data() + recgen::kHeadStartTime, previous);
    platform::StoreLE64(b.data() + recgen::kHeadEndTime, previous);
  }
  void SetHeadCount(uint32_t part, uint32_t count) {
    platform::StoreLE32(parts[part].data() + recgen::kHeadMsgCount, count);
  }
  // The head's byte count follows the file's size.
  void HeadSizeFromFile(uint32_t part) {
    platform::StoreLE32(parts[part].data() + recgen::kHeadFileSize,
                        static_cast<uint32_t>(parts[part].size() - kPartHead));
  }
  // The file ends at `size` (an index entry behind it goes: the logger
  // never wrote it).
  void CutPart(uint32_t part, uint64_t size) {
    parts[part].resize(size);
    uint64_t streamEnd = platform::LoadLE64(parts[part].data() + recgen::kHeadFileOffset) + size - kPartHead;
    size_t keep = 0;
    while (keep < EntryCount() && Entry(keep) < streamEnd) ++keep;
    if (part + 1 == parts.size()) index.resize(keep * 8);
  }
  size_t EntryCount() const { return index.size() / 8; }
  uint64_t Entry(size_t e) const { return platform::LoadLE64(index.data() + 8 * e); }
  void SetEntry(size_t e, uint64_t streamPos) { platform::StoreLE64(index.data() + 8 * e, streamPos); }
  // The stream position of a file position in part p.
  uint64_t StreamPos(uint32_t part, uint64_t at) const {
    return platform::LoadLE64(parts[part].data() + recgen::kHeadFileOffset) + at - kPartHead;
  }
  // The messages with a byte in [from, to) of part p.
  std::vector<uint64_t> Touched(uint32_t part, uint64_t from, uint64_t to) const {
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < where.size(); ++i)
      if (where[i].part == part && where[i].at < to && where[i].End() > from) out.push_back(i);
    return out;
  }
  // Writes the parts and the index (or removes it) into the folder.
  void Store() const {
    for (size_t p = 0; p < parts.size(); ++p) WriteFile(folder / names[p], parts[p]);
    if (withIndex) {
      WriteFile(folder / "rec.dlm", index);
    } else {
      std::filesystem::remove(folder / "rec.dlm");
    }
  }
};

// Writes the messages with the generator and reads the files back.
inline Recording Record(const std::filesystem::path& folder, std::vector<Message> messages,
                        const RecordingSetup& setup = {}) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  recgen::RecordingOptions opt;
  opt.folder = folder;
  opt.generation = 2;
  opt.interfaces = setup.interfaces;
  for (const auto& [id, alias] : setup.interfaces) opt.bus_ids.push_back({id, {1}});
  opt.messages_per_part = setup.perPart;
  opt.write_index = true;
  Recording rec;
  rec.folder = folder;
  rec.withIndex = setup.index;
  rec.interfaces = setup.interfaces;
  {
    recgen::RecordingWriter w(opt);
    uint64_t at = kPartHead;
    uint32_t part = 0;
    for (uint64_t i = 0; i < messages.size(); ++i) {
      if (setup.perPart != 0 && i != 0 && i % setup.perPart == 0) {
        ++part;
        at = kPartHead;
      }
      const Message& m = messages[i];
      EXPECT_TRUE(w.Add(m.id, m.flags, m.ts, m.payload));
      rec.where.push_back({part, at, kHead + m.payload.size()});
      at += kHead + m.payload.size();
    }
    EXPECT_TRUE(w.Finish());
    rec.names = w.PartNames();
  }
  for (std::string& name : rec.names) name = std::filesystem::path(name).filename().string();
  for (const std::string& name : rec.names) rec.parts.push_back(ReadFile(folder / name));
  rec.index = ReadFile(folder / "rec.dlm");
  rec.messages = std::move(messages);
  return rec;
}

// ---- reading ----

// The recording's parts as the file set reads them, with the interfaces
// the file reader tells from the info file.
inline SetFiles FilesOf(const Recording& rec) {
  SetFiles files{rec.folder, rec.names};
  for (const auto& [id, alias] : rec.interfaces) files.interfaces.push_back(id);
  return files;
}

// ---- the oracle ----

// What a row expects of every reading.
struct Expected {
  // The recorded messages not handed on.
  std::vector<uint64_t> lost = {};
  int64_t places = 0;         // -1: any number
  uint64_t missing = 0;       // messages the places say are missing
  uint64_t withoutCount = 0;  // places that cannot tell their count
  std::vector<std::string> countLines = {};
  // Recorded messages handed on a second time (a copy of them in the data).
  uint64_t repeats = 0;
  // Bytes the places passed over, where the row knows them.
  int64_t bytes = -1;
  // Messages handed on as their damaged bytes stand (at their own place,
  // with their own head's id and time, a payload the damage changed): not
  // lost, and nothing invented.
  std::vector<uint64_t> asTheyStand = {};
};

// The count lines of the console.
inline std::string IndexLine(const Recording& rec, size_t entry, uint64_t read, uint64_t counted) {
  return "Messages before stream position " + std::to_string(rec.Entry(entry)) + " differ from the index: " +
         std::to_string(read) + " read since the entry before, " + std::to_string(counted) + " counted by the index";
}
inline std::string HeadLine(const Recording& rec, uint32_t part, uint64_t read, uint64_t counted) {
  return "Messages of data file '" + rec.PathOf(part) + "' differ from its head: " + std::to_string(read) +
         " read, " + std::to_string(counted) + " counted by the head";
}

// The numbers, shortened to their first ones.
inline std::string List(const std::vector<uint64_t>& v, size_t most = 24) {
  std::ostringstream out;
  out << v.size() << " [";
  for (size_t k = 0; k < v.size() && k < most; ++k) out << (k ? " " : "") << v[k];
  if (v.size() > most) out << " ...";
  out << "]";
  return out.str();
}

inline std::string DescribeHanded(const Recording& rec, const Handed& h) {
  std::ostringstream out;
  out << Describe(h.msg) << ", number " << h.number << ", read from part " << h.part << " up to file position "
      << h.end;
  for (uint64_t i = 0; i < rec.messages.size(); ++i) {
    if (rec.messages[i].ts != h.msg.ts) continue;
    out << " (the time of message " << i << ")";
    break;
  }
  return out.str();
}

// Judges one reading.
inline void Judge(const Recording& rec, const SetReading& r, const Expected& e) {
  EXPECT_EQ(r.code, Files::DLDatafile::kEndOfFile) << "the reading did not end at the recording's end";
  std::multimap<uint64_t, uint64_t> byTime;
  for (uint64_t i = 0; i < rec.messages.size(); ++i) byTime.emplace(rec.messages[i].ts, i);
  std::vector<bool> out(rec.messages.size(), false);
  uint64_t repeats = 0, invented = 0;
  int64_t last = -1;
  std::vector<uint64_t> runBack;
  std::ostringstream inventions;
  for (const Handed& h : r.got) {
    int64_t found = -1;
    for (auto [it, end] = byTime.equal_range(h.msg.ts); it != end && found < 0; ++it)
      if (SeenOf(rec.messages[it->second]) == h.msg) found = static_cast<int64_t>(it->second);
    for (const uint64_t i : e.asTheyStand) {
      if (found < 0 && rec.messages[i].ts == h.msg.ts && rec.messages[i].id == h.msg.id && h.msg != SeenOf(rec.messages[i]))
        found = static_cast<int64_t>(i);
    }
    if (found < 0) {
      if (++invented <= 6) inventions << "\n  " << DescribeHanded(rec, h);
      continue;
    }
    const uint64_t i = static_cast<uint64_t>(found);
    if (out[i]) {
      ++repeats;
      continue;
    }
    out[i] = true;
    if (found < last && runBack.size() < 10) runBack.push_back(i);
    last = std::max(last, found);
  }
  EXPECT_EQ(invented, 0u) << "messages invented (the first ones):" << inventions.str();
  EXPECT_EQ(repeats, e.repeats) << "recorded messages handed on more than once";
  EXPECT_TRUE(runBack.empty()) << "recorded messages handed on out of their order: " << List(runBack);
  std::vector<uint64_t> lost = {};
  for (uint64_t i = 0; i < out.size(); ++i)
    if (!out[i]) lost.push_back(i);
  std::vector<uint64_t> expectedLost = e.lost;
  std::sort(expectedLost.begin(), expectedLost.end());
  if (lost != expectedLost) {
    std::vector<uint64_t> more, fewer;
    std::set_difference(lost.begin(), lost.end(), expectedLost.begin(), expectedLost.end(), std::back_inserter(more));
    std::set_difference(expectedLost.begin(), expectedLost.end(), lost.begin(), lost.end(), std::back_inserter(fewer));
    ADD_FAILURE() << "lost " << List(lost) << ", expected " << List(expectedLost) << "; lost beyond the damage "
                  << List(more) << "; read though expected lost " << List(fewer);
  }
  if (e.places >= 0) {
    EXPECT_EQ(r.places, static_cast<uint64_t>(e.places)) << "damaged places";
  }
  EXPECT_EQ(r.missing, e.missing) << "messages the places say are missing";
  EXPECT_EQ(r.withoutCount, e.withoutCount) << "places that do not tell their count";
  EXPECT_EQ(r.countLines, e.countLines) << "count lines";
  if (e.countLines.size() < DLFileSet::kMaxCountLines) {
    EXPECT_EQ(r.differences, e.countLines.size()) << "count differences";
  }
  if (e.bytes >= 0) {
    EXPECT_EQ(r.bytes, static_cast<uint64_t>(e.bytes)) << "bytes passed over";
  }
}

// Stores the recording, reads it in every way, checks that every way gives
// the same reading (the bytes alone decide), and judges each distinct
// reading.
inline void CheckEveryWay(const Recording& rec, const Expected& e) {
  rec.Store();
  const Readings all =
      ReadSetEachWay(FilesOf(rec), EveryWay(), [&rec](const Handed& h) { return DescribeHanded(rec, h); });
  for (size_t k = 0; k < all.distinct.size(); ++k) {
    SCOPED_TRACE("read " + all.waysOf[k]);
    Judge(rec, all.distinct[k], e);
  }
}

// The numbers from `from` to `to`, both included.
inline std::vector<uint64_t> Range(uint64_t from, uint64_t to) {
  std::vector<uint64_t> v;
  for (uint64_t i = from; i <= to; ++i) v.push_back(i);
  return v;
}

}  // namespace qlv::testutil
