// The record descriptions, one per file in records/.
#pragma once

#include "Codec.h"

namespace binlog {

// A const at namespace scope has internal linkage unless first declared extern, so each file in
// records/ includes this header before defining its constant; without that, the references in
// FindRecord would not link. A new record needs its declaration here, its definition in records/
// and an entry in FindRecord's table, without which lookups by type do not find it.
extern const RecordInfo kAppTriggerRecord;
extern const RecordInfo kCanDriverErrorRecord;
extern const RecordInfo kCanErrorFrameExtRecord;
extern const RecordInfo kCanFdErrorFrame64Record;
extern const RecordInfo kCanFdMessage64Record;
extern const RecordInfo kCanMessageRecord;
extern const RecordInfo kCanOverloadFrameRecord;
// Entered in the table under four object types: integer, double, string and data.
extern const RecordInfo kEnvironmentVariableRecord;
extern const RecordInfo kEthernetFrameRecord;
extern const RecordInfo kFlexRayVFrReceiveMsgExRecord;
extern const RecordInfo kFlexRayVFrStatusRecord;
extern const RecordInfo kGpsEventRecord;
extern const RecordInfo kLinBaudrateEventRecord;
extern const RecordInfo kLinChecksumInfoRecord;
extern const RecordInfo kLinCrcErrorRecord;
extern const RecordInfo kLinDlcInfoRecord;
extern const RecordInfo kLinMessageRecord;
extern const RecordInfo kLinReceiveErrorRecord;
extern const RecordInfo kLinSendErrorRecord;
extern const RecordInfo kLinSlaveTimeoutRecord;
extern const RecordInfo kLinSyncErrorRecord;
extern const RecordInfo kMostCtrlRecord;
extern const RecordInfo kMostStatisticRecord;
extern const RecordInfo kMostAllocTabRecord;
extern const RecordInfo kMost150AllocTabRecord;
// Separate from kEthernetFrameRecord: the two have different field lists and different object
// types.
extern const RecordInfo kEthernetFrameExRecord;
extern const RecordInfo kLinSleepModeEventRecord;
extern const RecordInfo kLinWakeupEventRecord;
extern const RecordInfo kMost150MessageRecord;
extern const RecordInfo kMost150PktRecord;
extern const RecordInfo kMostEthernetPktRecord;
extern const RecordInfo kMostGenRegRecord;
extern const RecordInfo kMostLightLockRecord;
extern const RecordInfo kMostPkt2Record;
extern const RecordInfo kMostSpyRecord;
extern const RecordInfo kMostSystemEventRecord;

}  // namespace binlog
