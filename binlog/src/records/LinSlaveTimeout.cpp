#include "binlog/LinSlaveTimeout.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLLINSlaveTimeout& r) const {
    io.U16(r.mChannel);
    io.U8(r.mSlaveID);
    io.U8(r.mStateID);
    io.U32(r.mFollowStateID);
  }
};

}  // namespace

const RecordInfo kLinSlaveTimeoutRecord = MakeRecordInfo<VBLLINSlaveTimeout, Fields, 40, 40, false>();

}  // namespace binlog
