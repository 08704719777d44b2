#include "qlv/FileWriterBLFVector.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

#include "qlv/AdditionalInfoDbc.h"
#include "qlv/BinlogBinding.h"
#include "qlv/FailureNotes.h"
#include "qlv/ILoggerCtrl.h"
#include "qlv/ILoggerCtrlFile.h"
#include "qlv/Trace.h"
#include "qlv/UniValue.h"
#include "qlv/platform/Files.h"
#include "qlv/platform/Interrupt.h"
#include "qlv/platform/OutputFiles.h"
#include "qlv/platform/Process.h"

namespace qlv {
namespace {

using logger::LgInterface;
using logger::connection::ConnectionType;

// A leading decimal integer as a 32-bit atoi reads it: leading white space,
// an optional sign, digits; no digits give 0, and values beyond 32 bits stop
// at the limit (as a 32-bit strtol does), so that a huge "Compression" is
// refused rather than wrapped into the range 0..9.
// `digits` tells whether any digit was read.
int32_t LeadingInt32(const std::string& text, bool* digits = nullptr) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  bool any = false;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    any = true;
    if (value < kLimit) value = value * 10 + (text[i] - '0');
  }
  if (digits != nullptr) *digits = any;
  if (negative) return static_cast<int32_t>(std::max(-value, int64_t{std::numeric_limits<int32_t>::min()}));
  return static_cast<int32_t>(std::min(value, int64_t{std::numeric_limits<int32_t>::max()}));
}

// A leading unsigned 64-bit decimal as "%llu" reads it (white space, an
// optional sign, at least one digit); false when there is none.
bool LeadingUInt64(const std::string& text, uint64_t& out) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  out = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

bool EqualsIgnoreCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// Connection types for which interface ids can be numbered.
bool CanNumber(ConnectionType type) {
  return type == ConnectionType::Generation_1 || type == ConnectionType::Generation_2 ||
         type == ConnectionType::Quintbox || type == ConnectionType::USBStorage;
}

// The temporary output's name ends in ".<16 lower-case hex digits>.tmp":
// its random part, then the mark of a file that is not yet the output. A
// file kept for the user after a refused rename ends in ".<random>.blf"
// instead, which no sweep looks at.
constexpr size_t kRandomDigits = 16;
constexpr size_t kTagDigits = 16;
constexpr const char* kTemporaryEnd = ".tmp";
constexpr const char* kKeptEnd = ".blf";
constexpr size_t kEndSize = 4;
static_assert(std::char_traits<char>::length(kTemporaryEnd) == kEndSize &&
              std::char_traits<char>::length(kKeptEnd) == kEndSize);
// ".<random>.tmp", and the longest ".<pid>" before it (a 32-bit id).
constexpr size_t kRandomTail = 1 + kRandomDigits + kEndSize;
constexpr size_t kMaxPidDigits = 10;
// The shortened form's tail: ".<tag>.<random>.tmp".
constexpr size_t kShortTail = 1 + kTagDigits + kRandomTail;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// At most `max` bytes of a name, never ending inside a UTF-8 character.
std::string CutName(const std::string& leaf, size_t max) {
  if (leaf.size() <= max) return leaf;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(leaf[n]) & 0xC0) == 0x80) --n;
  return leaf.substr(0, n);
}

// The start of the output's last part that the shortened temporary name
// keeps in a folder whose names may have `nameMax` bytes.
std::string ShortenedStart(const std::string& leaf, size_t nameMax) {
  return CutName(leaf, nameMax > kShortTail + 1 ? nameMax - kShortTail : 1);
}

// Whether an output's temporary name must be shortened in a folder whose
// names may have `nameMax` bytes: the usual form with the longest process
// id does not fit. An output that is never shortened has no file of the
// shortened form.
bool MayBeShortened(const std::string& outputLeaf, size_t nameMax) {
  return outputLeaf.size() + 1 + kMaxPidDigits + kRandomTail > nameMax;
}

