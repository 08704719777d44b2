/* MOST_150_MESSAGE (type 76): a MOST150 control message. In the file: 72 bytes (the pointer occupies a 4-byte zero slot at offset 68), then mMsgLen bytes. */
#ifndef BINLOG_MOST150MESSAGE_H
#define BINLOG_MOST150MESSAGE_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLMost150Message {
  VBLObjectHeader2 mHeader; /* 40-byte header, type 76; mObjectSize 72 + mMsgLen */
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
  uint32_t mMsgLen;         /* bytes at mMsg */
  uint8_t* mMsg;            /* message bytes */
} VBLMost150Message;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_MOST150MESSAGE_H */
