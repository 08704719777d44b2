// The interface settings reader and the DBC side file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "BlfWriterTestSupport.h"
#include "qlv/AdditionalInfoDbc.h"
#include "qlv/ClientException.h"
#include "qlv/ConfigReader.h"
#include "qlv/DataProperties.h"

namespace qlv::blf_test {
namespace {

using logger::LoggerProperty;

// --- ConfigReader ---------------------------------------------------------------

LgInterface Itf(InterfaceType type, uint32_t instance, int32_t busId = -1) {
  LgInterface itf;
  itf.SetId(kGen2, {type, instance, SubKind::None});
  itf.SetBusId(busId);
  return itf;
}

LoggerProperty Prop(const std::string& name, const UniValue* value) {
  LoggerProperty p;
  p.SetName(name);
  if (value != nullptr) p.SetValue(*value);
  return p;
}

TEST(ConfigReader, InterfacePropertiesUpdateTheTable) {
  const UniValue five("5"), empty(""), seven = UniValue::FromInt32(7), alias("Powertrain"), text("front axle");
  const LgInterface can1 = Itf(InterfaceType::CAN, 1, 2);
  const LgInterface can2 = Itf(InterfaceType::CAN, 2, 3);
  struct Case {
    const char* what;
    LgInterface iface;
    const char* name;
    const UniValue* value;
    int32_t busId;
    std::string alias, description;
  } const cases[] = {
      {"bus_id text in a new entry", can2, "bus_id", &five, 5, "", ""},
      {"bus_id in the existing entry", can1, "bus_id", &five, 5, "old", ""},
      {"bus_id as a number", can1, "bus_id", &seven, 7, "old", ""},
      {"empty bus_id changes nothing", can1, "bus_id", &empty, 1, "old", ""},
      {"bus_id without value changes nothing", can1, "bus_id", nullptr, 1, "old", ""},
      {"alias only adds the interface with its bus id", can2, "alias", &alias, 3, "Powertrain", ""},
      {"alias without value", can1, "alias", nullptr, 1, "old", ""},
      {"description", can1, "description", &text, 1, "old", "front axle"},
      {"names are compared with case", can1, "Bus_Id", &five, 1, "old", ""},
      {"other names change nothing", can2, "baud", &five, 3, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlfWriterConfig config;
    LgInterface existing = can1;
    existing.SetBusId(1);
    existing.SetAlias("old");
    config.Interfaces[can1.GetTypeId()] = existing;
    ConfigReader reader(&config);
    LoggerProperty p = Prop(c.name, c.value);
    EXPECT_TRUE(reader.VisitInterfaceProperty(c.iface, p));
    const auto it = config.Interfaces.find(c.iface.GetTypeId());
    ASSERT_NE(it, config.Interfaces.end());
    EXPECT_EQ(it->second.GetBusId(), c.busId);
    EXPECT_EQ(it->second.GetAlias(), c.alias);
    EXPECT_EQ(it->second.GetDescription(), c.description);
  }
}

TEST(ConfigReader, OtherPropertiesAreIgnoredAndNamelessOnesThrow) {
  BlfWriterConfig config;
  ConfigReader reader(&config);
  LoggerProperty p = Prop("bus_id", nullptr);
  EXPECT_TRUE(reader.VisitSignal(p));
  EXPECT_TRUE(reader.VisitSystemProperty(p));
  EXPECT_TRUE(reader.VisitLoggerProperty(p));
  EXPECT_TRUE(config.Interfaces.empty());
  LoggerProperty nameless;
  EXPECT_THROW(reader.VisitInterfaceProperty(Itf(InterfaceType::CAN, 1), nameless), CClientException);
}

// A walk over recorded properties fills the table of every group.
TEST(ConfigReader, WalkOverDataProperties) {
  logger::DataProperties props;
  ASSERT_TRUE(props.CheckConnectionType(kGen2));
  const UniValue bus("12"), alias("Body");
  LoggerProperty p1 = Prop("bus_id", &bus), p2 = Prop("alias", &alias);
  p1.SetDestination(kGen2);
  p2.SetDestination(kGen2);
  ASSERT_TRUE(props.AddInterfaceProp(Itf(InterfaceType::CAN, 1), p1));
  ASSERT_TRUE(props.AddInterfaceProp(Itf(InterfaceType::LIN, 3), p2));
  BlfWriterConfig config;
  ConfigReader reader(&config);
  props.Accept(reader);
  ASSERT_EQ(config.Interfaces.size(), 2u);
  EXPECT_EQ(config.Interfaces.at(Itf(InterfaceType::CAN, 1).GetTypeId()).GetBusId(), 12);
  EXPECT_EQ(config.Interfaces.at(Itf(InterfaceType::LIN, 3).GetTypeId()).GetAlias(), "Body");
}

// --- DBC side file ------------------------------------------------------------------

// The published text of the side file, line for line.
constexpr const char* kExpectedDbc =
    "VERSION \"\"\n"
    "\n"
    "NS_ : \n"
    "\tNS_DESC_\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\tCAT_DEF_\n\tCAT_\n\tFILTER\n\tBA_DEF_DEF_\n\tEV_DATA_\n"
    "\tENVVAR_DATA_\n\tSGTYPE_\n\tSGTYPE_VAL_\n\tBA_DEF_SGTYPE_\n\tBA_SGTYPE_\n\tSIG_TYPE_REF_\n\tVAL_TABLE_\n"
    "\tSIG_GROUP_\n\tSIG_VALTYPE_\n\tSIGTYPE_VALTYPE_\n\tBO_TX_BU_\n\tBA_DEF_REL_\n\tBA_REL_\n\tBA_DEF_DEF_REL_\n"
    "\tBU_SG_REL_\n\tBU_EV_REL_\n\tBU_BO_REL_\n\tSG_MUL_VAL_\n"
    "\n"
    "BS_:\n"
    "\n"
    "BU_: QLV__AdditionalInfo\n"
    "\n\n\n\n"
    "EV_ QLV_CreationInfo: 0 [0|0] \"\" 0 1 DUMMY_NODE_VECTOR8001  QLV__AdditionalInfo;\n\n"
    "EV_ QLV_Debug: 0 [0|0] \"\" 0 2 DUMMY_NODE_VECTOR8001  QLV__AdditionalInfo;\n\n"
    "EV_ QLV_IfDebug_1: 0 [0|0] \"\" 0 3 DUMMY_NODE_VECTOR8001  QLV__AdditionalInfo;\n\n"
    "EV_ QLV_IfDebug_2: 0 [0|0] \"\" 0 4 DUMMY_NODE_VECTOR8001  QLV__AdditionalInfo;\n\n"
    "EV_ QLV_IfSystem_1: 0 [0|0] \"\" 0 5 DUMMY_NODE_VECTOR8001  QLV__AdditionalInfo;\n\n"
    "EV_ QLV_IfSystem_2: 0 [0|0] \"\" 0 6 DUMMY_NODE_VECTOR8001  QLV__AdditionalInfo;\n\n"
    "BA_DEF_  \"BusType\" STRING ;\n"
    "BA_DEF_DEF_  \"BusType\" \"\";\n";

TEST(AdditionalInfoDbc, PathBesideTheOutput) {
  EXPECT_EQ(AdditionalInfoDbcPath("/out/rec"), "/out/QLV_BLF_AdditionalInfo.dbc");
  EXPECT_EQ(AdditionalInfoDbcPath("out/sub/rec"), "out/sub/QLV_BLF_AdditionalInfo.dbc");
  EXPECT_EQ(AdditionalInfoDbcPath("/rec"), "/QLV_BLF_AdditionalInfo.dbc");
  // No folder: the current directory, never the root.
  EXPECT_EQ(AdditionalInfoDbcPath("rec"), "QLV_BLF_AdditionalInfo.dbc");
}

TEST_F(WriterFixture, StartWritesTheSideFileInFull) {
  const auto dbc = dir / kAdditionalInfoDbcName;
  SetName();
  EXPECT_FALSE(std::filesystem::exists(dbc));  // only the start writes it
  StartLog();
  const std::string text = ReadText(dbc.string());
  EXPECT_EQ(text, kExpectedDbc);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 53);
  StopLog();
  // A second start writes it again, whole.
  std::ofstream(dbc, std::ios::app) << "junk\n";
  StartLog();
  EXPECT_EQ(ReadText(dbc.string()), kExpectedDbc);
}

TEST_F(WriterFixture, SideFileOnlyWhenWanted) {
  ASSERT_EQ(writer->SetProperty("WriteQLVDBC", "0"), 0);
  SetName();
  StartLog();
  EXPECT_FALSE(std::filesystem::exists(dir / kAdditionalInfoDbcName));
}

// An output name without a folder: output and side file in the current
// directory.
TEST_F(WriterFixture, NameWithoutFolderUsesTheCurrentDirectory) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  ASSERT_EQ(writer->SetProperty("Filename", "rec"), 0);
  StartLog();
  StopLog();
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::exists(dir / "rec.blf"));
  EXPECT_EQ(ReadText((dir / kAdditionalInfoDbcName).string()), kExpectedDbc);
}

