// The BLF writer filter: settings, opening and closing the file by level,
// the interface table, "ChnId" numbering and the write-failure signal.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>

#include "BlfWriterTestSupport.h"
#include "qlv/AdditionalInfoDbc.h"
#include "qlv/FailureNotes.h"
#include "qlv/MsgUtils.h"
#include "qlv/platform/Interrupt.h"
#include "qlv/testsupport/FileSizeLimit.h"

namespace qlv::blf_test {
namespace {

using payloads::AsEvent;
using payloads::MakeId;

// --- Settings ---------------------------------------------------------------

struct SetCase {
  const char* name;
  const char* value;
  ErrorCode code;
  std::function<void(const BlfWriterConfig&)> check;
  const char* traced = nullptr;  // a line that must be traced
};

// ChnId entry of CAN instance `inst` on a generation-2 logger, or -2.
int32_t CanChannel(const BlfWriterConfig& c, uint32_t inst) {
  const auto it = c.ChnId.find(MakeId(kGen2, InterfaceType::CAN, inst));
  return it == c.ChnId.end() ? -2 : it->second.GetBusId();
}

class SetPropertyTable : public WriterFixture, public ::testing::WithParamInterface<SetCase> {};

// Each setting on a fresh writer whose connection type is known (as after
// the first start at DCLevelTop).
TEST_P(SetPropertyTable, StoresOrRefuses) {
  const SetCase& c = GetParam();
  writer->GetConfig().ConnectionType = kGen2;
  EXPECT_EQ(writer->SetProperty(c.name, c.value), c.code);
  c.check(writer->GetConfig());
  if (c.traced != nullptr) {
    EXPECT_TRUE(trace.Contains(c.traced)) << ::testing::PrintToString(trace.Lines());
  }
}

const SetCase kSetCases[] = {
    {"Compression", "9", 0, [](const BlfWriterConfig& c) { EXPECT_EQ(c.Compression, 9u); }},
    {"Compression", " +7x", 0, [](const BlfWriterConfig& c) { EXPECT_EQ(c.Compression, 7u); }},
    {"Compression", "abc", 0, [](const BlfWriterConfig& c) { EXPECT_EQ(c.Compression, 0u); }},
    {"Compression", "10", -11, [](const BlfWriterConfig& c) { EXPECT_EQ(c.Compression, 6u); },
     "VBLF-Export : CompressionLevel 10:'10' not supported"},
    {"Compression", "-1", -11, [](const BlfWriterConfig& c) { EXPECT_EQ(c.Compression, 6u); },
     "VBLF-Export : CompressionLevel 4294967295:'-1' not supported"},
    {"ChnId", "CAN_1=5:UseBusId", 0,
     [](const BlfWriterConfig& c) {
       EXPECT_EQ(c.ChnId.size(), 1u);
       EXPECT_EQ(CanChannel(c, 1), 5);
       EXPECT_TRUE(c.UseBusId);
     }},
    {"ChnId", "usebusid", 0, [](const BlfWriterConfig& c) { EXPECT_TRUE(c.UseBusId); }},
    {"ChnId", "::", 0, [](const BlfWriterConfig& c) { EXPECT_TRUE(c.ChnId.empty()); }},
    {"ChnId", "CAN_1", -12, [](const BlfWriterConfig& c) { EXPECT_TRUE(c.ChnId.empty()); },
     "VBLF-Export:Missing Value in ChannelId-Setting 'CAN_1'"},
    {"ChnId", "CAN=5", -11, [](const BlfWriterConfig& c) { EXPECT_TRUE(c.ChnId.empty()); },
     "VBLF-Export:Missing InstannceId ChannelId-Setting 'CAN=5'"},
    {"ChnId", "FOO_1=2", -13, [](const BlfWriterConfig& c) { EXPECT_TRUE(c.ChnId.empty()); },
     "VBLF-Export: Invalid MessageType in ChannelId-Setting 'FOO_1=2'"},
    {"ChnId", "CAN=5_1", -13, [](const BlfWriterConfig& c) { EXPECT_TRUE(c.ChnId.empty()); }},
    {"ChnId", "CAN_33=1", -14, [](const BlfWriterConfig& c) { EXPECT_TRUE(c.ChnId.empty()); },
     "VBLF-Export: Invalid InstanceId:33 in ChannelId-Setting 'CAN_33=1'"},
    {"ChnId", "CAN_1=70000", 0, [](const BlfWriterConfig& c) { EXPECT_EQ(CanChannel(c, 1), 4464); }},
    {"ChnId", "CAN_1=", 0, [](const BlfWriterConfig& c) { EXPECT_EQ(CanChannel(c, 1), 0); }},
    {"ChnId", "CAN_1=5:CAN_1=6", -15, [](const BlfWriterConfig& c) { EXPECT_EQ(CanChannel(c, 1), 5); },
     "VBLF-Export: Error insert can_1=6 from ChannelId-Setting 'CAN_1=6'. Already declared ChnId:5"},
    // A failing token does not stop the others; the result is the last failure.
    {"ChnId", "CAN_1=6:FOO_1=2:CAN_2=7:CAN_0=1", -14,
     [](const BlfWriterConfig& c) {
       EXPECT_EQ(CanChannel(c, 1), 6);
       EXPECT_EQ(CanChannel(c, 2), 7);
     }},
    // Ids the numbering refuses: a MOST kind needs a sub-kind, the debug
    // interface has two instances only.
    {"ChnId", "MOST25_1=3", -13, [](const BlfWriterConfig& c) { EXPECT_TRUE(c.ChnId.empty()); }},
    {"ChnId", "Debug_3=1", -14, [](const BlfWriterConfig& c) { EXPECT_TRUE(c.ChnId.empty()); }},
    {"WriteQLVDBC", "0", 0, [](const BlfWriterConfig& c) { EXPECT_FALSE(c.WriteQLVDBC); }},
    {"WriteQLVDBC", "yes", 0, [](const BlfWriterConfig& c) { EXPECT_FALSE(c.WriteQLVDBC); }},
    {"WriteQLVDBC", "true", 0, [](const BlfWriterConfig& c) { EXPECT_TRUE(c.WriteQLVDBC); }},
    {"DCLevelTop", "default", 0, [](const BlfWriterConfig& c) { EXPECT_EQ(c.DCLevelTop, 10); }},
    {"DCLevelTop", "20", 0, [](const BlfWriterConfig& c) { EXPECT_EQ(c.DCLevelTop, 20); }},
    {"DCLevelTop", " 15abc", 0, [](const BlfWriterConfig& c) { EXPECT_EQ(c.DCLevelTop, 15); }},
    {"DCLevelTop", "x", 0, [](const BlfWriterConfig& c) { EXPECT_EQ(c.DCLevelTop, 10); }},
    {"UseCommonStartTimeStamp", "1", 0, [](const BlfWriterConfig& c) { EXPECT_TRUE(c.UseCommonStartTimeStamp); }},
    {"UseCommonStartTimeStamp", "true", 0,
     [](const BlfWriterConfig& c) { EXPECT_FALSE(c.UseCommonStartTimeStamp); }},
    {"TS_CommonStartTimeStamp", "16000000000000000", 0,
     [](const BlfWriterConfig& c) { EXPECT_EQ(c.TS_CommonStartTimeStamp, 16000000000000000ull); }},
    {"TS_CommonStartTimeStamp", "18446744073709551615", 0,
     [](const BlfWriterConfig& c) { EXPECT_EQ(c.TS_CommonStartTimeStamp, ~0ull); }},
    {"TS_CommonStartTimeStamp", "x1", 0, [](const BlfWriterConfig& c) { EXPECT_EQ(c.TS_CommonStartTimeStamp, 0u); }},
    // Read-only and unknown names, compared case and all.
    {"Extension", "txt", -20, [](const BlfWriterConfig&) {}},
    {"WriteErrors", "0", -20, [](const BlfWriterConfig&) {}},
    {"compression", "3", -20, [](const BlfWriterConfig& c) { EXPECT_EQ(c.Compression, 6u); }},
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name << "=" << c.value; }

INSTANTIATE_TEST_SUITE_P(Settings, SetPropertyTable, ::testing::ValuesIn(kSetCases),
                         [](const ::testing::TestParamInfo<SetCase>& info) {
                           return std::to_string(info.index) + "_" + info.param.name;
                         });

TEST_F(WriterFixture, GetPropertyAnswersTheReadableSettings) {
  SetName();
  struct {
    const char* name;
    std::string expected;
  } const cases[] = {
      {"Filename", base},
      {"LastWrittenFilename", path},
      {"Extension", "blf"},
      {"Name", "BLF-Writer(Vector)"},
      {"Version", "1.7"},
      {"Comment", "Vector BLF data format"},
      {"WriteQLVDBC", "1"},
      {"DCLevelTop", "10"},
      {"UseCommonStartTimeStamp", "0"},
      {"TS_CommonStartTimeStamp", "0"},
      {"WriteErrors", "0"},
      // Write-only and unknown names leave the value untouched.
      {"Compression", "<untouched>"},
      {"ChnId", "<untouched>"},
      {"RxCounter", "<untouched>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Property(c.name), c.expected);
  }
}

// --- The output file --------------------------------------------------------

// Every name in the writer's folder.
std::vector<std::string> FolderNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Setting the name checks that the output can be created, by creating and
// removing a file beside it: an output already there is not touched.
TEST_F(WriterFixture, FilenameChecksTheOutputWithoutTouchingIt) {
  SetName();
  EXPECT_FALSE(writer->IsFileOpen());
  EXPECT_TRUE(FolderNames(dir).empty());
  EXPECT_EQ(Property("Trace"), "");
  EXPECT_EQ(Property("LastWrittenFilename"), path);

  std::ofstream(path, std::ios::binary) << "an earlier result";
  SetName();
  EXPECT_EQ(FileText(path), "an earlier result");
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"rec.blf"}));
}

