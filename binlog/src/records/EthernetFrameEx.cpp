/*
 * Describes the extended Ethernet frame: fixed fields, then frame bytes of variable length.
 */
#include "binlog/EthernetFrameEx.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLEthernetFrameEx& r) const {
    io.U16(r.mStructLength);
    io.U16(r.mFlags);
    io.U16(r.mChannel);
    io.U16(r.mHardwareChannel);
    io.U64(r.mFrameDuration);
    io.U32(r.mFrameChecksum);
    io.U16(r.mDir);
    io.U16(r.mFrameLength);
    io.U32(r.mFrameHandle);
    io.U32(r.mReserved);
    // Must follow mFrameLength, which gives the byte count and when decoding is known only once
    // read. mStructLength plays no part here.
    io.Var(r.mFrameData, r.mFrameLength);
  }
};

}  // namespace

const RecordInfo kEthernetFrameExRecord = MakeRecordInfo<VBLEthernetFrameEx, Fields, 64, 64, true>();

}  // namespace binlog
