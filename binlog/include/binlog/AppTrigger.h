/* APP_TRIGGER (type 5), 56 bytes: a trigger or logging start/stop marker. */
#ifndef BINLOG_APPTRIGGER_H
#define BINLOG_APPTRIGGER_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLAppTrigger {
  VBLObjectHeader mHeader;   /* 32-byte header, type 5 */
  uint64_t mPreTriggerTime;  /* pre-trigger time */
  uint64_t mPostTriggerTime; /* post-trigger time */
  uint16_t mChannel;         /* application channel */
  uint16_t mFlags;           /* 0 single trigger, 1 logging start, 2 logging stop */
  uint32_t mAppSpecific2;    /* application specific */
} VBLAppTrigger;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_APPTRIGGER_H */
