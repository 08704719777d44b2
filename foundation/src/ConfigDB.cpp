/*
 * Builds the process-wide settings store from built-in defaults and up to two .xdb text files.
 * CreateConfigDB sets the defaults, then Load reads one file after the other, so a later line for
 * a key replaces an earlier one. HandleLine keeps the text of a setting together with its file and
 * line number, and also fills the atomic integer or command text when the key is a known one.
 * Messages raised while loading are queued and handed out by TakeHeldLines. GetConfigDB builds the
 * store once and publishes its pointer only after loading has finished.
 */
#include "qlv/ConfigDB.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qlv/SdkInfo.h"
#include "qlv/StringHelpers.h"

namespace qlv {

namespace detail {
// Null until GetConfigDB has built and loaded the store. The pointer is stored with release order,
// so a reader that loads it with acquire order also sees the finished contents.
std::atomic<ConfigDB*> gConfigDB{nullptr};
}  // namespace detail

namespace {

// The default is kept as text and as number because the text need not be a plain number:
// "768*1024" stands beside 786432, while AtoI would stop at the '*' and give 768.
struct IntKeyInfo {
  const char* name;
  const char* defaultText;
  int32_t defaultValue;
};

// In the order of ConfigDB::IntKey.
constexpr IntKeyInfo kIntKeys[ConfigDB::kIntKeyCount] = {
    {"Trace.Level", "0", 0},
    {"Trace.Group", "0", 0},
    {"Trace.LogfileSize", "1000", 1000},
    {"SDK.SimulateBug", "0", 0},
    {"Recv.DumpTCPStream", "0", 0},
    {"Recv.FlushSorterOnIdleSec", "2", 2},
    {"Recv.FlushSorterOnStop", "1", 1},
    {"Recv.Cut", "0", 0},
    {"Recv.Sort", "1", 1},
    {"Recv.Delay", "0", 0},
    {"Recv.Connection.Timeout", "4", 4},
    {"Recv.Compression", "1", 1},
    {"Recv.WindowUnsorteduSec", "30000", 30000},
    {"Recv.MaxBlocksPending", "10", 10},
    {"Recv.IgnoreInvalidBlkErrors", "0", 0},
    {"Recv.IgnoreInvalidMsgErrors", "-1", -1},
    {"Recv.BackupBlocks", "0", 0},
    {"Recv.BlockMode", "0", 0},
    {"Recv.LiveTimeout", "17", 17},
    {"Recv.StopTimeout", "200", 200},
    {"Recv.LiveTimeoutCheck", "5000", 5000},
    {"Recv.NetworkCustomValue", "-1", -1},
    {"Recv.TCPResvBufferSize", "768*1024", 786432},
    {"Recv.DataChannelTimeoutSec", "10", 10},
    {"MsgRdr.Base.FullRawMsg", "0", 0},
    {"MsgRdr.MOST25.CRCCheck", "0", 0},
    {"App.Dump.XDB", "10", 10},
};

constexpr const char* kCmdKeys[ConfigDB::kCmdCount] = {"Cmd.1", "Cmd.2", "Cmd.3", "Cmd.4", "Cmd.5", "Cmd.6"};
constexpr const char* kHeader = "#QLV-Config-DB 1.0";
constexpr const char* kConfigName = "QLVVarnelWin32";
// Longest path the loader forms (the platform's own limit).
constexpr size_t kMaxPath = 4095;

// Process-wide file counter: the first file opened gets number 1.
std::atomic<int32_t> gFileCounter{0};

// atoi: leading blanks, optional sign, digits; an overflow saturates at the
// int range (atoi itself leaves it undefined).
int32_t AtoI(const std::string& text) {
  errno = 0;
  // Parsing stops at the first character that is no digit, so "12abc" gives 12 and a text without
  // a leading number gives 0. strtoll saturates at its own range, so even longer numbers are
  // caught by the two checks below.
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A text of blanks only ends with b == e and gives the empty text. The casts are needed because
// isspace is undefined for negative char values.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}


}  // namespace

ConfigDB::ConfigDB() : pos_(entries_.end()) {
  for (auto& v : ints_) v.store(0, std::memory_order_relaxed);
}

// Commands are numbered from 1, so n = 1 reads cmds_[0]; numbers outside 1..kCmdCount yield the
// shared empty text.
const std::string& ConfigDB::GetCmd(int n) const {
  static const std::string* kEmpty = new std::string;  // never destroyed: read at exit too
  if (n < 1 || n > kCmdCount) return *kEmpty;
  return cmds_[static_cast<size_t>(n - 1)];
}

const char* ConfigDB::IntKeyName(IntKey key) {
  return key >= 0 && key < kIntKeyCount ? kIntKeys[key].name : "";
}

// The match is exact and case-sensitive. The index found serves both as IntKey and as position in
// ints_, so kIntKeys must keep the enum's order.
int ConfigDB::FindIntKey(const std::string& name) {
  for (int i = 0; i < kIntKeyCount; ++i)
    if (name == kIntKeys[i].name) return i;
  return -1;
}

void ConfigDB::SetDefaults() {
  entries_.clear();
  files_.clear();
  for (int i = 0; i < kIntKeyCount; ++i) {
    // File number -1 matches no file, since real numbers start at 1, and line -1 lets Load tell an
    // untouched default from a setting read from a file.
    entries_[kIntKeys[i].name] = ConfigDBEntry{kIntKeys[i].defaultText, -1, -1, false};
    ints_[static_cast<size_t>(i)].store(kIntKeys[i].defaultValue, std::memory_order_relaxed);
  }
  for (const char* key : kCmdKeys) entries_[key] = ConfigDBEntry{"", -1, -1, false};
  // Clearing the map invalidated the old position, so it has to be set anew.
  pos_ = entries_.begin();
}

void ConfigDB::Hold(bool isError, std::string text) { held_.push_back(HeldLine{isError, std::move(text)}); }

std::vector<ConfigDB::HeldLine> ConfigDB::TakeHeldLines() {
  std::vector<HeldLine> out;
  // The swap leaves the queue empty, so each held line is handed out once.
  out.swap(held_);
  return out;
}

void ConfigDB::HandleLine(const std::string& line, int32_t fileNo, int32_t lineNo) {
  if (line.empty() || line[0] == '#' || line[0] == '!') return;
  // The first ':' or '=' separates, so the value may contain more of them. "key=value",
  // "key:value" and "key:=value" are all accepted.
  size_t sep = line.find_first_of(":=");
  if (sep == std::string::npos) return;
  size_t valueStart = sep + 1;
  if (line[sep] == ':' && valueStart < line.size() && line[valueStart] == '=') ++valueStart;
  std::string key = Trim(line.substr(0, sep));
  // Only the key is trimmed. "Recv.Cut = 5" stores the text " 5", and AtoI skips the blank to get
  // 5.
  std::string value = line.substr(valueStart);

  int intKey = FindIntKey(key);
  bool known = intKey >= 0;
  if (known) {
    ints_[static_cast<size_t>(intKey)].store(AtoI(value), std::memory_order_relaxed);
  } else {
    for (int i = 0; i < kCmdCount; ++i) {
      if (key == kCmdKeys[i]) {
        cmds_[static_cast<size_t>(i)] = value;
        known = true;
        break;
      }
    }
  }
  // Keys that no table knows are kept as text too, with the last field false.
  entries_[key] = ConfigDBEntry{value, fileNo, lineNo, known};
}

// Returns 0 after a valid header, -1 when the file cannot be opened or is empty, -2 on a read
// error and -3 on a wrong header. Lines handled before a read error stay in effect.
int32_t ConfigDB::ReadFile(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  if (!file) return -1;
  const int32_t fileNo = ++gFileCounter;
  files_[fileNo] = path;
  // Read before this file's own lines, so a level set in this file does not affect the message
  // below.
  const int32_t dumpLevel = GetInt(kAppDumpXDB);
  if (dumpLevel == 2 || dumpLevel > 10) Hold(false, Format("Reading Config fom File %s ...\n", path.c_str()));

  int32_t result = -1;
  int32_t lineNo = 0;
  char* buf = nullptr;
  size_t cap = 0;
  // Whole lines of any length are read, so a long line is never split into
  // pieces that would be parsed as lines of their own.
  for (;;) {
    errno = 0;
    ssize_t n = ::getline(&buf, &cap, file.get());
    if (n < 0) {
      if (std::ferror(file.get())) {
        Hold(true, Format("File Error %d reading XDB Line %d '%s'\n", errno != 0 ? errno : 1,
                          static_cast<int>(lineNo), path.c_str()));
        result = -2;
      }
      break;
    }
    ++lineNo;
    std::string line(buf, static_cast<size_t>(n));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();  // text-mode line end
    if (lineNo == 1) {
      if (line != kHeader) {
        Hold(true, Format("No Valid DB-File %s\n", path.c_str()));
        result = -3;
        break;
      }
      result = 0;
      continue;
    }
    HandleLine(line, fileNo, lineNo);
  }
  // getline allocates and enlarges the buffer itself; every way out of the loop comes through here
  // to release it.
  std::free(buf);
  pos_ = entries_.begin();
  return result;
}

void ConfigDB::Load(const SdkInfo& info) {
  std::string name = info.DllName.empty() ? std::string(kConfigName) : info.DllName;
  // The name is cut at the first dash: "Abc-x64" looks for "Abc.xdb".
  if (size_t dash = name.find('-'); dash != std::string::npos) name.resize(dash);
  const std::string& folder1 = info.DllPath.empty() ? info.ModuleDir : info.DllPath;
  std::string path1 = folder1 + "/" + name + ".xdb";
  std::string path2 = info.ModuleDir + "/" + info.ModuleName + "_" + name + ".xdb";

  // An overlong path counts like a file that cannot be opened. The second file is read last and
  // therefore wins for keys that are in both.
  int32_t r1 = path1.size() <= kMaxPath ? ReadFile(path1) : -1;
  int32_t r2 = path2.size() <= kMaxPath ? ReadFile(path2) : -1;
  if (r1 < 0 && r2 < 0) return;

  // Asked again here because the files just read may have changed the level.
  const int32_t dumpLevel = GetInt(kAppDumpXDB);
  if (dumpLevel >= 1) Hold(false, "Default-Setting changed via XDB:");
  std::string key, value, file;
  int32_t line = 0;
  while (NextEntry(key, value, file, line) == 0) {
    if (dumpLevel >= 10 && line >= 0)
      Hold(true, Format("[%s:%d] %s:'%s'", file.c_str(), static_cast<int>(line), key.c_str(), value.c_str()));
  }
}

void ConfigDB::Load() { Load(GetSdkInfo()); }

// Returns 0 and one entry per call. At the end it returns -1, leaves the outputs untouched and
// rewinds, so the next call starts a new round.
int32_t ConfigDB::NextEntry(std::string& key, std::string& value, std::string& file, int32_t& line) {
  if (pos_ == entries_.end()) {
    pos_ = entries_.begin();
    return -1;
  }
  key = pos_->first;
  value = pos_->second.Value;
  auto f = files_.find(pos_->second.FileNo);
  file = f != files_.end() ? f->second : std::string();
  line = pos_->second.LineNo;
  ++pos_;
  return 0;
}

const ConfigDBEntry* ConfigDB::FindEntry(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

ConfigDB* CreateConfigDB() {
  auto* created = new ConfigDB;
  created->SetDefaults();
  created->Load();
  return created;
}

// The first caller builds the store; initialization of a local static makes other threads wait
// until it is done.
ConfigDB& GetConfigDB() {
  // Never destroyed: the trace log reads its settings until the process ends.
  static ConfigDB* db = [] {
    ConfigDB* created = CreateConfigDB();
    detail::gConfigDB.store(created, std::memory_order_release);
    return created;
  }();
  return *db;
}

namespace {
// The store is complete before main runs, as the trace log expects.
[[maybe_unused]] const bool gLoadedAtStart = (GetConfigDB(), true);
}  // namespace

}  // namespace qlv
