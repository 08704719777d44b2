#include "binlog/GpsEvent.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLGPSEvent& r) const {
    io.U32(r.mFlags);
    io.U16(r.mChannel);
    io.U16(r.mReserved);
    io.F64(r.mLatitude);
    io.F64(r.mLongitude);
    io.F64(r.mAltitude);
    io.F64(r.mSpeed);
    io.F64(r.mCourse);
  }
};

}  // namespace

const RecordInfo kGpsEventRecord = MakeRecordInfo<VBLGPSEvent, Fields, 80, 80, false>();

}  // namespace binlog
