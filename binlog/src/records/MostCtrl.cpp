/*
 * Gives the codec the field order of the MOST control record and exports it with a fixed size of
 * 72 bytes. The message is an inline array, so no pointer slot or trailing data follows.
 */
#include "binlog/MostCtrl.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLMostCtrl& r) const {
    io.U16(r.mChannel);
    io.U8(r.mDir);
    io.U8(r.mDummy1);
    io.U32(r.mSourceAdr);
    io.U32(r.mDestAdr);
    io.Array(r.mMsg);
    io.U8(r.mDummy2);
    io.U16(r.mRTyp);
    io.U8(r.mRTypAdr);
    io.U8(r.mState);
    io.U8(r.mDummy3);
    io.U8(r.mAckNack);
    io.U32(r.mReserved);
  }
};

}  // namespace

const RecordInfo kMostCtrlRecord = MakeRecordInfo<VBLMostCtrl, Fields, 72, 72, false>();

}  // namespace binlog
