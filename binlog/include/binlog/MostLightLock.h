/* MOST_LIGHTLOCK (type 24), 40 bytes: light and lock state of a MOST ring. */
#ifndef BINLOG_MOSTLIGHTLOCK_H
#define BINLOG_MOSTLIGHTLOCK_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLMostLightLock {
  VBLObjectHeader mHeader; /* 32-byte header, type 24 */
  uint16_t mChannel;       /* application channel */
  int16_t mState;          /* 1 lock, 2 light off, 3 light on / unlock */
  uint32_t mReserved;      /* 0 */
} VBLMostLightLock;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_MOSTLIGHTLOCK_H */
