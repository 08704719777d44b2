// Building a reader over a message and asking it what a BLF writer asks,
// for the most frequent bus kinds. Each iteration handles one message; the
// messages cycle through a small mix so that branches are not trivially
// predicted.
#include <benchmark/benchmark.h>

#include <vector>

#include "AllocCount.h"
#include "qlv/CanReader.h"
#include "qlv/EthMacFrameReader.h"
#include "qlv/EventReader.h"
#include "qlv/FlexRayReader.h"
#include "qlv/LinReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/EthernetPayloads.h"
#include "qlv/payloads/EventPayloads.h"
#include "qlv/payloads/FlexRayPayloads.h"
#include "qlv/payloads/LinPayloads.h"

namespace {

using namespace qlv;
using namespace qlv::payloads;

// Reports the allocations made while the benchmark loop ran, per message
// ("allocs"; every allocation of the process is counted): the readers of
// these kinds are meant to allocate nothing.
class AllocationCounter {
 public:
  // Takes the start count at construction, so each benchmark declares its counter after its
  // messages are built; declared earlier, it would count the vectors and payloads of the mix as
  // allocations of the readers.
  explicit AllocationCounter(benchmark::State& state) : state_(state), start_(qlv::bench::AllocationsTotal()) {}
  // Runs when the benchmark function returns, after the loop has ended, and writes into the state
  // the benchmark was given, which therefore has to outlive the counter.
  ~AllocationCounter() {
    // The difference is taken before the counter entry is created, because inserting a new name
    // into the counter map can allocate itself.
    const double allocations = static_cast<double>(qlv::bench::AllocationsTotal() - start_);
    // kAvgIterations divides the total by the iteration count. One iteration handles one message,
    // so 500 allocations in 1000 iterations show as 0.5.
    state_.counters["allocs"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  uint64_t start_;
};

// Each mix has to hold exactly this many messages, since the loops index with i++ % kMix and check
// no bounds. A setup loop must therefore push one message on every pass, also where it leaves
// early with continue. 64 is a multiple of the 2, 4, 8 and 16 step patterns used below, so those
// repeat without a break when the index wraps.
constexpr size_t kMix = 64;

// Alternates classic frames (even i) with FD frames (odd i), 32 of each, so the format changes
// with every message.
std::vector<CLoggerMessage> CanMix() {
  std::vector<CLoggerMessage> msgs;
  for (size_t i = 0; i < kMix; ++i) {
    if (i % 2 == 0) {
      CanClassicFrame f;
      f.id = static_cast<uint32_t>(0x100 + i);
      // Only even i get here, so this alternates within the classic frames: 0 is extended, 2 is
      // not, 4 is again.
      f.extended = i % 4 == 0;
      // Lengths run from 0 to 8 bytes, the whole range of a classic frame, the empty one included.
      f.data = Bytes(i % 9, static_cast<uint8_t>(i));
      msgs.push_back(MakeMessage(MakeId(kGen2, InterfaceType::CAN, 1), BuildCanClassic(f)));
    } else {
      CanFdFrame f;
      f.id = static_cast<uint32_t>(0x200 + i);
      f.brs = true;
      f.crcWord = i % 3 == 0;
      // i is odd here, so only the odd length codes 1, 3, 5 up to 15 occur. Codes above 8 do not
      // equal the byte count in CAN FD, hence the conversion.
      f.data = Bytes(CanFdLengthOf(static_cast<uint8_t>(i % 16)), static_cast<uint8_t>(i));
      msgs.push_back(MakeMessage(MakeId(kGen2, InterfaceType::CAN, 1, SubKind::CanFd), BuildCanFd(f)));
    }
  }
  return msgs;
}

// The library may call a benchmark function several times with growing iteration counts. The mix
// is then built anew each time, but outside the timed loop.
void BM_CanReader(benchmark::State& state) {
  const std::vector<CLoggerMessage> msgs = CanMix();
  size_t i = 0;
  AllocationCounter counter(state);
  for (auto _ : state) {
    const CLoggerMessage& msg = msgs[i++ % kMix];
    Msg::CanReader reader(msg);
    // DoNotOptimize keeps each answer alive; without it the compiler could drop calls whose
    // results nobody uses.
    benchmark::DoNotOptimize(reader.IsValid());
    benchmark::DoNotOptimize(reader.HasError());
    benchmark::DoNotOptimize(reader.IsFdFormat());
    benchmark::DoNotOptimize(reader.IsExtendedId());
    benchmark::DoNotOptimize(reader.GetId());
    benchmark::DoNotOptimize(reader.IsBrs());
    benchmark::DoNotOptimize(reader.IsTx());
    benchmark::DoNotOptimize(reader.GetDataLength());
    benchmark::DoNotOptimize(reader.GetData());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CanReader);

void BM_LinReader(benchmark::State& state) {
  std::vector<CLoggerMessage> msgs;
  const TypeId lin = MakeId(kGen2, InterfaceType::LIN, 1);
  for (size_t i = 0; i < kMix; ++i) {
    // Messages 15, 31, 47 and 63 are sleep events, the other 60 are frames.
    if (i % 16 == 15) {
      msgs.push_back(MakeMessage(lin, BuildLinEvent(kLinEventSleep)));
      continue;
    }
    LinFrame f;
    f.format = static_cast<uint8_t>(i % 3);
    f.id = static_cast<uint8_t>(i & 0x3F);
    f.data = Bytes(i % 9, 0x55);
    msgs.push_back(MakeMessage(lin, BuildLinFrame(f)));
  }
  size_t i = 0;
  AllocationCounter counter(state);
  for (auto _ : state) {
    const CLoggerMessage& msg = msgs[i++ % kMix];
    // Events and frames carry the same type id, so the message itself has to be asked before a
    // reader is chosen.
    if (Msg::LinEventReader::IsLinEvent(msg)) {
      Msg::LinEventReader reader(msg);
      benchmark::DoNotOptimize(reader.GetEventKind());
      continue;
    }
    Msg::LinReader reader(msg);
    benchmark::DoNotOptimize(reader.IsValid());
    benchmark::DoNotOptimize(reader.GetId());
    benchmark::DoNotOptimize(reader.GetChecksum());
    benchmark::DoNotOptimize(reader.GetChecksumModel());
    benchmark::DoNotOptimize(reader.GetDataLength());
    benchmark::DoNotOptimize(reader.GetData());
    benchmark::DoNotOptimize(reader.IsChecksumError());
    benchmark::DoNotOptimize(reader.IsParityError());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinReader);

void BM_FlexRayReader(benchmark::State& state) {
  std::vector<CLoggerMessage> msgs;
  const TypeId fr = MakeId(kGen2, InterfaceType::FlexRay, 1);
  for (size_t i = 0; i < kMix; ++i) {
    if (i % 16 == 15) {
      // The status values passed are 0, 1, 2 and 0 again, for i = 15, 31, 47 and 63.
      msgs.push_back(MakeMessage(fr, BuildFlexRayStatus(static_cast<uint8_t>(i % 3))));
      continue;
    }
    FlexRayFrame f;
    f.frameId = static_cast<uint16_t>(i + 1);
    f.cycle = static_cast<uint8_t>(i % 64);
    // The length is always even, as FlexRay counts payload in two-byte words. It reaches 60 bytes
    // at i = 30; i = 31 and 63, which would give 62, are status messages.
    f.payload = Bytes(2 * (i % 32), 0xA5);
    msgs.push_back(MakeMessage(fr, BuildFlexRayFrame(f)));
  }
  size_t i = 0;
  AllocationCounter counter(state);
  for (auto _ : state) {
    const CLoggerMessage& msg = msgs[i++ % kMix];
    // Status messages and frames share one type id and are told apart by length alone. This holds
    // only while a built status is two bytes long and no built frame is.
    if (msg.PayloadLen == 2) {
      Msg::FlexRayEventReader reader(msg);
      benchmark::DoNotOptimize(reader.GetStatusKind());
      continue;
    }
    Msg::FlexRayReader reader(msg);
    reader.SetChannel(1);
    benchmark::DoNotOptimize(reader.IsValid());
    benchmark::DoNotOptimize(reader.GetFrameId());
    benchmark::DoNotOptimize(reader.GetCycle());
    benchmark::DoNotOptimize(reader.GetHeaderCrc());
    benchmark::DoNotOptimize(reader.GetFrameCrc());
    benchmark::DoNotOptimize(reader.GetFramePayloadLength());
    benchmark::DoNotOptimize(reader.GetChannel());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlexRayReader);

// The dispatcher's Ethernet road: MAC reader, then IPv4 and UDP readers for
// IPv4/UDP frames.
void BM_EthernetReaders(benchmark::State& state) {
  std::vector<CLoggerMessage> msgs;
  const TypeId eth = MakeId(kGen2, InterfaceType::Ethernet, 1);
  for (size_t i = 0; i < kMix; ++i) {
    EthFrame f;
    if (i % 4 == 1) f.tags = {{0x8100, static_cast<uint16_t>(i)}};
    // Never overrides the line above, as i % 8 == 3 implies i % 4 == 3. The mix has 16 frames with
    // one tag, 8 with two and 40 without.
    if (i % 8 == 3) f.tags = {{0x88A8, 1}, {0x8100, 2}};
    // The UDP data grows by 8 bytes per message, from 0 to 504.
    f.data = BuildIpv4Packet({}, BuildUdpDatagram(1000, 2000, Bytes(i * 8, 0)));
    msgs.push_back(MakeMessage(eth, BuildEthFrame(f)));
  }
  const Msg::EthVlanConfig vlan{};
  size_t i = 0;
  AllocationCounter counter(state);
  for (auto _ : state) {
    const CLoggerMessage& msg = msgs[i++ % kMix];
    Msg::EthMacFrameReader mac(msg, vlan);
    // 0x0800 is the EtherType of IPv4 and 17 the protocol number of UDP. Each reader is built from
    // the one before it, so a layer is only opened once the outer one is valid.
    if (mac.IsValid() && mac.GetEtherType() == 0x0800) {
      Msg::EthIPV4Reader ipv4(mac);
      if (ipv4.IsValid() && ipv4.GetProtocol() == 17) {
        Msg::EthIPV4UDPReader udp(ipv4);
        benchmark::DoNotOptimize(udp.IsValid());
      }
    }
    uint8_t src[6], dst[6];
    mac.GetSourceMac(src);
    mac.GetDestinationMac(dst);
    benchmark::DoNotOptimize(src);
    benchmark::DoNotOptimize(dst);
    benchmark::DoNotOptimize(mac.GetVlanTagCount());
    benchmark::DoNotOptimize(mac.GetVlanTci(Msg::EthMacFrameReader::kSingleTag));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EthernetReaders);

void BM_EventReader(benchmark::State& state) {
  std::vector<CLoggerMessage> msgs;
  for (size_t i = 0; i < kMix; ++i) {
    if (i % 2 == 0) {
      msgs.push_back(MakeMessage(MakeId(kGen1, InterfaceType::Event, 1), BuildEventGen1(0x70, 0, 1)));
    } else {
      EventClass1 e;
      // 112 is 0x70, the same number the generation-1 events above pass first.
      e.interfaceId = 112;
      e.data = EventData(129, 2);
      msgs.push_back(MakeMessage(MakeId(kGen2, InterfaceType::Event, 1), BuildEventClass1(e)));
    }
  }
  size_t i = 0;
  AllocationCounter counter(state);
  for (auto _ : state) {
    const CLoggerMessage& msg = msgs[i++ % kMix];
    Msg::EventReader reader(msg);
    uint32_t length = 0;
    benchmark::DoNotOptimize(reader.GetEventCode());
    benchmark::DoNotOptimize(reader.GetInterfaceHandle());
    benchmark::DoNotOptimize(reader.GetData(length));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventReader);

}  // namespace
