/*
 * Gives names to error severities, groups and codes, and carries errors in shared handles.
 * FormatError joins the names and the text for both ToString methods. ErrorStd holds the values of
 * one error, and ErrorResult points to one through a shared pointer, so copies of a result see
 * each other's changes until Clone makes a separate error. A result may be empty; the first access
 * to its error then creates a default one.
 */
#include "qlv/ErrorResult.h"

#include <string>

namespace qlv {

const char* ErrorSeverityName(int32_t severity) {
  switch (severity) {
    case -2: return "Undefined";
    case 0: return "Info";
    case 1: return "Warning";
    case 2: return "Error";
    case 3: return "Fatal Error";
    default: return "Unknown";
  }
}

const char* ErrorGroupName(int32_t group) {
  static const char* const kNames[] = {"Connection",   "ScanService", "MsgConversion",
                                       "RawMsgConversion", "Messagefilter", "SystemDesign",
                                       "FileReader",   "CommandObj",  "Pipeline"};
  if (group == -2) return "Undefined";
  if (group >= 0 && group <= 8) return kNames[group];
  return "Unknown";
}

// Codes count from 1 within their group: group 0, code 2 gives "Broken". Codes -2 and 0 are
// answered before the group is looked at, so an unknown group with code 0 still gives "None".
const char* ErrorCodeName(int32_t group, int32_t code) {
  if (code == -2) return "Undefined";
  if (code == 0) return "None";
  static const char* const kConnection[] = {"Established", "Broken", "ResolveName", "SendError",
                                            "ReceiveError", "Invalid", "Invalid Name", "Already connected"};
  static const char* const kScan[] = {"InitFailed",       "InterfaceList",       "NoInterfaceAvail",
                                      "InterfaceOmitted", "InterfaceConnecting", "SendingFailed",
                                      "ReceivingFailed",  "NoAnswerConsumer",    "CorruptedMessage",
                                      "InterfaceIPConflict"};
  static const char* const kMsgConv[] = {"Conversion_Not_Supported", "Conversion_Basedata_Corrupted",
                                         "Conversion_Limit_Exceeded"};
  static const char* const kRawConv[] = {"Sorting_Disabled", "MessageLost_Datablock_corrupted",
                                         "MessageLost_Message_corrupted", "MessageLost_StreamHalted",
                                         "MessageLost_RawCall"};
  static const char* const kFilter[] = {"FilterNotStopped", "ParsingError", "FilterNotReady"};
  static const char* const kDesign[] = {"Assertion", "NotImplemented"};
  static const char* const kFile[] = {"BusyReading", "InvalidArgument", "ReadError", "OutOfRange",
                                      "NotSeekable", "EndOfFile",       "NotWritable", "Open",
                                      "FileInconsistent", "DataError",  "Internal"};
  static const char* const kCmd[] = {"MaxInternLoopReached", "Failed", "NotSupported", "ProtocollErr",
                                     "BaseCmdErr", "NoConnection", "InvalidArgument", "TemporaryNotAvailable",
                                     "ValueAdjusted", "IDalreadyTaken", "NotImplemented"};
  static const char* const kPipeline[] = {"No space"};
  struct Table {
    const char* const* names;
    int32_t count;
  };
  // Indexed by group, so the order must match the names in ErrorGroupName. The counts are written
  // by hand and are the only bound on the lookup below; a name added to an array needs its count
  // raised here.
  static const Table kTables[] = {
      {kConnection, 8}, {kScan, 10}, {kMsgConv, 3}, {kRawConv, 5}, {kFilter, 3},
      {kDesign, 2},     {kFile, 11}, {kCmd, 11},    {kPipeline, 1},
  };
  if (group < 0 || group > 8) return "Unknown";
  const Table& t = kTables[group];
  if (code < 1 || code > t.count) return "Unknown";
  return t.names[code - 1];
}

namespace {
// Severity 2, group 0, code 2 and text "x" give "Error Connection/Broken 'x'". The text must not
// be null, because it is appended as a C string.
std::string FormatError(int32_t severity, int32_t group, int32_t code, const char* text) {
  std::string s = ErrorSeverityName(severity);
  s += ' ';
  s += ErrorGroupName(group);
  s += '/';
  s += ErrorCodeName(group, code);
  s += " '";
  s += text;
  s += '\'';
  return s;
}
}  // namespace

namespace Util {

ErrorStd::ErrorStd(const IError& src)
    : severity_(src.GetSeverity()), group_(src.GetGroup()), code_(src.GetCode()) {
  // A source may return null for detail or text; a std::string cannot be assigned from null, so
  // the member then stays empty.
  if (const char* d = src.GetDetail()) detail_ = d;
  if (const char* t = src.GetText()) text_ = t;
}

ErrorStd::ErrorStd(int32_t group, int32_t code, const std::string& text)
    : text_(text), severity_(kSeverityError), group_(group), code_(code) {}

// No operation of this system attaches a payload, and its type is unknown
// here, so an owned payload could not be deleted correctly; owning one is
// therefore never set (Set clears the flag).
ErrorStd::~ErrorStd() = default;

// Overwrites the whole error and drops detail and payload, so SetDetail has to come after Set.
void ErrorStd::Set(int32_t group, int32_t code, const std::string& text, int32_t severity) {
  group_ = group;
  code_ = code;
  text_ = text;
  severity_ = severity;
  detail_.clear();
  payload_ = nullptr;
  ownsPayload_ = false;
}

// "a.cpp" and 12 give "a.cpp:12"; a null file gives ":12".
void ErrorStd::SetDetail(const char* file, int32_t line) {
  detail_ = file ? file : "";
  detail_ += ':';
  detail_ += std::to_string(line);
}

std::string ErrorStd::ToString() const {
  std::string s = FormatError(severity_, group_, code_, text_.c_str());
  // The detail appears only here; ErrorResult::ToString leaves it out.
  if (!detail_.empty()) {
    s += ' ';
    s += detail_;
  }
  return s;
}

}  // namespace Util

struct ErrorResult::Impl {
  // Null means the result is empty.
  std::shared_ptr<ErrorStd> error;
};

ErrorResult::ErrorResult() : impl_(new Impl) {}

ErrorResult::ErrorResult(const IError& error) : impl_(new Impl) {
  impl_->error = std::make_shared<ErrorStd>(error);
}

// Copies the pointer, not the error, so both results refer to the same one.
ErrorResult::ErrorResult(const ErrorResult& other) : impl_(new Impl) { impl_->error = other.impl_->error; }

ErrorResult& ErrorResult::operator=(const ErrorResult& other) {
  impl_->error = other.impl_->error;  // shared_ptr assignment is self-safe
  return *this;
}

ErrorResult::~ErrorResult() { delete impl_; }

// Lets go of the error for this handle only; copies that share it keep it.
void ErrorResult::Reset() { impl_->error.reset(); }

// Creates the missing error even on a const result. GetError, IsOk, ToString and Clone come
// through here, so after any of them IsEmpty is false.
std::shared_ptr<ErrorStd>& ErrorResult::Shared() const {
  if (!impl_->error) impl_->error = std::make_shared<ErrorStd>();
  return impl_->error;
}

const IError& ErrorResult::GetError() const { return *Shared(); }

// Changes made through this reference show in every result that shares the error.
ErrorStd& ErrorResult::GetErrorStd() { return *Shared(); }

ErrorResult ErrorResult::Clone() const {
  const ErrorStd& src = *Shared();
  ErrorResult copy;
  ErrorStd& dst = copy.GetErrorStd();
  // Must come before the next two lines, because Set clears detail and payload.
  dst.Set(src.GetGroup(), src.GetCode(), src.GetText(), src.GetSeverity());
  dst.detail_ = src.GetDetail();
  dst.payload_ = src.GetPayload();  // taken without its ownership
  return copy;
}

bool ErrorResult::IsOk() const {
  const IError& e = GetError();
  // Code 0 is a success whatever the severity says.
  if (e.GetCode() == 0) return true;
  int32_t sev = e.GetSeverity();
  // Info and Warning count as ok even with a code. -1 and -2 lie below kSeverityError as well and
  // have to be excluded by name.
  return sev < kSeverityError && sev != -1 && sev != -2;
}

std::string ErrorResult::ToString() const {
  const IError& e = GetError();
  return FormatError(e.GetSeverity(), e.GetGroup(), e.GetCode(), e.GetText());
}

// Looks at the pointer directly, since going through Shared would create the error it asks about.
bool ErrorResult::IsEmpty() const { return !impl_->error; }

const ErrorCode& ErrorCode::NoError() {
  static const ErrorCode kNoError;
  return kNoError;
}

}  // namespace qlv
