/* MOST_PKT2 (type 33): a MOST25 asynchronous packet. In the file: 72 bytes (the pointer occupies a 4-byte zero slot at offset 68), then mPktDataLength bytes. */
#ifndef BINLOG_MOSTPKT2_H
#define BINLOG_MOSTPKT2_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLMostPkt2 {
  VBLObjectHeader2 mHeader; /* 40-byte header, type 33; mObjectSize 72 + mPktDataLength */
  uint16_t mChannel;        /* application channel */
  uint8_t mDir;             /* 0 Rx, 1 Tx */
  uint8_t mDummy1;          /* 0 */
  uint32_t mSourceAdr;      /* source address */
  uint32_t mDestAdr;        /* destination address */
  uint8_t mArbitration;     /* arbitration byte */
  uint8_t mTimeRes;         /* time resolution */
  uint8_t mQuadsToFollow;   /* 4-byte groups of data */
  uint8_t mDummy2;          /* 0 */
  uint16_t mCRC;            /* CRC */
  uint8_t mPriority;        /* priority */
  uint8_t mTransferType;    /* 1 node, 2 spy */
  uint8_t mState;           /* transmission state */
  uint8_t mDummy3;          /* 0 */
  uint16_t mDummy4;         /* 0 */
  uint32_t mPktDataLength;  /* bytes at mPktData */
  uint8_t* mPktData;        /* packet data */
} VBLMostPkt2;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_MOSTPKT2_H */
