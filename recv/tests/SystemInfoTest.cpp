// Recorded system information and configuration becoming the recording's
// data properties, and the events the receiver generates for them.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "../src/SystemInfo.h"
#include "ReceiverFakes.h"
#include "qlv/EventReader.h"
#include "qlv/Trace.h"
#include "qlv/payloads/CcpPayloads.h"

namespace qlv::recv_test {
namespace {

using logger::DataProperties;
using logger::LgInterface;
using logger::LoggerProperty;
using payloads::AsEvent;
using payloads::kGen1;
using payloads::kGen2;
using payloads::MakeId;
using payloads::MakeMessage;
using List = DataProperties::MessageList;

const TypeId kSystem1Gen1 = MakeId(kGen1, InterfaceType::System, 1);

// A generation-1 system-information block: magic, version, numbering, then
// one line per entry.
std::string Block(const std::string& magic, const std::string& numbering, const std::vector<std::string>& entries,
                  const std::string& version = "Version 2") {
  // Block("IF_INFO", "1 of 2", {"id 0x10"}) gives "IF_INFO\nVersion 2\n1 of 2\nid 0x10\n". The
  // last entry gets its line end too, because a last line without one is not read.
  std::string text = magic + "\n" + version + "\n" + numbering + "\n";
  for (const auto& e : entries) text += e + "\n";
  return text;
}

CLoggerMessage Text(const std::string& text, uint64_t timeStamp, TypeId id = kSystem1Gen1) {
  CLoggerMessage m = MakeMessage(id, payloads::TextBytes(text), 0, timeStamp);
  // A position taken from the time stamp differs from the generated one, so Events() does not
  // mistake a recorded message for a generated event.
  m.RawPosition = timeStamp;
  return m;
}

// A recorded configuration message: event flag, big-endian kind word, text.
CLoggerMessage Config(InterfaceType type, uint32_t instance, uint32_t kindWord, const std::string& text,
                      uint64_t timeStamp) {
  // Kind 1 carries a configuration and kind 5 an update. The tests also use 0x80000002 for signals
  // and 0x80000005 for logger properties.
  Bytes b;
  payloads::PutBE32(b, kindWord);
  payloads::Append(b, text);
  CLoggerMessage m = MakeMessage(AsEvent(MakeId(kGen2, type, instance)), b, 0, timeStamp);
  m.RawPosition = timeStamp;
  return m;
}

// The event codes of the generated events a filter saw, with their time
// stamps.
struct Event {
  int32_t code;
  uint64_t timeStamp;
  // Lets whole vectors of events be compared with one EXPECT_EQ.
  bool operator==(const Event&) const = default;
};
std::vector<Event> Events(const RecordingFilter& f) {
  std::vector<Event> out;
  for (const Seen& s : f.seen) {
    // Two filters are needed: recorded messages are told apart by their position, but the
    // receiver's own SYS_INFO text carries the generated position too and has to be left out by
    // its first characters.
    if (s.rawPosition != CLoggerMessage::kGeneratedPosition || s.Text().rfind("SYS_INFO", 0) == 0) continue;
    // The original message is gone by now, so one is rebuilt from the copied id and bytes for the
    // reader. Its time stamp is not needed there; it is taken from the record.
    CLoggerMessage m = MakeMessage(s.id, s.bytes);
    EXPECT_EQ(Msg::intern::GetInterfaceType(s.id), InterfaceType::Event);
    EXPECT_EQ(Msg::intern::GetInstId(s.id), 2u);
    out.push_back({Msg::EventReader(m).GetEventCode(), s.timeStamp});
  }
  return out;
}

class Gen1Test : public ::testing::Test {
 protected:
  // Forwarding has to be switched on, or the events are made but not handed to the filters. The
  // fixture is already receiving when a test begins.
  Gen1Test() : fx(ConnectionType::Generation_1) {
    filter = fx.Add("A");
    fx.recv.SetForwardGenerated(true);
    fx.StartBoth();
  }
  void Rx(const std::string& text, uint64_t ts) { fx.Rx(Text(text, ts)); }
  // Null means that no set is published, the interface is unknown or the property is missing. A
  // property that exists with an empty value gives a pointer to an empty string instead.
  const std::string* InterfaceValue(TypeId id, const std::string& name) {
    DataProperties* p = fx.recv.GetDataProperties();
    if (p == nullptr) return nullptr;
    // Groups are keyed by the full type id, generation byte included: 0x01000010 and not 0x10.
    auto g = p->InterfaceGroups().find(static_cast<int32_t>(id));
    if (g == p->InterfaceGroups().end()) return nullptr;
    auto it = g->second.properties.find(name);
    if (it == g->second.properties.end()) return nullptr;
    values_.push_back(it->second.GetValue().asString());
    return &values_.back();
  }

