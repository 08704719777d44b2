/*
 * Makes small, valid recordings for fuzzing and puts them where a reader can open them.
 * SmallRecording writes messages through RecordingWriter into a scratch folder, loads the files as
 * name and content pairs and deletes the folder. PlaceSelectedRecording splits a selector byte
 * into the file to replace and the packing, and PlaceRecording then writes the set, with the
 * fuzzed bytes in that one file, loose or as a zip and returns the path to open. After a read,
 * ReadThreadFailed searches the captured trace for lines that mean the reading thread ended in an
 * exception handler.
 */
#include "FuzzRecording.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/EthernetPayloads.h"
#include "qlv/payloads/EventPayloads.h"
#include "qlv/payloads/FlexRayPayloads.h"
#include "qlv/payloads/GpsPayloads.h"
#include "qlv/payloads/LinPayloads.h"
#include "qlv/payloads/MostPayloads.h"
#include "qlv/payloads/TextPayloads.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv::fuzz {

namespace fs = std::filesystem;

namespace {

// An entry waiting to be passed to RecordingWriter::Add. It has no time of its own; SmallRecording
// derives that from its position.
struct Message {
  TypeId id;
  uint8_t flags;
  Bytes payload;
};

// The recorded configuration with which the all-buses mix begins: LIN 1's
// baud rate, as each generation records it (generation 2: the system's,
// the LIN interface's and the event interface's parts of the configuration).
std::vector<Message> Configuration(int generation) {
  using namespace qlv::payloads;
  if (generation == 1) {
    return {{MakeId(kGen1, InterfaceType::System, 1), 0,
             TextBytes("IF_INFO\nVersion 2\n1 of 1\nid 0xB0\nname LIN_1\nbaud 19200\n")}};
  }
  // Builds one configuration event: a big-endian 1 in four bytes comes first, then the text, and
  // the id is marked as an event.
  auto config = [](InterfaceType type, const char* text) {
    Bytes payload;
    PutBE32(payload, 1);
    Append(payload, text);
    return Message{AsEvent(MakeId(kGen2, type, 1)), 0, payload};
  };
  return {config(InterfaceType::System, ":version:sys_serial:string:undefined:123\n"),
          config(InterfaceType::LIN, "|baud|uint32|undefined|19200\n"),
          config(InterfaceType::Event, "|mode|uint32|undefined|3\n")};
}

// The messages the all-buses mix puts between the reader's.
std::vector<Message> BusMessages(int generation) {
  using namespace qlv::payloads;
  // Anything but 1 gets generation 2 ids, while the CAN FD and GPS block below asks for exactly 2,
  // so callers should pass just 1 or 2.
  const ConnectionType gen = generation == 1 ? kGen1 : kGen2;
  auto id = [&](InterfaceType type, uint32_t instance = 1, int32_t sub = SubKind::None) {
    return MakeId(gen, type, instance, sub);
  };
  std::vector<Message> out;
  // Flags come last so that the many messages without any can leave them out.
  auto add = [&](TypeId typeId, Bytes payload, uint8_t flags = 0) {
    out.push_back({typeId, flags, std::move(payload)});
  };

  // The frame objects are changed and reused between calls. Each add() stores a payload built from
  // the state at that moment, so assignments must not be moved across it. The id 0x1234567 exceeds
  // the 11-bit limit 0x7FF and therefore needs the extended format.
  CanClassicFrame can;
  can.id = 0x1234567;
  can.extended = true;
  can.data = {0xCA, 0xFE};
  add(id(InterfaceType::CAN, 2), BuildCanClassic(can), CLoggerMessage::kFlagOverrun);
  // A remote frame asks for data and carries none, so the length is set on its own and the bytes
  // are cleared.
  can.remote = true;
  can.dlc = 4;
  can.data.clear();
  add(id(InterfaceType::CAN, 2), BuildCanClassic(can));
  // A new object, so that neither the remote flag nor the extended format leaks into the error
  // frame. 0x7FF is the highest standard id.
  CanClassicFrame error;
  error.id = 0x7FF;
  error.data = {1};
  error.status.crcError = true;
  error.status.notAcknowledged = true;
  add(id(InterfaceType::CAN), BuildCanClassic(error), CLoggerMessage::kFlagCorrupted);
  if (generation == 2) {
    CanFdFrame fd;
    fd.id = 0x1ABCDE;
    fd.extended = true;
    fd.brs = true;
    // Twelve bytes is a length that CAN FD allows but classic CAN, with its limit of eight, does
    // not.
    fd.data = Bytes(12, 0x3C);
    add(id(InterfaceType::CAN, 1, SubKind::CanFd), BuildCanFd(fd));
    // The same object becomes a classic frame on the CAN FD channel: rate switching exists in FD
    // frames alone, so brs goes too, and the data shrinks to a classic length.
    fd.edl = false;
    fd.brs = false;
    fd.crcWord = true;
    fd.crc = 0x12345;
    fd.data = {1, 2, 3};
    add(id(InterfaceType::CAN, 1, SubKind::CanFd), BuildCanFd(fd));
    add(id(InterfaceType::GPS),
        BuildNmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,000.5,180,230394,003.1,W,A"));
    // South, west and a negative altitude cover the signs that the first sentence's position does
    // not have.
    add(id(InterfaceType::GPS), BuildNmeaSentence("GPGGA,123519,3351.000,S,15112.000,W,1,08,0.9,-12.0,M,46.9,M,,"));
  }

  LinFrame lin;
  lin.format = 0;
  lin.id = 6;
  lin.data = {1, 2};
  lin.checksumError = true;
  lin.sendError = true;
  add(id(InterfaceType::LIN), BuildLinFrame(lin));
  // Starts again from the defaults, otherwise the checksum and send errors of the first frame
  // would carry over.
  lin = LinFrame{};
  lin.format = 2;
  lin.id = 0x2A;
  lin.data = {1, 2, 3, 4, 5, 6, 7, 8};
  lin.checksumModelCode = 2;
  lin.framingError = true;
  add(id(InterfaceType::LIN, 2), BuildLinFrame(lin));
  add(id(InterfaceType::LIN), BuildLinEvent(kLinEventSleep));
  add(id(InterfaceType::LIN), BuildLinEvent(kLinEventWakeUp1));

  FlexRayFrame fr;
  fr.frameId = 300;
  fr.cycle = 17;
  fr.sync = true;
  fr.startup = true;
  fr.payload = {0xDE, 0xAD, 0xBE, 0xEF};
  // Fills all 24 bits of a FlexRay frame CRC.
  fr.frameCrc = 0xABCDEF;
  add(id(InterfaceType::FlexRay), BuildFlexRayFrame(fr));
  // In FlexRay a cleared indicator marks a null frame; the rest of the frame stays as it was.
  fr.nullFrameIndicator = false;
  add(id(InterfaceType::FlexRay, 2), BuildFlexRayFrame(fr), 0x06);  // frame and header CRC errors
  add(id(InterfaceType::FlexRay), BuildFlexRayStatus(0x05));

  EthFrame eth;
  eth.etherType = 0x88B5;
  // Two stacked VLAN tags: the outer service tag 0x88A8 with VLAN 0x123, then the customer tag
  // 0x8100 with VLAN 0x456.
  eth.tags = {{0x88A8, 0x0123}, {0x8100, 0x0456}};
  eth.data = Bytes(20, 0x44);
  add(id(InterfaceType::Ethernet), BuildEthFrame(eth), CLoggerMessage::kFlagOverrun);

  Most25Ctrl most25;
  most25.target = 0x0401;
  most25.source = 0x0100;
  most25.fblockId = 0x22;
  most25.fktId = 0x123;
  // Set apart from the data, so it has to be changed together with the five bytes on the next
  // line.
  most25.telLenNibble = 5;
  most25.telData = {1, 2, 3, 4, 5};
  most25.ack = 0x0030;
  add(id(InterfaceType::MOST25, 1, SubKind::Control), BuildMost25Ctrl(most25));
  add(id(InterfaceType::MOST25, 1, SubKind::MostEvent), BuildMost25ShortEvent(0x50));
  Most25Packet packet;
  packet.target = 0x0123;
  packet.source = 0x0456;
  packet.data = {1, 2, 3, 4, 5, 6};
  add(id(InterfaceType::MOST25, 1, SubKind::Async), BuildMost25Packet(packet));
  Most150Ctrl most150;
  most150.target = 0x0401;
  most150.source = 0x0172;
  most150.data = {0x0A, 0x0B, 0x0C};
  add(id(InterfaceType::MOST150, 1, SubKind::Control), BuildMost150Ctrl(most150));
  Most150EthernetPacket mostEth;
  // A 48-bit address held in a 64-bit integer; the upper 16 bits stay zero.
  mostEth.destination = 0x060504030201ull;
  mostEth.source = 0x0F0E0D0C0B0Aull;
  mostEth.data = {0xDE, 0xAD};
  add(id(InterfaceType::MOST150, 1, SubKind::AsyncEthernet), BuildMost150EthernetPacket(mostEth));
  Most150Event most150Event;
  most150Event.flags = 1;
  most150Event.changes = 1;
  add(id(InterfaceType::MOST150, 1, SubKind::MostEvent), BuildMost150Event(most150Event));

  // The two generations record events in different layouts, so each has its own builder.
  if (generation == 1) {
    add(id(InterfaceType::Event), BuildEventGen1(0x80, 1, 1));
  } else {
    EventClass1 event;
    event.data = EventData(1, 2);
    add(id(InterfaceType::Event), BuildEventClass1(event));
  }
  add(id(InterfaceType::Debug, 2), BuildDebugText("second debug text\n"));
  add(id(InterfaceType::System, 2), BuildDebugText("system text\n"));
  return out;
}

}  // namespace

// Returns the finished files in memory and leaves nothing needed on disk. Any value of parts above
// 1 selects the same limit of half the messages per part; a failed write or finish goes to Fail.
std::vector<NamedFile> SmallRecording(int generation, int parts, RecordingMix mix) {
  using namespace qlv::payloads;
  const ConnectionType gen = generation == 1 ? kGen1 : kGen2;
  // Gives each call in this process a folder of its own.
  static int serial = 0;
  const fs::path folder = Scratch() / ("recording-" + std::to_string(++serial));

  recgen::RecordingOptions opt;
  opt.folder = folder;
  opt.generation = generation;
  opt.interfaces = {{0x80, "CAN_1"}, {0x81, "LIN_1"}, {0x82, "ETH_1"}};
  opt.bus_ids = {{0x80, {1}}};
  // The reader's five kinds in turn; the all-buses mix begins with its
  // configuration and puts one of its messages after each.
  const bool allBuses = mix == RecordingMix::kAllBuses;
  const std::vector<Message> configuration = allBuses ? Configuration(generation) : std::vector<Message>{};
  const std::vector<Message> extra = allBuses ? BusMessages(generation) : std::vector<Message>{};
  if (allBuses) {
    // The interfaces under their own numbers, with bus ids of their own.
    opt.interfaces = {{0x80, "CAN_1"}, {0x81, "CAN_2"}, {0xB0, "LIN_1"}, {0x20, "FR_1"}, {0x30, "ETH_1"}};
    opt.bus_ids = {{0x80, {1}}, {0x81, {2}}, {0xB0, {3}}, {0x20, {4}}};
  }
  // Each extra message is paired with one of the reader's, hence twice their number. Without them,
  // 40 messages give eight rounds of the five kinds.
  const uint64_t messages = allBuses ? 2 * extra.size() : 40;
  // Half the total, rounded up, so two parts hold the loop's messages: 40 gives 20 for each part,
  // 41 would give 21.
  opt.messages_per_part = parts > 1 ? (configuration.size() + messages + 1) / 2 : 0;
  std::vector<NamedFile> files;
  {
    // The inner block ends the writer's life before the folder is removed below.
    recgen::RecordingWriter w(opt);
    // A fixed start time keeps the timestamps independent of the clock and thus the same from run
    // to run.
    const uint64_t t0 = 17000000000000000ull;
    CanClassicFrame can;
    can.id = 0x123;
    can.data = {1, 2, 3, 4, 5, 6, 7, 8};
    LinFrame lin;
    lin.id = 5;
    lin.data = {9, 8, 7};
    EthFrame eth;
    eth.data = BuildIpv4Packet(Ipv4Header{}, BuildUdpDatagram(1, 2, Bytes(12, 0x33)));
    // Configuration goes before t0 in rising order: with three entries the times are t0 - 3000, t0
    // - 2000 and t0 - 1000.
    for (size_t k = 0; k < configuration.size(); ++k) {
      const Message& m = configuration[k];
      if (!w.Add(m.id, m.flags, t0 - 1000 * (configuration.size() - k), m.payload))
        Fail("writing the recording", __FILE__, __LINE__);
    }
    for (uint64_t i = 0; i < messages; ++i) {
      const uint64_t ts = t0 + i * 1000;
      bool ok = true;
      // 0..4 the reader's kinds, 5 the next message of the all-buses mix.
      const uint64_t kind = !allBuses ? i % 5 : i % 2 == 1 ? 5 : i / 2 % 5;
      switch (kind) {
        case 0: ok = w.Add(MakeId(gen, InterfaceType::CAN), 0, ts, BuildCanClassic(can)); break;
        case 1: ok = w.Add(MakeId(gen, InterfaceType::LIN), 0, ts, BuildLinFrame(lin)); break;
        case 2: ok = w.Add(MakeId(gen, InterfaceType::Ethernet), 0, ts, BuildEthFrame(eth)); break;
        case 3:
          ok = w.Add(AsEvent(MakeId(gen, InterfaceType::System)), 0, ts,
                     BuildSystemRecord(0x80000005u, ":x:comment:string:undefined:fuzz\n"));
          break;
        case 4:
          // Generation 2 splits long records into file-fragment sets.
          ok = generation == 1 ? w.Add(MakeId(gen, InterfaceType::Debug), 0, ts, BuildDebugText("debug text"))
                               : w.AddFragmentSet(0, ts, MakeId(gen, InterfaceType::CAN), i, Bytes(40, 0x5A), 16);
          break;
        default: {
          // Reached with odd i alone, so i / 2 counts 0, 1, 2 and stays below extra.size(),
          // because the loop ends at twice that size.
          const Message& m = extra[i / 2];
          ok = w.Add(m.id, m.flags, ts, m.payload);
          break;
        }
      }
      if (!ok) Fail("writing the recording", __FILE__, __LINE__);
    }
    // Must come before the files are read back, so that their content is complete.
    if (!w.Finish()) Fail("finishing the recording", __FILE__, __LINE__);
    for (const fs::path& file : w.Files()) {
      std::error_code ec;
      // Names listed by the writer but absent on disk are skipped. Just the file name is kept,
      // since the folder is about to go.
      if (fs::exists(file, ec)) files.emplace_back(file.filename().string(), ReadFile(file));
    }
  }
  std::error_code ec;
  // With the error code a failed cleanup does not throw; the result is already in memory.
  fs::remove_all(folder, ec);
  return files;
}

// Picks a name for the fuzzed file: 0 the .dli, 1 the .dlm, from 2 on the remaining files in turn.
// With a single part, 2 and 3 both select it, as (3 - 2) % 1 is 0. For these values the list must
// hold at least one such part, since the modulo divides by their number.
std::string FileOfSelector(const std::vector<NamedFile>& files, int which) {
  std::vector<std::string> parts;
  std::string info, index;
  for (const auto& [name, bytes] : files) {
    const std::string ext = fs::path(name).extension().string();
    if (ext == ".dli") info = name;
    else if (ext == ".dlm") index = name;
    else parts.push_back(name);
  }
  switch (which) {
    case 0: return info;
    case 1: return index;
    default: return parts.at(static_cast<size_t>(which - 2) % parts.size());
  }
}

std::string PlaceRecording(const std::vector<NamedFile>& files, const std::string& fuzzed, const uint8_t* data,
                           size_t size, int packing) {
  // The folder is the same on each call, so placing a recording invalidates the path returned
  // before. It is emptied first, or files from an earlier input would mix with this one.
  const fs::path folder = Scratch() / "rec";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  std::vector<std::pair<std::string, Bytes>> members;
  for (const auto& [name, bytes] : files) {
    // Copies the fuzzed bytes, so the caller's buffer is not needed after the return. If no name
    // matches, the set is written unchanged.
    Bytes content = name == fuzzed ? Bytes(data, data + size) : bytes;
    if (packing == 0) {
      WriteFile(folder / name, content);
    } else {
      // Packing 2 puts the files in a subfolder of the archive; other nonzero values put them at
      // its root.
      members.emplace_back(packing == 2 ? "data/rec/" + name : name, std::move(content));
    }
  }
  if (packing == 0) return (folder / "rec.dli").string();
  const fs::path zip = folder / "rec.zip";
  WriteFile(zip, StoredZip(members));
  // The part after the question mark is the path inside the archive and must match the member
  // names given above. The files therefore have to use the base name rec.
  return zip.string() + (packing == 2 ? "?data/rec/rec.dli" : "?rec.dli");
}

std::string PlaceSelectedRecording(const std::vector<NamedFile>& files, uint8_t selector, const uint8_t* data,
                                   size_t size) {
  // Bits 0 and 1 choose the file, bits 2 and 3 the packing, and the upper four are ignored.
  // Selector 9, binary 1001, replaces the .dlm (1) in a zip with a subfolder (2).
  return PlaceRecording(files, FileOfSelector(files, selector & 3), data, size, (selector >> 2) & 3);
}

namespace {

bool IsReadThreadHandlerLine(std::string_view line) {
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  constexpr std::string_view kAt = " at LoggerFileReader.cpp:";
  // Searches from the end, because the exception text between the angle brackets may contain the
  // same words.
  const size_t at = line.rfind(kAt);
  // The position must be followed by at least one character, and the loop below then accepts
  // digits alone.
  if (at == std::string_view::npos || at + kAt.size() == line.size()) return false;
  for (const char c : line.substr(at + kAt.size())) {
    if (c < '0' || c > '9') return false;
  }
  const std::string_view head = line.substr(0, at);
  // Both forms must match the traced text letter for letter, including this spelling; correcting
  // it here would stop the line from being recognised.
  return head == "Unexcepted Execption" || (head.starts_with("Exception <") && head.ends_with(">"));
}

}  // namespace

// Tells a reading thread that ended from one that passed over a bad message. An "Exception <...>"
// line counts as a failure at once. An "Unexcepted" line does not if the very next line reports a
// fatal error for a message number, and the search then goes on.
bool ReadThreadFailed(const qlv::TraceCapture& trace) {
  const std::vector<std::string> lines = trace.Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!IsReadThreadHandlerLine(lines[i])) continue;
    // The index check comes before the access to the next line, so a handler line at the very end
    // counts as a failure.
    const bool messagePassedOver = lines[i].starts_with("Unexcepted") && i + 1 < lines.size() &&
                                   lines[i + 1].starts_with("Fatal Error processing Msg #");
    if (!messagePassedOver) return true;
  }
  return false;
}

}  // namespace qlv::fuzz
