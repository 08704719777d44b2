// The frame of the BLF visitor: log start and stop, object time, channel,
// object header and the write rule, and the start objects of a log.
#include <cinttypes>
#include <ctime>
#include <limits>

#include "qlv/BinlogBinding.h"
#include "qlv/HiResDateTime.h"
#include "qlv/ILoggerDataRecvFilter.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MsgReaderBase.h"
#include "qlv/SdkInfo.h"
#include "qlv/Trace.h"
#include "qlv/VectorBLFWriterVisitor.h"
#include "qlv/platform/Time.h"

namespace qlv {
namespace {

using Msg::intern::GetInstId;

// ENV_STRING in the file: header, two lengths and an 8-byte slot where the
// in-memory record keeps its two pointers; name and value follow.
constexpr uint32_t kEnvVariableFixedSize = 48;

// Interface tables hold interface ids, which never carry the event flag;
// an event message of an interface looks its interface up without it. (The
// flag means an event in generation 2 only.)
TypeId InterfaceIdOf(TypeId id) {
  const bool generation2 = (id >> 24) == 2;
  return generation2 && (id & Msg::intern::kEventFlag) != 0 ? id & ~Msg::intern::kEventFlag : id;
}

// A bus id that can be a BLF channel.
bool UsableBusId(int32_t busId) { return busId >= 0 && busId <= 0xFFFF; }

const char* DataSourcePrefix(uint32_t connectionKind) {
  switch (connectionKind) {
    case 1:
      return "Logger=";
    case 2:
    case 3:
    case 9:
      return "File=";
    case 4:
      return "RawStream=";
    case 8:
      return "PCAPfile=";
    default:
      return "Unknown=";
  }
}

// The asctime form of a UTC time stamp, without the line end; empty when
// the time cannot be written.
std::string AscUtc(const HiResDateTime& time) {
  char text[64] = {};
  if (time.ToString(text, sizeof text, HiResDateTime::kFormAscUtc) < 0) return {};
  return text;
}

}  // namespace

VectorBLFWriterVisitor::VectorBLFWriterVisitor(BLHANDLE* handle, BlfWriterConfig* config)
    : handle_(handle), config_(config) {}

VectorBLFWriterVisitor::~VectorBLFWriterVisitor() = default;

void VectorBLFWriterVisitor::OnLogStart() {
  started_ = false;
  logStartTime_ = 0;
  earlyReported_ = false;
  config_->LinChannelStates.clear();
}

void VectorBLFWriterVisitor::OnLogStop() {
  // A log without messages has no time of its own (LastTime would be an
  // earlier log's, or nothing) and got no start marker: no stop marker.
  if (!started_) return;
  frameObjects_ = true;
  (void)WriteAppTrigger(RelativeTime(lastTime_), kTriggerLogStop);  // a failure is traced and counted there
  frameObjects_ = false;
}

VectorBLFWriterVisitor::VisitResult VectorBLFWriterVisitor::PreVisit(Msg::MsgReaderBase& reader) {
  if (!started_) WriteLogStart(reader);
  lastTime_ = reader.GetMessage().TimeStamp;
  return VisitResult::Handled;
}

uint64_t VectorBLFWriterVisitor::RelativeTime(const Msg::MsgReaderBase& reader) {
  return RelativeTime(reader.GetMessage().TimeStamp);
}

uint64_t VectorBLFWriterVisitor::RelativeTime(uint64_t timeStamp) {
  if (timeStamp < logStartTime_) {
    // Unsigned arithmetic would wrap to a time thousands of years late;
    // such a message is placed at the start instead.
    if (!earlyReported_) {
      earlyReported_ = true;
      GetTrace().TraceInfo("BLF-Writer: message time stamp %" PRIu64 " before log start time %" PRIu64
                           ", written with object time 0",
                           timeStamp, logStartTime_);
    }
    return 0;
  }
  const uint64_t ticks = timeStamp - logStartTime_;
  constexpr uint64_t kMaxTicks = std::numeric_limits<uint64_t>::max() / 100;
  return ticks > kMaxTicks ? std::numeric_limits<uint64_t>::max() : ticks * 100;
}

uint16_t VectorBLFWriterVisitor::GetChannel(const Msg::MsgReaderBase& reader) const {
  return GetChannel(reader.GetMessage().Id);
}

uint16_t VectorBLFWriterVisitor::GetChannel(TypeId id) const {
  uint16_t channel = static_cast<uint16_t>(GetInstId(id));
  // The usual case, asked for every message: no table that could change it.
  const bool byBusId = config_->UseBusId && !config_->Interfaces.empty();
  if (!byBusId && config_->ChnId.empty()) return channel;
  const TypeId key = InterfaceIdOf(id);
  if (byBusId) {
    const auto it = config_->Interfaces.find(key);
    if (it != config_->Interfaces.end() && UsableBusId(it->second.GetBusId())) {
      channel = static_cast<uint16_t>(it->second.GetBusId());
    }
  }
  const auto fixed = config_->ChnId.find(key);
  if (fixed != config_->ChnId.end() && UsableBusId(fixed->second.GetBusId())) {
    channel = static_cast<uint16_t>(fixed->second.GetBusId());
  }
  return channel;
}

void VectorBLFWriterVisitor::InitHeader(VBLObjectHeader& header, uint32_t objectType, uint32_t objectSize,
                                        uint64_t time) {
  header.mBase.mSignature = BL_OBJ_SIGNATURE;
  header.mBase.mHeaderSize = BL_HEADER_SIZE;
  header.mBase.mHeaderVersion = 1;
  header.mBase.mObjectSize = objectSize;
  header.mBase.mObjectType = objectType;
  header.mObjectFlags = BL_OBJ_FLAG_TIME_ONE_NANS;
  header.mClientIndex = 0;
  header.mObjectVersion = 0;
  header.mObjectTimeStamp = time;
}

void VectorBLFWriterVisitor::InitHeader(VBLObjectHeader2& header, uint32_t objectType, uint32_t objectSize,
                                        uint64_t time) {
  header.mBase.mSignature = BL_OBJ_SIGNATURE;
  header.mBase.mHeaderSize = BL_HEADER2_SIZE;
  header.mBase.mHeaderVersion = 1;
  header.mBase.mObjectSize = objectSize;
  header.mBase.mObjectType = objectType;
  header.mObjectFlags = BL_OBJ_FLAG_TIME_ONE_NANS;
  header.mObjectVersion = 0;
  header.mObjectTimeStamp = time;
}

bool VectorBLFWriterVisitor::WriteObject(VBLObjectHeaderBase& object) {
  object.mSignature = BL_OBJ_SIGNATURE;
  const BinlogFunctions& bl = Binlog();
  if (bl.BLWriteObject == nullptr || !HasOpenFile()) return false;
  if (bl.BLWriteObject(*handle_, &object) == 1) {
    // The log's start and stop objects are not the recording's messages.
    if (!frameObjects_ && config_->ObjectsBeforeFirstMessage.load() == BlfWriterConfig::kNoMessageObject) {
      config_->ObjectsBeforeFirstMessage.store(config_->ObjectsAccepted.load());
    }
    config_->ObjectsAccepted.fetch_add(1);
    return true;
  }
  config_->WriteErrors.fetch_add(1);
  GetTrace().TraceError("Error Writing VBLObjectHeaderBase");
  return false;
}

bool VectorBLFWriterVisitor::WriteAppTrigger(uint64_t time, uint16_t flags) {
  VBLAppTrigger trigger{};
  InitHeader(trigger.mHeader, BL_OBJ_TYPE_APP_TRIGGER, sizeof trigger, time);
  trigger.mPreTriggerTime = 0;
  trigger.mPostTriggerTime = 0;
  trigger.mChannel = 1;
  trigger.mFlags = flags;
  trigger.mAppSpecific2 = 0;
  return WriteObject(trigger.mHeader.mBase);
}

bool VectorBLFWriterVisitor::WriteEnvString(uint64_t time, std::string_view name, std::string_view value) {
  return WriteEnvString(time, name, reinterpret_cast<const uint8_t*>(value.data()),
                        static_cast<uint32_t>(value.size()));
}

bool VectorBLFWriterVisitor::WriteEnvString(uint64_t time, std::string_view name, const uint8_t* data,
                                            uint32_t length) {
  if (data == nullptr) length = 0;
  VBLEnvironmentVariable env{};
  const auto nameLength = static_cast<uint32_t>(name.size());
  InitHeader(env.mHeader, BL_OBJ_TYPE_ENV_STRING, kEnvVariableFixedSize + nameLength + length, time);
  env.mNameLength = nameLength;
  env.mDataLength = length;
  // The library only reads through these pointers.
  env.mName = nameLength != 0 ? const_cast<char*>(name.data()) : nullptr;
  env.mData = length != 0 ? const_cast<uint8_t*>(data) : nullptr;
  return WriteObject(env.mHeader.mBase);
}

void VectorBLFWriterVisitor::WriteLogStart(const Msg::MsgReaderBase& reader) {
  const uint64_t timeStamp = reader.GetMessage().TimeStamp;
  logStartTime_ = timeStamp;
  if (config_->UseCommonStartTimeStamp && config_->TS_CommonStartTimeStamp != 0) {
    logStartTime_ = config_->TS_CommonStartTimeStamp;
  }
  frameObjects_ = true;
  WriteMeasurementStartTime();
  const uint64_t time = RelativeTime(timeStamp);
  (void)WriteAppTrigger(time, kTriggerLogStart);  // failures are traced and counted by the write rule
  WriteCreationInfo(time);
  (void)WriteEnvString(time, "QLV_Debug", "Log Started");
  frameObjects_ = false;
  started_ = true;
}

void VectorBLFWriterVisitor::WriteMeasurementStartTime() {
  // The file header keeps the local calendar time of the log's start.
  const auto seconds = static_cast<int64_t>(logStartTime_ / HiResDateTime::kTicksPerSecond);
  const auto milliseconds = static_cast<uint16_t>((logStartTime_ % HiResDateTime::kTicksPerSecond) / 10000);
  std::tm local{};
  if (!platform::LocalTime(seconds, &local) || local.tm_year + 1900 < 1601 || local.tm_year + 1900 > 30827) {
    GetTrace().TraceError("Error converting Timestamp-GMT to Systemtime! No MeasurementStarttime written");
    return;
  }
  SYSTEMTIME start{};
  start.wYear = static_cast<uint16_t>(local.tm_year + 1900);
  start.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  start.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
  start.wDay = static_cast<uint16_t>(local.tm_mday);
  start.wHour = static_cast<uint16_t>(local.tm_hour);
  start.wMinute = static_cast<uint16_t>(local.tm_min);
  start.wSecond = static_cast<uint16_t>(local.tm_sec);
  start.wMilliseconds = milliseconds;
  const BinlogFunctions& bl = Binlog();
  if (bl.BLSetMeasurementStartTime == nullptr) return;
  if (bl.BLSetMeasurementStartTime(*handle_, &start) != 0) return;
  GetTrace().TraceError("Error writing MeasurementStarttime-Object!");
  // Without an open file nothing is lost; with one, its header is wrong.
  if (HasOpenFile()) config_->WriteErrors.fetch_add(1);
}

void VectorBLFWriterVisitor::WriteCreationInfo(uint64_t time) {
  const SdkInfo& sdk = GetSdkInfo();
  std::string created = "Created by App:'" + sdk.ModuleName + "'";
  created += " using QLV-Dll:'" + sdk.DllName + "' Version:" + kSdkVersionText;
  created += " build on '" + sdk.BuildDate + "'";
  created += " using Vector-Binlog.dll:" + GetBinlogFileVersion();

  uint32_t kind = 0;
  std::string sourceName;
  ILoggerDatRecv* recv = config_->Owner != nullptr ? config_->Owner->GetRecv() : nullptr;
  if (recv != nullptr) {
    const LoggerInfoRecord& info = recv->GetLoggerInfo();
    kind = info.ConnectionKind;
    sourceName = info.Name;
  }
  const std::string source = std::string("DataSrc:") + DataSourcePrefix(kind) + sourceName;

  HiResDateTime now;
  now.SetNow();
  const std::string dates = "DataCreated:" + AscUtc(HiResDateTime(logStartTime_)) + " GMT " + "DataConverted:" +
                            AscUtc(now) + " GMT";

  // Each text is written on its own; a failure is traced and counted there.
  (void)WriteEnvString(time, "QLV_CreationInfo", "@V:1.7");
  (void)WriteEnvString(time, "QLV_CreationInfo", created);
  (void)WriteEnvString(time, "QLV_CreationInfo", source);
  (void)WriteEnvString(time, "QLV_CreationInfo", dates);
}

}  // namespace qlv
