/* GPS_EVENT (type 46), 80 bytes: a position. */
#ifndef BINLOG_GPSEVENT_H
#define BINLOG_GPSEVENT_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLGPSEvent {
  VBLObjectHeader mHeader; /* 32-byte header, type 46 */
  uint32_t mFlags;         /* 0 */
  uint16_t mChannel;       /* application channel */
  uint16_t mReserved;      /* 0 */
  double mLatitude;        /* degrees, negative south */
  double mLongitude;       /* degrees, negative west */
  double mAltitude;        /* metres */
  double mSpeed;           /* km/h */
  double mCourse;          /* degrees */
} VBLGPSEvent;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_GPSEVENT_H */