// A fresh name beside `name` (same folder, so that a rename can replace
// `name` in one step): "<name>.<pid>.<random>.tmp", or, when that is longer
// than the `nameMax` bytes a name may have there, the start of the name's
// last part, the output's tag and ".<random>.tmp". The random part alone
// keeps the name exclusive; the process id only tells a person which run
// wrote it. The tag stands for the whole last part: two outputs whose
// names begin alike never share a shortened name, and neither's sweep
// takes the other's files.
std::string TemporaryName(const std::string& name, size_t nameMax) {
  const std::string leaf = platform::LeafOf(name);
  const uint64_t random = platform::RandomNameBits();
  char suffix[80];
  std::snprintf(suffix, sizeof suffix, ".%u.%0*" PRIx64 "%s", platform::ProcessId(), static_cast<int>(kRandomDigits),
                random, kTemporaryEnd);
  if (leaf.size() + std::strlen(suffix) <= nameMax) return name + suffix;
  std::snprintf(suffix, sizeof suffix, ".%s.%0*" PRIx64 "%s", TemporaryNameTag(leaf).c_str(),
                static_cast<int>(kRandomDigits), random, kTemporaryEnd);
  return name.substr(0, name.size() - leaf.size()) + ShortenedStart(leaf, nameMax) + suffix;
}

// The name a finished temporary file is kept under for the user: the same
// with ".blf" for ".tmp" (as long, so it fits wherever the other did).
std::string KeptName(const std::string& temporary) {
  return temporary.substr(0, temporary.size() - kEndSize) + kKeptEnd;
}

// Whether `leaf` from `at` to its end is ".<random>.tmp".
bool IsRandomTail(const std::string& leaf, size_t at) {
  if (leaf.size() != at + kRandomTail || leaf[at] != '.') return false;
  for (size_t i = at + 1; i <= at + kRandomDigits; ++i) {
    if (!IsLowerHex(leaf[i])) return false;
  }
  return leaf.compare(leaf.size() - kEndSize, kEndSize, kTemporaryEnd) == 0;
}

// Whether `leaf` is a name TemporaryName gives the output whose last part
// is `outputLeaf`, for some run: "<output>.<pid>.<random>.tmp", or, for an
// output too long for that with some process id, the shortened form with
// that output's tag. Temporary files of other outputs (also of one whose
// name begins alike), and copies under other names, are not.
bool IsTemporaryNameOf(const std::string& leaf, const std::string& outputLeaf, size_t nameMax) {
  const size_t n = outputLeaf.size();
  if (leaf.size() > n && leaf.compare(0, n, outputLeaf) == 0 && leaf[n] == '.') {
    size_t at = n + 1;
    while (at < leaf.size() && at - (n + 1) <= kMaxPidDigits && leaf[at] >= '0' && leaf[at] <= '9') ++at;
    const size_t digits = at - (n + 1);
    if (digits >= 1 && digits <= kMaxPidDigits && IsRandomTail(leaf, at)) return true;
  }
  if (!MayBeShortened(outputLeaf, nameMax)) return false;  // never shortened
  const std::string start = ShortenedStart(outputLeaf, nameMax) + "." + TemporaryNameTag(outputLeaf);
  return leaf.compare(0, start.size(), start) == 0 && IsRandomTail(leaf, start.size());
}

// The failure line of an output that cannot be created. The output is
// always made as a new file in its folder: when the folder refuses one, the
// line names the folder rather than leave the user looking at the file.
std::string CreateFailureLine(const std::string& name, int error) {
  std::string line = "Cannot create the BLF file '" + name + "': " + platform::ErrorText(error);
  if (error == EACCES) line += " (no new file can be made in the folder '" + platform::FolderOf(name) + "')";
  return line;
}

}  // namespace

std::string TemporaryNameTag(const std::string& outputLeaf) {
  // FNV-1a, 64 bits: the same for a name in every run and build.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : outputLeaf) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char tag[kTagDigits + 1];
  std::snprintf(tag, sizeof tag, "%0*" PRIx64, static_cast<int>(kTagDigits), hash);
  return tag;
}

FileWriterBLFVector::FileWriterBLFVector() {
  config_.Owner = this;
  blfVisitor_ = std::make_shared<VectorBLFWriterVisitor>(&handle_, &config_);
  SetVisitor(blfVisitor_);
}

FileWriterBLFVector::~FileWriterBLFVector() {
  if (IsFileOpen()) {
    // Without the close the file would lack its last container and its final
    // header: a receiver that never stopped the writer must not cost data.
    GetTrace().TraceInfo("BLF-Writer: closing '%s', the writer was not stopped", lastWrittenFilename_.c_str());
    // The logger may be gone already: only the objects decide.
    CloseHandle(/*askSource=*/false);
  }
}

ErrorCode FileWriterBLFVector::Init(ILoggerCtrl* ctrl) {
  const ErrorCode code = LoggerMsgDispatcher::Init(ctrl);
  if (code == 0) config_.Ctrl = ctrl;
  return code;
}

