// The process-wide store of tuning settings.
//
// It starts from built-in defaults and reads up to two ".xdb" text files
// that lie next to the program ("<ModuleDir>/QLVVarnelWin32.xdb", then
// "<ModuleDir>/<ModuleName>_QLVVarnelWin32.xdb", which overrides it). It is
// loaded once, on the first GetConfigDB(), and only read afterwards; the
// lines the loader wants traced are held back until the trace log opens.
//
// The integer settings are atomics so that any thread may read them without
// a lock; SetInt exists for tests (e.g. to enable trace levels) and is the
// only way a setting changes after loading.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qlv {

struct SdkInfo;

struct ConfigDBEntry {
  std::string Value;     // value text as written, or the default text
  int32_t FileNo = -1;   // number of the file that set it; -1 for a default
  int32_t LineNo = -1;   // line of that file; -1 for a default
  bool KnownKey = false; // a file set a key of the known table
};

class ConfigDB {
 public:
  // The integer settings, in table order.
  enum IntKey : int {
    kTraceLevel,
    kTraceGroup,
    kTraceLogfileSize,
    kSdkSimulateBug,
    kRecvDumpTCPStream,
    kRecvFlushSorterOnIdleSec,
    kRecvFlushSorterOnStop,
    kRecvCut,
    kRecvSort,
    kRecvDelay,
    kRecvConnectionTimeout,
    kRecvCompression,
    kRecvWindowUnsorteduSec,
    kRecvMaxBlocksPending,
    kRecvIgnoreInvalidBlkErrors,
    kRecvIgnoreInvalidMsgErrors,
    kRecvBackupBlocks,
    kRecvBlockMode,
    kRecvLiveTimeout,
    kRecvStopTimeout,
    kRecvLiveTimeoutCheck,
    kRecvNetworkCustomValue,
    kRecvTCPResvBufferSize,
    kRecvDataChannelTimeoutSec,
    kMsgRdrBaseFullRawMsg,
    kMsgRdrMOST25CRCCheck,
    kAppDumpXDB,
    kIntKeyCount
  };
  static constexpr int kCmdCount = 6;  // "Cmd.1" .. "Cmd.6"

  // A line the loader wants in the trace log: an info or an error line.
  struct HeldLine {
    bool IsError = false;
    std::string Text;
  };

  // An empty store: no entries, every integer 0. Call SetDefaults first.
  ConfigDB();
  ConfigDB(const ConfigDB&) = delete;
  ConfigDB& operator=(const ConfigDB&) = delete;

  int32_t GetInt(IntKey key) const { return ints_[key].load(std::memory_order_relaxed); }
  // For tests and overrides; the entries are left alone.
  void SetInt(IntKey key, int32_t value) { ints_[key].store(value, std::memory_order_relaxed); }
  // Text of "Cmd.<n>", n from 1 to 6; empty for any other n.
  const std::string& GetCmd(int n) const;

  static const char* IntKeyName(IntKey key);
  // The IntKey of a key name, or -1 (exact, case-sensitive).
  static int FindIntKey(const std::string& name);

  // Empties entries and file names, stores every known key with its default.
  void SetDefaults();
  // Reads one ".xdb" file. 0 read to its end; -1 cannot be opened or has no
  // line; -2 read error; -3 line 1 is not the header.
  int32_t ReadFile(const std::string& path);
  // Reads the two files of `info` and holds back the list of settings that
  // they set.
  void Load(const SdkInfo& info);
  // Load with the module information of this process.
  void Load();

  // Entry at the iteration position, then advance: 0 with key, value, file
  // path (empty for a default) and line; -1 past the last entry, which also
  // rewinds to the first.
  int32_t NextEntry(std::string& key, std::string& value, std::string& file, int32_t& line);
  // The entry of a key, or null.
  const ConfigDBEntry* FindEntry(const std::string& key) const;

  const std::vector<HeldLine>& HeldLines() const { return held_; }
  std::vector<HeldLine> TakeHeldLines();

 private:
  void Hold(bool isError, std::string text);
  void HandleLine(const std::string& line, int32_t fileNo, int32_t lineNo);

  std::map<std::string, ConfigDBEntry> entries_;
  std::map<int32_t, std::string> files_;
  std::map<std::string, ConfigDBEntry>::iterator pos_;
  std::array<std::atomic<int32_t>, kIntKeyCount> ints_;
  std::array<std::string, kCmdCount> cmds_;
  std::vector<HeldLine> held_;
};

// The one store; the first call creates it with CreateConfigDB.
ConfigDB& GetConfigDB();
// A new store with the defaults and both files of this process loaded. The
// caller owns it; GetConfigDB calls it once.
ConfigDB* CreateConfigDB();

namespace detail {
// Set once the store of GetConfigDB exists; lets hot paths skip the call.
extern std::atomic<ConfigDB*> gConfigDB;
}  // namespace detail

inline const ConfigDB& ConfigDBFast() {
  ConfigDB* db = detail::gConfigDB.load(std::memory_order_acquire);
  return db != nullptr ? *db : GetConfigDB();
}

}  // namespace qlv
