/*
 * Lists the LIN receive error fields for the codec and exports them as a fixed-size record. The
 * fields add up to 2 + 10 + 4 = 16 bytes, which leaves 32 of the 48 for the header.
 */
#include "binlog/LinReceiveError.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLLINReceiveError& r) const {
    io.U16(r.mChannel);
    io.U8(r.mID);
    io.U8(r.mDLC);
    io.U8(r.mFSMId);
    io.U8(r.mFSMState);
    io.U8(r.mHeaderTime);
    io.U8(r.mFullTime);
    io.U8(r.mStateReason);
    io.U8(r.mOffendingByte);
    io.U8(r.mShortError);
    io.U8(r.mTimeoutDuringDlcDetection);
    io.U32(r.mReserved);
  }
};

}  // namespace

const RecordInfo kLinReceiveErrorRecord = MakeRecordInfo<VBLLINReceiveError, Fields, 48, 48, false>();

}  // namespace binlog
