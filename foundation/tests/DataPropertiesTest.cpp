/*
 * Tests a bag that keeps signals, system properties, logger properties and per-interface groups
 * apart, together with lists of raw messages. The first accepted add fixes the bag's destination
 * generation, and later adds, updates and copies must match it. Properties go in through the Add
 * and Update calls and are read back by name, by a position that steps through the bag, or by a
 * visitor passed to Accept. While Accept runs the bag is read-only: clearing is refused but adding
 * is allowed. Refusals return false, and several tests also look for the trace text.
 */
#include "qlv/DataProperties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qlv/ClientException.h"
#include "qlv/Trace.h"

namespace qlv::logger {
namespace {

using CT = connection::ConnectionType;
using IT = InterfaceType;

// The top byte carries the generation and the lower 24 bits the number, so n must stay below
// 0x01000000. Gen2(129) is 0x02000081, which the bag names can_2.
constexpr TypeId Gen1(uint32_t n) { return 0x01000000u | n; }
constexpr TypeId Gen2(uint32_t n) { return 0x02000000u | n; }

// Generation_2 is the default, so a test that names no destination builds properties that fit into
// one bag.
LoggerProperty Prop(const std::string& name, const UniValue& value, CT destination = CT::Generation_2) {
  LoggerProperty p;
  p.SetName(name);
  p.SetValue(value);
  p.SetDestination(destination);
  return p;
}

LoggerProperty Prop(const std::string& name, int32_t value, CT destination = CT::Generation_2) {
  return Prop(name, UniValue::FromInt32(value), destination);
}

// Sets nothing but the id; names such as can_2 in the expectations follow from it.
LgInterface Iface(TypeId id) {
  LgInterface iface;
  iface.SetId(id);
  return iface;
}

// Returns the names in the set's own order, which makes its sorting visible to a comparison.
std::vector<std::string> Names(const DataProperties::PropertySet& set) {
  std::vector<std::string> names;
  for (const auto& [name, property] : set) names.push_back(name);
  return names;
}

const char* const kInvalidDestination = "Assert:'Invalid Destination-ConnectionType!' LoggerProperty:";
const char* const kOtherDestination =
    "Assert:'Expected ConnectionType differs from Destination-ConnectionType' LoggerProperty:";

// Records every visit as one text.
class Recorder : public PropertyBagVisitor_If {
 public:
  bool VisitSignal(LoggerProperty& p) override { return Note("sig " + p.GetName()); }
  bool VisitSystemProperty(LoggerProperty& p) override { return Note("sys " + p.GetName()); }
  bool VisitLoggerProperty(LoggerProperty& p) override { return Note("log " + p.GetName()); }
  bool VisitInterfaceProperty(const LgInterface& iface, LoggerProperty& p) override {
    return Note(iface.GetName() + " " + p.GetName());
  }
  // Begin and End give no answer to the walk, so they are recorded directly and cannot be used as
  // stopAt.
  void BeginInterface(const LgInterface& iface) override { visits.push_back("begin " + iface.GetName()); }
  void EndInterface(const LgInterface& iface) override { visits.push_back("end " + iface.GetName()); }

  std::vector<std::string> visits;
  std::string stopAt;  // answer false on this visit

