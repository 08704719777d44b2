/* MOST_150_PKT (type 77): a MOST150 asynchronous packet. In the file: 72 bytes (the pointer occupies a 4-byte zero slot at offset 68), then mPktDataLength bytes. */
#ifndef BINLOG_MOST150PKT_H
#define BINLOG_MOST150PKT_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLMost150Pkt {
  VBLObjectHeader2 mHeader; /* 40-byte header, type 77; mObjectSize 72 + mPktDataLength */
  uint16_t mChannel;        /* application channel */
  uint8_t mDir;             /* 0 Rx, 1 Tx */
  uint8_t mDummy1;          /* 0 */
  uint32_t mSourceAdr;      /* source address */
  uint32_t mDestAdr;        /* destination address */
  uint8_t mTransferType;    /* 1 node, 2 spy */
  uint8_t mState;           /* transmission state */
  uint8_t mAckNack;         /* acknowledge bits */
  uint8_t mDummy2;          /* 0 */
  uint32_t mCRC;            /* CRC */
  uint8_t mPAck;            /* pre-emptive acknowledge */
  uint8_t mCAck;            /* CRC acknowledge */
  uint8_t mPriority;        /* priority */
  uint8_t mPIndex;          /* packet index */
  uint32_t mPktDataLength;  /* bytes at mPktData */
  uint8_t* mPktData;        /* packet data */
} VBLMost150Pkt;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_MOST150PKT_H */
