// The frame of the BLF visitor, checked in the written file: the start
// objects of a log, the stop marker, object times, the measurement start
// time, and the channel rule.
#include <gtest/gtest.h>

#include <cctype>

#include "BlfWriterTestSupport.h"
#include "qlv/MsgReaderBase.h"
#include "qlv/SdkInfo.h"

namespace qlv::blf_test {
namespace {

using payloads::AsEvent;
using payloads::MakeId;

// prefix, then an asctime text ("Tue Mar  3 09:04:05 2015"), then " GMT".
bool LooksLikeAscTime(const std::string& text, const std::string& prefix) {
  if (text.rfind(prefix, 0) != 0) return false;
  const std::string t = text.substr(prefix.size());
  const std::string shape = "Aaa Aaa _9 99:99:99 9999 GMT";
  if (t.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    const bool ok = shape[i] == 'A'   ? std::isupper(c) != 0
                    : shape[i] == 'a' ? std::islower(c) != 0
                    : shape[i] == '9' ? std::isdigit(c) != 0
                    : shape[i] == '_' ? (c == ' ' || std::isdigit(c) != 0)
                                      : t[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

const BlfObject* FindEnv(const std::vector<BlfObject>& objects, const std::string& value) {
  for (const auto& o : objects)
    if (o.type == BL_OBJ_TYPE_ENV_STRING && o.value == value) return &o;
  return nullptr;
}

// The first message of a log writes, in this order: the logging start
// marker, four creation texts and "Log Started", all at its object time,
// each with the published header.
TEST_F(WriterFixture, FirstMessageWritesTheStartObjects) {
  recv.info.Name = "/data/rec.dli";
  recv.info.ConnectionKind = 2;
  const BlfFile file = WriteLog({kT0});
  ASSERT_GE(file.objects.size(), 7u);
  const auto& o = file.objects;

  EXPECT_EQ(o[0].type, BL_OBJ_TYPE_APP_TRIGGER);
  EXPECT_EQ(o[0].size, 56u);
  EXPECT_EQ(o[0].triggerFlags, 1u);
  EXPECT_EQ(o[0].channel, 1u);
  EXPECT_EQ(o[0].preTrigger, 0u);
  EXPECT_EQ(o[0].postTrigger, 0u);

  const SdkInfo& sdk = GetSdkInfo();
  const std::string created = "Created by App:'" + sdk.ModuleName + "' using QLV-Dll:'' Version:2.4.4 build on '" +
                              sdk.BuildDate + "' using Vector-Binlog.dll:" + GetBinlogFileVersion();
  const std::string expectedValues[] = {"@V:1.7", created, "DataSrc:File=/data/rec.dli"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(o[1 + i].type, BL_OBJ_TYPE_ENV_STRING);
    EXPECT_EQ(o[1 + i].name, "QLV_CreationInfo");
    EXPECT_EQ(o[1 + i].size, 48u + 16u + o[1 + i].value.size());
    if (i < 3) {
      EXPECT_EQ(o[1 + i].value, expectedValues[i]);
    }
  }
  // The log's start in the asctime form of UTC; the conversion time is now.
  const std::string prefix = "DataCreated:Sun Sep 13 12:26:40 2020 GMT DataConverted:";
  EXPECT_TRUE(LooksLikeAscTime(o[4].value, prefix)) << o[4].value;

  EXPECT_EQ(o[5].name, "QLV_Debug");
  EXPECT_EQ(o[5].value, "Log Started");
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(o[i].time, 0u);
    EXPECT_EQ(o[i].objectFlags, BL_OBJ_FLAG_TIME_ONE_NANS);
  }
  // The last object is the stop marker.
  EXPECT_EQ(o.back().type, BL_OBJ_TYPE_APP_TRIGGER);
  EXPECT_EQ(o.back().triggerFlags, 2u);
  EXPECT_EQ(OfType(file, BL_OBJ_TYPE_APP_TRIGGER).size(), 2u);
}

TEST_F(WriterFixture, DataSourcePrefixFollowsTheConnectionKind) {
  struct {
    uint32_t kind;
    const char* text;
  } const cases[] = {{1, "DataSrc:Logger=src"},    {2, "DataSrc:File=src"},   {3, "DataSrc:File=src"},
                     {9, "DataSrc:File=src"},      {4, "DataSrc:RawStream=src"}, {8, "DataSrc:PCAPfile=src"},
                     {0, "DataSrc:Unknown=src"},   {5, "DataSrc:Unknown=src"}};
  recv.info.Name = "src";
  SetName();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    recv.info.ConnectionKind = c.kind;
    StartLog();
    Rx(CanMessage(kT0));
    StopLog();
    EXPECT_NE(FindEnv(ReadBlf(path).objects, c.text), nullptr);
  }
}

// The file header keeps the local time of the log's start.
TEST_F(WriterFixture, MeasurementStartTimeIsLocalTime) {
  ScopedTimeZone tz("UTC-2");  // two hours east of UTC
  const BlfFile file = WriteLog({kT0});
  const SYSTEMTIME& t = file.measurementStart;
  EXPECT_EQ(t.wYear, 2020);
  EXPECT_EQ(t.wMonth, 9);
  EXPECT_EQ(t.wDay, 13);
  EXPECT_EQ(t.wDayOfWeek, 0);  // Sunday
  EXPECT_EQ(t.wHour, 14);
  EXPECT_EQ(t.wMinute, 26);
  EXPECT_EQ(t.wSecond, 40);
  EXPECT_EQ(t.wMilliseconds, 123);
}

// --- Object time --------------------------------------------------------------

TEST_F(WriterFixture, ObjectTimeCountsFromTheFirstMessage) {
  const BlfFile file = WriteLog({kT0, kT0 + 15 * kMs / 10});
  const auto triggers = OfType(file, BL_OBJ_TYPE_APP_TRIGGER);
  ASSERT_EQ(triggers.size(), 2u);
  EXPECT_EQ(triggers[0].time, 0u);
  EXPECT_EQ(triggers[1].time, 1500000u);  // the stop marker at the last message: 1.5 ms
}

TEST_F(WriterFixture, CommonStartTimeStampIsTheLogStart) {
  ASSERT_EQ(writer->SetProperty("UseCommonStartTimeStamp", "1"), 0);
  ASSERT_EQ(writer->SetProperty("TS_CommonStartTimeStamp", std::to_string(kT0 - 1000 * kMs)), 0);
  const BlfFile file = WriteLog({kT0});
  ASSERT_GE(file.objects.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(file.objects[i].time, 1000000000u) << i;
  EXPECT_EQ(writer->GetBlfVisitor()->GetLogStartTime(), kT0 - 1000 * kMs);
}

// A message earlier than the log's start gets object time 0 (not a time
// wrapped around 2^64), with one trace line per log.
TEST_F(WriterFixture, EarlyMessagesGetObjectTimeZero) {
  const char* kLine = "BLF-Writer: message time stamp";
  SetName();
  StartLog();
  Rx(CanMessage(kT0));
  Rx(CanMessage(kT0 - 5 * kMs));
  Rx(CanMessage(kT0 - 7 * kMs));
  auto& visitor = *writer->GetBlfVisitor();
  EXPECT_EQ(visitor.RelativeTime(kT0 - 1), 0u);
  EXPECT_EQ(visitor.RelativeTime(kT0 + 2), 200u);
  StopLog();
  const auto triggers = OfType(ReadBlf(path), BL_OBJ_TYPE_APP_TRIGGER);
  ASSERT_EQ(triggers.size(), 2u);
  EXPECT_EQ(triggers[1].time, 0u);  // the last message was early
  EXPECT_EQ(trace.Count(kLine), 1u);
  EXPECT_TRUE(trace.Contains(" before log start time " + std::to_string(kT0) + ", written with object time 0"));

  // A common start time after the first message: that message is early too.
  ASSERT_EQ(writer->SetProperty("UseCommonStartTimeStamp", "1"), 0);
  ASSERT_EQ(writer->SetProperty("TS_CommonStartTimeStamp", std::to_string(kT0 + kMs)), 0);
  StartLog();
  Rx(CanMessage(kT0));
  Rx(CanMessage(kT0 + 3 * kMs));
  StopLog();
  const BlfFile second = ReadBlf(path);
  ASSERT_GE(second.objects.size(), 6u);
  EXPECT_EQ(second.objects[0].time, 0u);
  EXPECT_EQ(OfType(second, BL_OBJ_TYPE_APP_TRIGGER).back().time, 2000000u);
  EXPECT_EQ(trace.Count(kLine), 2u);  // once per log
}

// --- Log start and stop ------------------------------------------------------

// A log in which no message arrived has no start objects and no stop marker.
TEST_F(WriterFixture, LogWithoutMessagesWritesNothing) {
  const BlfFile first = WriteLog({kT0});
  ASSERT_FALSE(first.objects.empty());
  StartLog();
  StopLog();
  const BlfFile empty = ReadBlf(path);
  ASSERT_TRUE(empty.opened);
  EXPECT_TRUE(empty.objects.empty());
}

// A second log on the same writer writes the start objects again, with its
// own start time.
TEST_F(WriterFixture, SecondLogStartsAfresh) {
  WriteLog({kT0, kT0 + kMs});
  StartLog();
  EXPECT_FALSE(writer->GetBlfVisitor()->IsStarted());
  EXPECT_EQ(writer->GetBlfVisitor()->GetLogStartTime(), 0u);
  Rx(CanMessage(kT0 + 500 * kMs));
  Rx(CanMessage(kT0 + 502 * kMs));
  StopLog();
  EXPECT_EQ(writer->GetBlfVisitor()->GetLogStartTime(), kT0 + 500 * kMs);
  const BlfFile file = ReadBlf(path);
  ASSERT_GE(file.objects.size(), 7u);
  EXPECT_EQ(file.objects[0].triggerFlags, 1u);
  EXPECT_EQ(file.objects[5].value, "Log Started");
  EXPECT_EQ(OfType(file, BL_OBJ_TYPE_APP_TRIGGER).back().time, 2000000u);
}

TEST_F(WriterFixture, LogStartEmptiesTheLinStates) {
  writer->GetConfig().LinChannelStates[1].Initialised = true;
  SetName();
  StartLog();
  EXPECT_TRUE(writer->GetConfig().LinChannelStates.empty());
}

// --- Channel rule -------------------------------------------------------------

TEST(ChannelRule, InstanceBusIdAndFixedChannel) {
  const TypeId can3 = MakeId(kGen2, InterfaceType::CAN, 3);
  const TypeId lin2 = MakeId(kGen2, InterfaceType::LIN, 2);
  struct Case {
    const char* what;
    TypeId id;
    bool useBusId;
    int32_t busId;  // interface table entry, -2: none
    int32_t fixed;  // ChnId entry, -2: none
    uint16_t channel;
  } const cases[] = {
      {"instance by default", can3, false, 7, -2, 3},
      {"bus id with UseBusId", can3, true, 7, -2, 7},
      {"bus id 0 counts", can3, true, 0, -2, 0},
      {"ChnId above the bus id", can3, true, 7, 3, 3},
      {"ChnId without UseBusId", can3, false, 7, 3, 3},
      {"bus id -1 never counts", can3, true, -1, -2, 3},
      {"bus id beyond 16 bits never counts", can3, true, 70000, -2, 3},
      {"no table entry", can3, true, -2, -2, 3},
      {"event of an interface: the interface's bus id", AsEvent(lin2), true, 9, -2, 9},
      {"event of an interface: the interface's channel", AsEvent(lin2), true, 9, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlfWriterConfig config;
    BLHANDLE handle = BL_INVALID_HANDLE_VALUE;
    VectorBLFWriterVisitor visitor(&handle, &config);
    const TypeId itfId = c.id & ~Msg::intern::kEventFlag;
    config.UseBusId = c.useBusId;
    if (c.busId != -2) config.Interfaces[itfId].SetBusId(c.busId);
    if (c.fixed != -2) config.ChnId[itfId].SetBusId(c.fixed);
    EXPECT_EQ(visitor.GetChannel(c.id), c.channel);
    const CLoggerMessage msg = payloads::MakeMessage(c.id, {0, 0, 0, 0});
    const Msg::MsgReaderBase reader(msg);
    EXPECT_EQ(visitor.GetChannel(reader), c.channel);
  }
}

// Without an open file nothing is written and nothing is traced.
TEST(WriteRule, NothingWithoutAnOpenFile) {
  ASSERT_TRUE(BindBinlog());
  TraceCapture trace;
  BlfWriterConfig config;
  BLHANDLE handle = BL_INVALID_HANDLE_VALUE;
  VectorBLFWriterVisitor visitor(&handle, &config);
  EXPECT_FALSE(visitor.WriteAppTrigger(0, 0));
  EXPECT_FALSE(visitor.WriteEnvString(0, "QLV_Debug", "x"));
  EXPECT_TRUE(trace.Lines().empty());
  EXPECT_EQ(config.WriteErrors.load(), 0u);
}

}  // namespace
}  // namespace qlv::blf_test
