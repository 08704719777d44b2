/*
 * Describes the MOST packet record as 32 bytes of fixed fields within a 72-byte fixed part, with
 * the packet bytes trailing behind it.
 */
#include "binlog/MostPkt2.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLMostPkt2& r) const {
    io.U16(r.mChannel);
    io.U8(r.mDir);
    io.U8(r.mDummy1);
    io.U32(r.mSourceAdr);
    io.U32(r.mDestAdr);
    io.U8(r.mArbitration);
    io.U8(r.mTimeRes);
    io.U8(r.mQuadsToFollow);
    io.U8(r.mDummy2);
    io.U16(r.mCRC);
    io.U8(r.mPriority);
    io.U8(r.mTransferType);
    io.U8(r.mState);
    io.U8(r.mDummy3);
    io.U16(r.mDummy4);
    io.U32(r.mPktDataLength);
    io.Zeros(4);  // pointer slot
    // The byte count comes from the length field visited just above, so that field has to precede
    // this call.
    io.Var(r.mPktData, r.mPktDataLength);
  }
};

}  // namespace

const RecordInfo kMostPkt2Record = MakeRecordInfo<VBLMostPkt2, Fields, 72, 72, true>();

}  // namespace binlog