 private:
  // Records before answering, so the visit that stops the walk is itself the last entry in the
  // list.
  bool Note(const std::string& text) {
    visits.push_back(text);
    return text != stopAt;
  }
};

TEST(DataPropertiesTest, SetOrderAndDuplicates) {
  DataProperties bag;
  for (const char* name : {"b", "a", "sigdef_table", "c", "ab"}) EXPECT_TRUE(bag.AddSignal(Prop(name, 1)));
  // Names run in descending order, with "ab" ahead of its prefix "a". "sigdef_table" is the
  // exception: plain descending order would put it first, but it is kept at the end.
  EXPECT_EQ(Names(bag.Signals()), (std::vector<std::string>{"c", "b", "ab", "a", "sigdef_table"}));

  EXPECT_TRUE(bag.AddSystemProp(Prop("x", 1)));
  EXPECT_FALSE(bag.AddSystemProp(Prop("x", 2)));
  LoggerProperty out;
  ASSERT_TRUE(bag.GetSystemProp("x", out));
  // The refused duplicate did not overwrite anything; the first value stays.
  EXPECT_EQ(out.GetValue().asInt32(), 1);
  EXPECT_FALSE(bag.GetSystemProp("y", out));
  EXPECT_EQ(out.GetName(), "x");  // untouched
  EXPECT_TRUE(bag.HasSystemProp("x"));
  EXPECT_FALSE(bag.HasLoggerProp("x"));
}

TEST(DataPropertiesTest, DestinationRule) {
  TraceCapture cap;
  DataProperties bag;
  EXPECT_FALSE(bag.UpdateSystemProp(Prop("x", 1)));  // an update never adopts a destination
  EXPECT_TRUE(cap.Contains(kOtherDestination));
  EXPECT_EQ(bag.GetDestination(), CT::Invalid);

  cap.Clear();
  EXPECT_FALSE(bag.AddLoggerProp(Prop("x", 1, CT::Invalid)));
  // A number outside the named generations is treated like Invalid. Neither attempt fixes the
  // destination, so the Generation_2 add below still succeeds.
  EXPECT_FALSE(bag.AddLoggerProp(Prop("x", 1, static_cast<CT>(5))));
  EXPECT_EQ(cap.Count(kInvalidDestination), 2u);

  EXPECT_TRUE(bag.AddLoggerProp(Prop("x", 1, CT::Generation_2)));
  EXPECT_EQ(bag.GetDestination(), CT::Generation_2);
  cap.Clear();
  // The bag now belongs to Generation_2, and the rule spans all kinds: a signal is refused because
  // of what a logger property fixed.
  EXPECT_FALSE(bag.AddSignal(Prop("y", 1, CT::Generation_1)));
  EXPECT_TRUE(cap.Contains(kOtherDestination));
  EXPECT_FALSE(bag.HasSignal("y"));

  // The destination survives every clear.
  EXPECT_TRUE(bag.Clear());
  EXPECT_EQ(bag.GetDestination(), CT::Generation_2);
}

TEST(DataPropertiesTest, Updates) {
  TraceCapture cap;
  DataProperties bag;
  UniValue stored = UniValue::FromInt32(5);
  stored.SetMeaning(4);
  ASSERT_TRUE(bag.AddSystemProp(Prop("v", stored)));

  // Looks the property up again on each call, so every check sees the current state. The raw
  // getter is needed for the last step, where GetValue throws on a missing value.
  const auto value = [&] { return bag.SystemProps().at("v").GetValueRaw(); };
  // The text is converted to the stored type: "12" becomes the Int32 12, and the property does not
  // turn into a string.
  EXPECT_TRUE(bag.UpdateSystemProp(Prop("v", UniValue("12"))));
  EXPECT_EQ(value().asInt32(), 12);
  EXPECT_EQ(value().GetType(), UniValue::Type::Int32);

  // A double is refused even though 3.0 is a whole number, so not every numeric type is converted.
  EXPECT_FALSE(bag.UpdateSystemProp(Prop("v", UniValue::FromDouble(3.0))));
  UniValue otherMeaning = UniValue::FromInt32(1);
  otherMeaning.SetMeaning(9);
  // The type fits, but meaning 9 conflicts with the stored 4. The text update above set no meaning
  // and was accepted.
  EXPECT_FALSE(bag.UpdateSystemProp(Prop("v", otherMeaning)));
  EXPECT_EQ(value().asInt32(), 12);
  EXPECT_FALSE(bag.UpdateSystemProp(Prop("missing", 1)));

  LoggerProperty noValue;
  noValue.SetName("v");
  noValue.SetDestination(CT::Generation_2);
  // An update without a value is not ignored: it succeeds and removes the stored value.
  EXPECT_TRUE(bag.UpdateSystemProp(noValue));
  EXPECT_EQ(value().GetType(), UniValue::Type::Undefined);
  EXPECT_THROW((void)bag.SystemProps().at("v").GetValue(), CClientException);
}

TEST(DataPropertiesTest, ReadOnlyBlocksAllButInterfaceUpdates) {
  DataProperties bag;
  LoggerProperty constant = Prop("c", 1);
  constant.AddFlags(LoggerProperty::kReadOnly);
  ASSERT_TRUE(bag.AddSystemProp(constant));
  EXPECT_FALSE(bag.UpdateSystemProp(Prop("c", 2)));
  EXPECT_EQ(bag.SystemProps().at("c").GetValue().asInt32(), 1);

  const LgInterface can1 = Iface(Gen2(128));
  ASSERT_TRUE(bag.AddInterfaceProp(can1, constant));
  // The same constant that blocked the system update can be changed here, because interface
  // updates do not honour the read-only flag.
  EXPECT_TRUE(bag.UpdateInterfaceProp(can1, Prop("c", 2)));
  const LoggerProperty& stored = bag.InterfaceGroups().at(static_cast<int32_t>(Gen2(128))).properties.at("c");
  EXPECT_EQ(stored.GetValue().asInt32(), 2);
  // The incoming property had no flags, so this shows that an update leaves the stored flags in
  // place.
  EXPECT_NE(stored.GetFlags() & LoggerProperty::kReadOnly, 0u);
  // An update does not create a group; interface 129 has none yet, so the call is refused.
  EXPECT_FALSE(bag.UpdateInterfaceProp(Iface(Gen2(129)), Prop("c", 2)));
}

TEST(DataPropertiesTest, InterfaceGroupsAndTheirDescriptor) {
  DataProperties bag;
  const LgInterface can2 = Iface(Gen2(129));
  // "bus_id" is stored as an ordinary property. The descriptor's bus id comes from
  // "client_defined_info", which is why 9 and not 7 is expected below.
  EXPECT_TRUE(bag.AddInterfaceProp(can2, Prop("bus_id", 7)));
  EXPECT_TRUE(bag.AddInterfaceProp(can2, Prop("client_defined_info", 9)));
  EXPECT_TRUE(bag.AddInterfaceProp(can2, Prop("alias", UniValue("Body"))));
  // The text "1" is enough to switch the descriptor to enabled.
  EXPECT_TRUE(bag.AddInterfaceProp(can2, Prop("enable", UniValue("1"))));
  EXPECT_FALSE(bag.AddInterfaceProp(can2, Prop("alias", UniValue("again"))));
  EXPECT_TRUE(bag.AddInterfaceProp(Iface(Gen2(128)), Prop("x", 1)));

  ASSERT_EQ(bag.InterfaceGroups().size(), 2u);
  EXPECT_EQ(bag.InterfaceGroups().begin()->first, static_cast<int32_t>(Gen2(128)));  // ordered by id
  // Held by reference, so the check at the end of the test sees the live descriptor and not an
  // earlier copy.
  const LgInterface& d = bag.InterfaceGroups().at(static_cast<int32_t>(Gen2(129))).descriptor;
  EXPECT_EQ(d.GetBusId(), 9);
  EXPECT_EQ(d.GetAlias(), "Body");
  EXPECT_TRUE(d.IsEnabled());
  EXPECT_EQ(d.GetName(), "can_2");

  // Lookup by type and number counts from 1: id 128 is CAN 1 and id 129 is CAN 2.
  EXPECT_TRUE(bag.HasInterfaceProp(IT::CAN, 2, "bus_id"));
  EXPECT_FALSE(bag.HasInterfaceProp(IT::CAN, 1, "bus_id"));
  EXPECT_TRUE(bag.HasInterfacePropById(can2, "alias"));
  LoggerProperty out;
  ASSERT_TRUE(bag.GetInterfaceProp(IT::CAN, 2, "bus_id", out));
  EXPECT_EQ(out.GetValue().asInt32(), 7);
  EXPECT_FALSE(bag.GetInterfaceProp(IT::LIN, 2, "bus_id", out));

  // A special name without a value is stored but leaves the descriptor alone.
  LoggerProperty valueless;
  valueless.SetName("name");
  valueless.SetDestination(CT::Generation_2);
  EXPECT_TRUE(bag.AddInterfaceProp(can2, valueless));
  EXPECT_EQ(d.GetName(), "can_2");
}

TEST(DataPropertiesTest, Generation1GroupsAreNamedFromTheirId) {
  DataProperties bag;
  LgInterface handed = Iface(Gen1(130));
  handed.SetName("whatever");
  ASSERT_TRUE(bag.AddInterfaceProp(handed, Prop("a", 1, CT::Generation_1)));
  const LgInterface& d = bag.InterfaceGroups().begin()->second.descriptor;
  // The name handed in is discarded for this generation. Id 130 lies two above 128, the first CAN
  // id, which gives can_3.
  EXPECT_EQ(d.GetName(), "can_3");
  ASSERT_TRUE(bag.AddInterfaceProp(handed, Prop("name", UniValue("Powertrain"), CT::Generation_1)));
  // A "name" property added later does replace the derived name.
  EXPECT_EQ(d.GetName(), "Powertrain");
}

TEST(DataPropertiesTest, PropertiesWithoutNameAreRefused) {
  TraceCapture cap;
  DataProperties bag;
  LoggerProperty p;
  p.SetValue(UniValue::FromInt32(1));
  p.SetDestination(CT::Generation_2);
  EXPECT_FALSE(bag.AddSignal(p));
  EXPECT_FALSE(bag.AddInterfaceProp(Iface(Gen2(128)), p));
  EXPECT_EQ(bag.Count(), 0u);
  // The name is checked before anything is changed: no empty group is left behind and, as the last
  // line shows, no destination is adopted.
  EXPECT_TRUE(bag.InterfaceGroups().empty());
  EXPECT_EQ(cap.Count("Error : Property without Name refused in DataProperties::"), 2u);
  EXPECT_EQ(bag.GetDestination(), CT::Invalid);
}

// A bag of 2 signals, 1 system property and two groups of 3 and 4.
class DataPropertiesBagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bag.AddSignal(Prop("s1", 1)));
    ASSERT_TRUE(bag.AddSignal(Prop("s2", 1)));
    ASSERT_TRUE(bag.AddSystemProp(Prop("sys", 1)));
    // Here and below the names are added in ascending order, so the descending order expected by
    // the tests must come from the bag.
    for (const char* name : {"enable", "passive", "z"}) ASSERT_TRUE(bag.AddInterfaceProp(can1, Prop(name, 1)));
    for (const char* name : {"l1", "l2", "l3", "l4"}) ASSERT_TRUE(bag.AddInterfaceProp(lin1, Prop(name, 1)));
  }

  DataProperties bag;
  const LgInterface can1 = Iface(Gen2(128));
  const LgInterface lin1 = Iface(Gen2(176));
};

