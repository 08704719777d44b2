// The receiver's message input: what the file reader's read thread drives.
//
// Calling order: Start(10), Start(20), rx for every message, Stop(20),
// Stop(10). Start and Stop run on whichever thread starts or stops the reader;
// rx runs on the read thread. The reader serialises them, so an implementation
// needs no lock of its own. The message passed to rx is borrowed for the call
// only; it is refilled for the next message.
//
// Objects are never destroyed through this interface (the destructor is
// protected); their owner holds them by their concrete type.
#pragma once

#include <cstdint>
#include <string>

#include "qlv/ErrorResult.h"
#include "qlv/LoggerMessage.h"
#include "qlv/UniValue.h"

namespace qlv {

class IMessageConsumer {
 public:
  // Receive levels.
  static constexpr int kLevelLogStart = 10;
  static constexpr int kLevelData = 20;

  virtual ErrorCode Start(const int& level) = 0;
  // msg may be marked (Flags) by the receiver; the result is informational.
  virtual int32_t rx(CLoggerMessage& msg) = 0;
  virtual int32_t rxRawData(const uint8_t* data, uint32_t length) = 0;
  virtual int32_t Stop(const int& level) = 0;
  virtual bool OnError(const Util::IError& err) = 0;
  virtual bool GetProperty(const char* name, UniValue& value) = 0;
  virtual bool SetProperty(const char* name, const std::string& value) = 0;
  virtual void Report(bool isError, std::string text) = 0;

 protected:
  ~IMessageConsumer() = default;
};

}  // namespace qlv
