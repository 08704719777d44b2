/* Basic types, constants and the file-level structures of the BLF library.
 *
 * Plain C: the library is loaded at run time through these declarations, so
 * nothing here may depend on C++ or on the rest of the project. All
 * structures are in-memory records; the library converts them to and from
 * the little-endian file layout field by field. */
#ifndef BINLOG_TYPES_H
#define BINLOG_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An open BLF file. BL_INVALID_HANDLE_VALUE (all bits set, i.e. -1) means
 * "no file"; every entry point answers 0 for it and for any other value that
 * is not a handle of an open file. */
typedef void* BLHANDLE;
#define BL_INVALID_HANDLE_VALUE ((BLHANDLE)(intptr_t)-1)

/* Access modes of BLCreateFile: exactly one of them. */
#define BL_GENERIC_READ 0x80000000u
#define BL_GENERIC_WRITE 0x40000000u
#ifndef GENERIC_READ
#define GENERIC_READ BL_GENERIC_READ
#endif
#ifndef GENERIC_WRITE
#define GENERIC_WRITE BL_GENERIC_WRITE
#endif

/* Flags of BLFlushFileBuffers. */
#define BL_FLUSH_STREAM 0x00000001u /* emit the pending objects as a container */
#define BL_FLUSH_FILE 0x00000002u   /* and hand the file's buffers to the system */

/* Calendar time, as the file header stores it (eight 16-bit fields). */
#ifndef BL_SYSTEMTIME_DEFINED
#define BL_SYSTEMTIME_DEFINED
typedef struct SYSTEMTIME {
  uint16_t wYear;         /* e.g. 2024 */
  uint16_t wMonth;        /* 1..12 */
  uint16_t wDayOfWeek;    /* 0 = Sunday .. 6 */
  uint16_t wDay;          /* 1..31 */
  uint16_t wHour;         /* 0..23 */
  uint16_t wMinute;       /* 0..59 */
  uint16_t wSecond;       /* 0..59 */
  uint16_t wMilliseconds; /* 0..999 */
} SYSTEMTIME;
#endif

/* Figures of a file: what its header says (reading) or what has been
 * written so far (writing). The caller sets mStatisticsSize to the size of
 * the structure it passes; the library fills no byte beyond it. */
typedef struct VBLFileStatistics {
  uint32_t mStatisticsSize;       /* sizeof(VBLFileStatistics), set by the caller */
  uint8_t mApplicationID;         /* application id (header byte 12) */
  uint8_t mApplicationMajor;      /* application version major */
  uint8_t mApplicationMinor;      /* application version minor */
  uint8_t mApplicationBuild;      /* application build (low byte) */
  uint64_t mFileSize;             /* file length in bytes */
  uint64_t mUncompressedFileSize; /* 144 + every container's 32 + payload */
  uint32_t mObjectCount;          /* objects in the containers */
  uint32_t mObjectsRead;          /* objects read or skipped so far (reading) */
} VBLFileStatistics;

typedef struct VBLFileStatisticsEx {
  uint32_t mStatisticsSize;        /* sizeof(VBLFileStatisticsEx), set by the caller */
  uint8_t mApplicationID;          /* application id */
  uint8_t mApplicationMajor;       /* application version major */
  uint8_t mApplicationMinor;       /* application version minor */
  uint8_t mApplicationBuild;       /* application build (low byte) */
  uint64_t mFileSize;              /* file length in bytes */
  uint64_t mUncompressedFileSize;  /* 144 + every container's 32 + payload */
  uint32_t mObjectCount;           /* objects in the containers */
  uint32_t mObjectsRead;           /* objects read or skipped so far (reading) */
  SYSTEMTIME mMeasurementStartTime; /* as set with BLSetMeasurementStartTime */
  SYSTEMTIME mLastObjectTime;      /* start time + time of the last object */
  uint64_t mRestorePointsOffset;   /* file offset of the restore-point container, 0 if none */
  uint8_t mCompressionLevel;       /* 0 stored, 1..9 deflate level */
  uint8_t mReserved1[3];           /* zero */
  uint32_t mApiNumber;             /* version of the writing library */
  uint32_t mReserved2[16];         /* zero */
} VBLFileStatisticsEx;

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_TYPES_H */