TEST_F(DataPropertiesBagTest, CountAndPosition) {
  EXPECT_EQ(bag.Count(), 10u);
  std::vector<std::string> seen;
  // The position does not move by itself; the bag advances it. The walk goes through system
  // properties, interface groups and then signals, which is not the order Accept uses.
  for (auto p = bag.Begin(); !p.AtEnd(); bag.Next(p)) {
    seen.push_back(std::to_string(p.Phase()) + " " + p.Current()->GetName());
    EXPECT_EQ(p.Interface() != nullptr, p.Phase() == DataProperties::kPhaseInterface);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"2 sys", "3 z", "3 passive", "3 enable", "3 l4", "3 l3", "3 l2",
                                            "3 l1", "4 s2", "4 s1"}));

  // Skipping abandons the rest of the current group, then of the phase.
  auto p = bag.Begin();
  bag.Next(p);  // z
  // From "z" the skip drops "passive" and "enable" and lands on the next group. The second skip
  // drops l3 to l1, and the third drops s1 and reaches the end.
  bag.Next(p, true);
  EXPECT_EQ(p.Current()->GetName(), "l4");
  bag.Next(p, true);
  EXPECT_EQ(p.Current()->GetName(), "s2");
  bag.Next(p, true);
  EXPECT_TRUE(p.AtEnd());
  EXPECT_EQ(p.Current(), nullptr);

  DataProperties empty;
  EXPECT_TRUE(empty.Begin().AtEnd());
}

