#include "binlog/LinBaudrateEvent.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLLINBaudrateEvent& r) const {
    io.U16(r.mChannel);
    io.U16(r.mReserved);
    io.U32(r.mBaudrate);
  }
};

}  // namespace

const RecordInfo kLinBaudrateEventRecord = MakeRecordInfo<VBLLINBaudrateEvent, Fields, 40, 40, false>();

}  // namespace binlog
