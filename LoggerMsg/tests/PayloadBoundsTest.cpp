// Payload bounds per id: each bound pinned against the recorded layout's
// field sizes, the numbers no kind owns, both generations, and the largest
// message our own builders and writers make of each bounded layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qlv/CanReader.h"
#include "qlv/CanWriter.h"
#include "qlv/DLTReader.h"
#include "qlv/FlexRayReader.h"
#include "qlv/LinReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MostAsync25Reader.h"
#include "qlv/MostCtrl25Reader.h"
#include "qlv/MostEvent150Reader.h"
#include "qlv/MostEvent25Reader.h"
#include "qlv/PSI5Reader.h"
#include "qlv/PayloadBounds.h"
#include "qlv/QuorvinReader.h"
#include "qlv/Trace.h"
#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/FlexRayPayloads.h"
#include "qlv/payloads/FurtherPayloads.h"
#include "qlv/payloads/LinPayloads.h"
#include "qlv/payloads/MostPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::ConnectionType;
using payloads::kGen1;
using payloads::kGen2;
using payloads::MakeId;
using payloads::MakeMessage;
using IT = InterfaceType;

constexpr uint32_t kAny = kUnboundedPayload;
constexpr int32_t kNoSub = SubKind::None;
constexpr TypeId kGen1Top = 0x01000000;
constexpr TypeId kGen2Top = 0x02000000;

std::string Hex(TypeId id) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

// --- Every kind and layout, by the numbering of both generations -------------

struct KindRow {
  ConnectionType generation;
  IT type;
  uint32_t instance;
  int32_t subType;
  uint32_t bound;
};

