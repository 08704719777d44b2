/* LIN_CHECKSUM_INFO (type 42), 40 bytes: the checksum model of a frame identifier. */
#ifndef BINLOG_LINCHECKSUMINFO_H
#define BINLOG_LINCHECKSUMINFO_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLLINChecksumInfo {
  VBLObjectHeader mHeader; /* 32-byte header, type 42 */
  uint16_t mChannel;       /* application channel */
  uint8_t mID;             /* frame identifier */
  uint8_t mChecksumModel;  /* 0 classic, 1 enhanced, 0xFF unknown */
  uint32_t mReserved;      /* 0 */
} VBLLINChecksumInfo;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_LINCHECKSUMINFO_H */
