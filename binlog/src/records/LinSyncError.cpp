#include "binlog/LinSyncError.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLLINSyncError& r) const {
    io.U16(r.mChannel);
    io.U16(r.mReserved1);
    io.Array(r.mTimeDiff);
    io.U32(r.mReserved2);
  }
};

}  // namespace

const RecordInfo kLinSyncErrorRecord = MakeRecordInfo<VBLLINSyncError, Fields, 48, 48, false>();

}  // namespace binlog
