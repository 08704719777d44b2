/*
 * Defines the wire layout of the FlexRay status record by visiting its fields in order and binding
 * that visitor to the exported descriptor; the scalars take 28 bytes and the two arrays follow
 * them.
 */
#include "binlog/FlexRayVFrStatus.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLFlexRayVFrStatus& r) const {
    io.U16(r.mChannel);
    io.U16(r.mVersion);
    io.U16(r.mChannelMask);
    io.U8(r.mCycle);
    io.U8(r.mReserved1);
    io.U32(r.mClientIndex);
    io.U32(r.mClusterNo);
    io.U32(r.mWakeupStatus);
    io.U32(r.mCCSyncState);
    io.U32(r.mTag);
    io.Array(r.mData);
    io.Array(r.mReserved);
  }
};

}  // namespace

const RecordInfo kFlexRayVFrStatusRecord = MakeRecordInfo<VBLFlexRayVFrStatus, Fields, 104, 104, false>();

}  // namespace binlog
