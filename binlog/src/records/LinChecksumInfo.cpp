#include "binlog/LinChecksumInfo.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLLINChecksumInfo& r) const {
    io.U16(r.mChannel);
    io.U8(r.mID);
    io.U8(r.mChecksumModel);
    io.U32(r.mReserved);
  }
};

}  // namespace

const RecordInfo kLinChecksumInfoRecord = MakeRecordInfo<VBLLINChecksumInfo, Fields, 40, 40, false>();

}  // namespace binlog
