#include "binlog/MostStatistic.h"
#include "Codec.h"
#include "Records.h"

namespace binlog {
namespace {

// Fields after the header, in wire order.
struct Fields {
  template <typename IO>
  void operator()(IO& io, VBLMostStatistic& r) const {
    io.U16(r.mChannel);
    io.U16(r.mPktCnt);
    io.I32(r.mFrmCnt);
    io.I32(r.mLightCnt);
    io.I32(r.mBufferLevel);
  }
};

}  // namespace

const RecordInfo kMostStatisticRecord = MakeRecordInfo<VBLMostStatistic, Fields, 48, 48, false>();

}  // namespace binlog
