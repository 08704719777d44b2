/* CAN_FD_ERROR_64 (type 104), 144 bytes (76 + 64 data + 4 reserved): an error frame on a CAN FD channel. */
#ifndef BINLOG_CANFDERRORFRAME64_H
#define BINLOG_CANFDERRORFRAME64_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLCANFDErrorFrame64 {
  VBLObjectHeader mHeader;      /* 32-byte header, type 104 */
  uint8_t mChannel;             /* application channel */
  uint8_t mDLC;                 /* data length code */
  uint8_t mValidDataBytes;      /* bytes present in mData */
  uint8_t mECC;                 /* error code capture, as in VBLCANErrorFrameExt */
  uint16_t mFlags;              /* valid parts, as in VBLCANErrorFrameExt */
  uint16_t mErrorCodeExt;       /* as mFlagsExt of VBLCANErrorFrameExt */
  uint16_t mExtFlags;           /* FD flags: 0x1 FDF, 0x2 BRS, 0x4 ESI */
  uint8_t mExtDataOffset;       /* offset of an extension block, 0 for none */
  uint8_t mReserved1;           /* 0 */
  uint32_t mID;                 /* identifier, bit 31 extended */
  uint32_t mFrameLength;        /* frame length in nanoseconds */
  uint32_t mBtrCfgArb;          /* bit timing, arbitration phase */
  uint32_t mBtrCfgData;         /* bit timing, data phase */
  uint32_t mTimeOffsetBrsNs;    /* time of the bit rate switch, ns */
  uint32_t mTimeOffsetCrcDelNs; /* time of the CRC delimiter, ns */
  uint32_t mCRC;                /* frame CRC */
  uint16_t mErrorPosition;      /* bit position of the error */
  uint16_t mReserved2;          /* 0 */
  uint8_t mData[64];            /* data bytes */
  uint32_t mReserved3;          /* 0; pads the record to 144 bytes */
} VBLCANFDErrorFrame64;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_CANFDERRORFRAME64_H */
