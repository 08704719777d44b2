/* LIN_RCV_ERROR (type 14), 48 bytes: a LIN frame that could not be received. */
#ifndef BINLOG_LINRECEIVEERROR_H
#define BINLOG_LINRECEIVEERROR_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLLINReceiveError {
  VBLObjectHeader mHeader;            /* 32-byte header, type 14 */
  uint16_t mChannel;                  /* application channel */
  uint8_t mID;                        /* frame identifier */
  uint8_t mDLC;                       /* data byte count */
  uint8_t mFSMId;                     /* slave state machine id */
  uint8_t mFSMState;                  /* slave state machine state */
  uint8_t mHeaderTime;                /* header duration in bit times */
  uint8_t mFullTime;                  /* frame duration in bit times */
  uint8_t mStateReason;               /* why the frame failed */
  uint8_t mOffendingByte;             /* the byte that failed */
  uint8_t mShortError;                /* 1: a short frame error */
  uint8_t mTimeoutDuringDlcDetection; /* 1: time-out while the length was detected */
  uint32_t mReserved;                 /* 0 */
} VBLLINReceiveError;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_LINRECEIVEERROR_H */
