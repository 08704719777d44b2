#include "binlog/CanOverloadFrame.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLCANOverloadFrame& r) const {
    io.U16(r.mChannel);
    io.U16(r.mReserved1);
    io.U32(r.mReserved2);
  }
};

}  // namespace

const RecordInfo kCanOverloadFrameRecord = MakeRecordInfo<VBLCANOverloadFrame, Fields, 40, 40, false>();

}  // namespace binlog
