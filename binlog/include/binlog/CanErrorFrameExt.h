/* CAN_ERROR_EXT (type 73), 64 bytes: a CAN error frame with details. */
#ifndef BINLOG_CANERRORFRAMEEXT_H
#define BINLOG_CANERRORFRAMEEXT_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLCANErrorFrameExt {
  VBLObjectHeader mHeader;   /* 32-byte header, type 73 */
  uint16_t mChannel;         /* application channel */
  uint16_t mLength;          /* unused, 0 */
  uint32_t mFlags;           /* valid parts: 0x1 SJA1000 ECC, 0x2 CAN-core code, 0x4 position, 0x8 frame length */
  uint8_t mECC;              /* error code capture: bits 0-5 kind (0 bit, 1 form, 2 stuff, 3 other, 4 CRC, 5 ACK delimiter), bits 6-7 direction */
  uint8_t mPosition;         /* bit position of the error */
  uint8_t mDLC;              /* low 4 bits: data length code */
  uint8_t mReserved1;        /* 0 */
  uint32_t mFrameLengthInNS; /* frame length in nanoseconds */
  uint32_t mID;              /* identifier, bit 31 extended */
  uint16_t mFlagsExt;        /* bits 0-4 segment, 5 Rx, 6-11 error code, 12 Tx, 13 not ACK */
  uint16_t mReserved2;       /* 0 */
  uint8_t mData[8];          /* data bytes */
} VBLCANErrorFrameExt;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_CANERRORFRAMEEXT_H */