// While the file is written, the output keeps its earlier content and the
// objects go to one temporary file beside it; the close puts that file in
// the output's place, and nothing else is left in the folder.
TEST_F(WriterFixture, OutputIsReplacedWhenTheFileIsClosed) {
  std::ofstream(path, std::ios::binary) << "an earlier result";
  SetName();
  StartLog();
  Rx(CanMessage(kT0));
  EXPECT_EQ(FileText(path), "an earlier result");
  const std::vector<std::string> open = FolderNames(dir);
  ASSERT_EQ(open.size(), 3u);  // output, side file, temporary file
  EXPECT_TRUE(open[2].rfind("rec.blf.", 0) == 0 && open[2].size() > 12 &&
              open[2].compare(open[2].size() - 4, 4, ".tmp") == 0)
      << open[2];
  StopLog();
  EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{kAdditionalInfoDbcName, "rec.blf"}));
  const BlfFile file = ReadBlf(path);
  EXPECT_GE(file.objects.size(), 6u);
  EXPECT_EQ(Property("ObjectsWritten"), std::to_string(file.objects.size()));
  EXPECT_TRUE(writer->WasPublished());
}

TEST_F(WriterFixture, EmptyFilenameIsReportedNotRaised) {
  EXPECT_EQ(writer->SetProperty("Filename", ""), -1);
  EXPECT_EQ(Property("Trace"), "Error : No FileName set in Filter 'BLF-Writer'\n");
  EXPECT_FALSE(writer->HasError());
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(WriterFixture, UncreatableFileFailsTheStartAndCountsAsWriteError) {
  base = (dir / "missing" / "rec").string();
  EXPECT_EQ(writer->SetProperty("Filename", base), -1);
  EXPECT_TRUE(trace.Contains("Error Opening File " + base + ".blf for Write"));
  ASSERT_EQ(writer->Init(&ctrl), 0);
  EXPECT_EQ(writer->Start(10), -3);
  EXPECT_TRUE(writer->HasError());
  EXPECT_EQ(recv.errors, std::vector<std::string>{"Error open next File"});
  EXPECT_EQ(Property("WriteErrors"), "1");
  EXPECT_EQ(Property("LastWrittenFilename"), base + ".blf");
}

// The file is open from the start at DCLevelTop to the stop at that level.
TEST_F(WriterFixture, FileOpenBetweenStartAndStopAtTopLevel) {
  SetName();
  StartLog();
  EXPECT_TRUE(writer->IsFileOpen());
  Rx(CanMessage(kT0));
  EXPECT_EQ(writer->Stop(20), 0);
  EXPECT_TRUE(writer->IsFileOpen());
  EXPECT_EQ(writer->Stop(10), 0);
  EXPECT_FALSE(writer->IsFileOpen());
  EXPECT_FALSE(ReadBlf(path).objects.empty());
  EXPECT_EQ(Property("WriteErrors"), "0");
}

// With DCLevelTop 20 the stop marker (written at the stop at level 10) finds
// the file closed already: nothing written, nothing traced.
TEST_F(WriterFixture, TopLevel20ClosesBeforeTheStopMarker) {
  ASSERT_EQ(writer->SetProperty("DCLevelTop", "20"), 0);
  SetName();
  ASSERT_EQ(writer->Start(10), 0);
  EXPECT_FALSE(writer->IsFileOpen());
  ASSERT_EQ(writer->Init(&ctrl), 0);
  ASSERT_EQ(writer->Start(20), 0);
  EXPECT_TRUE(writer->IsFileOpen());
  Rx(CanMessage(kT0));
  StopLog();
  EXPECT_TRUE(OfType(ReadBlf(path), BL_OBJ_TYPE_APP_TRIGGER).size() == 1u);  // the start marker only
  EXPECT_EQ(trace.Count("Error"), 0u) << ::testing::PrintToString(trace.Lines());
}

TEST_F(WriterFixture, SecondStartReopensTheFileEmpty) {
  SetName();
  StartLog();
  Rx(CanMessage(kT0));
  ASSERT_EQ(writer->Start(10), 0);
  EXPECT_TRUE(trace.Contains("Closing File before Open next"));
  ASSERT_EQ(writer->Stop(10), 0);
  // The reopened file saw no message: no objects at all.
  EXPECT_TRUE(ReadBlf(path).objects.empty());
}

TEST_F(WriterFixture, FilenameWhileOpenLeavesNoFileOpen) {
  SetName();
  StartLog();
  Rx(CanMessage(kT0));
  const std::string other = (dir / "other").string();
  ASSERT_EQ(writer->SetProperty("Filename", other), 0);
  EXPECT_TRUE(trace.Contains("Closing File before Open next"));
  EXPECT_FALSE(writer->IsFileOpen());
  Rx(CanMessage(kT0 + kMs));  // nothing written, nothing traced
  StopLog();
  EXPECT_FALSE(ReadBlf(path).objects.empty());
  EXPECT_TRUE(ReadBlf(other + ".blf").objects.empty());
  EXPECT_EQ(trace.Count("Error Writing"), 0u);
}

// A writer destroyed while its file is open closes it: the objects so far
// are in a complete file.
TEST_F(WriterFixture, DestructionClosesAnOpenFile) {
  SetName();
  StartLog();
  Rx(CanMessage(kT0));
  writer.reset();
  EXPECT_TRUE(trace.Contains("BLF-Writer: closing '" + path + "', the writer was not stopped"));
  const BlfFile file = ReadBlf(path);
  EXPECT_GE(file.objects.size(), 6u);  // the start objects at least
  EXPECT_EQ(file.objectCount, file.objects.size());
}

// A file that holds the log's start objects but no message of the
// recording (the run was stopped before the first message's object, here
// because that message has none) is no result: the earlier output stays.
// One message's object is.
TEST_F(WriterFixture, EarlierOutputStaysUnlessAMessageReachedTheFile) {
  struct Case {
    const char* what;
    CLoggerMessage message;
    bool replaced;
  };
  const Case cases[] = {
      {"start objects only", payloads::MakeMessage(MakeId(kGen2, InterfaceType::Camera, 1), {1, 2, 3, 4}, 0, kT0),
       false},
      {"a CAN frame", CanMessage(kT0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writer = std::make_shared<FileWriterBLFVector>();
    writer->SetRecv(&recv);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "an earlier result";
    SetName();
    StartLog();
    Rx(c.message);
    writer->RemoveAdditionalInfoDbc();
    // Destroyed while open: closed without asking whether the data ended,
    // as a run cut short closes its file.
    writer.reset();
    if (c.replaced) {
      EXPECT_GE(ReadBlf(path).objects.size(), 7u);
    } else {
      EXPECT_EQ(FileText(path), "an earlier result");
    }
  }
}

using testsupport::FileSizeLimit;

// A write or close failure is traced and counted: "WriteErrors" tells the
// program that the output is incomplete, and the failure note names the
// system's reason. The file is still closed with a header for what it
// holds; it replaces the output only when objects reached it (the library
// accepts objects before they are written): a limit below the first
// container leaves the earlier output as it was, and nothing beside it.
TEST_F(WriterFixture, WriteFailureIsCountedInWriteErrors) {
  struct Case {
    const char* what;
    rlim_t limit;
    bool objectsReachTheFile;
  };
  const Case cases[] = {
      {"limit below the first container", 16 * 1024, false},
      {"limit after three containers", 3 * 132 * 1024, true},
  };
  ASSERT_EQ(writer->SetProperty("Compression", "0"), 0);  // containers of 128 KiB
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "an earlier result";
    (void)TakeFailureNotes();
    SetName();
    {
      FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.ok());
      StartLog();
      EXPECT_EQ(Property("WriteErrors"), "0");
      for (uint64_t i = 0; i < 20000; ++i) Rx(CanMessage(kT0 + i * kMs));
      StopLog();
    }
    EXPECT_TRUE(trace.Contains("Error Closing BLF File") || trace.Contains("Error Writing VBLObjectHeaderBase"));
    EXPECT_GE(writer->GetWriteErrors(), 1u);
    EXPECT_NE(Property("WriteErrors"), "0");
    const std::vector<std::string> notes = TakeFailureNotes();
    EXPECT_NE(std::find(notes.begin(), notes.end(), "Cannot write the BLF file '" + path + "': File too large"),
              notes.end())
        << ::testing::PrintToString(notes);
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{kAdditionalInfoDbcName, "rec.blf"}));
    EXPECT_EQ(writer->WasPublished(), c.objectsReachTheFile);
    if (!c.objectsReachTheFile) {
      EXPECT_EQ(FileText(path), "an earlier result");
      EXPECT_EQ(Property("ObjectsWritten"), "0");
      continue;
    }
    const BlfFile file = ReadBlf(path);
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.objectCount, file.objects.size());
    EXPECT_GT(file.objects.size(), 1000u);
    EXPECT_LT(file.objects.size(), 20000u);
    EXPECT_EQ(Property("ObjectsWritten"), std::to_string(file.objects.size()));
    EXPECT_LE(std::filesystem::file_size(path), c.limit);
  }
  // A new file starts with a clean count.
  StartLog();
  StopLog();
  EXPECT_EQ(Property("WriteErrors"), "0");
}

