/* MOST_ETHERNET_PKT (type 78): an Ethernet packet on MOST150. In the file: 88 bytes (the pointer occupies an 8-byte zero slot at offset 80), then mPktDataLength bytes. */
#ifndef BINLOG_MOSTETHERNETPKT_H
#define BINLOG_MOSTETHERNETPKT_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLMostEthernetPkt {
  VBLObjectHeader2 mHeader; /* 40-byte header, type 78; mObjectSize 88 + mPktDataLength */
  uint16_t mChannel;        /* application channel */
  uint8_t mDir;             /* 0 Rx, 1 Tx */
  uint8_t mDummy1;          /* 0 */
  uint32_t mDummy2;         /* 0 */
  uint64_t mSourceMacAdr;   /* source MAC address in the low 48 bits */
  uint64_t mDestMacAdr;     /* destination MAC address in the low 48 bits */
  uint8_t mTransferType;    /* 1 node, 2 spy */
  uint8_t mState;           /* transmission state */
  uint8_t mAckNack;         /* acknowledge bits */
  uint8_t mDummy3;          /* 0 */
  uint32_t mCRC;            /* CRC */
  uint8_t mPAck;            /* pre-emptive acknowledge */
  uint8_t mCAck;            /* CRC acknowledge */
  uint16_t mDummy4;         /* 0 */
  uint32_t mPktDataLength;  /* bytes at mPktData */
  uint8_t* mPktData;        /* packet data */
} VBLMostEthernetPkt;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_MOSTETHERNETPKT_H */
