/* MOST_SPY (type 22), 72 bytes: a MOST25 control message seen on the ring. */
#ifndef BINLOG_MOSTSPY_H
#define BINLOG_MOSTSPY_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLMostSpy {
  VBLObjectHeader mHeader; /* 32-byte header, type 22 */
  uint16_t mChannel;       /* application channel */
  uint8_t mDir;            /* 0 Rx, 1 Tx */
  uint8_t mDummy1;         /* 0 */
  uint32_t mSourceAdr;     /* source address */
  uint32_t mDestAdr;       /* destination address */
  uint8_t mMsg[17];        /* control message bytes */
  uint8_t mDummy2;         /* 0 */
  uint16_t mRTyp;          /* message type */
  uint8_t mRTypAdr;        /* addressing mode: 0x00 device, 0x10 group, 0x20 broadcast, 0x30 logical, 0xFF unknown */
  uint8_t mState;          /* transmission state */
  uint8_t mDummy3;         /* 0 */
  uint8_t mAckNack;        /* acknowledge bits */
  uint32_t mCRC;           /* CRC */
} VBLMostSpy;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_MOSTSPY_H */
