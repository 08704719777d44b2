#include "binlog/MostGenReg.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLMostGenReg& r) const {
    io.U16(r.mChannel);
    io.U8(r.mSubType);
    io.U8(r.mDummy1);
    io.U32(r.mHandle);
    io.U16(r.mRegId);
    io.U16(r.mDummy2);
    io.U32(r.mDummy3);
    io.U64(r.mRegValue);
  }
};

}  // namespace

const RecordInfo kMostGenRegRecord = MakeRecordInfo<VBLMostGenReg, Fields, 64, 64, false>();

}  // namespace binlog
