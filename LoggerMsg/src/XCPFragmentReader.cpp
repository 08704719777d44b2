#include "qlv/XCPFragmentReader.h"

#include "qlv/LoggerMessage.h"

namespace qlv::Msg {

// The copy of the message and its validity mark, kept together as the
// reassembly expects of a fragment reader.
struct XCPFragmentReader::Holder {
  explicit Holder(const CLoggerMessage& msg) : copy(msg), valid(copy.PayloadLen > 4) {}
  CLoggerMessage copy;
  bool valid;
};

XCPFragmentReader::XCPFragmentReader(const CLoggerMessage& msg)
    : MsgReaderBase(msg), holder_(std::make_unique<Holder>(msg)) {}

XCPFragmentReader::~XCPFragmentReader() = default;

bool XCPFragmentReader::IsValid() const { return holder_->valid; }

}  // namespace qlv::Msg
