/* FR_RCVMESSAGE_EX (type 66), 376 bytes: a FlexRay frame. Objects of 116 up to 376 bytes are written and read as given. */
#ifndef BINLOG_FLEXRAYVFRRECEIVEMSGEX_H
#define BINLOG_FLEXRAYVFRRECEIVEMSGEX_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLFlexRayVFrReceiveMsgEx {
  VBLObjectHeader mHeader; /* 32-byte header, type 66 */
  uint16_t mChannel;       /* application channel */
  uint16_t mVersion;       /* record version */
  uint16_t mChannelMask;   /* 1 A, 2 B, 3 A+B */
  uint16_t mDir;           /* 0 Rx, 1 Tx, 2 Tx request */
  uint32_t mClientIndex;   /* client index */
  uint32_t mClusterNo;     /* cluster number */
  uint16_t mFrameId;       /* slot identifier */
  uint16_t mHeaderCrc1;    /* header CRC, channel A */
  uint16_t mHeaderCrc2;    /* header CRC, channel B */
  uint16_t mByteCount;     /* payload length in bytes */
  uint16_t mDataCount;     /* bytes present in mDataBytes */
  uint16_t mCycle;         /* cycle number */
  uint32_t mTag;           /* tag */
  uint32_t mData;          /* data */
  uint32_t mFrameFlags;    /* 0x1 null frame, 0x2 valid, 0x4 sync, 0x8 startup, 0x10 preamble, 0x40 error */
  uint32_t mAppParameter;  /* application parameter */
  uint32_t mFrameCRC;      /* frame CRC */
  uint32_t mFrameLengthNS; /* frame length in nanoseconds */
  uint16_t mFrameId1;      /* second slot identifier */
  uint16_t mPDUOffset;     /* PDU offset */
  uint16_t mBlfLogMask;    /* log mask */
  uint16_t mReserved1[13]; /* 0 */
  uint8_t mDataBytes[254]; /* payload */
  uint8_t mReserved2[6];   /* 0 */
} VBLFlexRayVFrReceiveMsgEx;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_FLEXRAYVFRRECEIVEMSGEX_H */
