/*
 * Describes the MOST Ethernet packet as 48 bytes of fixed fields after a 40-byte header, 88 in
 * all, with the packet bytes trailing.
 */
#include "binlog/MostEthernetPkt.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLMostEthernetPkt& r) const {
    io.U16(r.mChannel);
    io.U8(r.mDir);
    io.U8(r.mDummy1);
    io.U32(r.mDummy2);
    io.U64(r.mSourceMacAdr);
    io.U64(r.mDestMacAdr);
    io.U8(r.mTransferType);
    io.U8(r.mState);
    io.U8(r.mAckNack);
    io.U8(r.mDummy3);
    io.U32(r.mCRC);
    io.U8(r.mPAck);
    io.U8(r.mCAck);
    io.U16(r.mDummy4);
    io.U32(r.mPktDataLength);
    // The slot counts towards the fixed 88 bytes; the packet data itself starts behind it.
    io.Zeros(8);  // pointer slot
    io.Var(r.mPktData, r.mPktDataLength);
  }
};

}  // namespace

const RecordInfo kMostEthernetPktRecord = MakeRecordInfo<VBLMostEthernetPkt, Fields, 88, 88, true>();

}  // namespace binlog
