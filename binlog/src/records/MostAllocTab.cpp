#include "binlog/MostAllocTab.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLMostAllocTab& r) const {
    io.U16(r.mChannel);
    io.U16(r.mLength);
    io.Zeros(4);  // pointer slot
    io.Var(r.mTableData, r.mLength);
  }
};

}  // namespace

const RecordInfo kMostAllocTabRecord = MakeRecordInfo<VBLMostAllocTab, Fields, 48, 48, true>();

}  // namespace binlog
