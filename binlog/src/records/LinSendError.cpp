#include "binlog/LinSendError.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLLINSendError& r) const {
    io.U16(r.mChannel);
    io.U8(r.mID);
    io.U8(r.mDLC);
    io.U8(r.mFSMId);
    io.U8(r.mFSMState);
    io.U8(r.mHeaderTime);
    io.U8(r.mFullTime);
  }
};

}  // namespace

const RecordInfo kLinSendErrorRecord = MakeRecordInfo<VBLLINSendError, Fields, 40, 40, false>();

}  // namespace binlog
