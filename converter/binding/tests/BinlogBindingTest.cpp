/*
 * Checks the run-time binding against the real library, with the test hooks simulating a missing
 * library or missing names. The binding is shared by the whole process, so the fixture resets it
 * around each test. The tests compare three results of a bind: its answer, the pointers left in
 * the table and the trace lines, whose number and order show which steps ran.
 */
#include "qlv/BinlogBinding.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "qlv/Trace.h"

namespace {

using namespace qlv;

// Resetting before a test gives it an unbound start; resetting after it keeps a hidden name or a
// changed library name from reaching later code in the process. GoogleTest builds a new fixture
// object for each test, so each has its own trace capture.
class BinlogBindingTest : public ::testing::Test {
 protected:
  void SetUp() override { binlog_binding_test::Reset(); }
  void TearDown() override { binlog_binding_test::Reset(); }
  TraceCapture trace_;
};

// Lists the table as plain addresses so that a loop can test them all for null. An entry added to
// BinlogFunctions must be added here too, or the loops pass without looking at it.
std::vector<const void*> Pointers(const BinlogFunctions& f) {
  return {reinterpret_cast<const void*>(f.BLCreateFile),     reinterpret_cast<const void*>(f.BLCloseHandle),
          reinterpret_cast<const void*>(f.BLWriteObject),    reinterpret_cast<const void*>(f.BLPeekObject),
          reinterpret_cast<const void*>(f.BLSkipObject),     reinterpret_cast<const void*>(f.BLReadObject),
          reinterpret_cast<const void*>(f.BLFreeObject),     reinterpret_cast<const void*>(f.BLSetApplication),
          reinterpret_cast<const void*>(f.BLSetWriteOptions),
          reinterpret_cast<const void*>(f.BLSetMeasurementStartTime),
          reinterpret_cast<const void*>(f.BLGetFileStatistics),
          reinterpret_cast<const void*>(f.BLGetFileStatisticsEx),
          reinterpret_cast<const void*>(f.BLFlushFileBuffers),
          reinterpret_cast<const void*>(f.BLCloseHandleEx),
          reinterpret_cast<const void*>(f.BLIsOwnFileHead)};
}

// The library beside the program binds completely, once, and works through
// the bound pointers.
TEST_F(BinlogBindingTest, BindsTheLibraryBesideTheProgram) {
  ASSERT_TRUE(BindBinlog()) << ::testing::PrintToString(trace_.Lines());
  for (const void* p : Pointers(Binlog())) EXPECT_NE(p, nullptr);
  EXPECT_EQ(GetBinlogFileVersion(), "1.0.0.0");
  const auto lines = trace_.Lines();
  // A complete bind traces only the version line, since BindOne is silent on success.
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 matches at the start only, so this is a prefix test; the slash after the
  // quote requires an absolute path.
  EXPECT_EQ(lines[0].rfind("DllInfo'/", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("/libbinlog.so' FileVersion=1.0.0.0"), std::string::npos) << lines[0];

  ASSERT_TRUE(BindBinlog());  // bound already: nothing happens
  EXPECT_EQ(trace_.Lines().size(), 1u);

  const auto path = (std::filesystem::temp_directory_path() / "binding.blf").string();
  const BinlogFunctions& bl = Binlog();
  BLHANDLE h = bl.BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(h, BL_INVALID_HANDLE_VALUE);
  EXPECT_EQ(bl.BLSetApplication(h, 0, 1, 0, 0), 1);
  VBLCANMessage m{};
  // The object size covers the whole message, while the header size covers only the header part of
  // it.
  m.mHeader.mBase = {BL_OBJ_SIGNATURE, BL_HEADER_SIZE, 1, sizeof m, BL_OBJ_TYPE_CAN_MESSAGE};
  m.mHeader.mObjectFlags = BL_OBJ_FLAG_TIME_ONE_NANS;
  m.mID = 0x42;
  EXPECT_EQ(bl.BLWriteObject(h, &m.mHeader.mBase), 1);
  EXPECT_EQ(bl.BLCloseHandle(h), 1);
  // The file is closed before it is opened again, so the message is read back from what the writer
  // finished.
  h = bl.BLCreateFile(path.c_str(), BL_GENERIC_READ);
  // Starts zeroed, so the 0x42 found below can only have come from the file.
  VBLCANMessage back{};
  ASSERT_EQ(bl.BLPeekObject(h, &back.mHeader.mBase), 1);
  ASSERT_EQ(bl.BLReadObject(h, &back.mHeader.mBase), 1);
  EXPECT_EQ(back.mID, 0x42u);
  EXPECT_EQ(bl.BLCloseHandle(h), 1);
}

// A missing library fails with the loader's error, and every call tries
// again: once the library is there, binding succeeds.
TEST_F(BinlogBindingTest, MissingLibraryIsRetried) {
  binlog_binding_test::SetLibraryName("libbinlog-missing.so");
  EXPECT_FALSE(BindBinlog());
  EXPECT_FALSE(BindBinlog());
  EXPECT_EQ(trace_.Count("Unable to load Dll 'libbinlog-missing.so'. Error 2"), 2u);
  // The load failed before any lookup, so the table is still as Reset left it.
  for (const void* p : Pointers(Binlog())) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(GetBinlogFileVersion(), "");

  // An empty name brings back the default library and clears the table.
  binlog_binding_test::SetLibraryName("");
  EXPECT_TRUE(BindBinlog());
  EXPECT_NE(Binlog().BLFlushFileBuffers, nullptr);
}

// Every missing entry point is traced in order and stays unbound; the
// others are bound. With BLCreateFile bound, the next call answers true.
TEST_F(BinlogBindingTest, MissingEntryPointsAreTracedAndLeftUnbound) {
  // The fifth and the last of the 13 required names: one miss with lookups after it, and one at
  // the end.
  binlog_binding_test::SetMissingEntryPoints({"BLSkipObject", "BLFlushFileBuffers"});
  EXPECT_FALSE(BindBinlog());
  const auto lines = trace_.Lines();
  // The version line comes first, then one line for each hidden name.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Unable to locate Function 'BLSkipObject' in Dll 'libbinlog.so'. Error 2");
  EXPECT_EQ(lines[2], "Unable to locate Function 'BLFlushFileBuffers' in Dll 'libbinlog.so'. Error 2");
  EXPECT_EQ(Binlog().BLSkipObject, nullptr);
  EXPECT_EQ(Binlog().BLFlushFileBuffers, nullptr);
  // BLReadObject is looked up right after the hidden BLSkipObject, so a bound pointer here shows
  // that a miss does not end the binding.
  EXPECT_NE(Binlog().BLReadObject, nullptr);
  EXPECT_NE(Binlog().BLGetFileStatisticsEx, nullptr);
  EXPECT_TRUE(BindBinlog());
  // Still three lines: the second call returned before loading or looking up anything.
  EXPECT_EQ(trace_.Lines().size(), 3u);
}

// The entry points added later are optional: without them the library
// still binds, each missing one traced and left null.
TEST_F(BinlogBindingTest, OptionalEntryPointsMayBeMissing) {
  binlog_binding_test::SetMissingEntryPoints({"BLCloseHandleEx", "BLIsOwnFileHead"});
  EXPECT_TRUE(BindBinlog());
  const auto lines = trace_.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Unable to locate Function 'BLCloseHandleEx' in Dll 'libbinlog.so'. Error 2");
  EXPECT_EQ(lines[2], "Unable to locate Function 'BLIsOwnFileHead' in Dll 'libbinlog.so'. Error 2");
  EXPECT_EQ(Binlog().BLCloseHandleEx, nullptr);
  EXPECT_EQ(Binlog().BLIsOwnFileHead, nullptr);
  EXPECT_NE(Binlog().BLCloseHandle, nullptr);
}

// The version function is looked up apart from the table, so hiding it changes the version text
// but not the answer of BindBinlog.
TEST_F(BinlogBindingTest, UnreadableVersionIsUnknown) {
  binlog_binding_test::SetMissingEntryPoints({"BLGetFileVersion"});
  EXPECT_TRUE(BindBinlog());
  EXPECT_EQ(GetBinlogFileVersion(), "<unknown>");
  EXPECT_TRUE(trace_.Contains("Error 2 by ::GetFileVersionInfoSize('/"));
  EXPECT_FALSE(trace_.Contains("DllInfo"));
}

}  // namespace
