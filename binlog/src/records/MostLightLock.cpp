#include "binlog/MostLightLock.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLMostLightLock& r) const {
    io.U16(r.mChannel);
    io.I16(r.mState);
    io.U32(r.mReserved);
  }
};

}  // namespace

const RecordInfo kMostLightLockRecord = MakeRecordInfo<VBLMostLightLock, Fields, 40, 40, false>();

}  // namespace binlog
