/*
 * Formats printf-style messages into lines and passes them to Write: CXTrace sends them to the
 * debugger output, while CXTraceFile sends them to a log file shared by its instances. Both
 * versions of Write first feed the live TraceCapture objects, which is how tests see what was
 * traced. GetTrace creates the process-wide tracer on first use, and creating it opens the log.
 * The log state and its instance count are guarded by the log's lock, the list of captures by a
 * separate mutex.
 */
#include "qlv/Trace.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "qlv/SdkInfo.h"
#include "qlv/TraceLogFile.h"
#include "qlv/platform/Process.h"

namespace qlv {

namespace {

std::atomic<uint64_t> gErrorCount{0};

// Live TraceCapture objects. Checked without the lock first so that tracing
// costs nothing extra when no test is watching.
std::atomic<int> gCaptureCount{0};
std::mutex& CaptureMutex() {
  static std::mutex* m = new std::mutex;  // never destroyed: tracing may run at exit
  return *m;
}
std::vector<TraceCapture*>& Captures() {
  static auto* v = new std::vector<TraceCapture*>;
  return *v;
}

void FeedCaptures(const char* text) {
  if (gCaptureCount.load(std::memory_order_acquire) == 0) return;
  std::string_view line(text);
  // One newline is dropped, the one LogArgList appends. A format that itself ends in "\n" leaves
  // its own newline in the captured line.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // The list stays locked while the lines are added, so a capture cannot be destroyed halfway
  // through. The lock order is this mutex first, then the capture's own mutex inside Add.
  std::lock_guard<std::mutex> lock(CaptureMutex());
  for (TraceCapture* c : Captures()) c->Add(line);
}

// The shared log state of every CXTraceFile.
TraceLogFile& LogState() {
  // Never deleted, for the same reason as the capture mutex: tracing may still run at exit.
  static TraceLogFile* log = new TraceLogFile;
  return *log;
}
int gInstances = 0;  // guarded by the log's lock

constexpr size_t kLineBuffer = 4096;
constexpr int kLineWhole = 4090;  // a longer text is cut to kLineCut
constexpr size_t kLineCut = 4089;
constexpr size_t kDumpLine = 200;
constexpr uint32_t kDumpMaxRows = 130;

}  // namespace

// ---- CXTrace ---------------------------------------------------------------

void CXTrace::LogArgList(const char* format, va_list args) {
  try {
    // One byte more than vsnprintf may fill. The longest kept text has 4090 characters, so its
    // newline goes to index 4090 and its terminator to 4091, both inside the buffer.
    char buf[kLineBuffer + 1];
    int n = std::vsnprintf(buf, kLineBuffer, format, args);
    size_t len;
    if (n < 0) {
      len = 0;
    } else if (n > kLineWhole) {
      // vsnprintf returns the length the whole text would have had, not what it stored, so n
      // cannot serve as an index here. A text of 5000 characters keeps its first 4089.
      len = kLineCut;
    } else {
      len = static_cast<size_t>(n);
    }
    buf[len] = '\n';
    buf[len + 1] = '\0';
    Write(buf);
  } catch (...) {
    // Formatting failures end here and do not reach the caller, unlike those in Dump, which are
    // rethrown.
    Write("Error in LogArgList\n");
  }
}

void CXTrace::Write(const char* text) {
  FeedCaptures(text);
  platform::DebugOutput(text);
}

void CXTrace::TraceLevel(int32_t level, uint32_t groupMask, const char* format, ...) {
  // Tested before the arguments are formatted, so a disabled level costs no formatting. TraceInfo,
  // TraceWarning and TraceError have no such filter.
  if (!LevelEnabled(level, groupMask)) return;
  va_list args;
  va_start(args, format);
  LogArgList(format, args);
  va_end(args);
}

void CXTrace::TraceInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogArgList(format, args);
  va_end(args);
}

void CXTrace::TraceWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogArgList(format, args);
  va_end(args);
}

void CXTrace::TraceError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogArgList(format, args);
  va_end(args);
  // Relaxed order is enough because the counter stands alone: no other data is published through
  // it.
  gErrorCount.fetch_add(1, std::memory_order_relaxed);
  // Errors are flushed at once so that the line is not left in the file buffer if the program dies
  // soon after.
  Flush();
}

uint64_t CXTrace::ErrorCount() { return gErrorCount.load(std::memory_order_relaxed); }

