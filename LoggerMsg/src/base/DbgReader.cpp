/*
 * Classifies system messages by instance and, for instance 1, by the first payload word, with -1
 * for whatever does not match. The fragment reader beside it keeps its own copy of the message and
 * judges validity once, from that copy's length.
 */
#include "qlv/DbgReader.h"

#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

int32_t DbgReader::GetType() const {
  if (msg_.Payload == nullptr || msg_.PayloadLen < 4) return -1;
  if (intern::GetInterfaceType(msg_.Id) != InterfaceType::System) return -1;
  switch (intern::GetInstId(msg_.Id)) {
    case 1:
      switch (platform::LoadBE32(msg_.Payload)) {
        case 1:
          return 101;
        case 2:
          return 102;
        default:
          return -1;
      }
    case 2:
      return 200;
    case 3:
      return 300;
    default:
      return -1;
  }
}

// The copy of the message and its validity mark, kept together as the
// reassembly expects of a fragment reader.
struct DbgFragmentReader::Holder {
  explicit Holder(const CLoggerMessage& msg) : copy(msg), valid(copy.PayloadLen > 4) {}
  // Must be declared before valid: members are initialised in declaration order, and valid reads
  // copy.
  CLoggerMessage copy;
  bool valid;
};

DbgFragmentReader::DbgFragmentReader(const CLoggerMessage& msg)
    : MsgReaderBase(msg), holder_(std::make_unique<Holder>(msg)) {}

// Defined here, where Holder is complete, because unique_ptr needs the full type to delete it.
DbgFragmentReader::~DbgFragmentReader() = default;

bool DbgFragmentReader::IsValid() const { return holder_->valid; }

}  // namespace qlv::Msg