  TraceCapture capture;
  ReceiverFixture fx;
  std::shared_ptr<RecordingFilter> filter;
  // A deque and not a vector: adding at its end leaves the earlier strings in place, so pointers
  // handed out by InterfaceValue stay valid for the whole test.
  std::deque<std::string> values_;
};

// --- Generation 1 ----------------------------------------------------------------------------

TEST_F(Gen1Test, InterfaceSeriesPublishesAtItsLastBlock) {
  // A complete SYS_INFO series does not publish by itself. It is collected and appears with the
  // interface series that ends later.
  Rx(Block("SYS_INFO", "1 of 1", {"serial 4711"}), 10);
  Rx(Block("IF_INFO", "1 of 2", {"id 0x10", "name CAN_A", "baudrate 500000"}), 20);
  EXPECT_EQ(fx.recv.GetDataProperties(), nullptr);
  EXPECT_TRUE(Events(*filter).empty());

  // Lines that begin with "#" are skipped, and "id 0x11" opens a new interface to which the
  // following entries belong.
  Rx(Block("IF_INFO", "2 of 2", {"#--- next interface", "id 0x11", "# a comment", "baudrate 125000", "silent"}), 30);
  DataProperties* props = fx.recv.GetDataProperties();
  ASSERT_NE(props, nullptr);
  // One event for the whole series, stamped with the time of the block that completed it.
  EXPECT_EQ(Events(*filter), (std::vector<Event>{{Msg::EventReader::kDataPropertiesAvailable, 30}}));
  // The generation-1 form of the event, as the logger itself writes it.
  const Seen& event = filter->seen.back();
  EXPECT_EQ(event.bytes, (Bytes{0xFD, 0x02, 0x00, 0x81}));
  EXPECT_EQ(event.id, MakeId(kGen1, InterfaceType::Event, 2));
  EXPECT_EQ(event.flags, 0u);

  // "id 0x10" gets the generation byte of the logger.
  EXPECT_EQ(props->InterfaceGroups().count(0x01000010), 1u);
  ASSERT_NE(InterfaceValue(0x01000010, "baudrate"), nullptr);
  EXPECT_EQ(*InterfaceValue(0x01000010, "baudrate"), "500000");
  EXPECT_EQ(*InterfaceValue(0x01000011, "baudrate"), "125000");
  ASSERT_NE(InterfaceValue(0x01000011, "silent"), nullptr);  // no blank: empty value
  // The entry is kept under its name; a missing value does not make it an error.
  EXPECT_EQ(*InterfaceValue(0x01000011, "silent"), "");
  LoggerProperty serial;
  ASSERT_TRUE(props->GetSystemProp("serial", serial));
  EXPECT_EQ(serial.GetValue().asString(), "4711");

  EXPECT_EQ(props->GetMessages(List::SystemProps).size(), 1u);
  // The blocks are kept with the set they produced, and so is the event announcing it.
  EXPECT_EQ(props->GetMessages(List::InterfaceProps).size(), 3u);  // two blocks and the event

  // A new log withdraws them.
  fx.StopBoth();
  fx.StartBoth();
  // The set is withdrawn by the new log itself, before any message of it has arrived.
  EXPECT_EQ(fx.recv.GetDataProperties(), nullptr);
}

TEST_F(Gen1Test, WithoutForwardingTheSetIsPublishedButNoEventSent) {
  fx.recv.SetForwardGenerated(false);
  Rx(Block("IF_INFO", "1 of 1", {"id 0x10", "baudrate 1"}), 10);
  Rx("SYS_START run\n", 11);
  Rx("SYS_STOP run\n", 12);
  ASSERT_NE(fx.recv.GetDataProperties(), nullptr);
  EXPECT_TRUE(Events(*filter).empty());
  // The event is created and stored with the set even when forwarding is off; just its delivery is
  // left out.
  EXPECT_EQ(fx.recv.GetDataProperties()->GetMessages(List::InterfaceProps).size(), 2u);  // block and event
}

TEST_F(Gen1Test, StartStopAndOtherTexts) {
  Rx("SYS_START run 1\n", 10);
  Rx("SYS_STOP run 1\n", 11);
  Rx("SYS_STAT 5\n", 12);
  Rx("SYS_CONSUMER x\n", 13);
  Rx("HELLO", 14);
  const auto events = Events(*filter);
  // The five recorded texts are missing from the filter: on this generation the receiver evaluates
  // them and does not hand them on.
  ASSERT_EQ(filter->seen.size(), 3u);  // the generated text and the two events
  EXPECT_EQ(filter->seen[1].bytes, (Bytes{0xFD, 0x01, 0x00, 0x82}));
  EXPECT_EQ(filter->seen[2].bytes, (Bytes{0xFD, 0x02, 0x00, 0x82}));
  EXPECT_EQ(events, (std::vector<Event>{{Msg::EventReader::kCode130On, 10}, {Msg::EventReader::kCode130Off, 11}}));
  EXPECT_TRUE(capture.Contains("AnalyseDebugMsg: Unknown Magic 'HELLO' ignored"));
  // The one line is for HELLO. SYS_STAT and SYS_CONSUMER are known words, so they cause neither a
  // line nor an event.
  EXPECT_EQ(capture.Count("Unknown Magic"), 1u);
}

// A damaged first block says nothing about where its series stands: it
// publishes nothing, and the next good series still does.
TEST_F(Gen1Test, DamagedFirstBlockPublishesNothing) {
  struct Case {
    const char* name;
    std::string text;
    // Null means that no trace line is required; the row then checks just that nothing is
    // published.
    const char* line;
  };
  const Case cases[] = {
      {"version", Block("IF_INFO", "1 of 1", {"a 1"}, "Version 1"),
       "AnalyseDebugMsg: Unsupported/Invalid Version for IF/SYS_INFO 'Version 1'"},
      {"numbering", Block("IF_INFO", "one of one", {"a 1"}),
       "AnalyseSystemInfoMsg: Invalid TotalEntyBlocks for IF/SYS_INFO"},
      {"no count", Block("IF_INFO", "1 of", {"a 1"}), "Invalid TotalEntyBlocks"},
      {"zero", Block("IF_INFO", "0 of 0", {"a 1"}), "Invalid TotalEntyBlocks"},
      {"beyond count", Block("IF_INFO", "2 of 1", {"a 1"}),
       "AnalyseSystemInfoMsg: Invalid EntryBlocks for IF/SYS_INFO Current No 2 Expected Max 1)"},
      {"no numbering line", "IF_INFO\nVersion 2\n", nullptr},
      {"cut numbering line", "IF_INFO\nVersion 2\n1 of 1", nullptr},
  };
  // Runs on over all rows, so the time stamp in the last check belongs to the event of this row
  // and not to one from an earlier row.
  uint64_t ts = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Clear();
    // A restart withdraws the set published by the previous row and makes the generated text due
    // again, which is the one message counted below.
    fx.StopBoth();
    fx.StartBoth();
    const size_t seenBefore = filter->seen.size();
    Rx(c.text, ++ts);
    if (c.line != nullptr) {
      EXPECT_TRUE(capture.Contains(c.line));
    }
    EXPECT_EQ(fx.recv.GetDataProperties(), nullptr);
    EXPECT_EQ(filter->seen.size(), seenBefore + 1);  // the generated text, no event

    // The damaged block must not leave a half-open series behind: a complete one right after it
    // publishes as usual.
    Rx(Block("IF_INFO", "1 of 1", {"id 0x10", "b 2"}), ++ts);
    ASSERT_NE(fx.recv.GetDataProperties(), nullptr);
    EXPECT_EQ(Events(*filter).back(), (Event{Msg::EventReader::kDataPropertiesAvailable, ts}));
    EXPECT_NE(InterfaceValue(0x01000010, "b"), nullptr);
  }
}

TEST_F(Gen1Test, BlocksOutOfOrderKeepTheSeriesOpen) {
  Rx(Block("IF_INFO", "1 of 2", {"id 0x10", "a 1"}), 10);
  // Block 3 after block 1 is rejected, and the series still stands at 1. That is why block 2 of 2
  // fits afterwards and ends it.
  Rx(Block("IF_INFO", "3 of 2", {"b 2"}), 11);
  EXPECT_TRUE(capture.Contains("AnalyseSystemInfoMsg: Invalid/Missing Entries for IF/SYS_INFO last=1, next 3"));
  EXPECT_EQ(fx.recv.GetDataProperties(), nullptr);
  Rx(Block("IF_INFO", "2 of 2", {"c 3"}), 12);
  ASSERT_NE(fx.recv.GetDataProperties(), nullptr);
  // The last block names no id of its own; its entry goes to 0x10, the interface opened in the
  // first block.
  EXPECT_NE(InterfaceValue(0x01000010, "c"), nullptr);
  EXPECT_EQ(InterfaceValue(0x01000010, "b"), nullptr);  // the rejected block's entries were never read
}

TEST_F(Gen1Test, CountChangingMidSeriesDoesNotEndIt) {
  Rx(Block("IF_INFO", "1 of 2", {"id 0x10", "a 1"}), 10);
  // The number 2 is the expected next one, but the total went from 2 to 3. The block counts
  // neither as the end of the old series nor as that of a new one, so nothing is published.
  Rx(Block("IF_INFO", "2 of 3", {"b 2"}), 11);
  EXPECT_TRUE(capture.Contains("AnalyseSystemInfoMsg: Invalid TotalEntryBlocks for IF/SYS_INFO 3 (prio 2)"));
  EXPECT_EQ(fx.recv.GetDataProperties(), nullptr);
  EXPECT_TRUE(Events(*filter).empty());

  // A series that lost its end is given up when the next one begins.
  Rx(Block("IF_INFO", "1 of 1", {"id 0x12", "d 4"}), 12);
  // Block 1 arriving while a series is open is taken as a new beginning, so the lost end cannot
  // block later series.
  EXPECT_TRUE(capture.Contains("series restarted"));
  ASSERT_NE(fx.recv.GetDataProperties(), nullptr);
  EXPECT_NE(InterfaceValue(0x01000012, "d"), nullptr);
}

TEST_F(Gen1Test, SeriesCutAtTheEndOfALogContinuesInTheNext) {
  Rx(Block("IF_INFO", "1 of 2", {"id 0x10", "a 1"}), 10);
  fx.StopBoth();
  fx.StartBoth();
  // A restart withdraws the published set but not the place in an open series: "2 of 2" is
  // accepted as the successor of the block from the previous log. It names its id again, so the
  // check does not depend on the interface being remembered.
  Rx(Block("IF_INFO", "2 of 2", {"id 0x10", "b 2"}), 20);
  ASSERT_NE(fx.recv.GetDataProperties(), nullptr);
  EXPECT_NE(InterfaceValue(0x01000010, "b"), nullptr);
}

TEST_F(Gen1Test, BadInterfaceEntries) {
  // "id zz" is not a number and "id" has no value. The first "name" comes before a valid id, the
  // second after one, and both lack a value, hence two name errors. "cut 2" is added after the
  // block without a line end.
  Rx(Block("IF_INFO", "1 of 1", {"id zz", "id", "name", "id 0x20", "name", "x 1", "last 1"}) + "cut 2", 10);
  EXPECT_TRUE(capture.Contains("StoreInfoEntry: Error Invalid argument converting 'zz' to int32"));
  EXPECT_TRUE(capture.Contains("StoreInfoEntry: Error no/empty Interface-Id"));
  EXPECT_EQ(capture.Count("StoreInfoEntry: Error no/empty Interface-Name"), 2u);
  DataProperties* props = fx.recv.GetDataProperties();
  // Bad entries are reported and passed over; the set is published with the usable ones.
  ASSERT_NE(props, nullptr);
  EXPECT_NE(InterfaceValue(0x01000020, "last"), nullptr);
  EXPECT_EQ(InterfaceValue(0x01000020, "cut"), nullptr);  // a last line without its line end is not read
}

TEST(SystemInfoTest, GenerationTwoIgnoresSystemInformationTexts) {
  ReceiverFixture fx(ConnectionType::Generation_2);
  auto a = fx.Add("A");
  fx.recv.SetForwardGenerated(true);
  fx.StartBoth();
  fx.Rx(Text(Block("IF_INFO", "1 of 1", {"id 0x10", "a 1"}), 10, MakeId(kGen2, InterfaceType::System, 1)));
  fx.Rx(Text("SYS_START x\n", 11, MakeId(kGen2, InterfaceType::System, 1)));
  EXPECT_EQ(fx.recv.GetDataProperties(), nullptr);
  EXPECT_TRUE(Events(*a).empty());
  // The generated text and both recorded messages. On this generation such texts go to the filters
  // as ordinary messages and are not evaluated.
  EXPECT_EQ(a->seen.size(), 3u);
}

// --- Generation 2 ----------------------------------------------------------------------------

class Gen2Test : public ::testing::Test {
 protected:
  Gen2Test() {
    filter = fx.Add("A");
    fx.recv.SetForwardGenerated(true);
    fx.StartBoth();
  }
  // The system line has one field more in front of the name than the interface line below. The
  // names are sys_serial and mode, the values 123 and 3.
  const std::string kSystemText = ":version:sys_serial:string:undefined:123\n";
  const std::string kEventIfText = "|mode|uint32|undefined|3\n";

