/* MOST_CTRL (type 23), 72 bytes: a MOST25 control message sent or received by the node; the layout of MOST_SPY without its CRC. */
#ifndef BINLOG_MOSTCTRL_H
#define BINLOG_MOSTCTRL_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLMostCtrl {
  VBLObjectHeader mHeader; /* 32-byte header, type 23 */
  uint16_t mChannel;       /* application channel */
  uint8_t mDir;            /* 0 Rx, 1 Tx */
  uint8_t mDummy1;         /* 0 */
  uint32_t mSourceAdr;     /* source address */
  uint32_t mDestAdr;       /* destination address */
  uint8_t mMsg[17];        /* control message bytes */
  uint8_t mDummy2;         /* 0 */
  uint16_t mRTyp;          /* message type */
  uint8_t mRTypAdr;        /* addressing mode */
  uint8_t mState;          /* transmission state */
  uint8_t mDummy3;         /* 0 */
  uint8_t mAckNack;        /* acknowledge bits */
  uint32_t mReserved;      /* 0 */
} VBLMostCtrl;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_MOSTCTRL_H */