// A stop request (SIGINT, SIGTERM, SIGHUP) ends the writing at the next
// message: nothing handed on after it reaches the file, and a file that no
// message reached then never replaces the output, though the logger says
// its data ended. In a child process each: the request cannot be taken
// back.
TEST_F(WriterFixture, StopRequestEndsTheWritingAtTheNextMessage) {
  for (const uint64_t before : {uint64_t{0}, uint64_t{100}}) {
    SCOPED_TRACE(before);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "an earlier result";
    EXPECT_EXIT(
        {
          SetName();
          StartLog();
          for (uint64_t i = 0; i < before; ++i) Rx(CanMessage(kT0 + i * kMs));
          const bool stoppedEarly = writer->StoppedByRequest();
          platform::RequestInterrupt(SIGTERM);
          for (uint64_t i = before; i < before + 100; ++i) Rx(CanMessage(kT0 + i * kMs));
          StopLog();
          writer->RemoveAdditionalInfoDbc();
          std::_Exit(!stoppedEarly && writer->StoppedByRequest() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    if (before == 0) {
      EXPECT_EQ(FileText(path), "an earlier result");
    } else {
      EXPECT_EQ(OfType(ReadBlf(path), BL_OBJ_TYPE_CAN_MESSAGE).size(), before);
    }
    EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"rec.blf"});
  }
}

// --- Interface table and connection type ------------------------------------

TEST_F(WriterFixture, StartLoadsTheLoggersInterfaces) {
  LgInterface can1, can1Again, lin2;
  can1.SetId(kGen2, {InterfaceType::CAN, 1, SubKind::None});
  can1.SetBusId(4);
  can1Again = can1;
  can1Again.SetBusId(9);
  lin2.SetId(kGen2, {InterfaceType::LIN, 2, SubKind::None});
  ctrl.interfaces = {can1, can1Again, lin2, lin2};
  ctrl.failingIndex = 3;
  writer->GetConfig().Interfaces[12345] = LgInterface();  // emptied at the start
  SetName();
  StartLog();
  const auto& table = writer->GetConfig().Interfaces;
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at(can1.GetTypeId()).GetBusId(), 4);  // the first descriptor of an id stays
  EXPECT_EQ(table.at(lin2.GetTypeId()), lin2);
  EXPECT_EQ(writer->GetConfig().ConnectionType, kGen2);
  EXPECT_EQ(writer->GetConfig().Ctrl, &ctrl);

  // A logger that cannot count its interfaces gives an empty table.
  ctrl.interfaceCountCode = -1;
  StartLog();
  EXPECT_TRUE(writer->GetConfig().Interfaces.empty());
}

