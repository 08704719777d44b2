// The byte order of every field that is not plain big-endian, pinned with
// hand-written payload bytes rather than the payload builders, so that a
// builder and a reader cannot share one mistake.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "qlv/CameraReader.h"
#include "qlv/DiagnoseCCPReader.h"
#include "qlv/DiagnoseUDSReader.h"
#include "qlv/DiagnoseXCPReader.h"
#include "qlv/MostAsync150DataReader.h"
#include "qlv/MostAsync150EthernetReader.h"
#include "qlv/MostCtrl150Reader.h"
#include "qlv/MostEvent150Reader.h"
#include "qlv/payloads/Message.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::kGen2;
using payloads::MakeId;
using payloads::MakeMessage;

// Bytes 01 02 03 ... n: a field at offset k reads (k+1)(k+2)... in payload
// order, so a swapped field shows at once.
Bytes Counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i + 1);
  return b;
}

// Overwrites bytes in place and never grows the buffer, so offset plus patch size must stay within
// b. b is taken by value, which leaves the caller's buffer unchanged.
Bytes With(Bytes b, size_t offset, const Bytes& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) b[offset + i] = bytes[i];
  return b;
}

uint64_t CcpPollingTime(const CLoggerMessage& msg, int which) {
  DiagnoseCCPReader r(msg);
  // Static, so the list outlives the reader that is given its address. The definitions are set
  // before the times are asked for.
  static const PollingEntryList defs = {{0, 0, 0, 0}};
  r.GetImplementation()->SetPollDefs(&defs);
  uint64_t t[3] = {};
  // EXPECT_TRUE does not stop the test: on failure, times left unwritten go back as 0 and the
  // caller's comparison fails as well.
  EXPECT_TRUE(r.GetImplementation()->GetHeaderTimes(msg, t[0], t[1], t[2]));
  return t[which];
}

// Follows the same steps as CcpPollingTime, but returns the first time alone. The list is
// registered under 0, and the test's payload names DAQ 0 too.
uint64_t XcpDaqTime(const CLoggerMessage& msg) {
  DiagnoseXCPReader r(msg);
  static const OdtEntryList defs = {OdtEntryDef{}};
  r.GetImplementation()->SetSignalDefs(0, &defs);
  uint64_t t[3] = {};
  EXPECT_TRUE(r.GetImplementation()->GetHeaderTimes(msg, t[0], t[1], t[2]));
  return t[0];
}