ErrorCode FileWriterBLFVector::Start(const int& level) {
  (void)LoggerMsgDispatcher::Start(level);  // always 0
  if (level != config_.DCLevelTop) return 0;
  config_.Interfaces.clear();
  config_.ConnectionType = config_.Ctrl != nullptr ? config_.Ctrl->GetConnectionType() : ConnectionType::Invalid;
  ResolveChannels();
  if (!OpenBlfFile()) {
    ReportFmt(true, "Error open next File");
    return -3;
  }
  LoadInterfaces();
  if (config_.WriteQLVDBC) (void)WriteAdditionalInfoDbc();  // answers true in every case
  return 0;
}

ErrorCode FileWriterBLFVector::rx(const CLoggerMessage& msg) {
  // A stop request ends the writing here, at the next message, rather than
  // when the program gets round to stopping the reader: what reaches the
  // file after the request is bounded by the message in hand.
  if (platform::InterruptRequested()) {
    stoppedByRequest_.store(true);
    return 0;
  }
  return LoggerMsgDispatcher::rx(msg);
}

ErrorCode FileWriterBLFVector::Stop(const int& level) {
  (void)LoggerMsgDispatcher::Stop(level);  // always 0
  if (level == config_.DCLevelTop) CloseBlfFile();
  return 0;
}

void FileWriterBLFVector::LoadInterfaces() {
  if (config_.Ctrl == nullptr) return;
  ErrorCode code = 0;
  uint32_t count = 0;
  config_.Ctrl->GetInterfaceCount(code, count);
  if (code != 0) count = 0;
  for (uint32_t index = 0; index < count; ++index) {
    LgInterface itf;
    ErrorCode itfCode = 0;
    config_.Ctrl->GetInterfaceInfo(itfCode, index, itf);
    if (itfCode == 0) config_.Interfaces.emplace(itf.GetTypeId(), itf);  // the first descriptor of an id stays
  }
}

bool FileWriterBLFVector::BindBinlog() {
  // The report text ("Trace") only covers what happened since this call.
  traceStart_ = TraceText().size();
  return qlv::BindBinlog();
}

bool FileWriterBLFVector::PrepareOpen(std::string& name) {
  if (!BindBinlog()) {
    GetTrace().TraceInfo("BinLog-Dll not usable!");
    config_.WriteErrors.store(1);
    return false;
  }
  if (filename_.empty()) {
    ReportFmt(false, "Error : No FileName set in Filter 'BLF-Writer'");
    config_.WriteErrors.store(1);
    return false;
  }
  name = filename_ + ".blf";
  if (IsFileOpen()) {
    GetTrace().TraceInfo("Closing File before Open next");
    CloseBlfFile();
  }
  lastWrittenFilename_ = name;
  return true;
}

void FileWriterBLFVector::OpenFailed(const std::string& name, const std::string& note) {
  GetTrace().TraceError("Error Opening File %s for Write", name.c_str());
  NoteFailure(note);
  config_.WriteErrors.store(1);
}

bool FileWriterBLFVector::CheckName(const std::string& name) {
  // A folder at the output's name could never be replaced by the file, nor
  // a name longer than the folder allows be given to it: both are refused
  // before anything is written.
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(name, ec))) {
    OpenFailed(name, CreateFailureLine(name, EISDIR));
    return false;
  }
  if (platform::LeafOf(name).size() > platform::MaxNameLength(platform::FolderOf(name))) {
    OpenFailed(name, CreateFailureLine(name, ENAMETOOLONG));
    return false;
  }
  return true;
}

bool FileWriterBLFVector::CheckReplaceable(const std::string& name) {
  // An output the rename will not be allowed to replace is told now, not
  // after the whole recording was converted.
  const int refusal = platform::ReplaceRefusal(name);
  if (refusal == 0) return true;
  OpenFailed(name, "Cannot replace the BLF file '" + name + "': " + platform::ErrorText(refusal) +
                       " (it belongs to another user, and the folder '" + platform::FolderOf(name) +
                       "' lets only a file's owner replace it)");
  return false;
}

bool FileWriterBLFVector::CreateTemporary(const std::string& name) {
  if (!CheckName(name)) return false;
  const size_t nameMax = platform::MaxNameLength(platform::FolderOf(name));
  constexpr int kAttempts = 16;  // a taken name is only ever a coincidence
  for (int attempt = 1;; ++attempt) {
    if (temp_.Create(TemporaryName(name, nameMax), 0666)) break;
    if (errno != EEXIST || attempt == kAttempts) {
      OpenFailed(name, CreateFailureLine(name, errno));
      return false;
    }
  }
  if (!CheckReplaceable(name)) {
    (void)temp_.Remove();  // our own empty file
    return false;
  }
  return true;
}

