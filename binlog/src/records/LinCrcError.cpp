/*
 * Gives the codec the field order of the LIN CRC error record, with the data array between the
 * length and the state bytes, and exports it as a fixed 56-byte record.
 */
#include "binlog/LinCrcError.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLLINCRCError& r) const {
    io.U16(r.mChannel);
    io.U8(r.mID);
    io.U8(r.mDLC);
    io.Array(r.mData);
    io.U8(r.mFSMId);
    io.U8(r.mFSMState);
    io.U8(r.mHeaderTime);
    io.U8(r.mFullTime);
    io.U16(r.mCRC);
    io.U8(r.mDir);
    io.U8(r.mReserved1);
    io.U32(r.mReserved2);
  }
};

}  // namespace

const RecordInfo kLinCrcErrorRecord = MakeRecordInfo<VBLLINCRCError, Fields, 56, 56, false>();

}  // namespace binlog