  TraceCapture capture;
  ReceiverFixture fx;
  std::shared_ptr<RecordingFilter> filter;
};

TEST_F(Gen2Test, ConfigurationIsPublishedWhenBothPartsArrived) {
  struct Order {
    const char* name;
    bool systemFirst;
  };
  for (const Order o : {Order{"system first", true}, Order{"interface first", false}}) {
    SCOPED_TRACE(o.name);
    // Withdraws the set of the previous round; otherwise the check for null after the first part
    // would fail.
    fx.StopBoth();
    fx.StartBoth();
    // The filter keeps its messages over both rounds, so the round's own event is found as the
    // difference.
    const size_t eventsBefore = Events(*filter).size();
    CLoggerMessage system = Config(InterfaceType::System, 1, 1, kSystemText, 100);
    CLoggerMessage itf = Config(InterfaceType::Event, 1, 1, kEventIfText, 200);
    fx.Rx(o.systemFirst ? system : itf);
    EXPECT_EQ(fx.recv.GetDataProperties(), nullptr);
    fx.Rx(o.systemFirst ? itf : system);
    DataProperties* props = fx.recv.GetDataProperties();
    ASSERT_NE(props, nullptr);
    const auto events = Events(*filter);
    ASSERT_EQ(events.size(), eventsBefore + 1);
    // The event takes the time of the part that completed the pair. In the second round the system
    // part comes last with time 100, after a message with time 200, and 100 is what the event
    // carries.
    EXPECT_EQ(events.back(), (Event{Msg::EventReader::kDataPropertiesAvailable, o.systemFirst ? 200u : 100u}));

    EXPECT_TRUE(props->HasSystemProp("sys_serial"));
    EXPECT_TRUE(props->HasInterfaceProp(InterfaceType::Event, 1, "mode"));
    EXPECT_EQ(props->GetMessages(List::SystemProps).size(), 1u);
    EXPECT_EQ(props->GetMessages(List::InterfaceProps).size(), 2u);  // the interface part and the event
  }
}

TEST_F(Gen2Test, SignalsLoggerPropertiesAndRecordedTextsArePublishedWithTheConfiguration) {
  // The signal is stored as "S0" and not under the "Speed" of its text, as the check below shows.
  fx.Rx(Config(InterfaceType::System, 1, 0x80000002u, "V1|source=if://0x80|name=Speed|len=16\n", 10));
  fx.Rx(Config(InterfaceType::System, 1, 0x80000005u, ":x:comment:string:undefined:hello\n", 11));
  CLoggerMessage debug = MakeMessage(MakeId(kGen2, InterfaceType::System, 2), payloads::TextBytes("text"), 0, 12);
  fx.Rx(debug);
  // Signals, logger properties and texts are just collected; without both configuration parts
  // nothing is published.
  EXPECT_EQ(fx.recv.GetDataProperties(), nullptr);
  fx.Rx(Config(InterfaceType::System, 1, 1, kSystemText, 13));
  fx.Rx(Config(InterfaceType::Event, 1, 1, kEventIfText, 14));
  DataProperties* props = fx.recv.GetDataProperties();
  ASSERT_NE(props, nullptr);
  EXPECT_TRUE(props->HasSignal("S0"));
  EXPECT_TRUE(props->HasLoggerProp("comment"));
  EXPECT_EQ(props->GetMessages(List::Signals).size(), 1u);
  EXPECT_EQ(props->GetMessages(List::LoggerProps).size(), 1u);
  ASSERT_EQ(props->GetMessages(List::Other).size(), 1u);
  // The kept message is equal to the recorded one in content.
  EXPECT_TRUE(props->GetMessages(List::Other)[0].Equal_Content(debug));
}

// Recorded texts are kept with the properties up to a bound: a recording
// with millions of them must not make the receiver grow.
TEST_F(Gen2Test, RecordedTextsKeptWithThePropertiesAreBounded) {
  const TypeId debug2 = MakeId(kGen2, InterfaceType::Debug, 2);
  // Five more than the bound of 1000, so several texts are passed over and a line per text would
  // be noticed.
  for (uint64_t i = 0; i < 1005; ++i) {
    CLoggerMessage text = MakeMessage(debug2, payloads::TextBytes("text " + std::to_string(i)), 0, 10 + i);
    text.RawPosition = i;
    fx.Rx(text);
  }
  EXPECT_EQ(capture.Count("not kept with the DataProperties"), 1u);  // once, at the first one passed over
  // The number is the raw position: positions 0 to 999 fill the bound, so the text at 1000, the
  // 1001st, is the first one left out.
  EXPECT_TRUE(capture.Contains("Recorded text Msg #1000 and further ones not kept with the DataProperties (1000 kept)"));
  fx.Rx(Config(InterfaceType::System, 1, 1, kSystemText, 2000));
  fx.Rx(Config(InterfaceType::Event, 1, 1, kEventIfText, 2001));
  DataProperties* props = fx.recv.GetDataProperties();
  ASSERT_NE(props, nullptr);
  const auto& kept = props->GetMessages(List::Other);
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.front().RawPosition, 0u);
  // The oldest texts are kept and later ones passed over; the list does not slide along with the
  // recording.
  EXPECT_EQ(kept.back().RawPosition, 999u);
  // Publishing emptied the collected set: texts are kept again.
  fx.Rx(MakeMessage(debug2, payloads::TextBytes("after"), 0, 3000));
  fx.Rx(Config(InterfaceType::System, 1, 1, kSystemText, 3001));
  fx.Rx(Config(InterfaceType::Event, 1, 1, kEventIfText, 3002));
  // Just "after" is there: the new set replaced the old one together with its 1000 texts.
  ASSERT_EQ(fx.recv.GetDataProperties()->GetMessages(List::Other).size(), 1u);
}