void FileWriterBLFVector::RemoveAbandonedOutputs(const std::string& name) {
  const BinlogFunctions& bl = Binlog();
  // Without the library's word on a file's first bytes, no file can be told
  // for a dead run's: all stay.
  if (bl.BLIsOwnFileHead == nullptr) return;
  const std::string folder = platform::FolderOf(name);
  const std::string outputLeaf = platform::LeafOf(name);
  const size_t nameMax = platform::MaxNameLength(folder);
  const platform::FilePlace home = platform::PlaceOfFolder(folder);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Only this output's temporary names: those of another output are its
    // next run's business, and a copy under another name is the user's.
    if (!IsTemporaryNameOf(it->path().filename().string(), outputLeaf, nameMax)) continue;
    const std::string path = it->path().string();
    // Lock first, then look: a live run holds the lock from its file's
    // creation to after its rename or removal.
    const int fd = platform::OpenIfUnlocked(path);
    if (fd < 0) continue;
    // Kept for the user after a refused rename (read-only), linked
    // elsewhere, or mounted there from another file system: not a dead
    // run's. Otherwise its first bytes decide, finished or not: the
    // library's creation header (or a first part of it), or the header
    // its close completed, which a killed run leaves while it syncs.
    uint8_t head[256];  // more than a file header
    uint64_t size = 0;
    const ssize_t n = platform::ReadAt(fd, head, sizeof head, 0);
    const bool dead = !platform::KeptForUser(fd) && platform::SameMount(platform::PlaceOfFd(fd), home) &&
                      platform::SizeOfFd(fd, size) && n >= 0 &&
                      bl.BLIsOwnFileHead(head, static_cast<size_t>(n), size) != 0;
    if (dead && platform::RemoveIfSame(path, platform::FileIdOfFd(fd))) {
      GetTrace().TraceInfo("BLF-Writer: removed '%s', left by a run that ended before putting it in place",
                           path.c_str());
    }
    (void)platform::CloseFd(fd);  // nothing written: nothing to lose
  }
}

bool FileWriterBLFVector::OpenBlfFile() {
  std::string name;
  if (!PrepareOpen(name)) return false;
  // The file is written under a temporary name and replaces the output only
  // when it is closed (FinishOutput): until then an earlier output stays as
  // it was, and a reader never sees a file without its final header.
  RemoveAbandonedOutputs(name);
  if (!CreateTemporary(name)) return false;
  // The library opens the file by its name (truncating our own empty file,
  // never through a link); our descriptor keeps the lock.
  const BinlogFunctions& bl = Binlog();
  errno = 0;
  const BLHANDLE handle = bl.BLCreateFile(temp_.Path().c_str(), GENERIC_WRITE);
  if (handle == BL_INVALID_HANDLE_VALUE) {
    const int error = errno;
    (void)temp_.Remove();  // our own empty file; failing leaves only an empty file
    if (error != 0) {
      OpenFailed(name, CreateFailureLine(name, error));
    } else {
      OpenFailed(name, "Cannot create the BLF file '" + name + "': the BLF library cannot create it");
    }
    return false;
  }
  handle_ = handle;
  stoppedByRequest_.store(false);
  config_.WriteErrors.store(0);
  config_.ObjectsAccepted.store(0);
  config_.ObjectsBeforeFirstMessage.store(BlfWriterConfig::kNoMessageObject);
  // Their answers are not needed: a refused option leaves the library's
  // default, which still gives a valid file.
  (void)bl.BLSetApplication(handle_, 0, 1, 0, 0);
  (void)bl.BLSetWriteOptions(handle_, config_.Compression, 0);
  return true;
}

bool FileWriterBLFVector::ProbeOutput(const std::string& name) {
  // Creating a file beside the output shows that the output can be created
  // (the folder exists, may be written, is not read-only) and replaced,
  // without touching an output that is already there. In a folder that
  // refuses removals that file would stay for good: there the start, which
  // creates the output's file anyway, tells what only a creation can.
  if (platform::FolderRefusesRemovals(platform::FolderOf(name))) return CheckName(name) && CheckReplaceable(name);
  if (!CreateTemporary(name)) return false;
  (void)temp_.Remove();  // our own empty file
  return true;
}

