/* CAN_DRIVER_ERROR (type 31), 40 bytes: error counters and code of a CAN controller. */
#ifndef BINLOG_CANDRIVERERROR_H
#define BINLOG_CANDRIVERERROR_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLCANDriverError {
  VBLObjectHeader mHeader; /* 32-byte header, type 31 */
  uint16_t mChannel;       /* application channel */
  uint8_t mTXErrors;       /* transmit error counter */
  uint8_t mRXErrors;       /* receive error counter */
  uint32_t mErrorCode;     /* driver error code */
} VBLCANDriverError;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_CANDRIVERERROR_H */
