/* LIN_BAUDRATE (type 19), 40 bytes: the baud rate of a LIN channel. */
#ifndef BINLOG_LINBAUDRATEEVENT_H
#define BINLOG_LINBAUDRATEEVENT_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLLINBaudrateEvent {
  VBLObjectHeader mHeader; /* 32-byte header, type 19 */
  uint16_t mChannel;       /* application channel */
  uint16_t mReserved;      /* 0 */
  uint32_t mBaudrate;      /* bits per second */
} VBLLINBaudrateEvent;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_LINBAUDRATEEVENT_H */