namespace {
// Control characters become dots so they cannot break up the row. Bytes from 128 up are passed
// through unchanged.
inline char Printable(uint8_t b) { return (b < 32 || b == 127) ? '.' : static_cast<char>(b); }
}  // namespace

void CXTrace::Dump(const void* data, uint32_t length, const char* title) {
  if (title == nullptr) title = "";
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (bytes == nullptr) length = 0;  // nothing to show rather than a null read
  try {
    // Rounds up to whole rows: 20 bytes give 35 / 16 = 2 rows.
    uint32_t rows = (length + 15u) / 16u;
    if (length > 0xFFFFFFF0u) rows = 0x10000000u;  // (length + 15) would wrap
    for (uint32_t row = 0; row < rows && row < kDumpMaxRows; ++row) {
      try {
        const uint32_t offset = row * 16u;
        uint8_t b[16];
        // Positions past the end of the data are filled with blanks, so a short last row keeps its
        // columns. They show as 20 in the hex part and are never read from the caller's memory.
        for (uint32_t i = 0; i < 16; ++i) b[i] = offset + i < length ? bytes[offset + i] : 0x20;
        char line[kDumpLine];
        // snprintf cuts the row to 199 characters and a terminating zero.
        std::snprintf(line, sizeof line,
                      "%s [%p_%06X] %.02x %.02x %.02x %.02x %.02x %.02x %.02x %.02x  %.02x %.02x %.02x %.02x %.02x "
                      "%.02x %.02x %.02x  %c%c%c%c%c%c%c%c %c%c%c%c%c%c%c%c\n",
                      title, static_cast<const void*>(bytes + offset), offset, b[0], b[1], b[2], b[3], b[4], b[5],
                      b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15], Printable(b[0]),
                      Printable(b[1]), Printable(b[2]), Printable(b[3]), Printable(b[4]), Printable(b[5]),
                      Printable(b[6]), Printable(b[7]), Printable(b[8]), Printable(b[9]), Printable(b[10]),
                      Printable(b[11]), Printable(b[12]), Printable(b[13]), Printable(b[14]), Printable(b[15]));
        Write(line);
      } catch (...) {
        Write("Inner Error in Dump\n");
        // Passed on to the outer handler, which writes its own line and rethrows to the caller.
        throw;
      }
    }
    // 130 rows of 16 bytes make 2080. A dump of 2100 bytes shows that many and reports the
    // remaining 20 as dropped.
    const uint32_t shown = kDumpMaxRows * 16u;
    if (length > shown) {
      char line[kDumpLine];
      std::snprintf(line, sizeof line, "%s [%p_%06X] ... (dropped remaining %lu Byte) \n", title,
                    static_cast<const void*>(bytes + shown), shown, static_cast<unsigned long>(length - shown));
      Write(line);
    }
    Flush();
  } catch (...) {
    Write("Error in Dump\n");
    throw;
  }
}

void CXTrace::ShowCallstack() {
  try {
    // With a debugger attached the program stops there and no frames are traced. Otherwise each
    // frame goes out through TraceError and so adds one to ErrorCount.
    if (platform::IsDebuggerAttached()) {
      platform::BreakIntoDebugger();
      return;
    }
    for (const std::string& frame : platform::CallStack(1)) TraceError("[DBG] %s", frame.c_str());
  } catch (...) {
    Write("Error in ShowCallstack\n");
  }
}

// ---- CXTraceFile -------------------------------------------------------------

CXTraceFile::CXTraceFile() {
  {
    std::lock_guard<CThreadLock> guard(LogState().Lock());
    ++gInstances;
  }
  // Called after the guard above has ended; Open takes the same lock itself.
  Open();
}

void CXTraceFile::Open() {
  TraceLogFile& log = LogState();
  // Held across log.Open and Write, which lock it again on this thread, so CThreadLock has to be
  // re-entrant.
  std::lock_guard<CThreadLock> guard(log.Lock());
  if (log.IsOpen() || log.IsDisabled()) return;
  const SdkInfo& info = GetSdkInfo();
  ConfigDB& db = GetConfigDB();
  if (log.Open(platform::AppDataFolder() + "/qlv", info.ModuleName, db.GetInt(ConfigDB::kTraceLogfileSize),
               info.DllPath)) {
    char start[160];
    std::snprintf(start, sizeof start, "Start --------- (SDK %02d.%02d.%02d Build %s %s) --------- \n",
                  kSdkVersionMajor, kSdkVersionMinor, kSdkVersionPatch, __DATE__, __TIME__);
    Write(start);
    log.AddBytes(TraceLogFile::kStartLineBytes);
  }
  // The store held back what it had to say while it was loaded.
  for (const ConfigDB::HeldLine& held : db.TakeHeldLines()) {
    // Traced through this object and not through GetTrace(), whose static may still be under
    // construction at this point.
    if (held.IsError) {
      TraceError("%s", held.Text.c_str());
    } else {
      TraceInfo("%s", held.Text.c_str());
    }
  }
}