// Bounded layouts are listed with their first and last instance, so that a
// bound follows the whole block of numbers of its kind.
const KindRow kKindRows[] = {
    // Generation 1.
    // Classic CAN: status word 4, identifier word 4, at most 8 data bytes.
    {kGen1, IT::CAN, 1, kNoSub, 4 + 4 + 8},
    {kGen1, IT::CAN, 16, kNoSub, 4 + 4 + 8},
    // LIN formats 1 and 2: 8 head bytes, data length nibble up to 15.
    {kGen1, IT::LIN, 1, kNoSub, 8 + 15},
    {kGen1, IT::LIN, 16, kNoSub, 8 + 15},
    // FlexRay: 5 header bytes, 7-bit payload length in words, 3 CRC bytes.
    {kGen1, IT::FlexRay, 1, kNoSub, 5 + 2 * 127 + 3},
    {kGen1, IT::FlexRay, 16, kNoSub, 5 + 2 * 127 + 3},
    // MOST25 control frame: 32 bytes, 4 extension bytes in the extended form;
    // its events (4 bytes or the extended 36) share the number.
    {kGen1, IT::MOST25, 1, SubKind::Control, 32 + 4},
    {kGen1, IT::MOST25, 1, SubKind::MostEvent, 32 + 4},
    // MOST25 packet: arbitration 1, target 2, quadlets q (8 bits) 1, source 2,
    // data 4q - 2, CRC 4.
    {kGen1, IT::MOST25, 1, SubKind::Async, 1 + 2 + 1 + 2 + (4 * 255 - 2) + 4},
    // MOST150 status record: 20 bytes. The next numbers are shared between
    // sub-kinds (instance 2 of events is the data packets' instance 1).
    {kGen1, IT::MOST150, 1, SubKind::MostEvent, 20},
    {kGen1, IT::MOST150, 2, SubKind::MostEvent, kAny},
    // MOST150 data packets: 16-bit length check + 3 bytes.
    {kGen1, IT::MOST150, 1, SubKind::Async, kAny},
    // MOST150 control messages and Ethernet packets: a recorded length that
    // disagrees with their length fields is a status, not damage.
    {kGen1, IT::MOST150, 1, SubKind::Control, kAny},
    {kGen1, IT::MOST150, 1, SubKind::AsyncEthernet, kAny},
    // DLT event channel: one 32-bit event word.
    {kGen1, IT::DLT, 1, SubKind::DltEvent, 4},
    {kGen1, IT::DLT, 4, SubKind::DltEvent, 4},
    // DLT messages (16-bit DLT length) and their fragments (16-byte header).
    {kGen1, IT::DLT, 1, SubKind::DltData, kAny},
    {kGen1, IT::DLT, 4, SubKind::DltData, kAny},
    // Event texts (types 131 to 133), debug and system texts, frames and
    // records without a length field.
    {kGen1, IT::Event, 1, kNoSub, kAny},
    {kGen1, IT::Debug, 1, kNoSub, kAny},
    {kGen1, IT::Debug, 2, kNoSub, kAny},
    {kGen1, IT::System, 1, kNoSub, kAny},
    {kGen1, IT::System, 3, kNoSub, kAny},
    {kGen1, IT::Ethernet, 1, kNoSub, kAny},
    {kGen1, IT::RS232, 1, kNoSub, kAny},
    {kGen1, IT::TQLog, 1, SubKind::TQLogFirst, kAny},
    {kGen1, IT::TQLog, 1, SubKind::TQLogSecond, kAny},
    {kGen1, IT::Custom, 1, kNoSub, kAny},
    {kGen1, IT::Analog, 1, kNoSub, kAny},
    {kGen1, IT::Camera, 1, kNoSub, kAny},
    {kGen1, IT::TestSoft, 1, kNoSub, kAny},

    // Generation 2.
    // Classic CAN: status word 4, identifier word 4, at most 8 data bytes
    // (instances 17 to 32 in a block of their own).
    {kGen2, IT::CAN, 1, kNoSub, 4 + 4 + 8},
    {kGen2, IT::CAN, 16, kNoSub, 4 + 4 + 8},
    {kGen2, IT::CAN, 17, kNoSub, 4 + 4 + 8},
    {kGen2, IT::CAN, 32, kNoSub, 4 + 4 + 8},
    // CAN FD: status 4, identifier 4, CRC word 4, 64 data bytes at DLC 15.
    {kGen2, IT::CAN, 1, SubKind::CanFd, 4 + 4 + 4 + 64},
    {kGen2, IT::CAN, 32, SubKind::CanFd, 4 + 4 + 4 + 64},
    // LIN formats 1 and 2: 8 head bytes, data length nibble up to 15.
    {kGen2, IT::LIN, 1, kNoSub, 8 + 15},
    {kGen2, IT::LIN, 16, kNoSub, 8 + 15},
    {kGen2, IT::LIN, 17, kNoSub, 8 + 15},
    {kGen2, IT::LIN, 32, kNoSub, 8 + 15},
    // FlexRay: 5 header bytes, 7-bit payload length in words, 3 CRC bytes.
    {kGen2, IT::FlexRay, 1, kNoSub, 5 + 2 * 127 + 3},
    {kGen2, IT::FlexRay, 16, kNoSub, 5 + 2 * 127 + 3},
    // MOST25 control frame 32 + 4 extension bytes; events on the same numbers.
    {kGen2, IT::MOST25, 1, SubKind::Control, 32 + 4},
    {kGen2, IT::MOST25, 16, SubKind::Control, 32 + 4},
    {kGen2, IT::MOST25, 1, SubKind::MostEvent, 32 + 4},
    // MOST25 packet: 6 head bytes, data 4q - 2 with an 8-bit q, CRC 4.
    {kGen2, IT::MOST25, 1, SubKind::Async, 6 + (4 * 255 - 2) + 4},
    {kGen2, IT::MOST25, 16, SubKind::Async, 6 + (4 * 255 - 2) + 4},
    // MOST25 parent interfaces: no layout of their own.
    {kGen2, IT::MOST25, 1, SubKind::Parent, kAny},
    // MOST150 status record: 20 bytes.
    {kGen2, IT::MOST150, 1, SubKind::MostEvent, 20},
    {kGen2, IT::MOST150, 16, SubKind::MostEvent, 20},
    // MOST150 data packets (16-bit length check + 3); control messages and
    // Ethernet packets, whose length may disagree with their length fields.
    {kGen2, IT::MOST150, 1, SubKind::Async, kAny},
    {kGen2, IT::MOST150, 1, SubKind::Control, kAny},
    {kGen2, IT::MOST150, 16, SubKind::Control, kAny},
    {kGen2, IT::MOST150, 1, SubKind::AsyncEthernet, kAny},
    // PSI5 frame list: 4 head bytes, 3-bit frame count, 16 bytes per frame.
    {kGen2, IT::PSI5, 1, kNoSub, 4 + 7 * 16},
    {kGen2, IT::PSI5, 16, kNoSub, 4 + 7 * 16},
    // Quorvin record: type 4, name 20, value 4, counter 4, flag 1.
    {kGen2, IT::Quorvin, 1, kNoSub, 4 + 20 + 4 + 4 + 1},
    {kGen2, IT::Quorvin, 16, kNoSub, 4 + 20 + 4 + 4 + 1},
    // Texts, Ethernet frames, sample runs, CCP/XCP/UDS data, fragmented
    // records and records without a length field.
    {kGen2, IT::Event, 1, kNoSub, kAny},
    {kGen2, IT::Event, 2, kNoSub, kAny},
    {kGen2, IT::Debug, 1, kNoSub, kAny},
    {kGen2, IT::Debug, 2, kNoSub, kAny},
    {kGen2, IT::System, 1, kNoSub, kAny},
    {kGen2, IT::System, 2, kNoSub, kAny},
    {kGen2, IT::System, 3, kNoSub, kAny},
    {kGen2, IT::Ethernet, 1, kNoSub, kAny},
    {kGen2, IT::RS232, 1, kNoSub, kAny},
    {kGen2, IT::TQLog, 1, kNoSub, kAny},
    {kGen2, IT::DLT, 1, kNoSub, kAny},
    {kGen2, IT::Analog, 1, kNoSub, kAny},
    {kGen2, IT::Analog, 17, kNoSub, kAny},
    {kGen2, IT::Camera, 1, kNoSub, kAny},
    {kGen2, IT::Video, 1, kNoSub, kAny},
    {kGen2, IT::Button, 1, kNoSub, kAny},
    {kGen2, IT::GPS, 1, kNoSub, kAny},
    {kGen2, IT::DiagCCP, 1, kNoSub, kAny},
    {kGen2, IT::DiagXCP, 1, kNoSub, kAny},
    {kGen2, IT::DiagUDS, 1, kNoSub, kAny},
    {kGen2, IT::Custom, 1, kNoSub, kAny},
    {kGen2, IT::TestSoft, 1, kNoSub, kAny},
    {kGen2, IT::TestHard, 1, kNoSub, kAny},
    {kGen2, IT::RawSocket, 1, kNoSub, kAny},
};

