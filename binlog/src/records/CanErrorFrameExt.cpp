/*
 * Describes the extended CAN error frame as a field list that MakeRecordInfo binds to its type and
 * sizes. The order of the calls is the wire layout.
 */
#include "binlog/CanErrorFrameExt.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLCANErrorFrameExt& r) const {
    io.U16(r.mChannel);
    io.U16(r.mLength);
    io.U32(r.mFlags);
    io.U8(r.mECC);
    io.U8(r.mPosition);
    io.U8(r.mDLC);
    io.U8(r.mReserved1);
    io.U32(r.mFrameLengthInNS);
    io.U32(r.mID);
    io.U16(r.mFlagsExt);
    io.U16(r.mReserved2);
    // Copied whole: mDLC does not shorten it.
    io.Array(r.mData);
  }
};

}  // namespace

const RecordInfo kCanErrorFrameExtRecord = MakeRecordInfo<VBLCANErrorFrameExt, Fields, 64, 64, false>();

}  // namespace binlog
