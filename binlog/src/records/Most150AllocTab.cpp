#include "binlog/Most150AllocTab.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLMost150AllocTab& r) const {
    io.U16(r.mChannel);
    io.U16(r.mEventModeFlags);
    io.U16(r.mFreeBytes);
    io.U16(r.mLength);
    io.Zeros(8);  // pointer slot
    io.Var(r.mTableData, r.mLength);
  }
};

}  // namespace

const RecordInfo kMost150AllocTabRecord = MakeRecordInfo<VBLMost150AllocTab, Fields, 56, 56, true>();

}  // namespace binlog
