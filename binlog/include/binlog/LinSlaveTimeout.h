/* LIN_SLV_TIMEOUT (type 16), 40 bytes: a slave state machine timed out. */
#ifndef BINLOG_LINSLAVETIMEOUT_H
#define BINLOG_LINSLAVETIMEOUT_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLLINSlaveTimeout {
  VBLObjectHeader mHeader; /* 32-byte header, type 16 */
  uint16_t mChannel;       /* application channel */
  uint8_t mSlaveID;        /* slave id */
  uint8_t mStateID;        /* state before the time-out */
  uint32_t mFollowStateID; /* state after the time-out */
} VBLLINSlaveTimeout;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_LINSLAVETIMEOUT_H */
