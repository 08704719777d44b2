#include "binlog/CanMessage.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLCANMessage& r) const {
    io.U16(r.mChannel);
    io.U8(r.mFlags);
    io.U8(r.mDLC);
    io.U32(r.mID);
    io.Array(r.mData);
  }
};

}  // namespace

const RecordInfo kCanMessageRecord = MakeRecordInfo<VBLCANMessage, Fields, 48, 48, false>();

}  // namespace binlog
