/*
 * Maps an object type number to the description of its record. The first call to FindRecord fills
 * a table indexed by type with pointers to the descriptions defined under records/, and later
 * calls only index it. Nothing is copied or owned: the pointers refer to namespace-scope
 * constants.
 */
#include "Records.h"

#include <array>

#include "binlog/ObjectHeader.h"

namespace binlog {

const RecordInfo* FindRecord(uint32_t objectType) {
  // Built on first use: the record descriptions live in other translation
  // units, so a namespace-scope table could see them before initialisation.
  static const std::array<const RecordInfo*, 128> table = [] {
    // Value-initialised, so a type without a line below stays null. Indexing is unchecked: a type
    // number of 128 or more would need a larger array first.
    std::array<const RecordInfo*, 128> t{};
    t[BL_OBJ_TYPE_CAN_MESSAGE] = &kCanMessageRecord;
    t[BL_OBJ_TYPE_CAN_OVERLOAD] = &kCanOverloadFrameRecord;
    t[BL_OBJ_TYPE_APP_TRIGGER] = &kAppTriggerRecord;
    // The four environment variable types share one description, so the pointer returned does not
    // tell them apart; a caller that cares must keep the object type.
    t[BL_OBJ_TYPE_ENV_INTEGER] = &kEnvironmentVariableRecord;
    t[BL_OBJ_TYPE_ENV_DOUBLE] = &kEnvironmentVariableRecord;
    t[BL_OBJ_TYPE_ENV_STRING] = &kEnvironmentVariableRecord;
    t[BL_OBJ_TYPE_ENV_DATA] = &kEnvironmentVariableRecord;
    t[BL_OBJ_TYPE_LIN_MESSAGE] = &kLinMessageRecord;
    t[BL_OBJ_TYPE_LIN_CRC_ERROR] = &kLinCrcErrorRecord;
    t[BL_OBJ_TYPE_LIN_DLC_INFO] = &kLinDlcInfoRecord;
    t[BL_OBJ_TYPE_LIN_RCV_ERROR] = &kLinReceiveErrorRecord;
    t[BL_OBJ_TYPE_LIN_SND_ERROR] = &kLinSendErrorRecord;
    t[BL_OBJ_TYPE_LIN_SLV_TIMEOUT] = &kLinSlaveTimeoutRecord;
    t[BL_OBJ_TYPE_LIN_SYN_ERROR] = &kLinSyncErrorRecord;
    t[BL_OBJ_TYPE_LIN_BAUDRATE] = &kLinBaudrateEventRecord;
    t[BL_OBJ_TYPE_LIN_SLEEP] = &kLinSleepModeEventRecord;
    t[BL_OBJ_TYPE_LIN_WAKEUP] = &kLinWakeupEventRecord;
    t[BL_OBJ_TYPE_MOST_SPY] = &kMostSpyRecord;
    t[BL_OBJ_TYPE_MOST_CTRL] = &kMostCtrlRecord;
    t[BL_OBJ_TYPE_MOST_LIGHTLOCK] = &kMostLightLockRecord;
    t[BL_OBJ_TYPE_MOST_STATISTIC] = &kMostStatisticRecord;
    t[BL_OBJ_TYPE_CAN_DRIVER_ERROR] = &kCanDriverErrorRecord;
    t[BL_OBJ_TYPE_MOST_PKT2] = &kMostPkt2Record;
    t[BL_OBJ_TYPE_MOST_GENREG] = &kMostGenRegRecord;
    t[BL_OBJ_TYPE_LIN_CHECKSUM_INFO] = &kLinChecksumInfoRecord;
    t[BL_OBJ_TYPE_GPS_EVENT] = &kGpsEventRecord;
    t[BL_OBJ_TYPE_FR_STATUS] = &kFlexRayVFrStatusRecord;
    t[BL_OBJ_TYPE_FR_RCVMESSAGE_EX] = &kFlexRayVFrReceiveMsgExRecord;
    t[BL_OBJ_TYPE_MOST_ALLOCTAB] = &kMostAllocTabRecord;
    t[BL_OBJ_TYPE_ETHERNET_FRAME] = &kEthernetFrameRecord;
    t[BL_OBJ_TYPE_CAN_ERROR_EXT] = &kCanErrorFrameExtRecord;
    t[BL_OBJ_TYPE_MOST_150_MESSAGE] = &kMost150MessageRecord;
    t[BL_OBJ_TYPE_MOST_150_PKT] = &kMost150PktRecord;
    t[BL_OBJ_TYPE_MOST_ETHERNET_PKT] = &kMostEthernetPktRecord;
    t[BL_OBJ_TYPE_MOST_SYSTEM_EVENT] = &kMostSystemEventRecord;
    t[BL_OBJ_TYPE_MOST_150_ALLOCTAB] = &kMost150AllocTabRecord;
    t[BL_OBJ_TYPE_CAN_FD_MESSAGE_64] = &kCanFdMessage64Record;
    t[BL_OBJ_TYPE_CAN_FD_ERROR_64] = &kCanFdErrorFrame64Record;
    t[BL_OBJ_TYPE_ETHERNET_FRAME_EX] = &kEthernetFrameExRecord;
    return t;
  }();
  // Callers must be ready for null, which means either a gap in the table or a number past its
  // end: 127 is still looked up, 128 is not. That makes any 32-bit value from a file acceptable as
  // an argument.
  return objectType < table.size() ? table[objectType] : nullptr;
}

}  // namespace binlog
