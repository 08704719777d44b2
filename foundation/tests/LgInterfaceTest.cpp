/*
 * Checks the descriptor of one logger interface, whose type id determines its display name. SetId
 * takes either a finished id or a description that is first numbered into one, and both ways
 * rebuild the name. Alias, description, bus id and the enabled flag are set separately and are not
 * derived from the id.
 */
#include "qlv/LgInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qlv/Trace.h"

namespace qlv::logger {
namespace {

using IT = InterfaceType;
using CT = connection::ConnectionType;

// The top byte holds the generation and the low bits the interface number, so 688 becomes
// 0x020002B0.
constexpr TypeId Gen2(uint32_t n) { return 0x02000000u | n; }

TEST(LgInterfaceTest, DefaultDescriptor) {
  TraceCapture cap;
  LgInterface iface;
  EXPECT_EQ(iface.GetTypeId(), 0u);
  EXPECT_EQ(iface.GetBusId(), -1);
  iface.BuildName();
  // Id 0 names no generation, so the lookup reports it and falls back to the unknown kind and
  // instance 1.
  EXPECT_EQ(iface.GetName(), "Unknown_1");
  EXPECT_TRUE(cap.Contains("Assert:'0' MsgUtils:1741"));
}

TEST(LgInterfaceTest, SetIdFromDescription) {
  LgInterface iface;
  iface.SetId(CT::Generation_2, {IT::CAN, 17, SubKind::CanFd});
  EXPECT_EQ(iface.GetTypeId(), Gen2(688));
  EXPECT_EQ(iface.GetName(), "can_17");

  // Generation 1 gives each DLT instance two numbers, event then data, starting at 196; the second
  // instance's event number is therefore 198.
  iface.SetId(CT::Generation_1, {IT::DLT, 2, SubKind::DltEvent});
  EXPECT_EQ(iface.GetTypeId(), 0x01000000u | 198);
  EXPECT_EQ(iface.GetName(), "DLT_2");

  // A refused description leaves the descriptor as it was.
  EXPECT_THROW(iface.SetId(CT::Generation_2, {IT::Event, 3, -1}), const char*);
  EXPECT_EQ(iface.GetTypeId(), 0x01000000u | 198);
  EXPECT_EQ(iface.GetName(), "DLT_2");

  // An unusable connection type is taken as -1.
  TraceCapture cap;
  iface.SetId(static_cast<CT>(7), {IT::CAN, 1, -1});
  EXPECT_EQ(iface.GetTypeId(), 0u);
  EXPECT_EQ(iface.GetName(), "Unknown_1");
}

TEST(LgInterfaceTest, NamesBuiltFromTheId) {
  // Some MOST numbers have a fixed name without an instance, such as "mctrl" or "MDP". The others
  // join kind and instance, so 432 is "Event" but 530 is "event_2".
  const struct {
    TypeId id;
    const char* name;
  } cases[] = {
      {Gen2(64), "mctrl"},      {Gen2(80), "masync"},   {Gen2(416), "mparent"},   {Gen2(336), "MDP"},
      {Gen2(320), "Control"},   {Gen2(432), "Event"},   {Gen2(368), "MEP"},       {Gen2(352), "MOST150_1"},
      {Gen2(256), "lin_17"},    {Gen2(33), "flexray_2"}, {Gen2(48), "Ethernet_1"}, {Gen2(626), "ccp_3"},
      {Gen2(400), "TQLog_1"},   {Gen2(530), "event_2"},  {Gen2(160), "Unknown_1"}, {0x01000000u | 72, "mctrl"},
      {0x01000000u | 225, "MDP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LgInterface iface;
    iface.SetAlias("keep");
    iface.SetId(c.id);
    EXPECT_EQ(iface.GetTypeId(), c.id);
    EXPECT_EQ(iface.GetName(), c.name);
    EXPECT_EQ(iface.GetAlias(), "keep");
  }
}

TEST(LgInterfaceTest, InvalidGenerationIsStoredAfterTwoReports) {
  TraceCapture cap;
  LgInterface iface;
  iface.SetId(0x05000080u);
  EXPECT_EQ(iface.GetTypeId(), 0x05000080u);
  EXPECT_EQ(iface.GetName(), "Unknown_1");
  const auto lines = cap.Lines();
  ASSERT_GE(lines.size(), 2u);
  // Only the start of each line is compared, which leaves the rest of the report free to change.
  EXPECT_EQ(lines[0].rfind("Assert:'0' MsgUtils:1741", 0), 0u);
  EXPECT_EQ(lines[1].rfind("Assert:'logger::connection::ConnectionType::TypeId::isValid("
                           "qlv::Msg::intern::GetConnectionType(TypeId))' LgInterface:",
                           0),
            0u);
}

TEST(LgInterfaceTest, ClearKeepsEnabledAndCopiesAreIndependent) {
  LgInterface iface;
  iface.SetId(Gen2(128));
  iface.SetBusId(4);
  iface.SetAlias("a");
  iface.SetDescription("d");
  iface.SetEnabled(true);

  LgInterface copy(iface);
  EXPECT_EQ(copy, iface);
  copy.SetName("other");
  EXPECT_EQ(iface.GetName(), "can_1");

  // Clear also empties the name instead of rebuilding it as "Unknown_1".
  iface.Clear();
  EXPECT_EQ(iface.GetTypeId(), 0u);
  EXPECT_EQ(iface.GetBusId(), -1);
  EXPECT_EQ(iface.GetName(), "");
  EXPECT_EQ(iface.GetAlias(), "");
  EXPECT_EQ(iface.GetDescription(), "");
  EXPECT_TRUE(iface.IsEnabled());

  LgInterface assigned;
  assigned = copy;
  EXPECT_TRUE(assigned.IsEnabled());
  EXPECT_EQ(assigned.GetBusId(), 4);
}

}  // namespace
}  // namespace qlv::logger
