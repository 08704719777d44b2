#include "binlog/CanFdMessage64.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLCANFDMessage64& r) const {
    io.U8(r.mChannel);
    io.U8(r.mDLC);
    io.DataCount(r.mValidDataBytes);
    io.U8(r.mTxCount);
    io.U32(r.mID);
    io.U32(r.mFrameLength);
    io.U32(r.mFlags);
    io.U32(r.mBtrCfgArb);
    io.U32(r.mBtrCfgData);
    io.U32(r.mTimeOffsetBrsNs);
    io.U32(r.mTimeOffsetCrcDelNs);
    io.U16(r.mBitCount);
    io.U8(r.mDir);
    io.U8(r.mExtDataOffset);
    io.U32(r.mCRC);
    io.CountedData(r.mData);
  }
};

}  // namespace

// Written with as few as its valid data bytes.
const RecordInfo kCanFdMessage64Record = MakeRecordInfo<VBLCANFDMessage64, Fields, 136, 72, false>();

}  // namespace binlog