void FileWriterBLFVector::CloseBlfFile() {
  if (IsFileOpen()) CloseHandle(/*askSource=*/true);
}

void FileWriterBLFVector::CloseHandle(bool askSource) {
  const BinlogFunctions& bl = Binlog();
  // What reached the file is known only once it is closed: the library may
  // have accepted objects that never made it (a full disk, a file-size
  // limit).
  uint64_t objects = 0;
  int error = 0;
  bool closed = true;
  if (bl.BLCloseHandleEx != nullptr) {
    closed = bl.BLCloseHandleEx(handle_, &objects, &error) != 0;
  } else if (bl.BLCloseHandle != nullptr) {
    closed = bl.BLCloseHandle(handle_) != 0;
    objects = ObjectsInClosedFile(temp_.Path());
  }
  handle_ = BL_INVALID_HANDLE_VALUE;
  if (!closed) {
    GetTrace().TraceError("Error Closing BLF File");
    config_.WriteErrors.fetch_add(1);
  }
  if (error != 0) {
    NoteFailureFmt("Cannot write the BLF file '%s': %s", lastWrittenFilename_.c_str(),
                   platform::ErrorText(error).c_str());
  }
  FinishOutput(objects, closed, askSource);
}

uint64_t FileWriterBLFVector::ObjectsInClosedFile(const std::string& path) const {
  const BinlogFunctions& bl = Binlog();
  if (path.empty() || bl.BLCreateFile == nullptr || bl.BLGetFileStatisticsEx == nullptr) return 0;
  const BLHANDLE h = bl.BLCreateFile(path.c_str(), GENERIC_READ);
  if (h == BL_INVALID_HANDLE_VALUE) return 0;
  VBLFileStatisticsEx statistics{};
  statistics.mStatisticsSize = sizeof statistics;
  const uint64_t objects = bl.BLGetFileStatisticsEx(h, &statistics) != 0 ? statistics.mObjectCount : 0;
  (void)bl.BLCloseHandle(h);  // a file opened for reading has nothing to complete
  return objects;
}

bool FileWriterBLFVector::SourceAtEnd() const {
  // Only a recording has an end of its data; for a live logger every stop
  // ends its data.
  auto* recording = dynamic_cast<ILoggerCtrlFile*>(config_.Ctrl);
  if (recording == nullptr) return true;
  ErrorCode code;
  bool end = false;
  recording->IsEndOfData(code, end);
  return end;
}

void FileWriterBLFVector::FinishOutput(uint64_t objects, bool closed, bool askSource) {
  keptFilename_.clear();
  keptWhole_ = false;
  movedAway_ = false;
  folderSyncError_ = 0;
  if (!temp_.IsOpen()) return;
  objectsWritten_.store(objects);
  // The file replaces the output when a message of the recording reached
  // it (a conversion cut short keeps what it wrote; the log's start objects
  // alone, written before the first message's, are no result) or when the
  // data was read to its end, nothing failed and no stop was asked for (a
  // recording without messages gives a file without objects; one whose
  // messages a stop passed over gives nothing). Otherwise an earlier output
  // stays untouched.
  const uint64_t before = config_.ObjectsBeforeFirstMessage.load();
  const bool messageReached = before != BlfWriterConfig::kNoMessageObject && objects > before;
  const bool keep = messageReached || (closed && askSource && !stoppedByRequest_.load() &&
                                       !platform::InterruptRequested() && SourceAtEnd());
  if (!keep) {
    (void)temp_.Remove();  // our own file without a message
    published_.store(false);
    if (objects == 0) {
      GetTrace().TraceInfo("BLF-Writer: no object written; '%s' left as it was", lastWrittenFilename_.c_str());
    } else {
      GetTrace().TraceInfo("BLF-Writer: %" PRIu64 " objects written but no message of the recording; '%s' left as "
                           "it was",
                           objects, lastWrittenFilename_.c_str());
    }
    return;
  }
  // Whether the file holds everything, should it not take the output's place.
  bool whole = closed && config_.WriteErrors.load() == 0;
  const std::string temp = temp_.Path();
  // Synced before the rename, and the folder after it (the order of atomic
  // saves): otherwise a power cut can leave the new name on a file whose
  // data never reached the disk, and the earlier output is lost with it.
  bool moved = false;
  if (!platform::SyncFd(temp_.Fd())) {
    // After a failed sync what the system held of the file may be lost:
    // the file is no longer known to be whole, whatever was written.
    whole = false;
    const std::string reason = platform::ErrorText(errno);
    GetTrace().TraceError("BLF-Writer: cannot sync '%s': %s", temp.c_str(), reason.c_str());
    NoteFailureFmt("Cannot write the BLF file '%s': %s (its sync to the disk failed: what was written may not "
                   "be on the disk)",
                   lastWrittenFilename_.c_str(), reason.c_str());
  } else if (!temp_.RenameTo(lastWrittenFilename_)) {
    const std::string reason =
        errno == ESTALE ? "its temporary name holds another file now" : platform::ErrorText(errno);
    GetTrace().TraceError("BLF-Writer: cannot rename '%s' to '%s': %s", temp.c_str(), lastWrittenFilename_.c_str(),
                          reason.c_str());
    NoteFailureFmt("Cannot replace '%s' by the BLF file written as '%s': %s", lastWrittenFilename_.c_str(),
                   temp.c_str(), reason.c_str());
  } else {
    moved = true;
  }
  if (!moved) {
    // The objects stay with the user, named to them rather than removed.
    config_.WriteErrors.fetch_add(1);
    published_.store(false);
    KeepForUser();
    keptWhole_ = whole;
    return;
  }
  published_.store(true);
  // Until the folder is synced the rename may not survive a power cut,
  // which can bring the earlier output back: the user is told.
  if (!platform::SyncFolderOf(lastWrittenFilename_)) {
    folderSyncError_ = errno != 0 ? errno : EIO;
    GetTrace().TraceInfo("BLF-Writer: cannot sync the folder of '%s': %s", lastWrittenFilename_.c_str(),
                         platform::ErrorText(folderSyncError_).c_str());
  }
}

