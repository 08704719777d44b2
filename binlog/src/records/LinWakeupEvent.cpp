#include "binlog/LinWakeupEvent.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLLINWakeupEvent& r) const {
    io.U16(r.mChannel);
    io.U8(r.mSignal);
    io.U8(r.mExternal);
    io.U32(r.mReserved);
  }
};

}  // namespace

const RecordInfo kLinWakeupEventRecord = MakeRecordInfo<VBLLINWakeupEvent, Fields, 40, 40, false>();

}  // namespace binlog
