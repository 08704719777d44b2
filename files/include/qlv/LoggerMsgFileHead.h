// LoggerMsgFileHead: the head of a data-file part.
#pragma once

#include <cstdint>

namespace qlv::Files {

// The first 1024 bytes of every part; all fields little-endian.
struct LoggerMsgFileHead {
  static constexpr uint32_t kSize = 1024;
  static constexpr uint32_t kUsedSize = 40;  // bytes before the reserved area

  uint32_t MsgCount = 0;     // messages in this part
  uint32_t FileSize = 0;     // bytes of this part's message area
  uint64_t StartTime = 0;    // time stamp of the first message
  uint64_t EndTime = 0;      // time stamp of the last message; 0 when not filled in
  uint64_t MsgOffset = 0;    // message number of the part's first message
  uint64_t FileOffset = 0;   // stream position of the part's first message

  // REQUIRES: p holds kUsedSize bytes.
  static LoggerMsgFileHead Parse(const uint8_t* p);
  void Store(uint8_t* p) const;  // kUsedSize bytes
  bool IsEmpty() const {
    return MsgCount == 0 && FileSize == 0 && StartTime == 0 && EndTime == 0 && MsgOffset == 0 && FileOffset == 0;
  }
};

}  // namespace qlv::Files
