#include "FuzzRecording.h"

#include <filesystem>
#include <system_error>

#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/EthernetPayloads.h"
#include "qlv/payloads/EventPayloads.h"
#include "qlv/payloads/LinPayloads.h"
#include "qlv/payloads/TextPayloads.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv::fuzz {

namespace fs = std::filesystem;

std::vector<NamedFile> SmallRecording(int generation, int parts) {
  using namespace qlv::payloads;
  const ConnectionType gen = generation == 1 ? kGen1 : kGen2;
  static int serial = 0;
  const fs::path folder = Scratch() / ("recording-" + std::to_string(++serial));

  recgen::RecordingOptions opt;
  opt.folder = folder;
  opt.generation = generation;
  opt.interfaces = {{0x80, "CAN_1"}, {0x81, "LIN_1"}, {0x82, "ETH_1"}};
  opt.bus_ids = {{0x80, {1}}};
  const uint64_t messages = 40;
  opt.messages_per_part = parts > 1 ? messages / 2 : 0;
  std::vector<NamedFile> files;
  {
    recgen::RecordingWriter w(opt);
    const uint64_t t0 = 17000000000000000ull;
    CanClassicFrame can;
    can.id = 0x123;
    can.data = {1, 2, 3, 4, 5, 6, 7, 8};
    LinFrame lin;
    lin.id = 5;
    lin.data = {9, 8, 7};
    EthFrame eth;
    eth.data = BuildIpv4Packet(Ipv4Header{}, BuildUdpDatagram(1, 2, Bytes(12, 0x33)));
    for (uint64_t i = 0; i < messages; ++i) {
      const uint64_t ts = t0 + i * 1000;
      bool ok = true;
      switch (i % 5) {
        case 0: ok = w.Add(MakeId(gen, InterfaceType::CAN), 0, ts, BuildCanClassic(can)); break;
        case 1: ok = w.Add(MakeId(gen, InterfaceType::LIN), 0, ts, BuildLinFrame(lin)); break;
        case 2: ok = w.Add(MakeId(gen, InterfaceType::Ethernet), 0, ts, BuildEthFrame(eth)); break;
        case 3:
          ok = w.Add(AsEvent(MakeId(gen, InterfaceType::System)), 0, ts,
                     BuildSystemRecord(0x80000005u, ":x:comment:string:undefined:fuzz\n"));
          break;
        default:
          // Generation 2 splits long records into file-fragment sets.
          ok = generation == 1 ? w.Add(MakeId(gen, InterfaceType::Debug), 0, ts, BuildDebugText("debug text"))
                               : w.AddFragmentSet(0, ts, MakeId(gen, InterfaceType::CAN), i, Bytes(40, 0x5A), 16);
          break;
      }
      if (!ok) Fail("writing the recording", __FILE__, __LINE__);
    }
    if (!w.Finish()) Fail("finishing the recording", __FILE__, __LINE__);
    for (const fs::path& file : w.Files()) {
      std::error_code ec;
      if (fs::exists(file, ec)) files.emplace_back(file.filename().string(), ReadFile(file));
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return files;
}

}  // namespace qlv::fuzz
