/*
 * Checks written recordings against numbers worked out by hand, mostly by reading them back with
 * the Files classes. The first test covers part heads and index offsets, the second the info file
 * in four format versions, and the third the description directives together with the errors for
 * bad input. The fixture gives each test its own temporary folder, so the tests share no files.
 */
#include "qlv/recgen/RecordingWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "qlv/DLDatafile.h"
#include "qlv/DliFile.h"
#include "qlv/recgen/Description.h"

namespace qlv::recgen {
namespace {

// The folder is named after the running test. SetUp clears what an aborted run may have left but
// does not create the folder, because the RecordingWriter constructor does that.
class RecgenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("recgen_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(RecgenTest, HeadsAndIndexDescribeTheParts) {
  RecordingOptions opt;
  opt.folder = dir_;
  opt.messages_per_part = 1500;
  RecordingWriter w(opt);
  const std::vector<uint8_t> p(4, 0x11);  // 24 bytes a message
  // These are messages 0 to 2998. With the set and the final message there are 3001, which the
  // limit of 1500 splits into parts of 1500, 1500 and 1.
  for (int i = 0; i < 2999; ++i) ASSERT_TRUE(w.Add(0x02000080, 0, 100 + i, p));
  // A three-piece set as message 2999, then message 3000 (an index entry).
  ASSERT_TRUE(w.AddFragmentSet(0, 5000, 0x02000190, 1, std::vector<uint8_t>(30, 1), 10));
  ASSERT_TRUE(w.Add(0x02000080, 0, 6000, p));
  ASSERT_TRUE(w.Finish());
  EXPECT_EQ(w.MessageCount(), 3001u);
  ASSERT_EQ(w.PartNames().size(), 3u);
  // Each fragment takes a 20-byte message head, a 24-byte fragment header and 10 data bytes, so
  // the set takes 162 bytes.
  const uint64_t set = 3 * (20 + 24 + 10);
  // Message 3000 starts behind 2999 plain messages and the set, at 71976 + 162 = 72138. Part heads
  // do not count in these offsets.
  EXPECT_EQ(w.IndexEntries(), (std::vector<uint64_t>{0, 1000 * 24, 2000 * 24, 2999 * 24 + set}));

  Files::DLDatafile d;
  d.SetConnectionType(logger::connection::ConnectionType::Generation_2);
  ASSERT_EQ(d.Open((dir_ / "rec_0001.dlf").string()), 0);
  EXPECT_EQ(d.Head().MsgCount, 1500u);
  EXPECT_EQ(d.Head().MsgOffset, 1500u);
  EXPECT_EQ(d.Head().FileOffset, 1500u * 24);
  // Part 1 begins with message 1500, stamped 100 + 1500.
  EXPECT_EQ(d.Head().StartTime, 1600u);
  EXPECT_EQ(d.Head().EndTime, 5000u);  // the set is its last message
  ASSERT_EQ(d.Open((dir_ / "rec_0002.dlf").string()), 0);
  EXPECT_EQ(d.Head().MsgCount, 1u);
  EXPECT_EQ(d.Head().MsgOffset, 3000u);
}

TEST_F(RecgenTest, InfoFileOfEveryVersionReadsBack) {
  for (const char* v : {"1.04", "1.05", "1.06", "1.07"}) {
    SCOPED_TRACE(v);
    RecordingOptions opt;
    opt.folder = dir_ / v;
    opt.info_version = v;
    // Text comparison picks generation 1 for "1.04" and "1.05", the versions whose info file has
    // no connection section.
    opt.generation = std::string(v) < "1.06" ? 1 : 2;
    opt.interfaces = {{0x80, "CAN_1"}};
    opt.bus_ids = {{0x80, {3, 4}}};
    opt.linked_files = {"a.mp4"};
    opt.crlf = true;
    RecordingWriter w(opt);
    ASSERT_TRUE(w.Add(0x80, 0, 1, std::vector<uint8_t>{1}));
    ASSERT_TRUE(w.Finish());
    Files::DLInfo info;
    ASSERT_TRUE(info.Open(w.InfoPath().string(), false, false));
    EXPECT_EQ(info.GetConnectionType(), opt.generation == 1 ? 0 : 1);
    EXPECT_EQ(info.GetDataFiles(), std::vector<std::string>{"rec_0000.dlf"});
    EXPECT_EQ(info.GetInterfaces().at(0x80), "CAN_1");
    // The options name a linked file in every round, but the writer emits that section only from
    // "1.07" on.
    EXPECT_EQ(info.GetLinkedFiles().size(), std::string(v) == "1.07" ? 1u : 0u);
  }
}

TEST_F(RecgenTest, DescriptionWritesAndRefusesBadLines) {
  // One message, three repeats and one fragment set make five messages. At two a part, the set is
  // alone in trip_0002.dlf, the file that is cut afterwards.
  std::istringstream good(
      "name trip\nmessages-per-part 2\ninterface 0x80 CAN_1\n"
      "msg 0x02000080 0 10 0102\nrepeat 3 0x02000080 1 20 5 ff\n"
      "fragset 0x02000190 0 40 9 4 00112233445566\nzip trip.zip rec\n"
      "cut trip_0002.dlf 1030\npatch trip_0000.dlf 1024 00\n");
  std::string err;
  ASSERT_TRUE(RunDescription(good, dir_, err)) << err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "trip.zip"));
  // The damage comes after packing and hits only the named files.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "trip_0002.dlf"), 1030u);
  std::ifstream part0(dir_ / "trip_0000.dlf", std::ios::binary);
  part0.seekg(1024);
  EXPECT_EQ(part0.get(), 0);

  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"bogus 1\n", "line 1: unknown directive 'bogus'"},
      {"msg 1 2 3\n", "line 1: 'msg' needs 4 arguments"},
      {"msg 0x1 0 0 0g\n", "bad hex bytes '0g'"},
      {"msg 0x1 0 0 -\nname late\n", "line 2: 'name' must come before the first message"},
      {"cut ../x.dlf 0\n", "'../x.dlf' is not a file of the output folder"},
      {"msg 0x1 0 0 -\ncut missing.dlf 0\n", "cutting "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    EXPECT_FALSE(RunDescription(in, dir_ / "bad", err));
    // The expected text only has to occur somewhere in the error, so "cutting " leaves the rest of
    // that message open.
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace qlv::recgen
