/*
 * Describes the MOST150 message as 32 bytes of fixed fields after a 40-byte header, 72 in all,
 * followed by as many message bytes as its length field says.
 */
#include "binlog/Most150Message.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLMost150Message& r) const {
    io.U16(r.mChannel);
    io.U8(r.mDir);
    io.U8(r.mDummy1);
    io.U32(r.mSourceAdr);
    io.U32(r.mDestAdr);
    io.U8(r.mTransferType);
    io.U8(r.mState);
    io.U8(r.mAckNack);
    io.U8(r.mDummy2);
    io.U32(r.mCRC);
    io.U8(r.mPAck);
    io.U8(r.mCAck);
    io.U8(r.mPriority);
    io.U8(r.mPIndex);
    io.U32(r.mMsgLen);
    io.Zeros(4);  // pointer slot
    // The length is visited before the bytes it counts, so it must stay ahead of them.
    io.Var(r.mMsg, r.mMsgLen);
  }
};

}  // namespace

const RecordInfo kMost150MessageRecord = MakeRecordInfo<VBLMost150Message, Fields, 72, 72, true>();

}  // namespace binlog
