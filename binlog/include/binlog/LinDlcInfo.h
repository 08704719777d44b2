/* LIN_DLC_INFO (type 13), 40 bytes: the data length of a frame identifier. */
#ifndef BINLOG_LINDLCINFO_H
#define BINLOG_LINDLCINFO_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLLINDLCInfo {
  VBLObjectHeader mHeader; /* 32-byte header, type 13 */
  uint16_t mChannel;       /* application channel */
  uint8_t mID;             /* frame identifier */
  uint8_t mDLC;            /* data byte count */
  uint32_t mReserved;      /* 0 */
} VBLLINDLCInfo;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_LINDLCINFO_H */