TEST(PayloadBoundsTest, EachKindAndLayout) {
  for (const KindRow& row : kKindRows) {
    const TypeId id = MakeId(row.generation, row.type, row.instance, row.subType);
    SCOPED_TRACE(std::string(intern::InterfaceTypeName(row.type, false)) + " instance " +
                 std::to_string(row.instance) + " sub-kind " + std::to_string(row.subType) + ", id " + Hex(id));
    EXPECT_EQ(MaxPayloadLength(id), row.bound);
    EXPECT_TRUE(IsKnownInterfaceNumber(id));
    // The bits between the generation byte and the number take no part.
    EXPECT_EQ(MaxPayloadLength(id | 0x00AB0000u), row.bound);
  }
}

// --- Numbers outside the numbering ---------------------------------------------

struct NumberRow {
  TypeId id;
  uint32_t bound;
  bool known;
};

const NumberRow kNumberRows[] = {
    // Generation 1, number 64: the other MOST25 frame layout, control frames
    // and events decided by the payload as on 72.
    {kGen1Top | 64, 32 + 4, true},
    // Generation-2 MOST blocks without a sub-kind.
    {kGen2Top | 304, kAny, true},
    {kGen2Top | 319, kAny, true},
    {kGen2Top | 352, kAny, true},
    {kGen2Top | 367, kAny, true},
    // File fragments: 24-byte header and a piece of a message of any length.
    // No interface, but the data files carry them.
    {kGen2Top | 531, kAny, true},
    // Numbers no kind owns (generation 1: 229 to 239 are "no kind").
    {kGen1Top | 0, kAny, false},
    {kGen1Top | 31, kAny, false},
    {kGen1Top | 160, kAny, false},
    {kGen1Top | 175, kAny, false},
    {kGen1Top | 192, kAny, false},
    {kGen1Top | 204, kAny, false},
    {kGen1Top | 229, kAny, false},
    {kGen1Top | 239, kAny, false},
    {kGen1Top | 244, kAny, false},
    {kGen1Top | 250, kAny, false},
    {kGen1Top | 256, kAny, false},
    {kGen1Top | 0x7FFF, kAny, false},
    {kGen2Top | 0, kAny, false},
    {kGen2Top | 31, kAny, false},
    {kGen2Top | 160, kAny, false},
    {kGen2Top | 448, kAny, false},
    {kGen2Top | 532, kAny, false},
    {kGen2Top | 545, kAny, false},
    {kGen2Top | 608, kAny, false},
    {kGen2Top | 720, kAny, false},
    {kGen2Top | 959, kAny, false},
    {kGen2Top | 976, kAny, false},
    {kGen2Top | 0x7FFF, kAny, false},
    // No generation: neither clue claims anything, and nothing is reported.
    {0x00000080, kAny, false},
    {0x03000080, kAny, false},
    {0xFF000080, kAny, false},
};