TEST_F(Gen2Test, UpdateChangesThePublishedSetAndNamesWhatChanged) {
  fx.Rx(Config(InterfaceType::System, 1, 1, kSystemText, 10));
  fx.Rx(Config(InterfaceType::Event, 1, 1, kEventIfText, 11));
  ASSERT_NE(fx.recv.GetDataProperties(), nullptr);
  const size_t before = filter->seen.size();

  const TypeId can1 = MakeId(kGen2, InterfaceType::CAN, 1);
  // CAN 1 was not part of the published configuration, so the update adds an interface as well as
  // its two properties.
  fx.Rx(Config(InterfaceType::CAN, 1, 5, "|baudrate|uint32|undefined|500\n|enable|bool|undefined|1\n", 20));
  DataProperties* props = fx.recv.GetDataProperties();
  ASSERT_NE(props, nullptr);  // an update does not withdraw the set
  LoggerProperty p;
  ASSERT_TRUE(props->GetInterfaceProp(InterfaceType::CAN, 1, "baudrate", p));
  EXPECT_EQ(p.GetValue().asUInt32(), 500u);

  // The order counts: a filter gets the recorded update first and the event about it second.
  ASSERT_EQ(filter->seen.size(), before + 2);  // the update itself, then the event
  const Seen& event = filter->seen.back();
  EXPECT_EQ(event.timeStamp, 20u);
  EXPECT_EQ(event.rawPosition, CLoggerMessage::kGeneratedPosition);
  // The reader works on a message, so one is rebuilt from the recorded copy.
  CLoggerMessage m = MakeMessage(event.id, event.bytes);
  Msg::EventReader reader(m);
  EXPECT_EQ(reader.GetEventCode(), Msg::EventReader::kDataPropertiesUpdated);
  // The names in the set's order, each led by a bar, closed by a bar.
  EXPECT_NE(event.Text().find("|enable|baudrate|"), std::string::npos) << event.Text();
  // The event value refers to the changed interface. The mask limits the comparison to the low 15
  // bits, so the remaining bits are not checked here.
  EXPECT_EQ(reader.GetEventValue() & 0x7FFF, can1 & 0x7FFF);
  EXPECT_EQ(props->GetMessages(List::InterfaceProps).back().TimeStamp, 20u);
}

