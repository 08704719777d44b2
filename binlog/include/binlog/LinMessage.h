/* LIN_MESSAGE (type 11), 56 bytes: a LIN frame. */
#ifndef BINLOG_LINMESSAGE_H
#define BINLOG_LINMESSAGE_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLLINMessage {
  VBLObjectHeader mHeader; /* 32-byte header, type 11 */
  uint16_t mChannel;       /* application channel */
  uint8_t mID;             /* frame identifier, 6 bits */
  uint8_t mDLC;            /* data byte count */
  uint8_t mData[8];        /* data bytes */
  uint8_t mFSMId;          /* slave state machine id */
  uint8_t mFSMState;       /* slave state machine state */
  uint8_t mHeaderTime;     /* header duration in bit times */
  uint8_t mFullTime;       /* frame duration in bit times */
  uint16_t mCRC;           /* checksum byte */
  uint8_t mDir;            /* 0 Rx, 1 Tx receipt, 2 Tx request */
  uint8_t mReserved1;      /* 0 */
  uint32_t mReserved2;     /* 0 */
} VBLLINMessage;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_LINMESSAGE_H */
