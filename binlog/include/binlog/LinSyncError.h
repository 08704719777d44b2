/* LIN_SYN_ERROR (type 18), 48 bytes: a LIN sync field that could not be read. */
#ifndef BINLOG_LINSYNCERROR_H
#define BINLOG_LINSYNCERROR_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLLINSyncError {
  VBLObjectHeader mHeader;   /* 32-byte header, type 18 */
  uint16_t mChannel;         /* application channel */
  uint16_t mReserved1;       /* 0 */
  uint16_t mTimeDiff[4];     /* time differences between sync field edges */
  uint32_t mReserved2;       /* 0 */
} VBLLINSyncError;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_LINSYNCERROR_H */
