/*
 * Describes the FlexRay receive message, whose data bytes are counted by an earlier field.
 */
#include "binlog/FlexRayVFrReceiveMsgEx.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLFlexRayVFrReceiveMsgEx& r) const {
    io.U16(r.mChannel);
    io.U16(r.mVersion);
    io.U16(r.mChannelMask);
    io.U16(r.mDir);
    io.U32(r.mClientIndex);
    io.U32(r.mClusterNo);
    io.U16(r.mFrameId);
    io.U16(r.mHeaderCrc1);
    io.U16(r.mHeaderCrc2);
    io.U16(r.mByteCount);
    // Has to come before CountedData, which is passed no length of its own. mByteCount is an
    // ordinary field and does not set the count.
    io.DataCount(r.mDataCount);
    io.U16(r.mCycle);
    io.U32(r.mTag);
    // A 32-bit field, not the payload; that is mDataBytes.
    io.U32(r.mData);
    io.U32(r.mFrameFlags);
    io.U32(r.mAppParameter);
    io.U32(r.mFrameCRC);
    io.U32(r.mFrameLengthNS);
    io.U16(r.mFrameId1);
    io.U16(r.mPDUOffset);
    io.U16(r.mBlfLogMask);
    io.Array(r.mReserved1);
    io.CountedData(r.mDataBytes);
    io.Array(r.mReserved2);
  }
};

}  // namespace

// Written with as few as its counted data bytes.
const RecordInfo kFlexRayVFrReceiveMsgExRecord =
    MakeRecordInfo<VBLFlexRayVFrReceiveMsgEx, Fields, 376, 116, false>();

}  // namespace binlog
