#include "binlog/LinSleepModeEvent.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLLINSleepModeEvent& r) const {
    io.U16(r.mChannel);
    io.U8(r.mReason);
    io.U8(r.mFlags);
    io.U32(r.mReserved);
  }
};

}  // namespace

const RecordInfo kLinSleepModeEventRecord = MakeRecordInfo<VBLLINSleepModeEvent, Fields, 40, 40, false>();

}  // namespace binlog
