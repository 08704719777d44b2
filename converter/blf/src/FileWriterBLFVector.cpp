#include "qlv/FileWriterBLFVector.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "qlv/AdditionalInfoDbc.h"
#include "qlv/BinlogBinding.h"
#include "qlv/ILoggerCtrl.h"
#include "qlv/Trace.h"
#include "qlv/UniValue.h"

namespace qlv {
namespace {

using logger::LgInterface;
using logger::connection::ConnectionType;

// A leading decimal integer as the C library's atoi reads it on the original
// platform: leading white space, an optional sign, digits; no digits give 0,
// values beyond 32 bits stop at the limit (as a 32-bit strtol does).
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
    CloseHandle();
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

bool FileWriterBLFVector::OpenBlfFile() {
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
  const std::string name = filename_ + ".blf";
  if (IsFileOpen()) {
    GetTrace().TraceInfo("Closing File before Open next");
    CloseBlfFile();
  }
  lastWrittenFilename_ = name;
  const BinlogFunctions& bl = Binlog();
  const BLHANDLE handle = bl.BLCreateFile(name.c_str(), GENERIC_WRITE);
  if (handle == BL_INVALID_HANDLE_VALUE) {
    GetTrace().TraceError("Error Opening File %s for Write", name.c_str());
    config_.WriteErrors.store(1);
    return false;
  }
  handle_ = handle;
  config_.WriteErrors.store(0);
  // Their answers are not needed: a refused option leaves the library's
  // default, which still gives a valid file.
  (void)bl.BLSetApplication(handle_, 0, 1, 0, 0);
  (void)bl.BLSetWriteOptions(handle_, config_.Compression, 0);
  return true;
}

void FileWriterBLFVector::CloseBlfFile() {
  if (IsFileOpen()) CloseHandle();
}

void FileWriterBLFVector::CloseHandle() {
  const BinlogFunctions& bl = Binlog();
  if (bl.BLCloseHandle != nullptr && bl.BLCloseHandle(handle_) == 0) {
    GetTrace().TraceError("Error Closing BLF File");
    config_.WriteErrors.fetch_add(1);
  }
  handle_ = BL_INVALID_HANDLE_VALUE;
}

bool FileWriterBLFVector::WriteAdditionalInfoDbc() { return qlv::WriteAdditionalInfoDbc(filename_); }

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
    const ErrorCode code = OpenBlfFile() ? 0 : -1;
    // The name is checked by creating the file once; it stays empty and
    // closed until the receiver starts the writer.
    CloseBlfFile();
    return code;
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
