// What the writer makes beside its output, and what it removes there: the
// temporary files of a run into the same output that died (finished or
// not) and a dead run's side file are removed by the next run writing that
// output; anything else with such a name (a live run's file, another
// output's, a user's look-alike or copy, a file kept for the user, a link)
// stays. Names the folder cannot take are refused at the start, and a file
// whose rename is refused is kept for the user, marked so that no later
// run removes it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fnmatch.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BlfWriterTestSupport.h"
#include "qlv/AdditionalInfoDbc.h"
#include "qlv/FailureNotes.h"

namespace qlv::blf_test {
namespace {

namespace fs = std::filesystem;

// The header the BLF library writes when it creates a file, as the file
// format describes it: what a temporary output holds while its run writes
// it, and after that run died.
std::string UnfinishedHead() {
  std::string head(144, '\0');
  const uint8_t start[] = {
      'L', 'O', 'G', 'G',                  // signature
      144, 0, 0, 0,                        // header size
      0x40, 0x42, 0x0F, 0x00,              // API number 1000000
      0, 0, 0, 0,                          // application id, compression, major, minor
      144, 0, 0, 0, 0, 0, 0, 0,            // file size
      144, 0, 0, 0, 0, 0, 0, 0,            // uncompressed size
  };
  std::copy(std::begin(start), std::end(start), head.begin());
  return head;
}

// Some bytes of containers behind the header, as a killed run leaves them.
std::string DeadRunOutput() { return UnfinishedHead() + std::string(5000, 'x'); }

// The side file as the writer writes it.
std::string SideFileText() {
  const fs::path dir = fs::temp_directory_path() / "blf-writer" / ("side-text-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_TRUE(WriteAdditionalInfoDbc((dir / "rec").string()));
  const std::string text = ReadText((dir / kAdditionalInfoDbcName).string());
  fs::remove_all(dir);
  return text;
}

void WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Holds the lock of a file as a live run does.
// The name of a temporary file (".tmp") in dir; empty when there is none.
std::string TempFileIn(const fs::path& dir) {
  std::string temp;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) temp = name;
  }
  return temp;
}

class HeldLock {
 public:
  explicit HeldLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

// What is at a name, for comparing before and after: a link's target, a
// folder's entries, a file's bytes.
std::string WhatIsAt(const fs::path& file) {
  if (fs::is_symlink(file)) return "link to " + fs::read_symlink(file).string();
  if (fs::is_directory(file)) {
    std::string entries = "folder:";
    for (const auto& entry : fs::directory_iterator(file)) entries += " " + entry.path().filename().string();
    return entries;
  }
  return ReadText(file.string());
}

constexpr const char* kTempName = "rec.blf.4242.0123456789abcdef.tmp";
// A name the side file is written under before it takes its own.
const std::string kSideBuildName = std::string(kAdditionalInfoDbcName) + ".0123456789abcdef.tmp";
// An output name too long for the usual temporary form (in a folder whose
// names may have 255 bytes), and its shortened temporary name: the start of
// the name, the output's tag, the random part.
const std::string kLongStem(250, 'a');
const std::string kLongTempName =
    std::string(217, 'a') + "." + TemporaryNameTag(kLongStem + ".blf") + ".0123456789abcdef.tmp";

// A file as the library leaves it when a run closes it: finished, with its
// final header.
void WriteFinishedOutput(const fs::path& file) {
  ASSERT_TRUE(BindBinlog());
  const BinlogFunctions& bl = Binlog();
  const BLHANDLE h = bl.BLCreateFile(file.c_str(), GENERIC_WRITE);
  ASSERT_NE(h, BL_INVALID_HANDLE_VALUE);
  EXPECT_EQ(bl.BLSetApplication(h, 0, 1, 0, 0), 1);  // as the writer does
  EXPECT_EQ(bl.BLCloseHandle(h), 1);
}

// The writer's first run into a folder holding one thing at a name of ours.
struct LeftoverCase {
  const char* what;
  std::string name;
  // Makes the thing at dir/name; may hold its lock in `lock`.
  std::function<void(const fs::path& dir, const fs::path& file, std::unique_ptr<HeldLock>& lock)> make;
  bool removed;
  std::string output = "rec";  // the run's output, without ".blf"
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.what; }

class LeftoverTable : public WriterFixture, public ::testing::WithParamInterface<LeftoverCase> {};

// A dead run's file is removed when the writer opens its output there, with
// an information line; whatever else has such a name is not touched, and
// the run converts in either case.
TEST_P(LeftoverTable, OnlyADeadRunsFileIsRemoved) {
  const LeftoverCase& c = GetParam();
  const fs::path file = dir / c.name;
  base = (dir / c.output).string();
  path = base + ".blf";
  std::unique_ptr<HeldLock> lock;
  c.make(dir, file, lock);
  const std::string before = WhatIsAt(file);
  SetName();
  StartLog();
  Rx(CanMessage(kT0));
  if (c.removed) {
    // Gone before the writer's own side file took the name.
    EXPECT_TRUE(trace.Contains("BLF-Writer: removed '" + file.string() + "', left by a run that ended")) <<
        ::testing::PrintToString(trace.Lines());
    if (c.name != kAdditionalInfoDbcName) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    }
  } else {
    EXPECT_FALSE(trace.Contains("BLF-Writer: removed")) << ::testing::PrintToString(trace.Lines());
    ASSERT_TRUE(fs::exists(fs::symlink_status(file)));
    EXPECT_EQ(WhatIsAt(file), before);
  }
  StopLog();
  writer->RemoveAdditionalInfoDbc();
  EXPECT_GT(ReadBlf(path).objects.size(), 0u);
  if (!c.removed) {
    EXPECT_EQ(WhatIsAt(file), before);
  } else {
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  }
}

const auto kDeadRunOutput = [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) {
  WriteFile(f, DeadRunOutput());
};
const auto kFinishedOutput = [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) {
  WriteFinishedOutput(f);
};

const LeftoverCase kLeftoverCases[] = {
    {"dead run's temporary output", kTempName, kDeadRunOutput, true},
    {"dead run's shortened temporary output", kLongTempName, kDeadRunOutput, true, kLongStem},
    {"dead run's side file", kAdditionalInfoDbcName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) { WriteFile(f, SideFileText()); }, true},
    {"live run's temporary output", kTempName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>& lock) {
       WriteFile(f, DeadRunOutput());
       lock = std::make_unique<HeldLock>(f);
     },
     false},
    {"live run's side file", kAdditionalInfoDbcName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>& lock) {
       WriteFile(f, SideFileText());
       lock = std::make_unique<HeldLock>(f);
     },
     false},
    // A run killed between creating its file and the library's header.
    {"empty temporary output", kTempName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) { WriteFile(f, ""); }, true},
    {"user's file at a temporary name", kTempName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) { WriteFile(f, "the user's\n"); }, false},
    // A run killed while it synced its finished file before the rename.
    {"finished file at a temporary name", kTempName, kFinishedOutput, true},
    // Kept for the user after a refused rename: under a name of its own,
    // or, where the folder refused that too, read-only.
    {"finished file kept under its own name", "rec.blf.4242.0123456789abcdef.blf", kFinishedOutput, false},
    {"finished file kept read-only", kTempName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) {
       WriteFinishedOutput(f);
       fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
     },
     false},
    {"dead run's file linked elsewhere", kTempName,
     [](const fs::path& d, const fs::path& f, std::unique_ptr<HeldLock>&) {
       WriteFile(f, DeadRunOutput());
       fs::create_hard_link(f, d / "rescued.blf");
     },
     false},
    // Files of other outputs, and copies: only their own runs' business.
    {"another output's dead run's file", "other.blf.4242.0123456789abcdef.tmp", kDeadRunOutput, false},
    {"copy of a dead run's file under another name", "rescued-copy.0123456789abcdef.tmp", kDeadRunOutput, false},
    {"shortened form of a short output name", "rec.0123456789abcdef.tmp", kDeadRunOutput, false},
    // An output whose usual temporary name fits is never shortened: files
    // of the shortened form at its name are not its runs'.
    {"output name and random part without a process id", "rec.blf.0123456789abcdef.tmp", kDeadRunOutput, false},
    {"shortened form of a name that is never shortened",
     "rec.blf." + TemporaryNameTag("rec.blf") + ".0123456789abcdef.tmp", kDeadRunOutput, false},
    {"another long output's tag", std::string(217, 'a') + "." + TemporaryNameTag(std::string(249, 'a') + "b.blf") +
     ".0123456789abcdef.tmp", kDeadRunOutput, false, kLongStem},
    // Kept for the user: linked elsewhere, or made read-only (which only
    // the super-user can open for writing anyway).
    {"dead run's side file linked elsewhere", kAdditionalInfoDbcName,
     [](const fs::path& d, const fs::path& f, std::unique_ptr<HeldLock>&) {
       WriteFile(f, SideFileText());
       fs::create_hard_link(f, d / "mine.dbc");
     },
     false},
    {"dead run's side file made read-only", kAdditionalInfoDbcName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) {
       WriteFile(f, SideFileText());
       fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
     },
     false},
    // The side file is written under a name of its own and then renamed:
    // a run killed before the rename leaves it there, empty or with (a
    // part of) its text.
    {"side file killed before its text", kSideBuildName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) { WriteFile(f, ""); }, true},
    {"side file killed while writing its text", kSideBuildName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) {
       WriteFile(f, SideFileText().substr(0, 700));
     },
     true},
    {"side file killed before its rename", kSideBuildName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) { WriteFile(f, SideFileText()); }, true},
    {"live run's side file being written", kSideBuildName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>& lock) {
       WriteFile(f, "");
       lock = std::make_unique<HeldLock>(f);
     },
     false},
    {"user's file at a side file's writing name", kSideBuildName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) { WriteFile(f, "the user's\n"); }, false},
    // As long as a writing name, and empty as one a run killed before its
    // text leaves, but of another stem: the user's.
    {"empty file of another stem, as long as a writing name", "QLV_BLF_AdditionalInfo.dbx.0123456789abcdef.tmp",
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) { WriteFile(f, ""); }, false},
    {"empty file at a writing name whose random part begins with no hex digit",
     std::string(kAdditionalInfoDbcName) + ".g123456789abcdef.tmp",
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) { WriteFile(f, ""); }, false},
    {"empty file at the side file's name", kAdditionalInfoDbcName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) { WriteFile(f, ""); }, false},
    {"side file with a line more", kAdditionalInfoDbcName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) { WriteFile(f, SideFileText() + "\n"); },
     false},
    {"side file cut short", kAdditionalInfoDbcName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) {
       const std::string text = SideFileText();
       WriteFile(f, text.substr(0, text.size() - 1));
     },
     false},
    {"link to a dead run's output", kTempName,
     [](const fs::path& d, const fs::path& f, std::unique_ptr<HeldLock>&) {
       fs::create_directories(d / "elsewhere");
       WriteFile(d / "elsewhere" / "x.tmp", DeadRunOutput());
       fs::create_symlink(d / "elsewhere" / "x.tmp", f);
     },
     false},
    {"link to a dead run's side file", kAdditionalInfoDbcName,
     [](const fs::path& d, const fs::path& f, std::unique_ptr<HeldLock>&) {
       fs::create_directories(d / "elsewhere");
       WriteFile(d / "elsewhere" / "side.dbc", SideFileText());
       fs::create_symlink(d / "elsewhere" / "side.dbc", f);
     },
     false},
    // Names that only come close to ours.
    {"upper-case random part", "rec.blf.4242.0123456789ABCDEF.tmp", kDeadRunOutput, false},
    {"random part too short", "rec.blf.4242.0123456789abcde.tmp", kDeadRunOutput, false},
    {"random part ending in no hex digit", "rec.blf.4242.0123456789abcdeg.tmp", kDeadRunOutput, false},
    {"no process id", "rec.blf..0123456789abcdef.tmp", kDeadRunOutput, false},
    {"process id of 11 digits", "rec.blf.12345678901.0123456789abcdef.tmp", kDeadRunOutput, false},
    {"other end", "rec.blf.4242.0123456789abcdef.tmp2", kDeadRunOutput, false},
    {"folder at a temporary name", kTempName,
     [](const fs::path&, const fs::path& f, std::unique_ptr<HeldLock>&) { fs::create_directories(f / "inside"); },
     false},
};

