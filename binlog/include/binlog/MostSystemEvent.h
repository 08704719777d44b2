/* MOST_SYSTEM_EVENT (type 82), 56 bytes: a change of a MOST system state. */
#ifndef BINLOG_MOSTSYSTEMEVENT_H
#define BINLOG_MOSTSYSTEMEVENT_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLMostSystemEvent {
  VBLObjectHeader2 mHeader; /* 40-byte header, type 82 */
  uint16_t mChannel;        /* application channel */
  uint16_t mId;             /* 1 system lock, 2 shutdown flag ... */
  uint32_t mValue;          /* new value */
  uint32_t mValueOld;       /* previous value */
  uint32_t mReserved;       /* 0 */
} VBLMostSystemEvent;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_MOSTSYSTEMEVENT_H */