TEST_F(DataPropertiesBagTest, AcceptOrderAndEarlyStop) {
  ASSERT_TRUE(bag.AddLoggerProp(Prop("log", 1)));
  Recorder all;
  bag.Accept(all);
  EXPECT_EQ(all.visits, (std::vector<std::string>{"sig s2", "sig s1", "begin can_1", "can_1 z", "can_1 passive",
                                                  "can_1 enable", "end can_1", "begin lin_1", "lin_1 l4",
                                                  "lin_1 l3", "lin_1 l2", "lin_1 l1", "end lin_1", "log log",
                                                  "sys sys"}));
  EXPECT_FALSE(bag.IsReadOnly());

  Recorder stopping;
  // Answering false ends the whole walk, not just the group: no visit to lin_1, the logger
  // property or the system property follows.
  stopping.stopAt = "can_1 passive";
  bag.Accept(stopping);
  EXPECT_EQ(stopping.visits.back(), "can_1 passive");  // no EndInterface for the open group
  EXPECT_FALSE(bag.IsReadOnly());
}

// A visitor calling back into the bag cannot pull the data from under the walk.
TEST_F(DataPropertiesBagTest, ReadOnlyDuringAccept) {
  class Clearing : public Recorder {
   public:
    explicit Clearing(DataProperties& bag) : bag_(bag) {}
    bool VisitSignal(LoggerProperty& p) override {
      answers.push_back(bag_.Clear());
      answers.push_back(bag_.ClearSignals());
      answers.push_back(bag_.ClearInterfaceProps());
      // Runs once for each of the two signals. The second add is a duplicate and is refused, so
      // only the first four answers are checked and the count grows by one, from 10 to 11.
      answers.push_back(bag_.AddLoggerProp(Prop("added", 1)));  // adds are safe
      return Recorder::VisitSignal(p);
    }
    std::vector<bool> answers;

   private:
    DataProperties& bag_;
  } visitor(bag);
  bag.Accept(visitor);
  ASSERT_GE(visitor.answers.size(), 4u);
  EXPECT_FALSE(visitor.answers[0]);
  EXPECT_FALSE(visitor.answers[1]);
  EXPECT_FALSE(visitor.answers[2]);
  EXPECT_TRUE(visitor.answers[3]);
  EXPECT_EQ(bag.Count(), 11u);
  EXPECT_TRUE(bag.Clear());
  EXPECT_EQ(bag.Count(), 0u);
}

