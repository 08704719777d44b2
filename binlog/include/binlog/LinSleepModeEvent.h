/* LIN_SLEEP (type 20), 40 bytes: a LIN channel went to sleep or woke up. */
#ifndef BINLOG_LINSLEEPMODEEVENT_H
#define BINLOG_LINSLEEPMODEEVENT_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLLINSleepModeEvent {
  VBLObjectHeader mHeader; /* 32-byte header, type 20 */
  uint16_t mChannel;       /* application channel */
  uint8_t mReason;         /* 0 start state, 1 go-to-sleep frame, 2 idle time-out, 9/10 wake-up, 11 traffic */
  uint8_t mFlags;          /* bit 0 LIN hardware awake, bit 1 channel awake */
  uint32_t mReserved;      /* 0 */
} VBLLINSleepModeEvent;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_LINSLEEPMODEEVENT_H */
