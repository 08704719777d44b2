#include "binlog/CanDriverError.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLCANDriverError& r) const {
    io.U16(r.mChannel);
    io.U8(r.mTXErrors);
    io.U8(r.mRXErrors);
    io.U32(r.mErrorCode);
  }
};

}  // namespace

const RecordInfo kCanDriverErrorRecord = MakeRecordInfo<VBLCANDriverError, Fields, 40, 40, false>();

}  // namespace binlog
