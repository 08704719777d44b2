/* MOST_GENREG (type 36), 64 bytes: a MOST register value. */
#ifndef BINLOG_MOSTGENREG_H
#define BINLOG_MOSTGENREG_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLMostGenReg {
  VBLObjectHeader2 mHeader; /* 40-byte header, type 36 */
  uint16_t mChannel;        /* application channel */
  uint8_t mSubType;         /* 0 read result, 1 write result ... */
  uint8_t mDummy1;          /* 0 */
  uint32_t mHandle;         /* request handle */
  uint16_t mRegId;          /* register id */
  uint16_t mDummy2;         /* 0 */
  uint32_t mDummy3;         /* 0 */
  uint64_t mRegValue;       /* register value */
} VBLMostGenReg;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_MOSTGENREG_H */
