/* LIN_CRC_ERROR (type 12), 56 bytes: a LIN frame with a checksum error; the layout of LIN_MESSAGE. */
#ifndef BINLOG_LINCRCERROR_H
#define BINLOG_LINCRCERROR_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLLINCRCError {
  VBLObjectHeader mHeader; /* 32-byte header, type 12 */
  uint16_t mChannel;       /* application channel */
  uint8_t mID;             /* frame identifier */
  uint8_t mDLC;            /* data byte count */
  uint8_t mData[8];        /* data bytes */
  uint8_t mFSMId;          /* slave state machine id */
  uint8_t mFSMState;       /* slave state machine state */
  uint8_t mHeaderTime;     /* header duration in bit times */
  uint8_t mFullTime;       /* frame duration in bit times */
  uint16_t mCRC;           /* checksum byte as received */
  uint8_t mDir;            /* 0 Rx, 1 Tx receipt, 2 Tx request */
  uint8_t mReserved1;      /* 0 */
  uint32_t mReserved2;     /* 0 */
} VBLLINCRCError;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_LINCRCERROR_H */
