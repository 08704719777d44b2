#include "qlv/DbgReader.h"

#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

int32_t DbgReader::GetType() const { return intern::GetSystemRecordType(msg_); }

// The copy of the message and its validity mark, kept together as the
// reassembly expects of a fragment reader.
struct DbgFragmentReader::Holder {
  explicit Holder(const CLoggerMessage& msg) : copy(msg), valid(copy.PayloadLen > 4) {}
  CLoggerMessage copy;
  bool valid;
};

DbgFragmentReader::DbgFragmentReader(const CLoggerMessage& msg)
    : MsgReaderBase(msg), holder_(std::make_unique<Holder>(msg)) {}

DbgFragmentReader::~DbgFragmentReader() = default;

bool DbgFragmentReader::IsValid() const { return holder_->valid; }

}  // namespace qlv::Msg