TEST_F(Gen2Test, PublishedConfigurationDrivesCcpPollingCollection) {
  // The interface part with "bytes_only=1" comes first and the system part completes the pair, so
  // the option is in force before the first poll arrives.
  fx.Rx(Config(InterfaceType::DiagCCP, 1, 1, "|cfg|string|undefined|bytes_only=1\n", 10));
  fx.Rx(Config(InterfaceType::System, 1, 1, kSystemText, 11));
  ASSERT_NE(fx.recv.GetDataProperties(), nullptr);

  const TypeId ccp1 = MakeId(kGen2, InterfaceType::DiagCCP, 1);
  const size_t before = filter->seen.size();
  // Removes the calls of the start, so the comparison below covers the stop alone.
  fx.log->clear();
  for (uint32_t i = 0; i < 2; ++i) {
    payloads::PollingMsg poll;
    // Two neighbouring addresses, 0x100 and 0x101, with one byte each: A0 and A1.
    poll.address = 0x100 + i;
    poll.data = {static_cast<uint8_t>(0xA0 + i)};
    fx.Rx(MakeMessage(ccp1, payloads::BuildPollingMsg(poll), 0, 20 + i));
  }
  EXPECT_EQ(filter->seen.size(), before);  // collected, not handed on

  // Stop at level 10 completes the collection before the filters stop.
  filter->onRx = [&](const CLoggerMessage&) { fx.log->push_back("A:rx"); };
  fx.StopBoth();
  // The collected polls come out between the two stops, while the filter has left level 20 but not
  // yet level 10. A filter therefore has to accept messages after its Stop(20).
  EXPECT_EQ(*fx.log, (std::vector<std::string>{"A:Stop20", "A:rx", "A:Stop10"}));
  ASSERT_EQ(filter->seen.size(), before + 1);
  const Seen& joined = filter->seen.back();
  EXPECT_EQ(joined.id, ccp1);
  // The joined message carries the time of the last poll, 21, and not that of the first, 20.
  EXPECT_EQ(joined.timeStamp, 21u);
  // 30 bytes before the count, 2 for the count and 2 of data. The count is big-endian: 00 02.
  ASSERT_EQ(joined.bytes.size(), 34u);
  EXPECT_EQ(joined.bytes[30], 0);  // the data-byte count
  EXPECT_EQ(joined.bytes[31], 2);
  EXPECT_EQ(joined.bytes[32], 0xA0);
  EXPECT_EQ(joined.bytes[33], 0xA1);
}

