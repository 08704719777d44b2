#include "binlog/LinDlcInfo.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLLINDLCInfo& r) const {
    io.U16(r.mChannel);
    io.U8(r.mID);
    io.U8(r.mDLC);
    io.U32(r.mReserved);
  }
};

}  // namespace

const RecordInfo kLinDlcInfoRecord = MakeRecordInfo<VBLLINDLCInfo, Fields, 40, 40, false>();

}  // namespace binlog
