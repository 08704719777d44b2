// Temporary skeleton: the full receiver follows.
#include "qlv/LoggerDatRecvStd.h"

#include "qlv/ILoggerCtrl.h"

namespace qlv {

struct CLoggerDatRecvStd::Pipeline {};

CLoggerDatRecvStd::CLoggerDatRecvStd(ILoggerCtrl* ctrl) : ctrl_(ctrl), pipeline_(std::make_unique<Pipeline>()) {}
CLoggerDatRecvStd::~CLoggerDatRecvStd() = default;

ErrorCode CLoggerDatRecvStd::AddFilter(const std::shared_ptr<ILoggerDataRecvFilter>& filter) {
  if (RxLevel() != 0) return ErrorCode(kGroupMessagefilter, 1);
  filters_.push_back(filter);
  filter->SetRecv(this);
  return 0;
}
ErrorCode CLoggerDatRecvStd::ClearFilter() {
  if (RxLevel() != 0) return ErrorCode(kGroupMessagefilter, 1);
  for (auto& f : filters_) f->SetRecv(nullptr);
  filters_.clear();
  return 0;
}
bool CLoggerDatRecvStd::GetFilter(uint32_t index, std::shared_ptr<ILoggerDataRecvFilter>& out) {
  out.reset();
  if (index >= filters_.size()) return false;
  out = filters_[index];
  return true;
}
LoggerInfoRecord& CLoggerDatRecvStd::GetLoggerInfo() { return loggerInfo_; }
logger::DataProperties* CLoggerDatRecvStd::GetDataProperties() {
  return dataPropertiesValid_.load() ? &published_ : nullptr;
}
bool CLoggerDatRecvStd::SetErrorHandler(std::shared_ptr<IRecvErrorHandler> handler) {
  errorHandler_ = std::move(handler);
  return true;
}
bool CLoggerDatRecvStd::RemoveErrorHandler(std::shared_ptr<IRecvErrorHandler> handler) {
  if (errorHandler_ != handler) return false;
  errorHandler_.reset();
  return true;
}
bool CLoggerDatRecvStd::OnError(const IError& err) { return errorHandler_ ? errorHandler_->OnError(err) : false; }
bool CLoggerDatRecvStd::AnyFilterHasError() { return false; }
ErrorCode CLoggerDatRecvStd::Start(const int& level) {
  rxLevel_ = level;
  return 0;
}
int32_t CLoggerDatRecvStd::rx(CLoggerMessage& msg) { return DispatchToFilters(msg); }
int32_t CLoggerDatRecvStd::rxRawData(const uint8_t*, uint32_t) { return 0; }
int32_t CLoggerDatRecvStd::Stop(const int& level) {
  rxLevel_ = level == kRxLevelLogStart ? 0 : level;
  return 0;
}
bool CLoggerDatRecvStd::GetProperty(const char*, UniValue&) { return false; }
bool CLoggerDatRecvStd::SetProperty(const char*, const std::string&) { return true; }
void CLoggerDatRecvStd::Report(bool, std::string) {}
int32_t CLoggerDatRecvStd::DispatchToFilters(const CLoggerMessage& msg) {
  int32_t sum = 0;
  for (auto& f : filters_)
    if (f->Enabled) sum += f->rx(msg).Value();
  return sum;
}

}  // namespace qlv
