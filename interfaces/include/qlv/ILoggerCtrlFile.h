// Control of a recording played as a logger: reading, state and seeking.
//
// The file commands of the command library call these operations; all of
// them run on the caller's thread while the file reader's own thread reads.
#pragma once

#include <cstdint>

#include "qlv/ErrorResult.h"
#include "qlv/ILoggerCtrl.h"

namespace qlv {

class ILoggerCtrlFile : public ILoggerCtrl {
 public:
  ~ILoggerCtrlFile() override = default;

  // Seek origins.
  static constexpr int32_t Seek_Begin = 0;
  static constexpr int32_t Seek_Current = 1;
  static constexpr int32_t Seek_End = 2;

  // The 32-bit arguments of StartRead and StopRead are ignored (pass 0).
  virtual ErrorResult StartRead(int32_t arg) = 0;
  virtual ErrorResult StopRead(int32_t arg) = 0;
  // Step mode: deliver count messages, then park.
  virtual ErrorResult ReadCount(uint64_t count) = 0;
  // The four state queries write -1 into code.
  virtual void IsBusy(ErrorCode& code, bool& value) = 0;
  virtual void IsIdle(ErrorCode& code, bool& value) = 0;
  virtual void IsEndOfData(ErrorCode& code, bool& value) = 0;
  virtual void GetReadState(ErrorCode& code, uint32_t& state) = 0;
  // Positions are message numbers from 1; 0 means the same as 1.
  virtual ErrorResult SeekMsg(int32_t origin, int64_t offset) = 0;
  virtual ErrorResult SeekTime(int32_t origin, int64_t offset) = 0;
  // ts: 100 ns since 1970-01-01 UTC.
  virtual ErrorResult SeekTimestamp(uint64_t ts) = 0;
  virtual ErrorResult GetMsgCounter(uint64_t& value) = 0;
  virtual ErrorResult GetStreamPos(uint64_t& value) = 0;
  // code and the answer: 0 connected, -1 failed.
  virtual ErrorCode ConnectFile(ErrorCode& code, const char* path) = 0;
  virtual uint64_t GetCurrentStreamPos() = 0;
  virtual uint64_t GetTotalBytes() = 0;
};

}  // namespace qlv
