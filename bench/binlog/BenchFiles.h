// The files of the BLF library benchmarks: CAN_MESSAGE objects (48 bytes
// each) written through BLWriteObject and read back through BLPeekObject and
// BLReadObjectSecure.
#pragma once

#include <cstdint>
#include <string>

#include "binlog/binlog.h"

namespace binlog_bench {

// Writes `count` frames like a vehicle bus: a few hundred ids, changing
// counters and signals, times 100-300 us apart. False when anything failed.
inline bool WriteCanFile(const std::string& path, uint64_t count, uint32_t level) {
  BLHANDLE h = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  if (h == BL_INVALID_HANDLE_VALUE) return false;
  BLSetApplication(h, 0, 1, 0, 0);
  BLSetWriteOptions(h, level, 0);
  VBLCANMessage m{};
  m.mHeader.mBase.mSignature = BL_OBJ_SIGNATURE;
  m.mHeader.mBase.mHeaderSize = BL_HEADER_SIZE;
  m.mHeader.mBase.mHeaderVersion = 1;
  m.mHeader.mBase.mObjectSize = sizeof m;
  m.mHeader.mBase.mObjectType = BL_OBJ_TYPE_CAN_MESSAGE;
  m.mHeader.mObjectFlags = BL_OBJ_FLAG_TIME_ONE_NANS;
  m.mDLC = 8;
  uint64_t time = 0;
  uint32_t seed = 12345;
  bool ok = true;
  for (uint64_t i = 0; i < count && ok; ++i) {
    seed = seed * 1103515245u + 12345u;
    m.mChannel = static_cast<uint16_t>(1 + (seed >> 30));
    m.mID = 0x100 + (seed >> 20) % 300;
    time += 100000 + (seed >> 8) % 200000;
    m.mHeader.mObjectTimeStamp = time;
    m.mData[0] = static_cast<uint8_t>(i);
    m.mData[1] = static_cast<uint8_t>(i >> 8);
    m.mData[2] = static_cast<uint8_t>(seed >> 24);
    m.mData[5] = static_cast<uint8_t>(m.mID);
    ok = BLWriteObject(h, &m.mHeader.mBase) != 0;
  }
  return BLCloseHandle(h) != 0 && ok;
}

// Reads every object as a converter would: peek, then read CAN frames and
// skip the rest. The number of objects read, or -1 when the file does not
// open; *sum receives a sum over the frames' ids and first data bytes.
inline int64_t ReadCanFile(const std::string& path, uint64_t* sum) {
  BLHANDLE h = BLCreateFile(path.c_str(), BL_GENERIC_READ);
  if (h == BL_INVALID_HANDLE_VALUE) return -1;
  int64_t objects = 0;
  *sum = 0;
  VBLObjectHeaderBase base{};
  while (BLPeekObject(h, &base)) {
    if (base.mObjectType == BL_OBJ_TYPE_CAN_MESSAGE) {
      VBLCANMessage m{};
      m.mHeader.mBase = base;
      if (!BLReadObjectSecure(h, &m.mHeader.mBase, sizeof m)) break;
      *sum += m.mID + m.mData[0];
    } else if (!BLSkipObject(h, &base)) {
      break;
    }
    ++objects;
  }
  BLCloseHandle(h);
  return objects;
}

}  // namespace binlog_bench
