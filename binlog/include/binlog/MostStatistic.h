/* MOST_STATISTIC (type 25), 48 bytes: MOST25 bus statistics. */
#ifndef BINLOG_MOSTSTATISTIC_H
#define BINLOG_MOSTSTATISTIC_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLMostStatistic {
  VBLObjectHeader mHeader; /* 32-byte header, type 25 */
  uint16_t mChannel;       /* application channel */
  uint16_t mPktCnt;        /* asynchronous packets */
  int32_t mFrmCnt;         /* control frames */
  int32_t mLightCnt;       /* light changes */
  int32_t mBufferLevel;    /* receive buffer level */
} VBLMostStatistic;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_MOSTSTATISTIC_H */