TEST_F(DataPropertiesBagTest, ReadOnlyEndsWhenAVisitorThrows) {
  class Throwing : public Recorder {
   public:
    bool VisitSignal(LoggerProperty&) override { throw CClientException("x.cpp", 1, "boom", 0); }
  } visitor;
  EXPECT_THROW(bag.Accept(visitor), CClientException);
  // The read-only state must be lifted on the exception path too, or each later Clear would be
  // refused.
  EXPECT_FALSE(bag.IsReadOnly());
  EXPECT_TRUE(bag.Clear());
}

TEST_F(DataPropertiesBagTest, CopyFromCopiesPropertiesAndMessages) {
  CLoggerMessage msg(2);
  msg.Payload[0] = 0xAB;
  msg.Payload[1] = 0xCD;
  msg.Id = Gen2(240);
  bag.AddMessage(DataProperties::MessageList::Other, msg);
  bag.AddMessage(DataProperties::MessageList::SystemProps, msg);

  DataProperties copy;
  // Gives the target a property of its own, to show that CopyFrom replaces the content and does
  // not merge.
  ASSERT_TRUE(copy.AddSignal(Prop("old", 1)));
  EXPECT_TRUE(copy.CopyFrom(bag));
  EXPECT_EQ(copy.Count(), 10u);
  EXPECT_FALSE(copy.HasSignal("old"));
  EXPECT_EQ(copy.InterfaceGroups().at(static_cast<int32_t>(Gen2(176))).descriptor.GetName(), "lin_1");
  ASSERT_EQ(copy.GetMessages(DataProperties::MessageList::SystemProps).size(), 1u);
  // This reference points into the list that ClearSystemProps empties below, so it must not be
  // used after that call.
  const CLoggerMessage& copied = copy.GetMessages(DataProperties::MessageList::SystemProps).front();
  EXPECT_TRUE(copied.Equal_Content(msg));
  EXPECT_NE(copied.Payload, msg.Payload);  // an owned payload is duplicated

  EXPECT_TRUE(copy.ClearSystemProps());
  EXPECT_TRUE(copy.GetMessages(DataProperties::MessageList::SystemProps).empty());
  // Each message list is cleared along with its own kind: the SystemProps messages went with the
  // system properties, and Other stays until ClearMessages.
  EXPECT_EQ(copy.GetMessages(DataProperties::MessageList::Other).size(), 1u);
  EXPECT_TRUE(copy.ClearMessages());
  EXPECT_TRUE(copy.GetMessages(DataProperties::MessageList::Other).empty());

  // Another generation, or an empty source without destination, is refused.
  TraceCapture cap;
  DataProperties gen1;
  ASSERT_TRUE(gen1.AddSignal(Prop("g", 1, CT::Generation_1)));
  EXPECT_FALSE(copy.CopyFrom(gen1));
  EXPECT_TRUE(cap.Contains(kOtherDestination));
  DataProperties empty;
  EXPECT_FALSE(copy.CopyFrom(empty));
  EXPECT_TRUE(cap.Contains(kInvalidDestination));
  // 10 copied properties less the cleared system property. Both refused copies left the target as
  // it was.
  EXPECT_EQ(copy.Count(), 9u);
}

}  // namespace
}  // namespace qlv::logger
