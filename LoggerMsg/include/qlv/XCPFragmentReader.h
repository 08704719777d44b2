// XCPFragmentReader: one XCP fragment in the fragment reassembly. It keeps
// its own copy of the message (owned payloads are duplicated, borrowed ones
// shared) and is valid when the copy's payload is longer than 4 bytes. The
// fragment operations of the base work on the message it was built from.
#pragma once

#include <memory>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class XCPFragmentReader : public MsgReaderBase {
 public:
  explicit XCPFragmentReader(const CLoggerMessage& msg);
  ~XCPFragmentReader() override;

  bool IsValid() const override;

 private:
  struct Holder;
  std::unique_ptr<Holder> holder_;
};

}  // namespace qlv::Msg