void FileWriterBLFVector::NameMovedAway() {
  // Whatever now has the temporary name is not ours: neither named nor
  // changed. The file itself is where whoever moved it put it, and stays
  // as it is there.
  const std::string temp = temp_.Path();
  keptFilename_ = temp_.CurrentPath();
  movedAway_ = keptFilename_.empty();
  if (movedAway_) {
    NoteFailureFmt("The BLF file written as '%s' was moved away meanwhile, to where it cannot be named", temp.c_str());
  } else {
    NoteFailureFmt("The BLF file written as '%s' was moved to '%s' meanwhile; it is left there", temp.c_str(),
                   keptFilename_.c_str());
  }
  temp_.Close();
}

void FileWriterBLFVector::KeepForUser() {
  // Marked so that no later run takes it for a dead run's finished file: a
  // name of its own, which no sweep looks at; where the folder refuses that
  // rename too (an append-only folder refuses every rename), it keeps its
  // temporary name and loses its write permissions, which no sweep takes.
  // Each step only while the temporary name still holds the file.
  const std::string temp = temp_.Path();
  const std::string kept = KeptName(temp);
  const bool renamed = temp_.RenameToNew(kept);
  const int error = errno;
  if (renamed) {
    keptFilename_ = kept;
    GetTrace().TraceInfo("BLF-Writer: '%s' kept as '%s'", temp.c_str(), kept.c_str());
  } else if (error == ESTALE || !temp_.StillNamed()) {
    NameMovedAway();
    return;
  } else {
    const std::string reason = platform::ErrorText(error);
    keptFilename_ = temp;
    if (temp_.MakeReadOnly()) {
      NoteFailureFmt("The BLF file '%s' keeps its temporary name (it cannot be renamed to '%s': %s); it is made "
                     "read-only, so that no later run removes it",
                     temp.c_str(), kept.c_str(), reason.c_str());
    } else {
      NoteFailureFmt("The BLF file '%s' keeps its temporary name (it cannot be renamed to '%s': %s) and could not be "
                     "made read-only (%s): a later run into '%s' may remove it",
                     temp.c_str(), kept.c_str(), reason.c_str(), platform::ErrorText(errno).c_str(),
                     lastWrittenFilename_.c_str());
    }
  }
  temp_.Close();
}

bool FileWriterBLFVector::WriteAdditionalInfoDbc() {
  const std::string path = AdditionalInfoDbcPath(filename_);
  // A side file this writer created at an earlier start is written anew.
  for (auto it = sideFiles_.begin(); it != sideFiles_.end();) {
    if (it->Path() == path) {
      (void)it->Remove();  // only while its name still holds it
      it = sideFiles_.erase(it);
    } else {
      ++it;
    }
  }
  // One that a run which died left is not the user's: removed, so that this
  // run can write its own.
  (void)RemoveAbandonedAdditionalInfoDbc(filename_);
  platform::HeldFile created;
  const bool answer = qlv::WriteAdditionalInfoDbc(filename_, &created, &sideFileLeftAlone_);
  if (created.IsOpen()) sideFiles_.push_back(std::move(created));
  return answer;
}

