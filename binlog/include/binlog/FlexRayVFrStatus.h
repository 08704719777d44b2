/* FR_STATUS (type 48), 104 bytes: a FlexRay controller status. */
#ifndef BINLOG_FLEXRAYVFRSTATUS_H
#define BINLOG_FLEXRAYVFRSTATUS_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLFlexRayVFrStatus {
  VBLObjectHeader mHeader; /* 32-byte header, type 48 */
  uint16_t mChannel;       /* application channel */
  uint16_t mVersion;       /* record version, 1 */
  uint16_t mChannelMask;   /* 1 A, 2 B, 3 A+B */
  uint8_t mCycle;          /* cycle number */
  uint8_t mReserved1;      /* 0 */
  uint32_t mClientIndex;   /* client index */
  uint32_t mClusterNo;     /* cluster number */
  uint32_t mWakeupStatus;  /* wake-up status */
  uint32_t mCCSyncState;   /* controller sync state */
  uint32_t mTag;           /* tag */
  uint32_t mData[2];       /* status data */
  uint16_t mReserved[18];  /* the first word carries a status value of the writer */
} VBLFlexRayVFrStatus;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_FLEXRAYVFRSTATUS_H */
