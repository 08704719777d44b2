// Events, interface texts, unconverted and ignored kinds: what the writer
// puts into the BLF file for them, read back with our library.
#include <gtest/gtest.h>

#include <cstdio>

#include "BlfWriterTestSupport.h"
#include "qlv/DataProperties.h"
#include "qlv/DbgWriter.h"
#include "qlv/EventReader.h"
#include "qlv/EventWriter.h"
#include "qlv/MsgReaderBase.h"
#include "qlv/payloads/CcpPayloads.h"
#include "qlv/payloads/EventPayloads.h"
#include "qlv/payloads/FurtherPayloads.h"
#include "qlv/payloads/TextPayloads.h"
#include "qlv/payloads/XcpPayloads.h"

namespace qlv::blf_test {
namespace {

using logger::DataProperties;
using logger::LoggerProperty;
using Msg::EventReader;
using Msg::EventWriter;
using payloads::AsEvent;
using payloads::Bytes;
using payloads::MakeId;
using payloads::MakeMessage;

// "TRG <flags> @<time>" or "ENV <name>=<value> @<time>".
std::string Describe(const BlfObject& o) {
  // Object times are nanoseconds from the start of the log, so 2 ms appear as "@2000000".
  const std::string at = " @" + std::to_string(o.time);
  if (o.type == BL_OBJ_TYPE_APP_TRIGGER) {
    return "TRG flags=" + std::to_string(o.triggerFlags) + " ch=" + std::to_string(o.channel) + at;
  }
  if (o.type == BL_OBJ_TYPE_ENV_STRING) return "ENV " + o.name + "=" + o.value + at;
  // An object of an unexpected type stays in the list with its number, so the comparison fails and
  // shows what was written.
  return "type " + std::to_string(o.type) + at;
}

// Convert writes one complete log and Body reads it back as short texts. Tests that need the
// visitor or the configuration while the log is open make the same calls themselves and use Body
// at the end.
class TextObjects : public WriterFixture {
 protected:
  // The objects the messages of one log wrote: the start objects of the
  // log, its stop marker and the CAN frames that open some logs left out.
  std::vector<std::string> Convert(const std::vector<CLoggerMessage>& messages) {
    SetName();
    StartLog();
    for (const CLoggerMessage& m : messages) Rx(m);
    // Needed before Body, which expects the stop marker as the last object of the file.
    StopLog();
    return Body();
  }
  std::vector<std::string> Body() {
    const BlfFile file = ReadBlf(path);
    const auto& all = file.objects;
    // The size is tested first, since index 5 and back() need the objects to exist. Six start
    // objects and one stop marker are the smallest valid log.
    if (all.size() < 7 || all[5].value != "Log Started" || all.back().triggerFlags != 2) {
      // The failure is recorded before the empty list is returned; otherwise a broken file would
      // pass in the tests that expect no objects.
      ADD_FAILURE() << "unexpected file layout, " << all.size() << " objects";
      return {};
    }
    std::vector<std::string> out;
    // Starts behind "Log Started" and stops before the last object. With seven objects nothing is
    // listed, with eight just index 6.
    for (size_t i = 6; i + 1 < all.size(); ++i) {
      if (all[i].type == BL_OBJ_TYPE_CAN_MESSAGE) continue;
      EXPECT_EQ(all[i].objectFlags, BL_OBJ_FLAG_TIME_ONE_NANS);
      if (all[i].type == BL_OBJ_TYPE_ENV_STRING) {
        // The two strings are counted without terminators or padding: "QLV_IfDebug_2" with "abc"
        // makes 48 + 13 + 3 = 64.
        EXPECT_EQ(all[i].size, 48 + all[i].name.size() + all[i].value.size());
      }
      out.push_back(Describe(all[i]));
    }
    return out;
  }
};

// The time is set after Write, so the test's own stamp stands whatever Write put into the message.
// EXPECT is used because an assertion cannot leave a function that returns a value.
CLoggerMessage Written(EventWriter::Implementation& writer, uint64_t ts) {
  CLoggerMessage m;
  EXPECT_TRUE(writer.Write(m));
  m.TimeStamp = ts;
  return m;
}

// --- Events ------------------------------------------------------------------------

// Instance 1: start and CAN trigger events become single trigger markers.
// Instance 2, code 9: "Config Changed". Everything else writes nothing.
TEST_F(TextObjects, EventsBecomeMarkers) {
  using Gen1 = EventWriter::Implementation_Generation1;
  using Gen2 = EventWriter::Implementation_Generation2;
  struct Case {
    const char* what;
    CLoggerMessage msg;
    // What EventReader must make of the message, checked apart from what the visitor writes for
    // it.
    int32_t code;
    std::vector<std::string> expect;
  };
  std::vector<Case> cases;
  // Flags 0 tell this marker from the stop marker of the log, which has flags 2 and is cut off by
  // Body.
  const std::vector<std::string> trigger = {"TRG flags=0 ch=1 @0"};
  const std::vector<std::string> configChanged = {"ENV QLV_Debug=Config Changed @0"};
  {
    Gen2 w(kGen2, 1);
    w.SetStart();
    cases.push_back({"start, generation 2", Written(w, kT0), EventReader::kStart, trigger});
    w.SetStop();
    // The empty list means no marker from the event itself; the one StopLog writes is not part of
    // the result.
    cases.push_back({"stop", Written(w, kT0), EventReader::kStop, {}});
    w.SetTriggerEvent(0, 1);
    cases.push_back({"CAN event of generation 2", Written(w, kT0), EventReader::kCanEvent, {}});
  }
  {
    Gen1 w(kGen1, 1);
    w.SetStart();
    cases.push_back({"start, generation 1", Written(w, kT0), EventReader::kStart, trigger});
    // Indexed by the trigger kind in the loop below, so the order must follow the kinds 0, 1 and
    // 2.
    const int32_t codes[] = {EventReader::kCanTrigger1, EventReader::kCanTrigger2, EventReader::kCanTrigger3};
    for (uint32_t kind = 0; kind < 3; ++kind) {
      w.SetTriggerEvent(kind, 1);
      cases.push_back({"CAN trigger", Written(w, kT0), codes[kind], trigger});
    }
    // Type 3 with another sub-code on a CAN interface, and on another one.
    CLoggerMessage canTrigger =
        MakeMessage(MakeId(kGen1, InterfaceType::Event, 1), payloads::BuildEventGen1(w.MapInterface(1), 0, 3), 0, kT0);
    // Same type and sub-code as the next case. Here the interface number comes from MapInterface,
    // there it is a plain 1, and that alone decides between a CAN trigger and kOther.
    cases.push_back({"CAN trigger, sub-code 0", canTrigger, EventReader::kCanTrigger, trigger});
    CLoggerMessage otherTrigger =
        MakeMessage(MakeId(kGen1, InterfaceType::Event, 1), payloads::BuildEventGen1(1, 0, 3), 0, kT0);
    cases.push_back({"type 3 outside CAN", otherTrigger, EventReader::kOther, {}});
  }
  {
    Gen2 w(kGen2, 2);
    w.SetDataPropertiesAvailable(true);
    cases.push_back(
        {"data properties, generation 2", Written(w, kT0), EventReader::kDataPropertiesAvailable, configChanged});
    CLoggerMessage onInstance1 = Written(w, kT0);
    // Only the id changes. The reader still answers the same code, so the visitor has to look at
    // the instance as well; the start event on instance 2 below tests the opposite direction.
    onInstance1.Id = MakeId(kGen2, InterfaceType::Event, 1);
    cases.push_back({"code 9 on instance 1", onInstance1, EventReader::kDataPropertiesAvailable, {}});
    w.SetDataPropertiesAvailable(false);
    cases.push_back({"properties not available", Written(w, kT0), EventReader::kInvalid, {}});
    Gen1 g1(kGen1, 2);
    g1.SetDataPropertiesAvailable(true);
    cases.push_back(
        {"data properties, generation 1", Written(g1, kT0), EventReader::kDataPropertiesAvailable, configChanged});
  }
  {
    Gen2 w(kGen2, 1);
    w.SetStart();
    CLoggerMessage onInstance2 = Written(w, kT0);
    onInstance2.Id = MakeId(kGen2, InterfaceType::Event, 2);
    cases.push_back({"code 1 on instance 2", onInstance2, EventReader::kStart, {}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Checked first, so a failure shows whether the message was read wrongly or the visitor
    // treated a correct code wrongly.
    EXPECT_EQ(EventReader(c.msg).GetEventCode(), c.code);
    EXPECT_EQ(Convert({c.msg}), c.expect);
  }
}

// The data-properties event replaces the interface table loaded at the
// start by the recorded configuration; later channels follow it. Without
// properties the table stays. Either way "Config Changed" is written at
// the event's object time.
TEST_F(TextObjects, DataPropertiesEventReloadsTheInterfaceTable) {
  LgInterface can1, lin2;
  can1.SetId(kGen2, {InterfaceType::CAN, 1, SubKind::None});
  can1.SetBusId(4);
  lin2.SetId(kGen2, {InterfaceType::LIN, 2, SubKind::None});
  lin2.SetBusId(9);
  ctrl.interfaces = {can1, lin2};
  // The channel checks below expect the bus ids 4 and 7 from GetChannel.
  writer->GetConfig().UseBusId = true;

  DataProperties properties;
  LgInterface recorded = can1;
  // Removes the bus id copied from can1, so the 7 expected later can only come from the recorded
  // "bus_id" property.
  recorded.SetBusId(-1);
  LoggerProperty busId;
  busId.SetName("bus_id");
  busId.SetValue(UniValue("7"));
  busId.SetDestination(kGen2);
  ASSERT_TRUE(properties.AddInterfaceProp(recorded, busId));

  EventWriter events(kGen2);
  events.SetDataPropertiesAvailable(true);
  CLoggerMessage event;
  ASSERT_TRUE(events.Write(event));
  event.TimeStamp = kT0 + 2 * kMs;
  const TypeId can1Id = can1.GetTypeId();

  // The cast gives both list elements the same type, without which the loop would not compile. The
  // run with properties comes second and must again begin with channel 4, which shows that a new
  // log loads the table afresh.
  for (DataProperties* present : {static_cast<DataProperties*>(nullptr), &properties}) {
    SCOPED_TRACE(present != nullptr ? "with properties" : "without properties");
    // Set before the log starts, so it is in place when the event arrives.
    recv.properties = present;
    SetName();
    StartLog();
    // Opens the log at kT0, which puts the event at 2 ms. Body leaves the CAN frame out.
    Rx(CanMessage(kT0));
    const VectorBLFWriterVisitor& visitor = *writer->GetBlfVisitor();
    EXPECT_EQ(visitor.GetChannel(can1Id), 4u);
    Rx(event);
    const auto& table = writer->GetConfig().Interfaces;
    if (present != nullptr) {
      EXPECT_EQ(visitor.GetChannel(can1Id), 7u);
      // The recorded properties name the CAN interface alone. One entry left, with LIN gone, shows
      // that the table is replaced and not merged.
      EXPECT_EQ(table.size(), 1u);
      EXPECT_EQ(table.count(lin2.GetTypeId()), 0u);
    } else {
      EXPECT_EQ(visitor.GetChannel(can1Id), 4u);
      EXPECT_EQ(table.size(), 2u);
    }
    StopLog();
    EXPECT_EQ(Body(), std::vector<std::string>{"ENV QLV_Debug=Config Changed @2000000"});
  }
}

// --- Debug and system texts ---------------------------------------------------------

// The whole payload, byte for byte, under the name of the interface
// instance; nothing for an empty payload.
TEST_F(TextObjects, InterfaceTexts) {
  Msg::DbgWriter dbg;
  dbg.SetConnectionType(kGen2);
  dbg.SetText("abc");
  CLoggerMessage abc;
  ASSERT_TRUE(dbg.Write(abc));
  abc.TimeStamp = kT0;
  const TypeId debug1 = MakeId(kGen2, InterfaceType::Debug, 1);
  const TypeId system1 = MakeId(kGen2, InterfaceType::System, 1);
  const TypeId system3 = MakeId(kGen2, InterfaceType::System, 3);
  // Zero bytes in the middle and at the end: code that treats the payload as a C string would stop
  // after the "x".
  const Bytes binary = {'x', 0, 'y', 0xFF, 0};
  const Bytes record = payloads::BuildSystemRecord(1, "serial=42");
  // Six messages, of which the two empty ones leave nothing. The instance in the id selects the
  // name, so system texts 1 and 3 stay apart.
  const std::vector<std::string> written = Convert({
      abc,
      MakeMessage(debug1, {}, 0, kT0 + kMs),
      MakeMessage(debug1, binary, 0, kT0 + 2 * kMs),
      MakeMessage(system1, record, 0, kT0 + 3 * kMs),
      MakeMessage(system3, payloads::BuildDebugText("uptime 5"), 0, kT0 + 4 * kMs),
      MakeMessage(system3, {}, 0, kT0 + 5 * kMs),
  });
  const std::vector<std::string> expect = {
      "ENV QLV_IfDebug_2=abc @0",
      "ENV QLV_IfDebug_1=" + std::string(binary.begin(), binary.end()) + " @2000000",
      "ENV QLV_IfSystem_1=" + std::string(record.begin(), record.end()) + " @3000000",
      "ENV QLV_IfSystem_3=uptime 5 @4000000",
  };
  EXPECT_EQ(written, expect);
}

// --- Kinds not converted -------------------------------------------------------------

// The first message of a kind the visitor leaves to the interface's default
// leaves one text naming its interface; the kind is then switched off until
// the writer is initialised again (the next log).
TEST_F(TextObjects, UnconvertedKindsLeaveOneText) {
  const Bytes analog = payloads::BuildAnalog(1, {1, 2});
  // Analog_1 and RS232_1 stay without a text although they appear for the first time: the switch
  // works for the kind, not for the instance. The second Analog_3 message is silent for the same
  // reason.
  const std::vector<CLoggerMessage> log = {
      MakeMessage(MakeId(kGen2, InterfaceType::Analog, 3), analog, 0, kT0),
      MakeMessage(MakeId(kGen2, InterfaceType::Analog, 1), analog, 0, kT0 + kMs),
      MakeMessage(MakeId(kGen2, InterfaceType::RS232, 2), {1, 2, 3}, 0, kT0 + 2 * kMs),
      MakeMessage(MakeId(kGen2, InterfaceType::Analog, 3), analog, 0, kT0 + 3 * kMs),
      MakeMessage(MakeId(kGen2, InterfaceType::RS232, 1), {4}, 0, kT0 + 4 * kMs),
  };
  const std::vector<std::string> expect = {
      "ENV QLV_Debug=Ignored Message on Interface Analog_3 @0",
      "ENV QLV_Debug=Ignored Message on Interface RS232_2 @2000000",
  };
  EXPECT_EQ(Convert(log), expect);
  EXPECT_EQ(Convert(log), expect);  // a new log: texts again
}

// The interface name of the text, by kind; "Unknown" for a number no kind
// owns.
TEST_F(TextObjects, UnhandledTextNamesTheInterface) {
  // The number is placed beside generation 2 in the top byte.
  const TypeId unowned = (TypeId{2} << 24) | 0x7FFE;
  // Guards the test's assumption: if a kind ever took over this number, the "Unknown" case would
  // no longer test what it says.
  ASSERT_LE(static_cast<int32_t>(Msg::intern::GetInterfaceType(unowned)), 0);
  const struct {
    TypeId id;
    const char* text;
  } cases[] = {
      {MakeId(kGen2, InterfaceType::CAN, 2), "Ignored Message on Interface CAN_2"},
      {MakeId(kGen2, InterfaceType::Debug, 1), "Ignored Message on Interface Debug_1"},
      {AsEvent(MakeId(kGen2, InterfaceType::DiagUDS, 4)), "Ignored Message on Interface DiagUDS_4"},
      {MakeId(kGen2, InterfaceType::Video, 1), "Ignored Message on Interface Video_1"},
      {MakeId(kGen2, InterfaceType::RawSocket, 1), "Ignored Message on Interface RawSocket_1"},
      {MakeId(kGen2, InterfaceType::LIN, 3), "Ignored Message on Interface LIN_3"},
      {MakeId(kGen2, InterfaceType::TestHard, 1), "Ignored Message on Interface TestHard_1"},
      {unowned, "Ignored Message on Interface Unknown_1"},
  };
  SetName();
  StartLog();
  // Opens the log at kT0, so the texts of the messages 1 ms later carry "@1000000".
  Rx(CanMessage(kT0));
  std::vector<std::string> expect;
  for (const auto& c : cases) {
    const CLoggerMessage m = MakeMessage(c.id, {1}, 0, kT0 + kMs);
    Msg::MsgReaderBase reader(m);
    // The direct call goes past the normal dispatch, so kinds that have a conversion of their own,
    // such as CAN, can be tested here too.
    EXPECT_EQ(writer->GetBlfVisitor()->VisitUnhandled(reader), VisitResult::Handled);
    expect.push_back(std::string("ENV QLV_Debug=") + c.text + " @1000000");
  }
  StopLog();
  EXPECT_EQ(Body(), expect);
}

// Camera, diagnostic and "other" MOST messages are taken without a trace in
// the file: no object, no text, and the kind stays switched on.
TEST_F(TextObjects, IgnoredKindsWriteNothing) {
  const TypeId most25Parent = MakeId(kGen2, InterfaceType::MOST25, 1, SubKind::Parent);
  const Bytes mostBytes = {1, 2, 3, 4, 5, 6, 7, 8};
  // These two checks make sure the id is really read as MOST25 with the parent sub-kind; otherwise
  // the last row would exercise some other path.
  ASSERT_EQ(Msg::intern::GetInterfaceType(most25Parent), InterfaceType::MOST25);
  ASSERT_EQ(Msg::intern::GetMsgSubType(MakeMessage(most25Parent, mostBytes)), SubKind::Parent);
  // Sixteen bytes, used for both the camera event and the CCP event.
  Bytes ccpEvent;
  payloads::PutBE32(ccpEvent, 0x80000001u);
  payloads::Append(ccpEvent, Bytes(12, 0));
  const TypeId ccp = MakeId(kGen2, InterfaceType::DiagCCP, 1);
  const TypeId xcp = MakeId(kGen2, InterfaceType::DiagXCP, 1);
  const struct {
    const char* what;
    TypeId id;
    Bytes payload;
  } kinds[] = {
      {"camera", MakeId(kGen2, InterfaceType::Camera, 1), {1, 2, 3, 4}},
      {"video", MakeId(kGen2, InterfaceType::Video, 2), {1, 2, 3, 4}},
      {"camera event", AsEvent(MakeId(kGen2, InterfaceType::Camera, 1)), ccpEvent},
      {"UDS", MakeId(kGen2, InterfaceType::DiagUDS, 1), payloads::BuildUdsMessage({0x22, 0xF1, 0x90})},
      {"CCP", ccp, payloads::BuildCcpDaq({})},
      {"CCP event", AsEvent(ccp), ccpEvent},
      {"XCP", xcp, payloads::BuildXcpDaq({})},
      {"XCP event", AsEvent(xcp), payloads::BuildXcpEvent({})},
      {"MOST25 other", most25Parent, mostBytes},
  };
  std::vector<CLoggerMessage> messages = {CanMessage(kT0)};
  // The kinds are sent twice, so that a second message also arrives after the first has been
  // handled.
  for (int round = 0; round < 2; ++round)
    for (const auto& k : kinds) messages.push_back(MakeMessage(k.id, k.payload, 0, kT0 + kMs));
  SetName();
  StartLog();
  for (const CLoggerMessage& m : messages) Rx(m);
  StopLog();
  // The CAN frame that opens the log is filtered out by Body, so nothing at all may remain.
  EXPECT_EQ(Body(), std::vector<std::string>{});
  // The trace is checked as well, because the message must not be reported as ignored there
  // either.
  EXPECT_EQ(trace.Count("Ignored Message"), 0u);
}

}  // namespace
}  // namespace qlv::blf_test
