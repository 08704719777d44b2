/* CAN_MESSAGE (type 1), 48 bytes: a classic CAN frame. */
#ifndef BINLOG_CANMESSAGE_H
#define BINLOG_CANMESSAGE_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BL_CAN_MSG_FLAG_TX 0x01u  /* direction: transmitted */
#define BL_CAN_MSG_FLAG_NERR 0x20u /* single-wire low-speed: transceiver error */
#define BL_CAN_MSG_FLAG_WU 0x40u  /* single-wire: high-voltage wake-up */
#define BL_CAN_MSG_FLAG_RTR 0x80u /* remote frame */

typedef struct VBLCANMessage {
  VBLObjectHeader mHeader; /* 32-byte header, type 1 */
  uint16_t mChannel;       /* application channel, 1-based */
  uint8_t mFlags;          /* BL_CAN_MSG_FLAG_...; direction in bits 0-3 */
  uint8_t mDLC;            /* data length code; readers use at most 8 bytes */
  uint32_t mID;            /* identifier, bit 31 set for a 29-bit id */
  uint8_t mData[8];        /* data bytes */
} VBLCANMessage;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_CANMESSAGE_H */
