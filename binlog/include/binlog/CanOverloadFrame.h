/* CAN_OVERLOAD (type 3), 40 bytes: an overload frame. */
#ifndef BINLOG_CANOVERLOADFRAME_H
#define BINLOG_CANOVERLOADFRAME_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLCANOverloadFrame {
  VBLObjectHeader mHeader; /* 32-byte header, type 3 */
  uint16_t mChannel;       /* application channel */
  uint16_t mReserved1;     /* 0 */
  uint32_t mReserved2;     /* 0 */
} VBLCANOverloadFrame;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_CANOVERLOADFRAME_H */