INSTANTIATE_TEST_SUITE_P(Leftovers, LeftoverTable, ::testing::ValuesIn(kLeftoverCases),
                         [](const ::testing::TestParamInfo<LeftoverCase>& info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (const char* p = info.param.what; *p != '\0'; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// What has the side file's name and is not a live run's side file (whose
// lock is held) stays as it is and is named for the user: no later run
// would write a side file there.
TEST_F(WriterFixture, SideFileNameTakenIsNamedUnlessALiveRunHoldsIt) {
  const fs::path side = dir / kAdditionalInfoDbcName;
  struct Case {
    const char* what;
    std::function<void(std::unique_ptr<HeldLock>& lock)> make;
    bool named;
  };
  const Case cases[] = {
      {"user's file", [&](std::unique_ptr<HeldLock>&) { WriteFile(side, "the user's\n"); }, true},
      {"empty file", [&](std::unique_ptr<HeldLock>&) { WriteFile(side, ""); }, true},
      {"link", [&](std::unique_ptr<HeldLock>&) { fs::create_symlink(dir / "nowhere", side); }, true},
      {"live run's side file",
       [&](std::unique_ptr<HeldLock>& lock) {
         WriteFile(side, SideFileText());
         lock = std::make_unique<HeldLock>(side);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<HeldLock> lock;
    c.make(lock);
    const std::string before = WhatIsAt(side);
    SetName();
    StartLog();
    EXPECT_TRUE(trace.Contains("BLF-Writer: '" + side.string() + "' exists already; left as it is, not written"));
    EXPECT_EQ(writer->GetSideFileLeftAlone(), c.named ? side.string() : "");
    StopLog();
    writer->RemoveAdditionalInfoDbc();
    EXPECT_EQ(WhatIsAt(side), before);
    lock.reset();
    fs::remove(side);
  }
}

// A file at a temporary name is taken for a dead run's only when it begins
// with what the library writes there: its creation header, whatever lies
// behind it, or a first part of it; damaged or foreign heads of every kind
// stay.
TEST_F(WriterFixture, OnlyTheLibrarysHeadMarksADeadRunsOutput) {
  SetName();
  const std::string head = UnfinishedHead();
  // Bytes no header of the library holds otherwise: signature, header size,
  // API number, the upper bytes of the file size, reserved bytes.
  const size_t exact[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 22, 23, 80, 100, 143};
  for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const auto below = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    for (int round = 0; round < 20; ++round) {
      std::string text = head + std::string(below(3000), 'y');
      bool marked = true;
      switch (below(4)) {
        case 0: {  // one byte of the header changed
          const size_t at = exact[below(std::size(exact))];
          text[at] = static_cast<char>(text[at] ^ (1 + below(255)));
          marked = false;
          break;
        }
        case 1:  // cut inside the header, as a kill while it is written leaves it
          text.resize(below(head.size()));
          break;
        case 2:  // bytes of any kind
          for (char& c : text) c = static_cast<char>(below(256));
          marked = false;
          break;
        default: {  // the header whole, damage behind it
          const size_t at = head.size() + below(text.size() - head.size() + 1);
          if (at < text.size()) text[at] = static_cast<char>(below(256));
          break;
        }
      }
      const fs::path file = dir / ("rec.blf.1." + std::string(16, "0123456789abcdef"[below(16)]) + ".tmp");
      WriteFile(file, text);
      StartLog();
      StopLog();
      EXPECT_EQ(fs::exists(file), !marked) << "case of round " << round;
      fs::remove(file);
    }
  }
}

// --- Names the folder cannot take ---------------------------------------------------

// Every name the output itself may have can be written: when the usual
// temporary name would be longer than a name may be, a shortened one is
// used (still of the temporary form, never cutting a character in two);
// a name longer than the folder allows fails at the start.
TEST_F(WriterFixture, LongOutputNamesGetAShortenedTemporaryName) {
  const size_t nameMax = platform::MaxNameLength(dir.string());
  struct Case {
    const char* what;
    std::string stem;  // the output name's last part, without ".blf"
    bool fits;
  };
  const Case cases[] = {
      {"short", "rec", true},
      {"just room for the usual form", std::string(nameMax - 4 - 30, 'a'), true},
      {"226 bytes", std::string(222, 'b'), true},
      {"251 bytes", std::string(247, 'c'), true},
      {"as long as allowed", std::string(nameMax - 4, 'd'), true},
      {"two-byte characters", std::string(1, '\0'), true},  // filled below
      {"one byte too long", std::string(nameMax - 3, 'e'), false},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stem[0] == '\0') {
      c.stem = "x";  // so that the cut falls inside a character
      for (int i = 0; i < 124; ++i) c.stem += "\xC3\xA9";  // 'é'
    }
    base = (dir / c.stem).string();
    path = base + ".blf";
    (void)TakeFailureNotes();
    if (!c.fits) {
      EXPECT_EQ(writer->SetProperty("Filename", base), -1);
      EXPECT_EQ(TakeFailureNotes(), std::vector<std::string>{"Cannot create the BLF file '" + path +
                                                             "': File name too long"});
      continue;
    }
    SetName();
    StartLog();
    Rx(CanMessage(kT0));
    const std::string temp = TempFileIn(dir);
    ASSERT_FALSE(temp.empty());
    EXPECT_LE(temp.size(), nameMax);
    const std::string leaf = c.stem + ".blf";
    if (temp.rfind(leaf + ".", 0) != 0) {
      // Shortened: only when the usual form (at least ".<1 digit>.<16>.tmp")
      // would not fit; the start of the name, whole characters only, then
      // ".<the output's tag>.<16 hex digits>.tmp".
      EXPECT_GT(leaf.size() + 23, nameMax) << temp;
      const size_t kept = temp.size() - 38;
      EXPECT_EQ(temp.compare(0, kept, leaf, 0, kept), 0) << temp;
      EXPECT_EQ(temp.substr(kept, 18), "." + TemporaryNameTag(leaf) + ".") << temp;
      EXPECT_NE(static_cast<unsigned char>(leaf[kept]) & 0xC0, 0x80u) << "a character cut in two: " << temp;
      EXPECT_GE(kept + 4, nameMax - 38) << "shortened more than needed: " << temp;
    }
    StopLog();
    EXPECT_GT(ReadBlf(path).objects.size(), 0u);
    EXPECT_TRUE(writer->WasPublished());
    fs::remove(path);
  }
}

// Two outputs whose names begin alike for longer than a shortened
// temporary name keeps: a run into the one leaves the finished copy that a
// killed run into the other left (as a run killed while it synced leaves
// it), and the next run into that other output removes it.
TEST_F(WriterFixture, LongOutputsThatBeginAlikeKeepEachOthersFiles) {
  const std::string first(250, 'a');
  const std::string second = std::string(249, 'a') + "b";
  base = (dir / first).string();
  path = base + ".blf";
  SetName();
  StartLog();
  Rx(CanMessage(kT0));
  std::string temp = TempFileIn(dir);
  ASSERT_FALSE(temp.empty());
  StopLog();
  writer->RemoveAdditionalInfoDbc();
  WriteFinishedOutput(dir / temp);  // the killed run's copy

  for (const std::string& stem : {second, first}) {
    SCOPED_TRACE(stem.back());
    base = (dir / stem).string();
    path = base + ".blf";
    RunOneMessage();
    EXPECT_TRUE(writer->WasPublished());
    EXPECT_EQ(fs::exists(dir / temp), stem == second);
  }
}

// A folder that a new file cannot be made in is named in the failure line,
// not only the output file (the super-user may write anywhere: not tested
// as such).
TEST_F(WriterFixture, UnwritableFolderIsNamed) {
  if (::geteuid() == 0) GTEST_SKIP() << "the super-user may write into any folder";
  fs::create_directories(dir / "locked");
  std::ofstream(dir / "locked" / "rec.blf") << "an earlier result";
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  base = (dir / "locked" / "rec").string();
  (void)TakeFailureNotes();
  EXPECT_EQ(writer->SetProperty("Filename", base), -1);
  fs::permissions(dir / "locked", fs::perms::owner_all);
  EXPECT_EQ(TakeFailureNotes(),
            std::vector<std::string>{"Cannot create the BLF file '" + base +
                                     ".blf': Permission denied (no new file can be made in the folder '" +
                                     (dir / "locked").string() + "')"});
}

// --- A rename that is refused ---------------------------------------------------------

// Something that cannot be replaced took the output's name during the run
// (here a folder): the objects stay in the file, closed whole, which gets
// a name of its own that replaces nothing; it is named to the user, and a
// later run into that output leaves it alone.
TEST_F(WriterFixture, RefusedRenameKeepsTheObjectsUnderANameOfTheirOwn) {
  SetName();
  StartLog();
  for (uint64_t i = 0; i < 100; ++i) Rx(CanMessage(kT0 + i * kMs));
  fs::create_directories(dir / "rec.blf" / "inside");
  (void)TakeFailureNotes();
  StopLog();
  EXPECT_FALSE(writer->WasPublished());
  const std::string kept = writer->GetKeptFilename();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(fs::path(kept).parent_path(), dir);
  EXPECT_EQ(::fnmatch("rec.blf.*.????????????????.blf", fs::path(kept).filename().c_str(), 0), 0) << kept;
  const BlfFile file = ReadBlf(kept);
  EXPECT_GE(file.objects.size(), 100u);
  EXPECT_EQ(file.objectCount, file.objects.size());
  EXPECT_EQ(Property("ObjectsWritten"), std::to_string(file.objects.size()));
  EXPECT_NE(Property("WriteErrors"), "0");
  EXPECT_TRUE(writer->KeptWhole());
  const std::string temp = kept.substr(0, kept.size() - 4) + ".tmp";
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(TakeFailureNotes(), std::vector<std::string>{"Cannot replace '" + path +
                                                         "' by the BLF file written as '" + temp +
                                                         "': Is a directory"});
  // The next run into that output, once it can be replaced, keeps it.
  writer->RemoveAdditionalInfoDbc();
  fs::remove_all(dir / "rec.blf");
  SetName();
  StartLog();
  StopLog();
  EXPECT_TRUE(writer->WasPublished());
  EXPECT_EQ(ReadBlf(kept).objects.size(), file.objects.size());
}

// A folder's append-only attribute (it refuses every rename and removal in
// it) for the time of a test; needs the super-user and a file system that
// has it.
class AppendOnlyFolder {
 public:
  explicit AppendOnlyFolder(const fs::path& folder) : folder_(folder) { set_ = Set(true); }
  ~AppendOnlyFolder() { Clear(); }
  AppendOnlyFolder(const AppendOnlyFolder&) = delete;
  AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;
  bool IsSet() const { return set_; }
  void Clear() {
    if (set_) set_ = !Set(false);
  }

 private:
  bool Set(bool on) {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
  }

  fs::path folder_;
  bool set_ = false;
};

// A folder that refuses every rename (append-only): the file keeps its
// temporary name and is made read-only, which the note says; no later run
// into that output removes it, also once the folder allows it.
TEST_F(WriterFixture, RenameRefusedEverywhereKeepsTheObjectsReadOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "the append-only attribute needs the super-user";
  SetName();
  StartLog();
  for (uint64_t i = 0; i < 100; ++i) Rx(CanMessage(kT0 + i * kMs));
  AppendOnlyFolder appendOnly(dir);
  if (!appendOnly.IsSet()) GTEST_SKIP() << "no append-only attribute on this file system";
  (void)TakeFailureNotes();
  StopLog();
  writer->RemoveAdditionalInfoDbc();  // refused too: stays until a later run
  appendOnly.Clear();
  ASSERT_FALSE(appendOnly.IsSet());
  EXPECT_FALSE(writer->WasPublished());
  const std::string kept = writer->GetKeptFilename();
  ASSERT_EQ(::fnmatch("*/rec.blf.*.????????????????.tmp", kept.c_str(), 0), 0) << kept;
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(TakeFailureNotes(),
            (std::vector<std::string>{"Cannot replace '" + path + "' by the BLF file written as '" + kept +
                                          "': Operation not permitted",
                                      "The BLF file '" + kept + "' keeps its temporary name (it cannot be renamed "
                                          "to '" + kept.substr(0, kept.size() - 4) + ".blf': Operation not "
                                          "permitted); it is made read-only, so that no later run removes it"}));
  const BlfFile file = ReadBlf(kept);
  EXPECT_GE(file.objects.size(), 100u);
  EXPECT_EQ(file.objectCount, file.objects.size());
  SetName();
  StartLog();
  StopLog();
  EXPECT_TRUE(writer->WasPublished());
  EXPECT_EQ(ReadBlf(kept).objects.size(), file.objects.size());
}

// A folder that refuses every removal and rename (append-only): a run makes
// there only what it must, the output's file, which it then keeps there
// read-only for the user. Neither the name check's empty file nor the side
// file under its writing name is made, run after run.
TEST_F(WriterFixture, AppendOnlyFolderGetsNothingButTheKeptOutputs) {
  if (::geteuid() != 0) GTEST_SKIP() << "the append-only attribute needs the super-user";
  AppendOnlyFolder appendOnly(dir);
  if (!appendOnly.IsSet()) GTEST_SKIP() << "no append-only attribute on this file system";
  for (size_t run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    (void)TakeFailureNotes();
    RunOneMessage();
    EXPECT_FALSE(writer->WasPublished());
    EXPECT_TRUE(trace.Contains("BLF-Writer: '" + (dir / kAdditionalInfoDbcName).string() +
                               "' is not written: its folder refuses removals and renames"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), run) << ::testing::PrintToString(names);
    for (const std::string& name : names) {
      EXPECT_EQ(::fnmatch("rec.blf.*.????????????????.tmp", name.c_str(), 0), 0) << name;
      EXPECT_EQ(fs::status(dir / name).permissions() & fs::perms::owner_write, fs::perms::none) << name;
    }
  }
}

}  // namespace
}  // namespace qlv::blf_test
