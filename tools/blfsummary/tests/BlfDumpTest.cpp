// The object lines of the BLF reader behind qlv_blfsummary: each object is
// described by its own fields only. A type without a field list here gives
// a bare "<TYPE> t=<time>" line, also right after an object whose fields
// were printed.
#include "qlv/blfdump/BlfDump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BlfTestSupport.h"

namespace qlv::blfdump {
namespace {

namespace fs = std::filesystem;

using blftest::SetHeader;

VBLCANMessage Can(uint64_t time) {
  VBLCANMessage m{};
  SetHeader(m.mHeader, BL_OBJ_TYPE_CAN_MESSAGE, sizeof m, time);
  m.mChannel = 1;
  m.mID = 0x123;
  m.mDLC = 2;
  m.mData[0] = 0xAB;
  m.mData[1] = 0xCD;
  return m;
}

VBLLINWakeupEvent Wakeup(uint64_t time) {
  VBLLINWakeupEvent w{};
  SetHeader(w.mHeader, BL_OBJ_TYPE_LIN_WAKEUP, sizeof w, time);
  w.mChannel = 3;
  w.mSignal = 0x80;
  return w;
}

VBLAppTrigger Trigger(uint64_t time) {
  VBLAppTrigger t{};
  SetHeader(t.mHeader, BL_OBJ_TYPE_APP_TRIGGER, sizeof t, time);
  t.mChannel = 2;
  t.mFlags = 1;
  return t;
}

// Objects of kinds with and without a field list, in turn; every line as
// the object alone gives it.
TEST(BlfDumpTest, EveryLineDescribesItsOwnObjectOnly) {
  const fs::path file = fs::temp_directory_path() / ("blfdump-" + std::to_string(::getpid()) + ".blf");
  BLHANDLE w = BLCreateFile(file.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  VBLCANMessage can1 = Can(1000);
  VBLLINWakeupEvent wake1 = Wakeup(2000);
  VBLAppTrigger trigger = Trigger(3000);
  VBLLINWakeupEvent wake2 = Wakeup(4000);
  wake2.mHeader.mObjectFlags = BL_OBJ_FLAG_TIME_TEN_MICS;
  VBLCANMessage can2 = Can(5000);
  for (VBLObjectHeaderBase* o : {&can1.mHeader.mBase, &wake1.mHeader.mBase, &trigger.mHeader.mBase,
                                 &wake2.mHeader.mBase, &can2.mHeader.mBase}) {
    ASSERT_EQ(BLWriteObject(w, o), 1);
  }
  ASSERT_EQ(BLCloseHandle(w), 1);

  std::vector<std::string> lines;
  std::vector<uint32_t> flags;
  VBLFileStatisticsEx statistics{};
  std::string error;
  ASSERT_TRUE(ForEachObject(
      file.string(), statistics,
      [&](const BlfObject& object) {
        lines.push_back(Line(object));
        flags.push_back(object.objectFlags);
      },
      error))
      << error;
  fs::remove(file);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "CAN_MESSAGE t=1000 ch=1 flags=0x00 dlc=2 id=0x123 data=ABCD",
                       "LIN_WAKEUP t=2000",
                       "APP_TRIGGER t=3000 ch=2 flags=1",
                       "LIN_WAKEUP t=4000",
                       "CAN_MESSAGE t=5000 ch=1 flags=0x00 dlc=2 id=0x123 data=ABCD",
                   }));
  EXPECT_EQ(flags, (std::vector<uint32_t>{BL_OBJ_FLAG_TIME_ONE_NANS, BL_OBJ_FLAG_TIME_ONE_NANS,
                                          BL_OBJ_FLAG_TIME_ONE_NANS, BL_OBJ_FLAG_TIME_TEN_MICS,
                                          BL_OBJ_FLAG_TIME_ONE_NANS}));
  EXPECT_EQ(statistics.mObjectCount, 5u);
}

}  // namespace
}  // namespace qlv::blfdump
