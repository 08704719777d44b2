/*
 * Checks a named property whose name and value each have a "set" flag, so that reading one that
 * was never set throws instead of returning an empty default. Values are UniValue objects that
 * carry a type and a meaning, and copying a property must take over both along with the time
 * stamp. After a copy the two properties share nothing.
 */
#include "qlv/LoggerProperty.h"

#include <gtest/gtest.h>

#include <string>

#include "qlv/ClientException.h"

namespace qlv::logger {
namespace {

TEST(LoggerPropertyTest, UnsetNameAndValueThrow) {
  LoggerProperty p;
  EXPECT_EQ(p.GetDestination(), connection::ConnectionType::Invalid);
  EXPECT_EQ(p.GetFlags(), 0u);
  // GetValueRaw hands out the value without checking the flag, so it works where GetValue throws.
  EXPECT_EQ(p.GetValueRaw().GetType(), UniValue::Type::Undefined);
  EXPECT_EQ(p.GetTime().GetTicks(), 0u);

  try {
    (void)p.GetName();
    ADD_FAILURE() << "no throw";
  } catch (const CClientException& e) {
    EXPECT_EQ(e.Message(), "Property Name not set");
    EXPECT_EQ(e.GetCode(), 0);
    // GetText puts the source name and number in front of the message, so this comparison breaks
    // if that number changes.
    EXPECT_STREQ(e.GetText(), "[LoggerProperty:430] Property Name not set");
  }
  try {
    (void)p.GetValue();
    ADD_FAILURE() << "no throw";
  } catch (const CClientException& e) {
    EXPECT_EQ(e.Message(), "Property Value not set");
    EXPECT_STREQ(e.File(), "LoggerProperty");
  }

  p.SetName("n");
  p.SetValue(UniValue::FromInt32(3));
  EXPECT_EQ(p.GetFlags(), LoggerProperty::kNameSet | LoggerProperty::kValueSet);
  EXPECT_EQ(p.GetName(), "n");
  EXPECT_EQ(p.GetValue().asInt32(), 3);
  EXPECT_EQ(p.GetValueTypeCopy(), 4u);

  // Clearing drops the set flag too, so GetValue throws again.
  p.ClearValue();
  EXPECT_FALSE(p.HasValue());
  EXPECT_THROW((void)p.GetValue(), CClientException);
}

TEST(LoggerPropertyTest, AssignmentTakesTheSourceValueWithItsMeaning) {
  LoggerProperty source;
  UniValue text("hello");
  text.SetMeaning(3);
  source.SetName("s");
  source.SetValue(text);
  EXPECT_EQ(source.GetFlags(), 0x12u);

  LoggerProperty target;
  // The target starts with another type and meaning, so a leftover 1 or 5 would show that
  // assignment merged instead of replacing.
  UniValue number = UniValue::FromInt32(1);
  number.SetMeaning(5);
  target.SetValue(number);
  target = source;
  EXPECT_EQ(target.GetValue().GetType(), UniValue::Type::String);
  EXPECT_EQ(target.GetValue().GetMeaning(), 3u);
  EXPECT_EQ(target.GetValue().asString(), "hello");
  EXPECT_EQ(target.GetFlags(), 0x12u);
}

TEST(LoggerPropertyTest, CopiesAreIndependentAndKeepTheTime) {
  LoggerProperty source;
  source.SetName("x");
  source.SetGroup("cfg");
  source.SetKey("2:sys.x");
  source.SetInterfaceId(0x02000080u);
  source.SetDestination(connection::ConnectionType::Quintbox);
  source.SetValue(UniValue::FromUInt64(7));
  source.SetTime(HiResDateTime(16000000001234567ull));

  LoggerProperty copy(source);
  // GetValue returns a reference, so this changes the copy in place; the source must still hold 7.
  copy.GetValue().SetUInt64(8);
  copy.SetName("y");
  EXPECT_EQ(source.GetValue().asUInt64(), 7u);
  EXPECT_EQ(source.GetName(), "x");

  LoggerProperty assigned;
  assigned = source;
  EXPECT_EQ(assigned.GetGroup(), "cfg");
  EXPECT_EQ(assigned.GetKey(), "2:sys.x");
  EXPECT_EQ(assigned.GetInterfaceId(), 0x02000080u);
  EXPECT_EQ(assigned.GetDestination(), connection::ConnectionType::Quintbox);
  EXPECT_EQ(assigned.GetTime().GetSeconds(), source.GetTime().GetSeconds());
  EXPECT_EQ(assigned.GetTime().GetRemainder(), 1234567);
  EXPECT_EQ(assigned.GetTime().GetLocalTime().tm_hour, source.GetTime().GetLocalTime().tm_hour);
  // tm_year counts from 1900, so 120 is 2020.
  EXPECT_EQ(assigned.GetTime().GetLocalTime().tm_year, 120);

  LoggerProperty& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.GetValue().asUInt64(), 7u);
  // The argument refers to the property's own value, which must survive being assigned to itself.
  assigned.SetValue(assigned.GetValue());
  EXPECT_EQ(assigned.GetValue().asUInt64(), 7u);

  LoggerProperty moved(std::move(assigned));
  EXPECT_EQ(moved.GetName(), "x");
  EXPECT_EQ(moved.GetValue().asUInt64(), 7u);
}

}  // namespace
}  // namespace qlv::logger
