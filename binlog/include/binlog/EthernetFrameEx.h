/* ETHERNET_FRAME_EX (type 120): a complete Ethernet frame. In the file: 64 bytes, then the frame (mFrameLength bytes, from the destination address on). */
#ifndef BINLOG_ETHERNETFRAMEEX_H
#define BINLOG_ETHERNETFRAMEEX_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLEthernetFrameEx {
  VBLObjectHeader mHeader;  /* 32-byte header, type 120; mObjectSize 64 + mFrameLength */
  uint16_t mStructLength;   /* bytes from mFlags to the frame data */
  uint16_t mFlags;          /* 0x2 hardware channel valid, 0x4 frame duration valid, 0x8 frame handle valid */
  uint16_t mChannel;        /* application channel */
  uint16_t mHardwareChannel; /* hardware channel */
  uint64_t mFrameDuration;  /* transmission time in nanoseconds */
  uint32_t mFrameChecksum;  /* frame check sequence */
  uint16_t mDir;            /* 0 Rx, 1 Tx, 2 Tx request */
  uint16_t mFrameLength;    /* bytes at mFrameData */
  uint32_t mFrameHandle;    /* frame handle */
  uint32_t mReserved;       /* 0 */
  uint8_t* mFrameData;      /* the frame */
} VBLEthernetFrameEx;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_ETHERNETFRAMEEX_H */
