/* CAN_FD_MESSAGE_64 (type 101), 136 bytes (72 + 64 data): a CAN or CAN FD frame. Objects of 72 + valid data bytes up to 136 bytes are written as given. */
#ifndef BINLOG_CANFDMESSAGE64_H
#define BINLOG_CANFDMESSAGE64_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BL_CANFD64_FLAG_NERR 0x0004u   /* transceiver error */
#define BL_CANFD64_FLAG_HV_WU 0x0008u  /* high-voltage wake-up */
#define BL_CANFD64_FLAG_REMOTE 0x0010u /* remote frame */
#define BL_CANFD64_FLAG_TX_ACK 0x0040u /* transmission acknowledged */
#define BL_CANFD64_FLAG_TX_REQ 0x0080u /* transmission request */
#define BL_CANFD64_FLAG_EDL 0x1000u    /* extended data length: a CAN FD frame */
#define BL_CANFD64_FLAG_BRS 0x2000u    /* bit rate switch */
#define BL_CANFD64_FLAG_ESI 0x4000u    /* error state indicator */

typedef struct VBLCANFDMessage64 {
  VBLObjectHeader mHeader;      /* 32-byte header, type 101 */
  uint8_t mChannel;             /* application channel */
  uint8_t mDLC;                 /* 0..15; 9..15 stand for 12, 16, 20, 24, 32, 48, 64 bytes */
  uint8_t mValidDataBytes;      /* bytes present in mData */
  uint8_t mTxCount;             /* transmission count */
  uint32_t mID;                 /* identifier, bit 31 extended */
  uint32_t mFrameLength;        /* frame length in nanoseconds */
  uint32_t mFlags;              /* BL_CANFD64_FLAG_... */
  uint32_t mBtrCfgArb;          /* bit timing, arbitration phase */
  uint32_t mBtrCfgData;         /* bit timing, data phase */
  uint32_t mTimeOffsetBrsNs;    /* time of the bit rate switch, ns */
  uint32_t mTimeOffsetCrcDelNs; /* time of the CRC delimiter, ns */
  uint16_t mBitCount;           /* bits in the frame */
  uint8_t mDir;                 /* 0 Rx, 1 Tx, 2 Tx request */
  uint8_t mExtDataOffset;       /* offset of an extension block, 0 for none */
  uint32_t mCRC;                /* frame CRC */
  uint8_t mData[64];            /* data bytes; mValidDataBytes of them count */
} VBLCANFDMessage64;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_CANFDMESSAGE64_H */
