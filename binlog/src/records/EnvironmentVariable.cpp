#include "binlog/EnvironmentVariable.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLEnvironmentVariable& r) const {
    io.U32(r.mNameLength);
    io.U32(r.mDataLength);
    io.Zeros(8);  // pointer slot
    io.Var(r.mName, r.mNameLength);
    io.Var(r.mData, r.mDataLength);
  }
};

}  // namespace

const RecordInfo kEnvironmentVariableRecord = MakeRecordInfo<VBLEnvironmentVariable, Fields, 48, 48, true>();

}  // namespace binlog