void FileWriterBLFVector::RemoveAdditionalInfoDbc() {
  // Only the files this writer created, and only while their names still
  // hold them; each is let go (its lock released) after its removal.
  for (platform::HeldFile& file : sideFiles_) (void)file.Remove();
  sideFiles_.clear();
}

void FileWriterBLFVector::ReportFmt(bool isError, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Report(isError, text);
}

ErrorCode FileWriterBLFVector::SetProperty(const std::string& name, const std::string& value) {
  if (name == "Filename") {
    filename_ = value;
    // The name is checked by creating a file beside it (an open file is
    // closed first); the output itself is created when the receiver starts
    // the writer, and an output already there stays as it is until then.
    std::string blfName;
    if (!PrepareOpen(blfName)) return -1;
    return ProbeOutput(blfName) ? 0 : -1;
  }
  if (name == "Compression") {
    const int32_t level = LeadingInt32(value);
    if (level < 0 || level > 9) {
      GetTrace().TraceInfo("VBLF-Export : CompressionLevel %u:'%s' not supported", static_cast<uint32_t>(level),
                           value.c_str());
      return -11;
    }
    config_.Compression = static_cast<uint32_t>(level);
    return 0;
  }
  if (name == "ChnId") return SetChnId(value);
  if (name == "WriteQLVDBC") {
    config_.WriteQLVDBC = UniValue(value).asBool();
    return 0;
  }
  if (name == "DCLevelTop") {
    if (value == "default") {
      config_.DCLevelTop = 10;
    } else {
      bool digits = false;
      const int32_t level = LeadingInt32(value, &digits);
      if (digits) config_.DCLevelTop = level;
    }
    return 0;
  }
  if (name == "UseCommonStartTimeStamp") {
    config_.UseCommonStartTimeStamp = value == "1";
    return 0;
  }
  if (name == "TS_CommonStartTimeStamp") {
    uint64_t ts = 0;
    if (LeadingUInt64(value, ts)) config_.TS_CommonStartTimeStamp = ts;
    return 0;
  }
  return -20;
}

ErrorCode FileWriterBLFVector::GetProperty(const std::string& name, std::string& value) {
  if (name == "Filename") {
    value = filename_;
  } else if (name == "LastWrittenFilename") {
    value = lastWrittenFilename_;
  } else if (name == "Extension") {
    value = "blf";
  } else if (name == "Name") {
    value = "BLF-Writer(Vector)";
  } else if (name == "Version") {
    value = "1.7";
  } else if (name == "Comment") {
    value = "Vector BLF data format";
  } else if (name == "WriteQLVDBC") {
    value = config_.WriteQLVDBC ? "1" : "0";
  } else if (name == "DCLevelTop") {
    value = std::to_string(config_.DCLevelTop);
  } else if (name == "UseCommonStartTimeStamp") {
    value = config_.UseCommonStartTimeStamp ? "1" : "0";
  } else if (name == "TS_CommonStartTimeStamp") {
    value = std::to_string(config_.TS_CommonStartTimeStamp);
  } else if (name == "Trace") {
    const std::string all = TraceText();
    value = traceStart_ <= all.size() ? all.substr(traceStart_) : all;
  } else if (name == "WriteErrors") {
    value = std::to_string(GetWriteErrors());
  } else if (name == "ObjectsWritten") {
    value = std::to_string(GetObjectsWritten());
  }
  return 0;
}

// --- "ChnId" ---------------------------------------------------------------

ErrorCode FileWriterBLFVector::SetChnId(const std::string& value) {
  ErrorCode result = 0;
  size_t begin = 0;
  while (begin <= value.size()) {
    size_t end = value.find(':', begin);
    if (end == std::string::npos) end = value.size();
    if (end > begin) {
      const ErrorCode code = SetChnIdToken(value.substr(begin, end - begin));
      if (code != 0) result = code;  // a failing token does not stop the others
    }
    begin = end + 1;
  }
  return result;
}

