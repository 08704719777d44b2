/* MOST_150_ALLOCTAB (type 83): the MOST150 allocation table. In the file: 56 bytes (the pointer occupies an 8-byte zero slot at offset 48), then mLength bytes. */
#ifndef BINLOG_MOST150ALLOCTAB_H
#define BINLOG_MOST150ALLOCTAB_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLMost150AllocTab {
  VBLObjectHeader2 mHeader; /* 40-byte header, type 83; mObjectSize 56 + mLength */
  uint16_t mChannel;        /* application channel */
  uint16_t mEventModeFlags; /* event mode flags */
  uint16_t mFreeBytes;      /* free bytes */
  uint16_t mLength;         /* bytes at mTableData */
  uint8_t* mTableData;      /* allocation table */
} VBLMost150AllocTab;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_MOST150ALLOCTAB_H */
