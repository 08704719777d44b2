/* The BLF library: writes and reads BLF files (Binary Logging Format).
 *
 * Every entry point has C linkage and never lets an exception out. A call
 * with a handle that is not open (BL_INVALID_HANDLE_VALUE included) answers
 * 0. One handle must not be used by two threads at once, nor closed while
 * another call on it runs; different handles are independent.
 *
 * Writing: BLCreateFile(name, BL_GENERIC_WRITE), optionally BLSetApplication,
 * BLSetWriteOptions (before the first object) and BLSetMeasurementStartTime,
 * then BLWriteObject for each object, and BLCloseHandle, which completes the
 * file. Objects are packed into 128 KiB containers, compressed on worker
 * threads at levels 1-9.
 *
 * Reading: BLCreateFile(name, BL_GENERIC_READ), then per object
 * BLPeekObject for its base header, and either BLSkipObject or BLReadObject
 * into a record of the peeked type (whose mBase the caller has set from the
 * peek), and BLFreeObject once done with a record that carries pointers. */
#ifndef BINLOG_BINLOG_H
#define BINLOG_BINLOG_H

#include <stddef.h>
#include <stdint.h>

#include "binlog/AppTrigger.h"
#include "binlog/CanDriverError.h"
#include "binlog/CanErrorFrameExt.h"
#include "binlog/CanFdErrorFrame64.h"
#include "binlog/CanFdMessage64.h"
#include "binlog/CanMessage.h"
#include "binlog/CanOverloadFrame.h"
#include "binlog/EnvironmentVariable.h"
#include "binlog/EthernetFrame.h"
#include "binlog/EthernetFrameEx.h"
#include "binlog/FlexRayVFrReceiveMsgEx.h"
#include "binlog/FlexRayVFrStatus.h"
#include "binlog/GpsEvent.h"
#include "binlog/LinBaudrateEvent.h"
#include "binlog/LinChecksumInfo.h"
#include "binlog/LinCrcError.h"
#include "binlog/LinDlcInfo.h"
#include "binlog/LinMessage.h"
#include "binlog/LinReceiveError.h"
#include "binlog/LinSendError.h"
#include "binlog/LinSlaveTimeout.h"
#include "binlog/LinSleepModeEvent.h"
#include "binlog/LinSyncError.h"
#include "binlog/LinWakeupEvent.h"
#include "binlog/Most150AllocTab.h"
#include "binlog/Most150Message.h"
#include "binlog/Most150Pkt.h"
#include "binlog/MostAllocTab.h"
#include "binlog/MostCtrl.h"
#include "binlog/MostEthernetPkt.h"
#include "binlog/MostGenReg.h"
#include "binlog/MostLightLock.h"
#include "binlog/MostPkt2.h"
#include "binlog/MostSpy.h"
#include "binlog/MostStatistic.h"
#include "binlog/MostSystemEvent.h"
#include "binlog/ObjectHeader.h"
#include "binlog/Types.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define BLAPI __attribute__((visibility("default")))
#else
#define BLAPI
#endif

/* Opens a file for reading or creates (truncates) one for writing; answers
 * BL_INVALID_HANDLE_VALUE when that fails or the access is not exactly one of
 * BL_GENERIC_READ and BL_GENERIC_WRITE. */
BLAPI BLHANDLE BLCreateFile(const char* fileName, uint32_t desiredAccess);

/* Closes the handle. Writing: emits the last container and rewrites the file
 * header; answers 0 when anything of the file could not be written (the
 * header then counts only the objects that reached the file). */
BLAPI int BLCloseHandle(BLHANDLE handle);

/* Closes the handle as BLCloseHandle does, answering the same, and tells
 * what reached the file of a handle opened for writing: *objectsInFile the
 * objects its final header counts, those of the containers written whole
 * (0 when the header could not be written or closing the file failed),
 * and *errorNumber the system's error number (errno) of the first failure
 * on the file, 0 when nothing failed. Either pointer may be null; both
 * answer 0 for a handle opened for reading or not open. */