// "ChnId" before the first start: the connection type is unknown, so the
// entries wait and are numbered at every start at DCLevelTop.
TEST_F(WriterFixture, ChnIdBeforeTheFirstStartIsNumberedAtEachStart) {
  EXPECT_EQ(writer->SetProperty("ChnId", "CAN_1=3:LIN_2=4:Debug_3=1"), 0);
  EXPECT_EQ(writer->SetProperty("ChnId", "CAN_1=8"), -15);
  EXPECT_TRUE(writer->GetConfig().ChnId.empty());
  SetName();
  StartLog();
  auto& chn = writer->GetConfig().ChnId;
  ASSERT_EQ(chn.size(), 2u);
  EXPECT_EQ(chn.at(MakeId(kGen2, InterfaceType::CAN, 1)).GetBusId(), 3);
  EXPECT_EQ(chn.at(MakeId(kGen2, InterfaceType::LIN, 2)).GetBusId(), 4);
  EXPECT_TRUE(trace.Contains("VBLF-Export: Invalid InstanceId:3 in ChannelId-Setting 'Debug_3=1'"));
  StopLog();

  // The next recording is of the other generation: its own numbers.
  ctrl.type = kGen1;
  StartLog();
  ASSERT_EQ(chn.size(), 2u);
  EXPECT_EQ(chn.at(MakeId(kGen1, InterfaceType::CAN, 1)).GetBusId(), 3);
  EXPECT_EQ(chn.at(MakeId(kGen1, InterfaceType::LIN, 2)).GetBusId(), 4);
  StopLog();
}

}  // namespace
}  // namespace qlv::blf_test