// --- Decoded properties that cannot be used -------------------------------------------------

class FakeHost : public recv::IRecordedInfoHost {
 public:
  int32_t DeliverGenerated(const CLoggerMessage& msg) override {
    // Stored as a copy, since the reference need not outlive the call.
    delivered.push_back(msg);
    return 0;
  }
  bool ForwardGenerated() const override { return true; }
  ConnectionType LoggerConnectionType() const override { return ConnectionType::Generation_2; }
  void ConfigurationPublished(const DataProperties&) override { ++published; }
  std::vector<CLoggerMessage> delivered;
  int published = 0;
};

// A recording is outside input: a decoded property without a value must not
// make an accessor throw on the read thread. It is skipped with an error
// line; its neighbours are stored.
TEST(SystemInfoTest, DecodedPropertyWithoutValueIsSkipped) {
  struct Case {
    const char* name;
    uint32_t kindFlag;
    // A pointer to a member function, so that one test body can run four handlers that share a
    // signature.
    void (recv::RecordedInfo::*handler)(const CLoggerMessage&, const DataProperties&);
    // Each handler has its own target, so a row says where to look: configuration, signal and
    // logger properties go to the collected set, an update goes straight to the published one.
    bool (*stored)(const DataProperties& published, const DataProperties& collected, const std::string& name);
  };
  const Case cases[] = {
      {"configuration", LoggerProperty::kInterfaceProperty, &recv::RecordedInfo::OnDataPropertiesEvent,
       [](const DataProperties&, const DataProperties& c, const std::string& n) {
         return c.HasInterfaceProp(InterfaceType::CAN, 1, n);
       }},
      {"update", LoggerProperty::kInterfaceProperty, &recv::RecordedInfo::OnDataPropertiesUpdatedEvent,
       [](const DataProperties& p, const DataProperties&, const std::string& n) {
         return p.HasInterfaceProp(InterfaceType::CAN, 1, n);
       }},
      {"signal", LoggerProperty::kSignalDefinition, &recv::RecordedInfo::OnSignalEvent,
       [](const DataProperties&, const DataProperties& c, const std::string& n) { return c.HasSignal(n); }},
      {"logger", LoggerProperty::kLoggerProperty, &recv::RecordedInfo::OnLoggerPropEvent,
       [](const DataProperties&, const DataProperties& c, const std::string& n) { return c.HasLoggerProp(n); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TraceCapture capture;
    FakeHost host;
    DataProperties published;
    DataProperties collected;
    std::atomic<bool> valid{false};
    // RecordedInfo is driven directly, without a receiver, so a decoded set can be handed in that
    // holds a property without a value.
    recv::RecordedInfo info(host, published, collected, valid);

    LgInterface can1;
    can1.SetId(MakeId(kGen2, InterfaceType::CAN, 1));
    DataProperties decoded;
    for (const char* name : {"good", "empty"}) {
      LoggerProperty p;
      p.SetName(name);
      // "empty" gets a name, flags and destination but no value, so the missing value is the one
      // difference between the two.
      if (std::string(name) == "good") p.SetValue(UniValue(std::string("1")));
      p.AddFlags(c.kindFlag);
      p.SetDestination(ConnectionType::Generation_2);
      bool added = false;
      if (c.kindFlag == LoggerProperty::kInterfaceProperty) added = decoded.AddInterfaceProp(can1, p);
      if (c.kindFlag == LoggerProperty::kSignalDefinition) added = decoded.AddSignal(p);
      if (c.kindFlag == LoggerProperty::kLoggerProperty) added = decoded.AddLoggerProp(p);
      // The flag starts as false, so a row whose kind matches none of the three branches fails
      // here instead of testing an empty set. It also shows that adding accepts a property without
      // a value; the skipping is up to the handler.
      ASSERT_TRUE(added);
    }
    // The handlers get the decoded set as a separate argument; the message supplies the id and the
    // time stamp that go with it.
    const CLoggerMessage msg = MakeMessage(AsEvent(can1.GetTypeId()), {0, 0, 0, 1}, 0, 5);
    EXPECT_NO_THROW((info.*c.handler)(msg, decoded));
    EXPECT_TRUE(capture.Contains("Error skipping Property 'empty' of 0x"));
    // The neighbour has to be stored as well: leaving out the whole message would also avoid the
    // exception, but would lose usable properties.
    EXPECT_TRUE(c.stored(published, collected, "good"));
    EXPECT_FALSE(c.stored(published, collected, "empty"));
  }
}

}  // namespace
}  // namespace qlv::recv_test
