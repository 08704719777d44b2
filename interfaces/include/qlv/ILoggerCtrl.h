// Control of a logger: connecting, the receiver, statistics and command
// objects. The receiver holds a non-owning ILoggerCtrl* back to its logger.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qlv/ConnectParams.h"
#include "qlv/ErrorResult.h"
#include "qlv/ILoggerInfo.h"

namespace qlv {

class CLoggerDatRecvStd;

namespace logger::cmd {
class IBase;
}

class ILoggerCtrl : public ILoggerInfo {
 public:
  ~ILoggerCtrl() override = default;

  // Results are returned by value; a result is a success when its code is 0.
  virtual ErrorResult Connect(const logger::connection::ConnectParams& params) = 0;
  virtual void Disconnect() = 0;
  // value: the consumer's answer to starting (start true) or stopping level
  // 10 itself; the second argument is passed on and ignored by recordings.
  virtual void StartConsumer(int32_t& value, bool start, int32_t arg) = 0;
  virtual void GetInfoText(ErrorCode& code, std::string& text) = 0;
  virtual bool IsReceiving() = 0;
  virtual bool IsConnected() = 0;
  virtual uint64_t GetStatistic(int32_t kind) = 0;
  // The one receiver of this logger, created on the first call.
  virtual std::shared_ptr<CLoggerDatRecvStd> GetDataReceiver() = 0;
  virtual ErrorResult ExecuteCommand(logger::cmd::IBase& command) = 0;
};

}  // namespace qlv
