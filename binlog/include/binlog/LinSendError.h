/* LIN_SND_ERROR (type 15), 40 bytes: a LIN header without response. */
#ifndef BINLOG_LINSENDERROR_H
#define BINLOG_LINSENDERROR_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLLINSendError {
  VBLObjectHeader mHeader; /* 32-byte header, type 15 */
  uint16_t mChannel;       /* application channel */
  uint8_t mID;             /* frame identifier */
  uint8_t mDLC;            /* data byte count */
  uint8_t mFSMId;          /* slave state machine id */
  uint8_t mFSMState;       /* slave state machine state */
  uint8_t mHeaderTime;     /* header duration in bit times */
  uint8_t mFullTime;       /* frame duration in bit times */
} VBLLINSendError;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_LINSENDERROR_H */