BLAPI int BLCloseHandleEx(BLHANDLE handle, uint64_t* objectsInFile, int* errorNumber);

/* Answers 1 when the first `size` bytes of a file (at least the 144 of a
 * file header) begin with exactly the header this library writes when it
 * creates a file for writing, which closing the handle replaces: the file
 * of a writer that has not closed it (or died before closing it). 0 for
 * any other bytes, among them every file this library completed with an
 * object or an application set (one closed with neither keeps the header
 * it was created with). */
BLAPI int BLIsUnfinishedFileHead(const void* head, size_t size);

/* Answers 1 when `head`, the first `size` bytes of a file of `fileSize`
 * bytes (all of them when the file is shorter than the 144 of a file
 * header, at least 144 otherwise), is what this library writes at a
 * file's start: the header it creates a file with, or a first part of it
 * (a file that a writer has open, or whose writer died before closing it),
 * or a header that closing a file completed, which gives the file's size
 * exactly. 0 for any other bytes. */
BLAPI int BLIsOwnFileHead(const void* head, size_t size, uint64_t fileSize);

/* Appends one object (a record starting with its header). Answers 0 for a
 * wrong signature, an unknown type, a header or object size that does not
 * fit the record (for records with variable data: other than the fixed part
 * plus the lengths; for CAN FD and FlexRay frames: fewer bytes than the
 * count of valid data bytes claims), a null data pointer with a non-zero
 * length, and after a write error. */
BLAPI int BLWriteObject(BLHANDLE handle, VBLObjectHeaderBase* base);

/* Fills *base with the base header of the next object; 0 at the end. */
BLAPI int BLPeekObject(BLHANDLE handle, VBLObjectHeaderBase* base);

/* Passes over the next object. */
BLAPI int BLSkipObject(BLHANDLE handle, VBLObjectHeaderBase* base);

/* Reads the next object into the record at base, which must be the record of
 * base->mObjectType (as BLPeekObject gave it). Variable data is allocated by
 * the library, its lengths clamped to the bytes the object holds (as are the
 * counts of valid data bytes); release it with BLFreeObject. Fields beyond a
 * short object read as zero. Answers 0 (and keeps the position) for a type
 * the library has no record for, or one that differs from the next
 * object's. */
BLAPI int BLReadObject(BLHANDLE handle, VBLObjectHeaderBase* base);

/* As BLReadObject, and refuses a record buffer of fewer than the record's
 * bytes. */
BLAPI int BLReadObjectSecure(BLHANDLE handle, VBLObjectHeaderBase* base, size_t bufferSize);

/* Releases the variable data of a record filled by BLReadObject and sets its
 * pointers to null. */
BLAPI int BLFreeObject(BLHANDLE handle, VBLObjectHeaderBase* base);

/* Application id and version stored in the file header. */
BLAPI int BLSetApplication(BLHANDLE handle, uint8_t appId, uint8_t appMajor, uint8_t appMinor, uint8_t appBuild);

/* Compression level 0 (stored) to 9; only before the first object. */
BLAPI int BLSetWriteOptions(BLHANDLE handle, uint32_t compression, uint32_t reserved);

/* Measurement start time stored in the file header (local time). */
BLAPI int BLSetMeasurementStartTime(BLHANDLE handle, const SYSTEMTIME* startTime);

/* Figures of the file; the caller sets mStatisticsSize. */
BLAPI int BLGetFileStatistics(BLHANDLE handle, VBLFileStatistics* statistics);
BLAPI int BLGetFileStatisticsEx(BLHANDLE handle, VBLFileStatisticsEx* statistics);

/* Writing: BL_FLUSH_STREAM emits the pending objects as a container and
 * waits until every container is in the file; BL_FLUSH_FILE also flushes the
 * file's buffers. */
BLAPI int BLFlushFileBuffers(BLHANDLE handle, uint32_t flags);

/* Version text of this library, e.g. "1.0.0.0". */
BLAPI const char* BLGetFileVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_BINLOG_H */
