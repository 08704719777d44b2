/* ENV_INTEGER, ENV_DOUBLE, ENV_STRING, ENV_DATA (types 6-9): a named value. In the file: 48 bytes, then the name, then the value, neither with a terminator; the two pointers occupy an 8-byte zero slot at offset 40. */
#ifndef BINLOG_ENVIRONMENTVARIABLE_H
#define BINLOG_ENVIRONMENTVARIABLE_H

#include <stdint.h>

#include "binlog/ObjectHeader.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VBLEnvironmentVariable {
  VBLObjectHeader mHeader; /* 32-byte header, type 6, 7, 8 or 9; mObjectSize 48 + mNameLength + mDataLength */
  uint32_t mNameLength;    /* bytes of mName, no terminator */
  uint32_t mDataLength;    /* bytes of mData, no terminator */
  char* mName;             /* the name's characters (not in the file's fixed part) */
  uint8_t* mData;          /* the value: i32, f64, characters or raw bytes by type */
} VBLEnvironmentVariable;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_ENVIRONMENTVARIABLE_H */