CXTraceFile::~CXTraceFile() {
  TraceLogFile& log = LogState();
  std::lock_guard<CThreadLock> guard(log.Lock());
  // The last instance closes the shared log. The object made by GetTrace is never destroyed, so
  // once it exists the count stays above zero.
  if (--gInstances == 0) log.Close();
}

void CXTraceFile::Write(const char* text) {
  // Captures get the text whether or not the log file is open.
  FeedCaptures(text);
  // Lines reach the debugger output only while the log file is open.
  if (LogState().Write(text)) platform::DebugOutput(text);
}

void CXTraceFile::Flush() { LogState().Flush(); }

void CXTraceFile::Rotate() { LogState().Rotate(); }

// Changes the limit alone. TraceLogFile::Write compares it with the byte count later, so a smaller
// size does not rotate the log at once.
void CXTraceFile::SetLogfileSize() { LogState().SetLimit(GetConfigDB().GetInt(ConfigDB::kTraceLogfileSize)); }

std::string CXTraceFile::LogPath() {
  TraceLogFile& log = LogState();
  return log.IsOpen() ? log.LogPath() : std::string();
}

std::string CXTraceFile::LogProblem() {
  TraceLogFile& log = LogState();
  return log.IsOpen() ? std::string() : log.Problem();
}

CXTrace& GetTrace() {
  // Never destroyed, so that objects destroyed at exit may still trace.
  static CXTraceFile* trace = new CXTraceFile;
  return *trace;
}

// Traced as information, so a failed assertion neither raises ErrorCount nor forces a flush. Null
// strings are replaced because "%s" must not be given a null pointer.
void AssertReport(const char* expression, const char* file, uint32_t line) {
  GetTrace().TraceInfo("Assert:'%s' %s:%u", expression ? expression : "", file ? file : "", line);
}

// ---- TraceCapture ------------------------------------------------------------

TraceCapture::TraceCapture() {
  GetTrace();  // the log's own start lines come before the capture
  std::lock_guard<std::mutex> lock(CaptureMutex());
  Captures().push_back(this);
  // Counted after the object is in the list; the release pairs with the acquire load in
  // FeedCaptures.
  gCaptureCount.fetch_add(1, std::memory_order_release);
}

TraceCapture::~TraceCapture() {
  {
    // Once this block ends, no other thread can be inside Add for this object, so its members may
    // be destroyed.
    std::lock_guard<std::mutex> lock(CaptureMutex());
    auto& v = Captures();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    gCaptureCount.fetch_sub(1, std::memory_order_release);
  }
  if (levelSet_) {
    GetConfigDB().SetInt(ConfigDB::kTraceLevel, savedLevel_);
    GetConfigDB().SetInt(ConfigDB::kTraceGroup, savedGroup_);
  }
}

void TraceCapture::SetLevel(int32_t level, uint32_t groupMask) {
  ConfigDB& db = GetConfigDB();
  // The first call alone saves the settings, so the destructor restores what was there before the
  // capture, however often the level is changed. With level 1 at the start, SetLevel(3) and then
  // SetLevel(5) still end in 1.
  if (!levelSet_) {
    savedLevel_ = db.GetInt(ConfigDB::kTraceLevel);
    savedGroup_ = db.GetInt(ConfigDB::kTraceGroup);
    levelSet_ = true;
  }
  db.SetInt(ConfigDB::kTraceLevel, level);
  db.SetInt(ConfigDB::kTraceGroup, static_cast<int32_t>(groupMask));
}

std::vector<std::string> TraceCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool TraceCapture::Contains(std::string_view text) const { return Count(text) > 0; }

// Counts matching lines, not occurrences: a line holding the text twice counts once. An empty text
// matches each captured line.
size_t TraceCapture::Count(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

void TraceCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

void TraceCapture::Add(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stores a copy, because the view points into the buffer of the tracing call.
  lines_.emplace_back(text);
}

}  // namespace qlv
