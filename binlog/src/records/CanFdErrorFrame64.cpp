#include "binlog/CanFdErrorFrame64.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLCANFDErrorFrame64& r) const {
    io.U8(r.mChannel);
    io.U8(r.mDLC);
    io.DataCount(r.mValidDataBytes);
    io.U8(r.mECC);
    io.U16(r.mFlags);
    io.U16(r.mErrorCodeExt);
    io.U16(r.mExtFlags);
    io.U8(r.mExtDataOffset);
    io.U8(r.mReserved1);
    io.U32(r.mID);
    io.U32(r.mFrameLength);
    io.U32(r.mBtrCfgArb);
    io.U32(r.mBtrCfgData);
    io.U32(r.mTimeOffsetBrsNs);
    io.U32(r.mTimeOffsetCrcDelNs);
    io.U32(r.mCRC);
    io.U16(r.mErrorPosition);
    io.U16(r.mReserved2);
    io.CountedData(r.mData);
    io.U32(r.mReserved3);
  }
};

}  // namespace

// Written with as few as its valid data bytes.
const RecordInfo kCanFdErrorFrame64Record = MakeRecordInfo<VBLCANFDErrorFrame64, Fields, 144, 76, false>();

}  // namespace binlog
