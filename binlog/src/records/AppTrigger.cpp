#include "binlog/AppTrigger.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLAppTrigger& r) const {
    io.U64(r.mPreTriggerTime);
    io.U64(r.mPostTriggerTime);
    io.U16(r.mChannel);
    io.U16(r.mFlags);
    io.U32(r.mAppSpecific2);
  }
};

}  // namespace

const RecordInfo kAppTriggerRecord = MakeRecordInfo<VBLAppTrigger, Fields, 56, 56, false>();

}  // namespace binlog