// Whatever already has the side file's name (a link, a file of the
// user's) is neither written nor, at the end, removed; only the file the
// writer created itself is removed.
TEST_F(WriterFixture, SideFileNameTakenIsLeftAlone) {
  const auto dbc = dir / kAdditionalInfoDbcName;
  const auto target = dir / "target.txt";
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "file");
    std::ofstream(target) << "the user's\n";
    if (link) {
      std::filesystem::create_symlink(target, dbc);
    } else {
      std::filesystem::copy_file(target, dbc);
    }
    SetName();
    StartLog();
    StopLog();
    writer->RemoveAdditionalInfoDbc();
    EXPECT_TRUE(trace.Contains("BLF-Writer: '" + dbc.string() + "' exists already; left as it is, not written"));
    EXPECT_EQ(std::filesystem::is_symlink(dbc), link);
    EXPECT_EQ(ReadText(dbc.string()), "the user's\n");
    EXPECT_EQ(ReadText(target.string()), "the user's\n");
    std::filesystem::remove(dbc);
  }
  StartLog();
  StopLog();
  EXPECT_TRUE(std::filesystem::exists(dbc));
  writer->RemoveAdditionalInfoDbc();
  EXPECT_FALSE(std::filesystem::exists(dbc));
}

// A user's file that takes the side file's name while the run writes (a
// rename over it, or the side file removed and a new file made there) is
// the user's: the end of the run removes only the file it created, which
// it still holds open, so its identity cannot pass to another file.
TEST_F(WriterFixture, SideFileReplacedDuringTheRunIsLeftToTheUser) {
  const auto dbc = dir / kAdditionalInfoDbcName;
  struct Case {
    const char* what;
    void (*replace)(const std::filesystem::path& dbc, const std::filesystem::path& dir);
  };
  const Case cases[] = {
      {"renamed over it",
       [](const std::filesystem::path& d, const std::filesystem::path& folder) {
         std::ofstream(folder / "mine.dbc") << "the user's\n";
         std::filesystem::rename(folder / "mine.dbc", d);
       }},
      {"removed and made anew",
       [](const std::filesystem::path& d, const std::filesystem::path&) {
         std::filesystem::remove(d);
         std::ofstream(d) << "the user's\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetName();
    StartLog();
    ASSERT_EQ(ReadText(dbc.string()), kExpectedDbc);
    c.replace(dbc, dir);
    StopLog();
    writer->RemoveAdditionalInfoDbc();
    EXPECT_EQ(ReadText(dbc.string()), "the user's\n");
    // The next run leaves it too: it is not the text this program writes.
    StartLog();
    StopLog();
    writer->RemoveAdditionalInfoDbc();
    EXPECT_EQ(ReadText(dbc.string()), "the user's\n");
    std::filesystem::remove(dbc);
  }
}

// A side file that cannot be written stops nothing.
TEST_F(WriterFixture, UnwritableSideFileIsPassedOver) {
  std::filesystem::create_directory(dir / kAdditionalInfoDbcName);  // a folder in its place
  SetName();
  StartLog();
  EXPECT_TRUE(writer->IsFileOpen());
  EXPECT_TRUE(WriteAdditionalInfoDbc(base));
}

}  // namespace
}  // namespace qlv::blf_test