ErrorCode FileWriterBLFVector::SetChnIdToken(const std::string& token) {
  if (EqualsIgnoreCase(token, "UseBusId")) {
    config_.UseBusId = true;
    return 0;
  }
  const size_t underscore = token.find('_');
  if (underscore == std::string::npos) {
    GetTrace().TraceInfo("VBLF-Export:Missing InstannceId ChannelId-Setting '%s'", token.c_str());
    return -11;
  }
  const size_t equals = token.find('=');
  if (equals == std::string::npos) {
    GetTrace().TraceInfo("VBLF-Export:Missing Value in ChannelId-Setting '%s'", token.c_str());
    return -12;
  }
  const std::string typeText = token.substr(0, underscore);
  const std::string instanceText =
      equals > underscore ? token.substr(underscore + 1, equals - underscore - 1) : token.substr(underscore + 1);
  const std::string channelText = token.substr(equals + 1);

  const InterfaceType type = Msg::intern::InterfaceTypeFromName(typeText.c_str());
  const auto typeNumber = static_cast<int32_t>(type);
  if (typeNumber < 1 || typeNumber > 26) {
    GetTrace().TraceInfo("VBLF-Export: Invalid MessageType in ChannelId-Setting '%s'", token.c_str());
    return -13;
  }
  const int32_t instance = LeadingInt32(instanceText);
  if (instance < 1 || instance > 32) {
    GetTrace().TraceInfo("VBLF-Export: Invalid InstanceId:%u in ChannelId-Setting '%s'",
                         static_cast<uint32_t>(instance), token.c_str());
    return -14;
  }
  ChannelDeclaration declaration;
  declaration.Type = type;
  declaration.Instance = static_cast<uint32_t>(instance);
  declaration.Channel = static_cast<uint16_t>(LeadingInt32(channelText) & 0xFFFF);
  declaration.Token = token;

  for (const ChannelDeclaration& known : channels_) {
    if (known.Type == declaration.Type && known.Instance == declaration.Instance) {
      const std::string itfName =
          std::string(Msg::intern::InterfaceTypeName(type, true)) + "_" + std::to_string(declaration.Instance);
      GetTrace().TraceInfo("VBLF-Export: Error insert %s=%d from ChannelId-Setting '%s'. Already declared ChnId:%d",
                           itfName.c_str(), static_cast<int>(declaration.Channel), token.c_str(),
                           static_cast<int>(known.Channel));
      return -15;
    }
  }
  // Before the first start the connection type is unknown and the id cannot
  // be numbered yet: the declaration waits for the start at DCLevelTop.
  if (CanNumber(config_.ConnectionType)) {
    const ErrorCode code = AddChannel(declaration);
    if (code != 0) return code;
  }
  channels_.push_back(declaration);
  return 0;
}

ErrorCode FileWriterBLFVector::AddChannel(const ChannelDeclaration& declaration) {
  LgInterface itf;
  try {
    itf.SetId(config_.ConnectionType, InterfaceDesc{declaration.Type, declaration.Instance, 0});
  } catch (const char* refusal) {
    // The numbering refuses an instance its kind does not have, or a kind
    // that needs a sub-kind (MOST): the token names no interface.
    const std::string why = refusal != nullptr ? refusal : "";
    if (why.find("Instance") != std::string::npos) {
      GetTrace().TraceInfo("VBLF-Export: Invalid InstanceId:%u in ChannelId-Setting '%s'", declaration.Instance,
                           declaration.Token.c_str());
      return -14;
    }
    GetTrace().TraceInfo("VBLF-Export: Invalid MessageType in ChannelId-Setting '%s'", declaration.Token.c_str());
    return -13;
  }
  if (itf.GetTypeId() == 0) return 0;  // no id numbering for this connection type
  itf.SetBusId(declaration.Channel);
  const auto [it, inserted] = config_.ChnId.emplace(itf.GetTypeId(), itf);
  if (!inserted) {
    GetTrace().TraceInfo("VBLF-Export: Error insert %s=%d from ChannelId-Setting '%s'. Already declared ChnId:%d",
                         itf.GetName().c_str(), static_cast<int>(declaration.Channel), declaration.Token.c_str(),
                         static_cast<int>(it->second.GetBusId()));
    return -15;
  }
  return 0;
}

void FileWriterBLFVector::ResolveChannels() {
  config_.ChnId.clear();
  if (!CanNumber(config_.ConnectionType)) return;
  for (const ChannelDeclaration& declaration : channels_) (void)AddChannel(declaration);  // refusals are traced
}

std::shared_ptr<ILoggerDataRecvFilter> CreateFileWriterBLFVector() {
  return std::make_shared<FileWriterBLFVector>();
}

}  // namespace qlv
