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
#include <filesystem>
#include <limits>
#include <optional>
#include <random>

#include "qlv/AdditionalInfoDbc.h"
#include "qlv/BinlogBinding.h"
#include "qlv/FailureNotes.h"
#include "qlv/ILoggerCtrl.h"
#include "qlv/ILoggerCtrlFile.h"
#include "qlv/Trace.h"
#include "qlv/UniValue.h"
#include "qlv/platform/Files.h"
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

// Random bits for a temporary name: unpredictable, so that nobody can plant
// a file at the name before it exists (the exclusive creation would fail).
uint64_t RandomBits() {
  try {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
  } catch (...) {
    // No entropy source: still different per call and per process.
    static std::atomic<uint64_t> counter{0};
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (counter.fetch_add(1) << 48);
  }
}

// Creates an empty file beside `name` (same folder, so that a rename can
// replace `name` in one step), exclusively and not through a link:
// "<name>.<pid>.<random>.tmp", with the usual mode (0666 less the umask),
// as the output it becomes. Answers the descriptor, or -1 with `reason`.
int CreateTemporaryBeside(const std::string& name, std::string& temp, std::string& reason) {
  // A folder at the output's name could never be replaced by the file:
  // refused before anything is written.
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(name, ec))) {
    reason = platform::ErrorText(EISDIR);
    errno = EISDIR;
    return -1;
  }
  constexpr int kAttempts = 16;  // a taken name is only ever a coincidence
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%u.%016" PRIx64 ".tmp", platform::ProcessId(), RandomBits());
    temp = name + suffix;
    const int fd = platform::CreateFileExclusive(temp, 0666, &reason);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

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

void FileWriterBLFVector::OpenFailed(const std::string& name, const std::string& reason) {
  GetTrace().TraceError("Error Opening File %s for Write", name.c_str());
  NoteFailureFmt("Cannot create the BLF file '%s': %s", name.c_str(), reason.c_str());
  config_.WriteErrors.store(1);
}

bool FileWriterBLFVector::OpenBlfFile() {
  std::string name;
  if (!PrepareOpen(name)) return false;
  // The file is written under a temporary name and replaces the output only
  // when it is closed (FinishOutput): until then an earlier output stays as
  // it was, and a reader never sees a file without its final header.
  std::string temp;
  std::string reason;
  const int fd = CreateTemporaryBeside(name, temp, reason);
  if (fd < 0) {
    OpenFailed(name, reason);
    return false;
  }
  // The library opens the file by its name (truncating our own empty file,
  // never through a link); this descriptor has done its part.
  (void)platform::CloseFd(fd);  // nothing was written through it
  const BinlogFunctions& bl = Binlog();
  errno = 0;
  const BLHANDLE handle = bl.BLCreateFile(temp.c_str(), GENERIC_WRITE);
  if (handle == BL_INVALID_HANDLE_VALUE) {
    const int error = errno;
    (void)platform::RemoveFile(temp);  // our own empty file; failing leaves only an empty file
    OpenFailed(name, error != 0 ? platform::ErrorText(error) : "the BLF library cannot create it");
    return false;
  }
  handle_ = handle;
  tempName_ = temp;
  config_.WriteErrors.store(0);
  // Their answers are not needed: a refused option leaves the library's
  // default, which still gives a valid file.
  (void)bl.BLSetApplication(handle_, 0, 1, 0, 0);
  (void)bl.BLSetWriteOptions(handle_, config_.Compression, 0);
  return true;
}

bool FileWriterBLFVector::ProbeOutput(const std::string& name) {
  // Creating a file beside the output shows that the output can be created
  // (the folder exists, may be written, is not read-only) without touching
  // an output that is already there.
  std::string temp;
  std::string reason;
  const int fd = CreateTemporaryBeside(name, temp, reason);
  if (fd < 0) {
    OpenFailed(name, reason);
    return false;
  }
  (void)platform::CloseFd(fd);
  (void)platform::RemoveFile(temp);  // our own empty file
  return true;
}

void FileWriterBLFVector::CloseBlfFile() {
  if (IsFileOpen()) CloseHandle(/*askSource=*/true);
}

void FileWriterBLFVector::CloseHandle(bool askSource) {
  const BinlogFunctions& bl = Binlog();
  // The objects the library took, counted before the close hands the last
  // ones to the file.
  std::optional<uint64_t> objects;
  if (bl.BLGetFileStatisticsEx != nullptr) {
    VBLFileStatisticsEx statistics{};
    statistics.mStatisticsSize = sizeof statistics;
    if (bl.BLGetFileStatisticsEx(handle_, &statistics) != 0) objects = statistics.mObjectCount;
  }
  if (bl.BLCloseHandle != nullptr && bl.BLCloseHandle(handle_) == 0) {
    GetTrace().TraceError("Error Closing BLF File");
    config_.WriteErrors.fetch_add(1);
  }
  handle_ = BL_INVALID_HANDLE_VALUE;
  FinishOutput(objects, askSource);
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

void FileWriterBLFVector::FinishOutput(std::optional<uint64_t> objects, bool askSource) {
  const std::string temp = std::move(tempName_);
  tempName_.clear();
  if (temp.empty()) return;
  objectsWritten_.store(objects.value_or(0));
  // The file replaces the output when it holds anything (a conversion cut
  // short keeps what it wrote) or when the data was read to its end (a
  // recording without messages gives a file without objects). A run that
  // stopped before its first object leaves an earlier output untouched.
  const bool keep = !objects || *objects != 0 || (askSource && SourceAtEnd());
  if (!keep) {
    (void)platform::RemoveFile(temp);  // our own file without objects
    published_.store(false);
    GetTrace().TraceInfo("BLF-Writer: no object written; '%s' left as it was", lastWrittenFilename_.c_str());
    return;
  }
  if (!platform::RenameFile(temp, lastWrittenFilename_)) {
    // The objects stay in the temporary file, which is named to the user
    // rather than removed.
    const std::string reason = platform::ErrorText(errno);
    GetTrace().TraceError("BLF-Writer: cannot rename '%s' to '%s': %s", temp.c_str(), lastWrittenFilename_.c_str(),
                          reason.c_str());
    NoteFailureFmt("Cannot replace '%s' by the BLF file written as '%s': %s", lastWrittenFilename_.c_str(),
                   temp.c_str(), reason.c_str());
    config_.WriteErrors.fetch_add(1);
    published_.store(false);
    return;
  }
  published_.store(true);
}

bool FileWriterBLFVector::WriteAdditionalInfoDbc() {
  const std::string path = AdditionalInfoDbcPath(filename_);
  // A side file this writer created at an earlier start is written anew.
  for (auto it = sideFiles_.begin(); it != sideFiles_.end();) {
    if (it->first == path && platform::RemoveIfSame(path, it->second)) {
      it = sideFiles_.erase(it);
    } else {
      ++it;
    }
  }
  platform::FileId created;
  const bool answer = qlv::WriteAdditionalInfoDbc(filename_, &created);
  if (created.known) sideFiles_.emplace_back(path, created);
  return answer;
}

void FileWriterBLFVector::RemoveAdditionalInfoDbc() {
  // Only the files this writer created, and only while their names still
  // hold them.
  for (const auto& [path, id] : sideFiles_) (void)platform::RemoveIfSame(path, id);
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
