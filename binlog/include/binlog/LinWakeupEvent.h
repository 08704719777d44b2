/* LIN_WAKEUP (type 21), 40 bytes: a wake-up signal on a LIN channel. */
#ifndef BINLOG_LINWAKEUPEVENT_H
#define BINLOG_LINWAKEUPEVENT_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLLINWakeupEvent {
  VBLObjectHeader mHeader; /* 32-byte header, type 21 */
  uint16_t mChannel;       /* application channel */
  uint8_t mSignal;         /* the wake-up byte */
  uint8_t mExternal;       /* 1: the wake-up came from outside */
  uint32_t mReserved;      /* 0 */
} VBLLINWakeupEvent;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_LINWAKEUPEVENT_H */
