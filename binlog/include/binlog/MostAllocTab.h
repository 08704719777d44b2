/* MOST_ALLOCTAB (type 69): the MOST25 allocation table. In the file: 48 bytes (the pointer occupies a 4-byte zero slot at offset 44), then mLength bytes. */
#ifndef BINLOG_MOSTALLOCTAB_H
#define BINLOG_MOSTALLOCTAB_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLMostAllocTab {
  VBLObjectHeader2 mHeader; /* 40-byte header, type 69; mObjectSize 48 + mLength */
  uint16_t mChannel;        /* application channel */
  uint16_t mLength;         /* bytes at mTableData */
  uint8_t* mTableData;      /* allocation table */
} VBLMostAllocTab;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_MOSTALLOCTAB_H */