// Every row feeds one payload to one reader and compares one field. As a byte at offset k holds k
// + 1, the expected number shows both place and order: 0x0504 is offset 3 with the low byte first,
// 0x0A0B is offset 9 with the high byte first. Patched bytes, such as lengths and kinds, are kept
// clear of the fields under test.
TEST(ByteOrderTest, LittleEndianAndLowWordFirstFields) {
  const TypeId kCtrl150 = MakeId(kGen2, InterfaceType::MOST150, 1, SubKind::Control);
  const TypeId kAsync150 = MakeId(kGen2, InterfaceType::MOST150, 1, SubKind::Async);
  const TypeId kEth150 = MakeId(kGen2, InterfaceType::MOST150, 1, SubKind::AsyncEthernet);
  const TypeId kEvent150 = MakeId(kGen2, InterfaceType::MOST150, 1, SubKind::MostEvent);
  const TypeId kCamera = MakeId(kGen2, InterfaceType::Camera);
  const TypeId kCcp = MakeId(kGen2, InterfaceType::DiagCCP);
  const TypeId kXcp = MakeId(kGen2, InterfaceType::DiagXCP);
  const TypeId kUds = MakeId(kGen2, InterfaceType::DiagUDS);

  // MOST150 control with TelLen 3: payload of 23 bytes, CRC at 20.
  const Bytes ctrl150 = With(Counting(23), 15, {0x10, 0x03});
  // MOST150 data packet with n = 2: check value 12, CRC at 12 (little-endian).
  const Bytes data150 = With(Counting(15), 2, {0x00, 0x0C});
  // Camera event of 34 bytes, kind 0x80000001, sub-kind 16.
  const Bytes camera = With(Counting(34), 0, {0x80, 0, 0, 1, 0, 0, 0, 16});
  // CCP and XCP polling and XCP DAQ headers, with the data the formats need.
  Bytes polling = With(Counting(36), 0, {0, 0, 0, 2, 0, 0, 0, 3});
  // Offset 30 lies behind both time stamps, at 8 to 15 and 16 to 23, so their counting bytes
  // survive.
  polling = With(polling, 30, {0, 4});
  // The DAQ header's first time stamp starts at offset 4, right behind this word, not at 8 as in
  // the polling header.
  Bytes xcpDaq = With(Counting(35), 0, {0, 0, 0, 1});
  // These seven bytes end exactly at the buffer's size of 35.
  xcpDaq = With(xcpDaq, 28, {0, 0, 1, 0, 0, 0, 0});  // DAQ 0, one ODT record, empty

  struct Case {
    const char* field;
    TypeId id;
    Bytes payload;
    // One signature for all getters lets fields of different classes and widths share the loop,
    // widened to 64 bits.
    std::function<uint64_t(const CLoggerMessage&)> read;
    uint64_t expected;
  };
  // Some fields mix orders. The polling stamp 0x0D0E0F10090A0B0C has big-endian words, with the
  // low word at offset 8 before the high word at 12. The target MAC 0x0A0908070605 runs fully
  // backwards, from offset 9 down to 4. Raw value A is subtracted from 0x96005D, so a swapped
  // 0x0403 changes the difference. Camera value K, 0x2221, takes offsets 32 and 33, the last two
  // of its 34 bytes.
  const Case cases[] = {
      {"MOST150 control header word", kCtrl150, ctrl150,
       [](const CLoggerMessage& m) { return MostCtrl150Reader(m).GetHeaderWord().Get(); }, 0x0201},
      {"MOST150 control target address", kCtrl150, ctrl150,
       [](const CLoggerMessage& m) { return MostCtrl150Reader(m).GetTargetAddress().Get(); }, 0x0504},
      {"MOST150 control source address", kCtrl150, ctrl150,
       [](const CLoggerMessage& m) { return MostCtrl150Reader(m).GetSourceAddress().Get(); }, 0x0A0B},
      {"MOST150 control CRC", kCtrl150, ctrl150,
       [](const CLoggerMessage& m) { return MostCtrl150Reader(m).GetCrc().Get(); }, 0x1516},
      {"MOST150 data arbitration", kAsync150, data150,
       [](const CLoggerMessage& m) { return MostAsync150DataReader(m).GetArbitration().Get(); }, 0x0201},
      {"MOST150 data target address", kAsync150, data150,
       [](const CLoggerMessage& m) { return MostAsync150DataReader(m).GetTargetAddress().Get(); }, 0x0605},
      {"MOST150 data source address", kAsync150, data150,
       [](const CLoggerMessage& m) { return MostAsync150DataReader(m).GetSourceAddress().Get(); }, 0x090A},
      {"MOST150 data CRC", kAsync150, data150,
       [](const CLoggerMessage& m) { return MostAsync150DataReader(m).GetCrc().Get(); }, 0x0E0D},
      {"MOST150 Ethernet target MAC", kEth150, Counting(30),
       [](const CLoggerMessage& m) { return MostAsync150EthernetReader(m).GetTargetAddress().GetMac(); },
       0x0A0908070605},
      {"MOST150 Ethernet source MAC", kEth150, Counting(30),
       [](const CLoggerMessage& m) { return MostAsync150EthernetReader(m).GetSourceAddress().GetMac(); },
       0x11100F0E0D0C},
      {"MOST150 event value B", kEvent150, Counting(20),
       [](const CLoggerMessage& m) { return uint64_t{MostEvent150Reader(m).GetEventValueB(nullptr).Get()}; },
       0x0201},
      {"MOST150 event raw value A", kEvent150, Counting(20),
       [](const CLoggerMessage& m) { return uint64_t{MostEvent150Reader(m).GetEventValueA(nullptr).Get()}; },
       0x96005D - 0x0403},
      {"MOST150 event parameter", kEvent150, Counting(20),
       [](const CLoggerMessage& m) { return uint64_t{MostEvent150Reader(m).GetEventParam().Get()}; }, 0x0807},
      {"camera value A (big-endian)", kCamera, camera,
       [](const CLoggerMessage& m) { return uint64_t{CameraEventReader(m).GetRecord().valueA}; }, 0x090A},
      {"camera value F", kCamera, camera,
       [](const CLoggerMessage& m) { return uint64_t{CameraEventReader(m).GetRecord().valueF}; }, 0x1A191817},
      {"camera value I", kCamera, camera,
       [](const CLoggerMessage& m) { return uint64_t{CameraEventReader(m).GetRecord().valueI}; }, 0x1E1D},
      {"camera value K", kCamera, camera,
       [](const CLoggerMessage& m) { return uint64_t{CameraEventReader(m).GetRecord().valueK}; }, 0x2221},
      {"UDS data length", kUds, With(Counting(40), 0, {0, 0, 0, 1}),
       [](const CLoggerMessage& m) { return uint64_t{DiagnoseUDSReader(m).GetDeclaredLength()}; }, 0x201F1E1D},
      {"polling time stamp 1", kCcp, polling, [](const CLoggerMessage& m) { return CcpPollingTime(m, 0); },
       0x0D0E0F10090A0B0C},
      {"polling time stamp 2", kCcp, polling, [](const CLoggerMessage& m) { return CcpPollingTime(m, 1); },
       0x1516171811121314},
      {"XCP DAQ time stamp 1", kXcp, xcpDaq, [](const CLoggerMessage& m) { return XcpDaqTime(m); },
       0x090A0B0C05060708},
  };
  for (const Case& c : cases) {
    // Names the field in a failure, since all rows share one comparison line; EXPECT_EQ lets the
    // remaining rows run.
    SCOPED_TRACE(c.field);
    CLoggerMessage msg = MakeMessage(c.id, c.payload);
    EXPECT_EQ(c.read(msg), c.expected);
  }
}

}  // namespace
}  // namespace qlv::Msg
