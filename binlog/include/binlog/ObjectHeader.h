/* The object headers that open every BLF object.
 *
 * VBLObjectHeaderBase is the common 16-byte start; VBLObjectHeader (32 bytes)
 * is used by most records, VBLObjectHeader2 (40 bytes) by the MOST records of
 * types 33-39, 67-70, 76-85 and 95. Every record structure begins with one of
 * the two, so a pointer to a record is also a pointer to its base. */
#ifndef BINLOG_OBJECTHEADER_H
#define BINLOG_OBJECTHEADER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BL_OBJ_SIGNATURE 0x4A424F4Cu /* "LOBJ" read as a little-endian u32 */
#define BL_HEADER_BASE_SIZE 16u
#define BL_HEADER_SIZE 32u
#define BL_HEADER2_SIZE 40u

/* mObjectFlags: unit of mObjectTimeStamp. */
#define BL_OBJ_FLAG_TIME_TEN_MICS 0x00000001u /* 10 microseconds */
#define BL_OBJ_FLAG_TIME_ONE_NANS 0x00000002u /* 1 nanosecond */

typedef struct VBLObjectHeaderBase {
  uint32_t mSignature;     /* BL_OBJ_SIGNATURE */
  uint16_t mHeaderSize;    /* 32 (VBLObjectHeader) or 40 (VBLObjectHeader2) */
  uint16_t mHeaderVersion; /* 1 */
  uint32_t mObjectSize;    /* whole object: header, fixed part, variable data; no padding */
  uint32_t mObjectType;    /* BL_OBJ_TYPE_... */
} VBLObjectHeaderBase;

typedef struct VBLObjectHeader {
  VBLObjectHeaderBase mBase; /* common start */
  uint32_t mObjectFlags;     /* BL_OBJ_FLAG_TIME_... */
  uint16_t mClientIndex;     /* 0 */
  uint16_t mObjectVersion;   /* record version, 0 */
  uint64_t mObjectTimeStamp; /* time since measurement start, unit per mObjectFlags */
} VBLObjectHeader;

typedef struct VBLObjectHeader2 {
  VBLObjectHeaderBase mBase;   /* common start */
  uint32_t mObjectFlags;       /* BL_OBJ_FLAG_TIME_... */
  uint8_t mTimeStampStatus;    /* bit 0 original time valid, bit 1 software time, bit 4 protocol specific */
  uint8_t mReserved1;          /* 0 */
  uint16_t mObjectVersion;     /* record version, 0 */
  uint64_t mObjectTimeStamp;   /* time since measurement start */
  uint64_t mOriginalTimeStamp; /* time stamp of the original event, same unit */
} VBLObjectHeader2;

/* Object types (the number in mObjectType). */
#define BL_OBJ_TYPE_CAN_MESSAGE 1u
#define BL_OBJ_TYPE_CAN_ERROR 2u
#define BL_OBJ_TYPE_CAN_OVERLOAD 3u
#define BL_OBJ_TYPE_CAN_STATISTIC 4u
#define BL_OBJ_TYPE_APP_TRIGGER 5u
#define BL_OBJ_TYPE_ENV_INTEGER 6u
#define BL_OBJ_TYPE_ENV_DOUBLE 7u
#define BL_OBJ_TYPE_ENV_STRING 8u
#define BL_OBJ_TYPE_ENV_DATA 9u
#define BL_OBJ_TYPE_LOG_CONTAINER 10u
#define BL_OBJ_TYPE_LIN_MESSAGE 11u
#define BL_OBJ_TYPE_LIN_CRC_ERROR 12u
#define BL_OBJ_TYPE_LIN_DLC_INFO 13u
#define BL_OBJ_TYPE_LIN_RCV_ERROR 14u
#define BL_OBJ_TYPE_LIN_SND_ERROR 15u
#define BL_OBJ_TYPE_LIN_SLV_TIMEOUT 16u
#define BL_OBJ_TYPE_LIN_SCHED_MODCH 17u
#define BL_OBJ_TYPE_LIN_SYN_ERROR 18u
#define BL_OBJ_TYPE_LIN_BAUDRATE 19u
#define BL_OBJ_TYPE_LIN_SLEEP 20u
#define BL_OBJ_TYPE_LIN_WAKEUP 21u
#define BL_OBJ_TYPE_MOST_SPY 22u
#define BL_OBJ_TYPE_MOST_CTRL 23u
#define BL_OBJ_TYPE_MOST_LIGHTLOCK 24u
#define BL_OBJ_TYPE_MOST_STATISTIC 25u
#define BL_OBJ_TYPE_FLEXRAY_DATA 29u
#define BL_OBJ_TYPE_CAN_DRIVER_ERROR 31u
#define BL_OBJ_TYPE_MOST_PKT2 33u
#define BL_OBJ_TYPE_MOST_GENREG 36u
#define BL_OBJ_TYPE_FLEXRAY_MESSAGE 41u
#define BL_OBJ_TYPE_LIN_CHECKSUM_INFO 42u
#define BL_OBJ_TYPE_GPS_EVENT 46u
#define BL_OBJ_TYPE_FR_STATUS 48u
#define BL_OBJ_TYPE_FR_RCVMESSAGE 50u
#define BL_OBJ_TYPE_LIN_MESSAGE2 57u
#define BL_OBJ_TYPE_APP_TEXT 65u
#define BL_OBJ_TYPE_FR_RCVMESSAGE_EX 66u
#define BL_OBJ_TYPE_MOST_STATISTICEX 67u
#define BL_OBJ_TYPE_MOST_ALLOCTAB 69u
#define BL_OBJ_TYPE_ETHERNET_FRAME 71u
#define BL_OBJ_TYPE_CAN_ERROR_EXT 73u
#define BL_OBJ_TYPE_MOST_150_MESSAGE 76u
#define BL_OBJ_TYPE_MOST_150_PKT 77u
#define BL_OBJ_TYPE_MOST_ETHERNET_PKT 78u
#define BL_OBJ_TYPE_MOST_SYSTEM_EVENT 82u
#define BL_OBJ_TYPE_MOST_150_ALLOCTAB 83u
#define BL_OBJ_TYPE_CAN_MESSAGE2 86u
#define BL_OBJ_TYPE_CAN_FD_MESSAGE 100u
#define BL_OBJ_TYPE_CAN_FD_MESSAGE_64 101u
#define BL_OBJ_TYPE_CAN_FD_ERROR_64 104u
#define BL_OBJ_TYPE_RESTORE_POINT 115u
#define BL_OBJ_TYPE_ETHERNET_FRAME_EX 120u

#ifdef __cplusplus
}
#endif

#endif /* BINLOG_OBJECTHEADER_H */