TEST(PayloadBoundsTest, NumbersOutsideTheNumberingAndBadGenerations) {
  TraceCapture capture;
  for (const NumberRow& row : kNumberRows) {
    SCOPED_TRACE("id " + Hex(row.id));
    EXPECT_EQ(MaxPayloadLength(row.id), row.bound);
    EXPECT_EQ(IsKnownInterfaceNumber(row.id), row.known);
  }
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(PayloadBoundsTest, NumbersNoKindOwnsAreUnbounded) {
  // The length clue never judges what the interface clue leaves open.
  for (const TypeId top : {kGen1Top, kGen2Top}) {
    for (uint32_t n = 0; n <= intern::kNumberMask; ++n) {
      const TypeId id = top | n;
      if (!IsKnownInterfaceNumber(id)) {
        ASSERT_EQ(MaxPayloadLength(id), kAny) << Hex(id);
      }
    }
  }
}

TEST(PayloadBoundsTest, GenerationTwoEventsAreUnbounded) {
  // An event record on any interface (a CAN trigger carrying its frame, a
  // LIN or MOST event) carries data of a 32-bit length. The flag leaves the
  // number's owner as it is.
  for (uint32_t n = 0; n <= intern::kNumberMask; ++n) {
    const TypeId id = kGen2Top | intern::kEventFlag | n;
    ASSERT_EQ(MaxPayloadLength(id), kAny) << Hex(id);
    ASSERT_EQ(IsKnownInterfaceNumber(id), IsKnownInterfaceNumber(kGen2Top | n)) << Hex(id);
  }
}

// --- The largest messages our builders and writers make ------------------------

const TypeId kCanGen1 = MakeId(kGen1, IT::CAN, 1);
const TypeId kCanGen2 = MakeId(kGen2, IT::CAN, 17);
const TypeId kCanFdId = MakeId(kGen2, IT::CAN, 1, SubKind::CanFd);
const TypeId kLinId = MakeId(kGen2, IT::LIN, 1);
const TypeId kFlexRayId = MakeId(kGen1, IT::FlexRay, 1);
const TypeId kMost25CtrlGen1 = MakeId(kGen1, IT::MOST25, 1, SubKind::Control);
const TypeId kMost25CtrlGen2 = MakeId(kGen2, IT::MOST25, 1, SubKind::Control);
const TypeId kMost25Packet = MakeId(kGen2, IT::MOST25, 1, SubKind::Async);
const TypeId kMost150Event = MakeId(kGen2, IT::MOST150, 1, SubKind::MostEvent);
const TypeId kPsi5Id = MakeId(kGen2, IT::PSI5, 1);
const TypeId kQuorvinId = MakeId(kGen2, IT::Quorvin, 1);
const TypeId kDltEventGen1 = MakeId(kGen1, IT::DLT, 1, SubKind::DltEvent);

Bytes Filled(size_t n) { return Bytes(n, 0xA5); }

payloads::CanClassicFrame LargestCanClassic() {
  payloads::CanClassicFrame f;
  f.id = 0x1FFFFFFF;
  f.extended = true;
  f.dlc = 15;
  f.data = Filled(8);
  return f;
}

payloads::CanFdFrame LargestCanFd(bool crcWord) {
  payloads::CanFdFrame f;
  f.id = 0x1FFFFFFF;
  f.extended = true;
  f.brs = true;
  f.crcWord = crcWord;
  f.data = Filled(64);
  return f;
}

payloads::LinFrame LargestLin(uint8_t format) {
  payloads::LinFrame f;
  f.format = format;
  f.id = 0x3F;
  f.data = Filled(format == 0 ? 8 : 15);
  return f;
}

payloads::Most25Ctrl LargestMost25Ctrl(bool padded) {
  payloads::Most25Ctrl f;
  f.extended = true;
  f.padded = padded;
  f.telData = Filled(12);
  return f;
}

payloads::Most25Packet LargestMost25Packet() {
  payloads::Most25Packet f;
  f.data = Filled(4 * 255 - 2);
  return f;
}

payloads::Most150Event FullMost150Event() {
  payloads::Most150Event f;
  f.eventBits = 0xFF;
  f.changes = 0x07;
  return f;
}

std::vector<Bytes> SevenPsi5Frames() { return std::vector<Bytes>(7, Filled(16)); }

// A classic frame the CAN writer makes with the largest DLC its field holds.
CLoggerMessage CanWriterFrame(ConnectionType generation) {
  CanWriter writer(1);
  writer.SetConnectionType(generation);
  writer.GetRecord().word0 = 15;
  writer.GetRecord().word1 = 0x7FFu << 21;
  CLoggerMessage msg;
  EXPECT_TRUE(writer.Write(msg));
  return msg;
}

template <typename Reader>
bool ValidFor(const CLoggerMessage& msg) {
  return Reader(msg).IsValid();
}

struct BuiltRow {
  const char* what;
  CLoggerMessage msg;
  bool reachesBound;                        // the layout's largest message
  bool (*valid)(const CLoggerMessage& msg);  // its reader takes it as intact
};

TEST(PayloadBoundsTest, LargestBuiltMessagesFitTheirBounds) {
  // Events, texts and the other unbounded kinds fit by definition: a head
  // states at most 0xFFFF bytes. The test-recording writer stores any
  // payload it is given; what the reader tests give it is theirs to fit.
  BuiltRow rows[] = {
      {"classic CAN, DLC 15, generation 1", MakeMessage(kCanGen1, BuildCanClassic(LargestCanClassic())), true,
       ValidFor<CanReader>},
      {"classic CAN, DLC 15, generation 2", MakeMessage(kCanGen2, BuildCanClassic(LargestCanClassic())), true,
       ValidFor<CanReader>},
      {"CAN writer, DLC 15, generation 1", CanWriterFrame(kGen1), true, ValidFor<CanReader>},
      {"CAN writer, DLC 15, generation 2", CanWriterFrame(kGen2), true, ValidFor<CanReader>},
      {"CAN FD with CRC word, 64 bytes", MakeMessage(kCanFdId, BuildCanFd(LargestCanFd(true))), true,
       ValidFor<CanReader>},
      {"CAN FD without CRC word, 64 bytes", MakeMessage(kCanFdId, BuildCanFd(LargestCanFd(false))), false,
       ValidFor<CanReader>},
      {"LIN format 1, 15 data bytes", MakeMessage(kLinId, BuildLinFrame(LargestLin(1))), true, ValidFor<LinReader>},
      {"LIN format 2, 15 data bytes", MakeMessage(kLinId, BuildLinFrame(LargestLin(2))), true, ValidFor<LinReader>},
      {"LIN format 0, 8 data bytes", MakeMessage(kLinId, BuildLinFrame(LargestLin(0))), false, ValidFor<LinReader>},
      {"LIN event", MakeMessage(kLinId, payloads::BuildLinEvent(payloads::kLinEventSleep)), false,
       ValidFor<LinEventReader>},
      {"FlexRay frame, 254 bytes", MakeMessage(kFlexRayId, BuildFlexRayFrame([] {
                                                 payloads::FlexRayFrame f;
                                                 f.payload = Filled(254);
                                                 return f;
                                               }())),
       true, ValidFor<FlexRayReader>},
      {"FlexRay status", MakeMessage(kFlexRayId, payloads::BuildFlexRayStatus(1)), false,
       ValidFor<FlexRayEventReader>},
      {"MOST25 extended control frame, generation 1",
       MakeMessage(kMost25CtrlGen1, BuildMost25Ctrl(LargestMost25Ctrl(false))), true, ValidFor<MostCtrl25Reader>},
      {"MOST25 padded control frame", MakeMessage(kMost25CtrlGen2, BuildMost25Ctrl(LargestMost25Ctrl(true))), true,
       ValidFor<MostCtrl25Reader>},
      {"MOST25 extended event", MakeMessage(kMost25CtrlGen2, payloads::BuildMost25ExtendedEvent(1, 0x0F)), true,
       ValidFor<MostEvent25Reader>},
      {"MOST25 short event", MakeMessage(kMost25CtrlGen1, payloads::BuildMost25ShortEvent(0x50)), false,
       ValidFor<MostEvent25Reader>},
      {"MOST25 packet, 255 quadlets", MakeMessage(kMost25Packet, BuildMost25Packet(LargestMost25Packet())), true,
       ValidFor<MostAsync25Reader>},
      {"MOST150 status record", MakeMessage(kMost150Event, BuildMost150Event(FullMost150Event())), true,
       ValidFor<MostEvent150Reader>},
      {"PSI5, 7 frames", MakeMessage(kPsi5Id, payloads::BuildPsi5Frames(SevenPsi5Frames(), true)), true,
       ValidFor<PSI5Reader>},
      {"Quorvin values", MakeMessage(kQuorvinId, payloads::BuildQuorvinValues("twenty characters ab", 1, 2, true)),
       true, ValidFor<QuorvinReader>},
      {"Quorvin state", MakeMessage(kQuorvinId, payloads::BuildQuorvinState("state", 1)), true,
       ValidFor<QuorvinReader>},
      {"DLT event word, generation 1", MakeMessage(kDltEventGen1, payloads::BuildDltEvent(0x40000000, false)), true,
       ValidFor<DLTEventReader>},
  };
  for (const BuiltRow& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(row.valid(row.msg));
    if (row.reachesBound) {
      EXPECT_EQ(row.msg.PayloadLen, MaxPayloadLength(row.msg.Id));
    } else {
      EXPECT_LT(row.msg.PayloadLen, MaxPayloadLength(row.msg.Id));
    }
  }
}

}  // namespace
}  // namespace qlv::Msg
