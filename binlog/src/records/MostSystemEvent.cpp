#include "binlog/MostSystemEvent.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLMostSystemEvent& r) const {
    io.U16(r.mChannel);
    io.U16(r.mId);
    io.U32(r.mValue);
    io.U32(r.mValueOld);
    io.U32(r.mReserved);
  }
};

}  // namespace

const RecordInfo kMostSystemEventRecord = MakeRecordInfo<VBLMostSystemEvent, Fields, 56, 56, false>();

}  // namespace binlog
