/*
 * Tests the registry calls, which take their data from a text file in regedit's format. The
 * fixture gives each test its own path and points QLV_REGISTRY at it; the usual course is Write to
 * place the bytes, then Get to open a key, query one value and close. The tables rest on one rule:
 * opening a key reads and checks the whole file, so damage anywhere shows up in the open, while a
 * missing value shows up in the query. Further tests cover failure texts, truncated and damaged
 * files, buffer sizes, handle lifetime, threads and the choice of the file path.
 */
#include "qlv/platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qlv/platform/Process.h"

namespace qlv::platform {
namespace {

// Must name the same key as kSection. This one is relative to RegKey::kCurrentUser, while kSection
// spells out the root as the file does.
constexpr const char* kKey = "Software\\Kestrova\\7.0\\VarnelConverter";
constexpr std::string_view kV5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kSection = "[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter]";
// Differs from success, which is 0, so a query that was skipped after a failed open cannot pass
// for one that worked.
constexpr int32_t kNotRun = -1;

// Each line followed by `eol`.
std::string Lines(std::initializer_list<std::string_view> lines, std::string_view eol = "\r\n") {
  // The last line gets its end too, so a case that needs an unfinished last line appends that line
  // to the result.
  std::string out;
  for (std::string_view l : lines) {
    out += l;
    out += eol;
  }
  return out;
}

// UTF-16LE bytes of `text` behind a byte-order mark, as regedit writes them.
std::string Utf16File(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    // Low byte first: U+20AC becomes AC 20. Characters beyond U+FFFF need no extra step, since a
    // u"" literal already holds them as two units: U+1F600 is D83D DE00 and is written 3D D8 00
    // DE.
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// ASCII text as UTF-16 code units.
std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Sets (or with nullopt removes) an environment variable and puts the old
// state back at the end of the scope.
class ScopedEnv {
 public:
  // The old value is copied before the change, because setenv may invalidate what getenv returned.
  // An empty string sets the variable to empty, while nullopt removes it. Guards for the same name
  // may be nested: the inner one puts back what the outer one had set. Only the pointer to the
  // name is kept, so the name must outlive the guard.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The result of one Get. `value` stays empty unless both codes are success, so an empty value in
// the file is told from a failure by the codes alone.
struct Lookup {
  int32_t open = kNotRun;
  int32_t query = kNotRun;
  std::string value;
};

// A registry file and what reading one value from it gives.
struct FileCase {
  const char* what;
  std::string file;
  const char* key;
  const char* name;
  int32_t open;
  int32_t query;  // kNotRun when the open fails
  // Null where the query is not meant to succeed; RunCases leaves it alone then, since a
  // std::string must not be compared with a null pointer.
  const char* value;
};

// Each test has a registry file of its own, so tests may run side by side.
class RegistryTest : public ::testing::Test {
 protected:
  // The process id keeps two runs of the test program apart, the test name two tests of one run.
  // No file is created here, so a test that has not called Write sees a missing one.
  RegistryTest()
      : path_(TempFolder() + "/registry-test-" + std::to_string(ProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".reg"),
        env_("QLV_REGISTRY", path_) {}
  // Runs before env_ is destroyed, so the file goes while the variable still points at it. A file
  // that was never written is no error for remove, and an empty directory at the path is removed
  // as well.
  ~RegistryTest() override { std::filesystem::remove(path_); }

  // A fresh file each time: truncating one that has data makes the file
  // system flush it, which slows the many-file tests a hundredfold.
  void Write(const std::string& bytes) {
    std::filesystem::remove(path_);
    // The temporary stream is closed at the end of this statement, so the bytes have been handed
    // to the system before a following Get opens the file.
    std::ofstream(path_, std::ios::binary) << bytes;
  }

  // What the converter does: open the key for reading values, read one value
  // into a cleared buffer of 260 characters, close.
  static Lookup Get(const char* key, const char* name) {
    Lookup r;
    // Starts as something other than kNone, so that the check after a failed open proves that the
    // call itself reset the handle.
    RegKey k = RegKey::kCurrentUser;
    r.open = RegOpenKeyEx(RegKey::kCurrentUser, key, 0, kKeyQueryValue, &k);
    if (r.open != kErrorSuccess) {
      EXPECT_EQ(k, RegKey::kNone);
      return r;
    }
    char buffer[260] = {};
    // On input the room in the buffer, on output the bytes used with the terminating zero: "in"
    // gives 3. Comparing with strlen + 1 also shows that the text holds no zero of its own.
    uint32_t size = sizeof buffer;
    uint32_t type = 0;
    r.query = RegQueryValueEx(k, name, nullptr, &type, buffer, &size);
    if (r.query == kErrorSuccess) {
      EXPECT_EQ(type, kRegSz);
      EXPECT_EQ(size, std::strlen(buffer) + 1);
      r.value = buffer;
    }
    // An EXPECT, because the ASSERT macros need a function that returns void.
    EXPECT_EQ(RegCloseKey(k), kErrorSuccess);
    return r;
  }

  void RunCases(const std::vector<FileCase>& cases) {
    for (const FileCase& c : cases) {
      SCOPED_TRACE(c.what);
      Write(c.file);
      Lookup r = Get(c.key, c.name);
      EXPECT_EQ(r.open, c.open);
      EXPECT_EQ(r.query, c.query);
      if (c.query == kErrorSuccess) {
        EXPECT_EQ(r.value, c.value);
      }
    }
  }

  // Must stay declared before env_, whose initialiser reads it: members are built in the order of
  // their declaration.
  std::string path_;
  ScopedEnv env_;
};

TEST_F(RegistryTest, ReadsTheFormsRegeditWrites) {
  // Raw strings show the text as it stands in the file, with backslashes doubled. The expected
  // values are ordinary literals, so their "\\" is one backslash: `C:\\rec\\a.dli` in the file
  // must be read as C:\rec\a.dli.
  const std::string values = Lines({kV5, "", kSection, R"("qlvInFile"="C:\\rec\\a.dli")",
                                    R"("qlvOutFile"="C:\\out\\rec")"});
  // The two numbers in a case are the open code and the query code, 0 being success. A missing key
  // fails the open and leaves the query at kNotRun; a missing value lets the open pass and fails
  // the query.
  std::vector<FileCase> cases = {
      {"version 5, UTF-8, CRLF", values, kKey, "qlvInFile", 0, 0, "C:\\rec\\a.dli"},
      {"REGEDIT4, LF",
       Lines({"REGEDIT4", "", kSection, R"("qlvOutFile"="/out/rec")"}, "\n"), kKey,
       "qlvOutFile", 0, 0, "/out/rec"},
      {"UTF-16LE with byte-order mark", Utf16File(Widen(values)), kKey, "qlvOutFile", 0, 0,
       "C:\\out\\rec"},
      {"UTF-16LE, LF, characters beyond ASCII and a surrogate pair",
       Utf16File(u"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Kestrova"
                 u"\\7.0\\VarnelConverter]\n\"qlvInFile\"=\"/daten/Fahrt_\u00e4\u00df\u20ac_"
                 u"\U0001F600.dli\"\n"),
       kKey, "qlvInFile", 0, 0, "/daten/Fahrt_\xC3\xA4\xC3\x9F\xE2\x82\xAC_\xF0\x9F\x98\x80.dli"},
      {"UTF-8 with byte-order mark",
       "\xEF\xBB\xBF" + Lines({kV5, kSection, "\"qlvInFile\"=\"/m\xC3\xBCnchen.dli\""}), kKey,
       "qlvInFile", 0, 0, "/m\xC3\xBCnchen.dli"},
      {"escaped backslashes and quotes",
       Lines({kV5, kSection, R"("qlvInFile"="\\\\server\\share\\\"q\".dli")"}), kKey,
       "qlvInFile", 0, 0, R"(\\server\share\"q".dli)"},
      {"value ending in a backslash", Lines({kV5, kSection, R"("qlvOutFile"="C:\\out\\")"}), kKey,
       "qlvOutFile", 0, 0, "C:\\out\\"},
      {"escaped quote in a value name", Lines({kV5, kSection, R"("a\"b\\c"="x")"}), kKey,
       "a\"b\\c", 0, 0, "x"},
      {"key and value names in another case",
       Lines({kV5, "[hkey_current_user\\SOFTWARE\\kestrova\\7.0\\VARNELCONVERTER]",
              R"("QLVINFILE"="x")"}),
       kKey, "qlvInFile", 0, 0, "x"},
      {"last line without a line end", Lines({kV5, kSection}) + R"("qlvInFile"="end")", kKey,
       "qlvInFile", 0, 0, "end"},
      {"empty value", Lines({kV5, kSection, R"("qlvInFile"="")"}), kKey, "qlvInFile", 0, 0, ""},
      {"blanks around '=' and before lines, trailing blanks",
       Lines({kV5 , "  " + std::string(kSection) + " \t", "\t\"qlvInFile\" = \"v\"  "}), kKey,
       "qlvInFile", 0, 0, "v"},
      {"a repeated value: the later one wins; repeated sections merge",
       Lines({kV5, kSection, R"("qlvInFile"="first")", R"("qlvInFile"="second")",
              "[HKEY_CURRENT_USER\\Other]", kSection, R"("qlvOutFile"="out")"}),
       kKey, "qlvInFile", 0, 0, "second"},
      {"header only", Lines({kV5}), kKey, "qlvInFile", kErrorFileNotFound, kNotRun, nullptr},
      {"missing key",
       Lines({kV5, "[HKEY_CURRENT_USER\\Software\\Kestrova\\6.0\\VarnelConverter]",
              R"("qlvInFile"="x")"}),
       kKey, "qlvInFile", kErrorFileNotFound, kNotRun, nullptr},
      {"a key whose name starts like the wanted one",
       Lines({kV5, "[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter2]",
              R"("qlvInFile"="x")"}),
       kKey, "qlvInFile", kErrorFileNotFound, kNotRun, nullptr},
      {"the same path under another hive",
       Lines({kV5, "[HKEY_LOCAL_MACHINE\\Software\\Kestrova\\7.0\\VarnelConverter]",
              R"("qlvInFile"="x")"}),
       kKey, "qlvInFile", kErrorFileNotFound, kNotRun, nullptr},
      {"a key that exists through its subkey only, its values stay there",
       Lines({kV5, "[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter\\Sub]",
              R"("qlvInFile"="x")"}),
       kKey, "qlvInFile", 0, kErrorFileNotFound, nullptr},
      {"missing value", values, kKey, "qlvMissing", 0, kErrorFileNotFound, nullptr},
      {"a removal entry does not make a key",
       Lines({kV5, "[-HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter]"}), kKey,
       "qlvInFile", kErrorFileNotFound, kNotRun, nullptr},
  };
  RunCases(cases);
}

TEST_F(RegistryTest, PassesOverWhatIsNotAStringValue) {
  // The hex lists that end in a backslash go on in the next line, so a reader that lost count
  // would take "  0c" for a stray line and refuse the file. The value below the removal entry must
  // not end up in the section before it, and the second kSection takes up that key again.
  const std::string file = Lines({
      kV5,
      "; a comment",
      "[HKEY_CURRENT_USER\\Software\\Kestrova]",
      R"(@="default of the parent")",
      kSection,
      R"(@="default")",
      R"("qlvDword"=dword:0000002a)",
      R"("qlvBinary"=hex:01,02,ff,\)",
      "  0a,0b,\\",
      "  0c",
      R"("qlvExpand"=hex(2):25,00,54,00,\)",
      "  00,00",
      R"("qlvEmptyBinary"=hex:)",
      R"("qlvQword"=hex(b):01,00,00,00,00,00,00,00)",
      R"("qlvRemoved"=-)",
      "[-HKEY_CURRENT_USER\\Software\\Kestrova\\Old]",
      R"("qlvInFile"="not this one")",
      kSection,
      R"("qlvInFile"="in")",
  });
  // From the second case on, the key opens and the value is reported as not found: an entry of
  // another type neither damages the file nor comes back as a string.
  std::vector<FileCase> cases = {
      {"string value after the others", file, kKey, "qlvInFile", 0, 0, "in"},
      {"dword value", file, kKey, "qlvDword", 0, kErrorFileNotFound, nullptr},
      {"hex value", file, kKey, "qlvBinary", 0, kErrorFileNotFound, nullptr},
      {"expandable string in hex", file, kKey, "qlvExpand", 0, kErrorFileNotFound, nullptr},
      {"the default value by empty name", file, kKey, "", 0, kErrorFileNotFound, nullptr},
      {"the default value by null name", file, kKey, nullptr, 0, kErrorFileNotFound, nullptr},
      {"'@' is no value name", file, kKey, "@", 0, kErrorFileNotFound, nullptr},
  };
  RunCases(cases);
}

// Damaged files: every one fails the open, whichever key is asked for.
TEST_F(RegistryTest, RefusesMalformedFiles) {
  auto v5 = [](std::initializer_list<std::string_view> body) {
    std::string out = Lines({kV5, kSection});
    for (std::string_view l : body) (out += l) += "\r\n";
    return out;
  };
  // A complete file that would read well. The UTF-16 cases add their damage behind its last line
  // end, so a refusal shows that the text is checked to its end before a key is looked up.
  const std::u16string good16 = Widen(Lines({kV5, std::string(kSection), R"("qlvInFile"="x")"}));
  // The NUL case passes its length, because a plain literal would end at the zero: 11 for the
  // quoted name, 1 for '=' and 5 for the quoted value make 17.
  const std::vector<std::pair<const char*, std::string>> files = {
      {"empty file", ""},
      {"byte-order mark only", "\xFF\xFE"},
      {"unknown header", Lines({"Windows Registry Editor Version 4.00", kSection})},
      {"header not on the first line", Lines({"", kV5, kSection})},
      {"header cut", "Windows Registry Editor"},
      {"UTF-16 with an odd byte count", Utf16File(good16) + "\x41"},
      {"UTF-16 high surrogate at the end", Utf16File(good16 + u'\xD83D')},
      {"UTF-16 high surrogate without its low one", Utf16File(good16 + u"\xD83D;")},
      {"UTF-16 low surrogate alone", Utf16File(good16 + u"\xDE00")},
      {"UTF-16 NUL character", Utf16File(good16 + u'\0')},
      {"UTF-16 big-endian", "\xFE\xFF" + Utf16File(good16).substr(2)},
      {"UTF-16 without byte-order mark", Utf16File(good16).substr(2)},
      {"UTF-8 invalid byte", v5({"\"qlvInFile\"=\"\xFF\""})},
      {"UTF-8 overlong form", v5({"\"qlvInFile\"=\"\xC0\xAF\""})},
      {"UTF-8 encoded surrogate", v5({"\"qlvInFile\"=\"\xED\xA0\x80\""})},
      {"UTF-8 sequence cut at the end", v5({}) + "\xE2\x82"},
      {"NUL byte", v5({std::string("\"qlvInFile\"=\"a\0b\"", 17)})},
      {"unterminated value", v5({R"("qlvInFile"="C:\\rec)"})},
      {"unterminated name", v5({R"("qlvInFile=")"})},
      {"unescaped backslash before the closing quote", v5({R"("qlvOutFile"="C:\\out\")"})},
      {"unknown escape", v5({R"("qlvInFile"="C:\new")"})},
      {"text after the value", v5({R"("qlvInFile"="x" y)"})},
      {"no '='", v5({R"("qlvInFile" "x")"})},
      {"nothing after '='", v5({R"("qlvInFile"=)"})},
      {"section without ']'", Lines({kV5, "[HKEY_CURRENT_USER\\Software"})},
      {"text after a section", Lines({kV5, std::string(kSection) + "x"})},
      {"empty section", Lines({kV5, "[]"})},
      {"empty key name in a section", Lines({kV5, "[HKEY_CURRENT_USER\\\\Software]"})},
      {"value before any section", Lines({kV5, R"("qlvInFile"="x")", kSection})},
      {"unknown value type", v5({R"("qlvInFile"=qword:1)"})},
      {"dword of nine digits", v5({R"("qlvDword"=dword:000000001)"})},
      {"empty dword", v5({R"("qlvDword"=dword:)"})},
      {"dword not hex", v5({R"("qlvDword"=dword:0000002g)"})},
      {"hex byte not hex", v5({R"("qlvBinary"=hex:0g)"})},
      {"hex byte of three digits", v5({R"("qlvBinary"=hex:123)"})},
      {"hex list ending in a comma", v5({R"("qlvBinary"=hex:01,)"})},
      {"hex(n) without ')'", v5({R"("qlvBinary"=hex(2:01)"})},
      {"hex list cut after a continuation", v5({R"("qlvBinary"=hex:01,\)"})},
      {"a stray line", v5({"qlvInFile=x"})},
      {"damage after the wanted key", v5({R"("qlvInFile"="x")", "[HKEY_CURRENT_USER\\Broken"})},
  };
  for (const auto& [what, file] : files) {
    SCOPED_TRACE(what);
    Write(file);
    Lookup r = Get(kKey, "qlvInFile");
    EXPECT_EQ(r.open, kErrorBadDb);
    // An empty name stands for the current user key itself, so here the refusal does not hang on
    // finding a particular key.
    EXPECT_EQ(Get("", "qlvInFile").open, kErrorBadDb);
  }
}

TEST_F(RegistryTest, MissingOrUnreadableFile) {
  // Nothing has been written yet, so the path does not exist.
  EXPECT_EQ(Get(kKey, "qlvInFile").open, kErrorFileNotFound);
  {
    // Here the folder is missing too, which gives the same code as a missing file. The guard ends
    // with the block, and the variable names path_ again.
    ScopedEnv noFolder("QLV_REGISTRY", path_ + ".missing/registry.reg");
    EXPECT_EQ(Get(kKey, "qlvInFile").open, kErrorFileNotFound);
  }
  // Something exists at the path but cannot be read as a file, which must be told apart from a
  // missing file.
  std::filesystem::create_directory(path_);
  EXPECT_EQ(Get(kKey, "qlvInFile").open, kErrorRegistryIoFailed);
  std::filesystem::remove(path_);
  // Refused by its size before anything is read (a sparse file costs nothing).
  Write(Lines({kV5}));
  std::filesystem::resize_file(path_, kRegistryMaxFileBytes + 1);
  EXPECT_EQ(Get(kKey, "qlvInFile").open, kErrorOutOfMemory);
}

// Each failure to read the file tells the user which file and why; a FIFO
// (which would block a plain open for ever) and other non-regular files are
// refused at once.
TEST_F(RegistryTest, FailuresNameTheFileAndTheReason) {
  const std::string value = R"("qlvInFile"="x")";
  struct Case {
    const char* what;
    std::string file;                     // written unless make is set
    bool (*make)(const std::string& path);  // or null
    int32_t open;
    std::string why;  // after "registry file '<path>'"
  } cases[] = {
      {"missing", "", [](const std::string&) { return true; }, kErrorFileNotFound, ": No such file or directory"},
      {"FIFO", "", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, kErrorRegistryIoFailed,
       ": not a regular file (a FIFO)"},
      {"directory", "", [](const std::string& p) { return std::filesystem::create_directory(p); },
       kErrorRegistryIoFailed, ": not a regular file (a directory)"},
      {"link to a device", "",
       [](const std::string& p) {
         // The link is followed: the expected text describes the device behind it, not the link.
         std::filesystem::create_symlink("/dev/null", p);
         return true;
       },
       kErrorRegistryIoFailed, ": not a regular file (a character device)"},
      {"too large", "",
       [](const std::string& p) {
         std::ofstream(p) << kV5;
         // The limit plus one is the 67108865 in the expected text. Both numbers there are written
         // out, so a change of kRegistryMaxFileBytes means changing them as well.
         std::filesystem::resize_file(p, kRegistryMaxFileBytes + 1);  // sparse: costs nothing
         return true;
       },
       kErrorOutOfMemory, ": 67108865 bytes, more than the 67108864 a registry file may have"},
      // At the limit the file is read, and checked: the zeros of the
      // sparse file are NUL characters.
      {"at the limit", "",
       [](const std::string& p) {
         std::ofstream(p) << kV5;
         std::filesystem::resize_file(p, kRegistryMaxFileBytes);
         return true;
       },
       kErrorBadDb, ": not valid UTF-8 text (or a NUL character)"},
      {"empty", "", nullptr, kErrorBadDb, ": empty file"},
      {"unknown header", Lines({"REGEDIT5", kSection}), nullptr, kErrorBadDb,
       ": the first line is not \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""},
      {"malformed value", Lines({kV5, kSection, R"("qlvInFile"="C:\new")"}), nullptr, kErrorBadDb,
       ": line 3: malformed value line"},
      {"value before any key", Lines({kV5, "", value, kSection}), nullptr, kErrorBadDb,
       ": line 3: value before the first key line"},
      {"malformed key", Lines({kV5, kSection, value, "[HKEY_CURRENT_USER\\Broken"}), nullptr, kErrorBadDb,
       ": line 4: malformed key line"},
      {"stray line", Lines({kV5, kSection, "qlvInFile=x"}, "\n"), nullptr, kErrorBadDb,
       ": line 3: neither a key, a value nor a comment"},
      {"hex list cut off", Lines({kV5, kSection, R"("b"=hex:01,\)"}), nullptr, kErrorBadDb,
       ": line 3: hex value list cut off at the end of the file"},
      {"bad UTF-8", Lines({kV5, kSection, "\"qlvInFile\"=\"\xFF\""}), nullptr, kErrorBadDb,
       ": not valid UTF-8 text (or a NUL character)"},
      {"bad UTF-16", Utf16File(u"\xDE00"), nullptr, kErrorBadDb, ": not valid UTF-16LE text (or a NUL character)"},
      {"no key", Lines({kV5, "[HKEY_CURRENT_USER\\Software]", value}), nullptr, kErrorFileNotFound,
       " has no key HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears whatever the case before left, be it a FIFO, a directory or a link; mkfifo and
    // create_directory would report failure on a path that is taken. For a link, the link itself
    // is removed and not its target.
    std::filesystem::remove_all(path_);
    if (c.make != nullptr) {
      ASSERT_TRUE(c.make(path_));
    } else {
      Write(c.file);
    }
    EXPECT_EQ(Get(kKey, "qlvInFile").open, c.open);
    // Get returns right after a failed open without a further registry call, so the text still
    // belongs to that open.
    EXPECT_EQ(LastRegistryFailure(), "registry file '" + path_ + "'" + c.why);
  }
  std::filesystem::remove_all(path_);

  // Without read permission (which the super-user always has).
  if (::geteuid() != 0) {
    Write(Lines({kV5, kSection, value}));
    std::filesystem::permissions(path_, std::filesystem::perms::none);
    EXPECT_EQ(Get(kKey, "qlvInFile").open, kErrorAccessDenied);
    EXPECT_EQ(LastRegistryFailure(), "registry file '" + path_ + "': Permission denied");
    // Removing a file takes rights on its folder, not on the file, so this works although the file
    // has no permissions left.
    std::filesystem::remove(path_);
  }

  // A missing value names its key; a success and a buffer too small leave
  // nothing to tell.
  Write(Lines({kV5, kSection, value}));
  RegKey key = RegKey::kNone;
  ASSERT_EQ(RegOpenKeyEx(RegKey::kCurrentUser, kKey, 0, kKeyRead, &key), kErrorSuccess);
  // The failures above left a text behind, so an empty one shows that a successful open clears it.
  EXPECT_EQ(LastRegistryFailure(), "");
  char buffer[260];
  uint32_t size = sizeof buffer;
  EXPECT_EQ(RegQueryValueEx(key, "qlvOutFile", nullptr, nullptr, buffer, &size), kErrorFileNotFound);
  EXPECT_EQ(LastRegistryFailure(), "registry file '" + path_ +
                                       "': key HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter "
                                       "has no value \"qlvOutFile\"");
  // "x" needs two bytes with its zero, so one is too few. The text from the missing value before
  // must be gone afterwards.
  size = 1;
  EXPECT_EQ(RegQueryValueEx(key, "qlvInFile", nullptr, nullptr, buffer, &size), kErrorMoreData);
  EXPECT_EQ(LastRegistryFailure(), "");
  EXPECT_EQ(RegCloseKey(key), kErrorSuccess);
}

// Every prefix of a valid UTF-16 file: a file cut inside a line is refused;
// a file cut at or after a line's last character reads as the lines before.
TEST_F(RegistryTest, EveryTruncatedPrefixOfAUtf16File) {
  // One line of the file and the codes expected once that line is complete. The key exists from
  // the section line on, the value from its own line on, so the codes go from key not found to
  // value not found to success.
  struct Step {
    std::u16string line;
    int32_t open;  // what qlvInFile gives once the file ends after this line
    int32_t query;
  };
  const std::vector<Step> steps = {
      {Widen(kV5), kErrorFileNotFound, kNotRun},
      {u"", kErrorFileNotFound, kNotRun},
      {Widen(kSection), 0, kErrorFileNotFound},
      {uR"("qlvOutFile"="C:\\out\\rec")", 0, kErrorFileNotFound},
      {uR"("qlvInFile"="C:\\rec\\)" u"\U0001F600" uR"(\"x\".dli")", 0, 0},
      {u"", 0, 0},
  };
  const std::string expectedValue = "C:\\rec\\\xF0\x9F\x98\x80\"x\".dli";
  std::u16string text;
  for (const Step& s : steps) text += s.line + u"\r\n";
  const std::string file = Utf16File(text);

  for (size_t n = 0; n <= file.size(); ++n) {
    SCOPED_TRACE("first " + std::to_string(n) + " bytes");
    // A refusal is the default. It holds for a cut byte-order mark, an odd number of bytes, the
    // mark alone and a cut inside a line.
    int32_t open = kErrorBadDb;
    int32_t query = kNotRun;
    // Two bytes for the mark, then two for each UTF-16 unit; other lengths split a unit or the
    // mark.
    if (n >= 2 && (n - 2) % 2 == 0) {
      const size_t units = (n - 2) / 2;
      size_t complete = 0;  // lines whose characters are all there
      bool cutInside = false;
      size_t pos = 0;
      // Visits just the lines of which at least one unit is present, so a cut exactly at the start
      // of a line does not count as a cut inside it.
      for (size_t i = 0; i < steps.size() && units > pos; ++i) {
        // The line end is not needed. The header has 36 units: with n = 74 there are 36, the line
        // is complete and the key is not found; with n = 72 there are 35 and the file is refused.
        // Sizes count units, so U+1F600 counts as two and may be cut in half.
        if (units >= pos + steps[i].line.size()) {
          complete = i + 1;
        } else {
          cutInside = true;
        }
        // The 2 stands for the carriage return and line feed added to each line above.
        pos += steps[i].line.size() + 2;
      }
      if (!cutInside && complete > 0) {
        open = steps[complete - 1].open;
        query = steps[complete - 1].query;
      }
    }
    Write(file.substr(0, n));
    Lookup r = Get(kKey, "qlvInFile");
    EXPECT_EQ(r.open, open);
    EXPECT_EQ(r.query, query);
    if (query == kErrorSuccess) {
      EXPECT_EQ(r.value, expectedValue);
    }
  }
}

// Single damaged bytes anywhere in a UTF-16 file never crash or read out of
// bounds (the sanitizer build checks the latter); they give a clean result.
TEST_F(RegistryTest, DamagedBytesGiveACleanResult) {
  const std::string file = Utf16File(Widen(Lines(
      {kV5, kSection, R"("qlvInFile"="C:\\rec\\a.dli")", R"("n"=hex:01,\)", "  02"})));
  // Each byte of the file is replaced in turn by each of these. In the upper byte of a unit, D8
  // and DC make surrogate halves: 'a' (0061) turns into D861 or DC61.
  const char damage[] = {'\0', '\xD8', '\xDC', '"', '\\', '[', ']', '\n', '\r', '\xFF', ','};
  for (size_t i = 0; i < file.size(); ++i) {
    for (char d : damage) {
      std::string broken = file;
      broken[i] = d;
      Write(broken);
      Lookup r = Get(kKey, "qlvInFile");
      // The exact code is not predicted: a changed letter in a value still reads well, one in a
      // key name makes the key missing, and a broken quote damages the file. When the open
      // succeeds, the checks inside Get apply as well.
      if (r.open != kErrorSuccess && r.open != kErrorFileNotFound && r.open != kErrorBadDb) {
        ADD_FAILURE() << "byte " << i << " set to " << int(d) << ": open gives " << r.open;
      }
    }
  }
}

TEST_F(RegistryTest, BufferSizesAsWindowsCountsThem) {
  // With the terminating zero, 259 characters fill the buffer of 260 exactly, and 260 characters
  // miss it by one.
  const std::string fits(259, 'a');
  const std::string tooLong(260, 'b');
  Write(Lines({kV5, kSection, "\"fits\"=\"" + fits + "\"", "\"tooLong\"=\"" + tooLong + "\"",
               "\"utf8\"=\"\xC3\xA4\""}));
  RegKey key = RegKey::kNone;
  ASSERT_EQ(RegOpenKeyEx(RegKey::kCurrentUser, kKey, 0, kKeyRead, &key), kErrorSuccess);

  char buffer[260];
  // Filled with 'x', so that the terminating zero found later must come from the query.
  std::memset(buffer, 'x', sizeof buffer);
  uint32_t size = sizeof buffer;
  uint32_t type = 0;
  EXPECT_EQ(RegQueryValueEx(key, "fits", nullptr, &type, buffer, &size), kErrorSuccess);
  EXPECT_EQ(size, 260u);  // the terminating zero counts
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(std::string(buffer), fits);

  // Too small by the terminating zero alone: the size needed, buffer untouched.
  std::memset(buffer, 'x', sizeof buffer);
  // The call before has overwritten the size, which is input as well as output, so it is set again
  // before the next query that uses the buffer.
  size = sizeof buffer;
  type = 0;
  EXPECT_EQ(RegQueryValueEx(key, "tooLong", nullptr, &type, buffer, &size), kErrorMoreData);
  EXPECT_EQ(size, 261u);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(260, 'x'));

  // No buffer: the size only; nothing at all: only whether the value exists.
  size = 0;
  // Without a buffer the incoming size of 0 does not matter: the result is success, not
  // kErrorMoreData.
  EXPECT_EQ(RegQueryValueEx(key, "tooLong", nullptr, nullptr, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(size, 261u);
  EXPECT_EQ(RegQueryValueEx(key, "fits", nullptr, nullptr, nullptr, nullptr), kErrorSuccess);
  EXPECT_EQ(RegQueryValueEx(key, "none", nullptr, nullptr, nullptr, nullptr), kErrorFileNotFound);

  // Sizes are in bytes of UTF-8.
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueEx(key, "utf8", nullptr, nullptr, buffer, &size), kErrorSuccess);
  // U+00E4 takes the two bytes C3 A4, and the zero makes three.
  EXPECT_EQ(size, 3u);

  // A missing value leaves size and type alone.
  size = 77;
  type = 99;
  EXPECT_EQ(RegQueryValueEx(key, "none", nullptr, &type, buffer, &size), kErrorFileNotFound);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(type, 99u);

  uint32_t reserved = 0;
  size = sizeof buffer;
  // The reserved pointer must be null even if it points to 0. The next call is refused because a
  // buffer without a size leaves its room unknown.
  EXPECT_EQ(RegQueryValueEx(key, "fits", &reserved, nullptr, buffer, &size), kErrorInvalidParameter);
  EXPECT_EQ(RegQueryValueEx(key, "fits", nullptr, nullptr, buffer, nullptr), kErrorInvalidParameter);
  EXPECT_EQ(RegCloseKey(key), kErrorSuccess);
}

TEST_F(RegistryTest, Handles) {
  Write(Lines({kV5, "[HKEY_CURRENT_USER]", R"("top"="root value")", kSection,
               R"("qlvInFile"="in")"}));
  RegKey parent = RegKey::kNone;
  RegKey key = RegKey::kNone;

  // Relative to an open key, and with a trailing '\'.
  ASSERT_EQ(RegOpenKeyEx(RegKey::kCurrentUser, "SOFTWARE\\Kestrova\\", 0, kKeyRead, &parent),
            kErrorSuccess);
  // The parent has no section of its own in the file; it exists because kSection lies below it.
  ASSERT_EQ(RegOpenKeyEx(parent, "7.0\\VarnelConverter", 0, kKeyQueryValue, &key), kErrorSuccess);
  EXPECT_NE(key, parent);
  char buffer[260] = {};
  uint32_t size = sizeof buffer;
  EXPECT_EQ(RegQueryValueEx(key, "qlvInFile", nullptr, nullptr, buffer, &size), kErrorSuccess);
  EXPECT_STREQ(buffer, "in");

  // A null or empty name opens the same key again.
  for (const char* same : {static_cast<const char*>(nullptr), ""}) {
    RegKey again = RegKey::kNone;
    ASSERT_EQ(RegOpenKeyEx(key, same, 0, kKeyRead, &again), kErrorSuccess);
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueEx(again, "qlvInFile", nullptr, nullptr, buffer, &size), kErrorSuccess);
    // Closing this handle must leave `key` open, as the queries after the loop rely on it.
    EXPECT_EQ(RegCloseKey(again), kErrorSuccess);
  }

  // An open key keeps the values it saw; the next open sees the new file.
  Write(Lines({kV5, kSection, R"("qlvInFile"="changed")"}));
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueEx(key, "qlvInFile", nullptr, nullptr, buffer, &size), kErrorSuccess);
  EXPECT_STREQ(buffer, "in");
  EXPECT_EQ(Get(kKey, "qlvInFile").value, "changed");

  // Closed, unknown and null handles.
  EXPECT_EQ(RegCloseKey(key), kErrorSuccess);
  // One close ends the handle: a second close and a query are both refused.
  EXPECT_EQ(RegCloseKey(key), kErrorInvalidHandle);
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueEx(key, "qlvInFile", nullptr, nullptr, buffer, &size), kErrorInvalidHandle);
  EXPECT_EQ(RegCloseKey(parent), kErrorSuccess);
  EXPECT_EQ(RegOpenKeyEx(parent, "7.0", 0, kKeyRead, &key), kErrorInvalidHandle);
  // `key` still held its old, closed handle, so this shows that a failed open overwrites it.
  EXPECT_EQ(key, RegKey::kNone);
  EXPECT_EQ(RegQueryValueEx(RegKey::kNone, "x", nullptr, nullptr, nullptr, nullptr),
            kErrorInvalidHandle);
  EXPECT_EQ(RegCloseKey(RegKey::kNone), kErrorInvalidHandle);
  EXPECT_EQ(RegCloseKey(static_cast<RegKey>(12345)), kErrorInvalidHandle);
  // Closing the predefined key reports success but does not end its use: the query below still
  // works through it.
  EXPECT_EQ(RegCloseKey(RegKey::kCurrentUser), kErrorSuccess);

  // The predefined key is queried without an open.
  Write(Lines({kV5, "[HKEY_CURRENT_USER]", R"("top"="root value")"}));
  size = sizeof buffer;
  // The file written just before is the one that counts here; the earlier one had no value "top"
  // at this point.
  EXPECT_EQ(RegQueryValueEx(RegKey::kCurrentUser, "top", nullptr, nullptr, buffer, &size),
            kErrorSuccess);
  EXPECT_STREQ(buffer, "root value");

  // Rights and names.
  key = static_cast<RegKey>(1);
  // One right that is not granted refuses the whole open, although the read rights alone would do.
  EXPECT_EQ(RegOpenKeyEx(RegKey::kCurrentUser, "", 0, kKeyRead | kKeySetValue, &key),
            kErrorAccessDenied);
  EXPECT_EQ(key, RegKey::kNone);
  EXPECT_EQ(RegOpenKeyEx(RegKey::kCurrentUser, "", 0, kKeyWrite, &key), kErrorAccessDenied);
  ASSERT_EQ(RegOpenKeyEx(RegKey::kCurrentUser, "", 0, kKeyEnumerateSubKeys, &key), kErrorSuccess);
  // "top" exists, but this handle was opened without the right to query values. Rights are thus
  // checked for the handle, not just at the open.
  EXPECT_EQ(RegQueryValueEx(key, "top", nullptr, nullptr, nullptr, nullptr), kErrorAccessDenied);
  EXPECT_EQ(RegCloseKey(key), kErrorSuccess);
  // A leading backslash and an empty part in the middle are refused, whereas the single trailing
  // one was accepted above.
  EXPECT_EQ(RegOpenKeyEx(RegKey::kCurrentUser, "\\Software", 0, kKeyRead, &key), kErrorBadPathname);
  EXPECT_EQ(RegOpenKeyEx(RegKey::kCurrentUser, "Software\\\\Kestrova", 0, kKeyRead, &key),
            kErrorBadPathname);
  EXPECT_EQ(RegOpenKeyEx(RegKey::kCurrentUser, kKey, 0, kKeyRead, nullptr), kErrorInvalidParameter);
}

TEST_F(RegistryTest, HandlesFromSeveralThreads) {
  Write(Lines({kV5, kSection, R"("qlvInFile"="in")"}));
  std::vector<std::thread> threads;
  // One counter for each thread, allocated before the threads start, so they need no lock. The
  // threads just count, and the comparison is made after they are joined.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 100; ++i) {
        RegKey key = RegKey::kNone;
        char buffer[8] = {};
        uint32_t size = sizeof buffer;
        // The order matters: the handle is used only after a successful open, and the buffer is
        // compared only after a successful query. "in" with its zero takes 3 of the 8 bytes.
        if (RegOpenKeyEx(RegKey::kCurrentUser, kKey, 0, kKeyRead, &key) != kErrorSuccess ||
            RegQueryValueEx(key, "qlvInFile", nullptr, nullptr, buffer, &size) != kErrorSuccess ||
            std::strcmp(buffer, "in") != 0 || RegCloseKey(key) != kErrorSuccess) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Takes the sources of the path in order of rank: QLV_REGISTRY, then XDG_CONFIG_HOME, then HOME.
// It does without the fixture, which would set QLV_REGISTRY to a path of its own.
TEST(RegistryPathTest, FromTheEnvironment) {
  {
    ScopedEnv file("QLV_REGISTRY", "/etc/qlv/reg.reg");
    EXPECT_EQ(RegistryFilePath(), "/etc/qlv/reg.reg");
  }
  // Outside the inner blocks, so it lasts to the end of the test and the lower sources get their
  // turn. An empty variable counts as not set.
  ScopedEnv file("QLV_REGISTRY", "");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(RegistryFilePath(), "/cfg/qlv/registry.reg");
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", "");
  {
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(RegistryFilePath(), "/home/u/.config/qlv/registry.reg");
  }
  ScopedEnv home("HOME", std::nullopt);
  // With no source left the path is empty, and the open below reports this like a missing file.
  EXPECT_EQ(RegistryFilePath(), "");
  RegKey key = RegKey::kNone;
  EXPECT_EQ(RegOpenKeyEx(RegKey::kCurrentUser, kKey, 0, kKeyRead, &key), kErrorFileNotFound);
}

}  // namespace
}  // namespace qlv::platform
