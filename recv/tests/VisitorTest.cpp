// The visitor interface: its defaults, the kind names and the registry of
// kind bits.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "qlv/CanReader.h"
#include "qlv/DataProperties.h"
#include "qlv/EventWriter.h"
#include "qlv/LoggerMsgDispatcher.h"
#include "qlv/MsgReaderBase.h"
#include "qlv/Trace.h"
#include "qlv/payloads/CanPayloads.h"
#include "qlv/testsupport/FakeLogger.h"

namespace qlv {
namespace {

using payloads::kGen2;
using VR = VisitResult;

using PropsRecv = testsupport::FakeLoggerDatRecv;

// Keeps the interface's answers, only counting the calls.
class DefaultsVisitor : public LoggerMessageVisitor2_Interface {
 public:
  VR PreVisit(Msg::MsgReaderBase& r) override {
    ++preVisits;
    return LoggerMessageVisitor2_Interface::PreVisit(r);
  }
  VR VisitCAN(Msg::CanReader& r) override {
    ++canVisits;
    return LoggerMessageVisitor2_Interface::VisitCAN(r);
  }
  VR VisitUnhandled(Msg::MsgReaderBase& r) override {
    ++unhandledVisits;
    return LoggerMessageVisitor2_Interface::VisitUnhandled(r);
  }
  int preVisits = 0;
  int canVisits = 0;
  int unhandledVisits = 0;
};

// A visitor that keeps every default declines each kind once: the kind and
// then "rx_Unhandled" are switched off, and from the second message of the
// kind on only PreVisit is called.
TEST(VisitorDefaultsTest, DefaultsDeclineTheKindAndUnhandled) {
  auto visitor = std::make_shared<DefaultsVisitor>();
  LoggerMsgDispatcher dispatcher;
  PropsRecv recv;
  dispatcher.SetVisitor(visitor);
  dispatcher.SetRecv(&recv);
  ASSERT_EQ(dispatcher.Init(nullptr), 0);
  const CLoggerMessage can =
      payloads::MakeMessage(payloads::MakeId(kGen2, InterfaceType::CAN, 1), payloads::BuildCanClassic({}));

  ASSERT_EQ(dispatcher.rx(can), 0);
  EXPECT_EQ(visitor->canVisits, 1);
  EXPECT_EQ(visitor->unhandledVisits, 1);
  EXPECT_FALSE(dispatcher.IsKindEnabled(RxKindMask(RxKind::CAN)));
  EXPECT_FALSE(dispatcher.IsKindEnabled(RxKindMask(RxKind::Unhandled)));
  EXPECT_TRUE(dispatcher.IsKindEnabled(RxKindMask(RxKind::LIN_Msg)));

  ASSERT_EQ(dispatcher.rx(can), 0);
  EXPECT_EQ(visitor->preVisits, 2);
  EXPECT_EQ(visitor->canVisits, 1);
  EXPECT_EQ(visitor->unhandledVisits, 1);
  EXPECT_EQ(dispatcher.GetRxCounter(), 2u);

  ASSERT_EQ(dispatcher.Init(nullptr), 0);
  EXPECT_EQ(dispatcher.GetEnabledKinds(), ~uint64_t{0});
}

TEST(VisitorDefaultsTest, DataPropertiesArriveWithTheReceiversEvent) {
  auto visitor = std::make_shared<DefaultsVisitor>();
  LoggerMsgDispatcher dispatcher;
  PropsRecv recv;
  dispatcher.SetVisitor(visitor);
  dispatcher.SetRecv(&recv);
  EXPECT_EQ(visitor->GetDataProperties(), nullptr);
  ASSERT_EQ(dispatcher.Init(nullptr), 0);  // the receiver has none yet
  EXPECT_EQ(visitor->GetDataProperties(), nullptr);

  logger::DataProperties props;
  recv.properties = &props;
  Msg::EventWriter writer(kGen2);
  ASSERT_TRUE(writer.SetDataPropertiesAvailable(true));
  CLoggerMessage event;
  ASSERT_TRUE(writer.Write(event));
  ASSERT_EQ(dispatcher.rx(event), 0);
  EXPECT_EQ(visitor->GetDataProperties(), &props);
}

TEST(RxKindTest, NamesAreTheFixedKindNames) {
  std::set<std::string> names;
  for (uint32_t i = 0; i < kRxKindCount; ++i) {
    const char* name = RxKindName(static_cast<RxKind>(i));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name).rfind("rx_", 0), 0u) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 46u);
  EXPECT_EQ(kRxKindCount, 46u);
  EXPECT_STREQ(RxKindName(RxKind::MOST150_AsyncEth), "rx_MOST150_AsyncEth");
  EXPECT_STREQ(RxKindName(RxKind::Unhandled), "rx_Unhandled");
  EXPECT_EQ(RxKindName(static_cast<RxKind>(kRxKindCount)), nullptr);
  EXPECT_EQ(RxKindMask(static_cast<RxKind>(kRxKindCount)), 0u);
}

TEST(RxKindTest, ProcessRegistryKeepsEachNamesBit) {
  const uint64_t can = RxKindBit("rx_CAN");
  EXPECT_EQ(RxKindBit("rx_CAN"), can);
  EXPECT_EQ(RxKindMask(RxKind::CAN), can);
  EXPECT_EQ(can & (can - 1), 0u);
  EXPECT_NE(can, 0u);
}

// Bits go out in the order names are first asked for; the 65th name gets
// no bit, after an assertion report.
TEST(RxKindTest, RegistryHandsOut64BitsAtMost) {
  RxKindRegistry registry;
  uint64_t all = 0;
  for (int i = 0; i < 64; ++i) {
    const uint64_t m = registry.Bit("kind" + std::to_string(i));
    EXPECT_EQ(m, uint64_t{1} << i);
    all |= m;
  }
  EXPECT_EQ(all, ~uint64_t{0});
  EXPECT_EQ(registry.Bit("kind7"), uint64_t{1} << 7);
  TraceCapture capture;
  EXPECT_EQ(registry.Bit("one too many"), 0u);
  EXPECT_TRUE(capture.Contains("Assert:'BitNo < 64' LoggerMsgDispatcher:621"));
  EXPECT_EQ(registry.Bit("one too many"), 0u);  // kept: asked again, no new report
  EXPECT_EQ(capture.Count("BitNo < 64"), 1u);
}

}  // namespace
}  // namespace qlv
