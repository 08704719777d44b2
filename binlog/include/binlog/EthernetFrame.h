/* ETHERNET_FRAME (type 71): an Ethernet frame without its check sequence. In the file: 64 bytes (the pointer occupies an 8-byte zero slot at offset 56), then mPayLoadLength bytes. */
#ifndef BINLOG_ETHERNETFRAME_H
#define BINLOG_ETHERNETFRAME_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLEthernetFrame {
  VBLObjectHeader mHeader;       /* 32-byte header, type 71; mObjectSize 64 + mPayLoadLength */
  uint8_t mSourceAddress[6];     /* source MAC address */
  uint16_t mChannel;             /* application channel */
  uint8_t mDestinationAddress[6]; /* destination MAC address */
  uint16_t mDir;                 /* 0 Rx, 1 Tx, 2 Tx request */
  uint16_t mType;                /* EtherType */
  uint16_t mTPID;                /* VLAN tag protocol id, 0 for none */
  uint16_t mTCI;                 /* VLAN tag control information */
  uint16_t mPayLoadLength;       /* bytes at mPayLoad */
  uint8_t* mPayLoad;             /* the frame after the EtherType */
} VBLEthernetFrame;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_ETHERNETFRAME_H */
