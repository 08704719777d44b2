#include "binlog/EthernetFrame.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLEthernetFrame& r) const {
    io.Array(r.mSourceAddress);
    io.U16(r.mChannel);
    io.Array(r.mDestinationAddress);
    io.U16(r.mDir);
    io.U16(r.mType);
    io.U16(r.mTPID);
    io.U16(r.mTCI);
    io.U16(r.mPayLoadLength);
    io.Zeros(8);  // pointer slot
    io.Var(r.mPayLoad, r.mPayLoadLength);
  }
};

}  // namespace

const RecordInfo kEthernetFrameRecord = MakeRecordInfo<VBLEthernetFrame, Fields, 64, 64, true>();

}  // namespace binlog
