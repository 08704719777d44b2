// DbgReader and DbgFragmentReader: debug texts and system records.
//
// DbgReader serves debug and system messages; its payload is read through the
// base operations. GetType tells the kind of a system record, which the
// decoder of recorded configuration needs. DbgFragmentReader serves system
// fragments in the fragment reassembly and keeps a copy of its message.
#pragma once

#include <cstdint>
#include <memory>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class DbgReader : public MsgReaderBase {
 public:
  explicit DbgReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~DbgReader() override = default;

  bool IsValid() const override { return true; }

  // Kind of a system record: -1 for a payload shorter than 4 bytes or a
  // message that is not of a System interface; instance 1: 101 or 102 by the
  // first big-endian word (1 or 2), else -1; instance 2: 200; instance 3: 300;
  // any other instance -1.
  int32_t GetType() const;
};

class DbgFragmentReader : public MsgReaderBase {
 public:
  // Copies the message (owned payloads are duplicated, borrowed ones shared).
  explicit DbgFragmentReader(const CLoggerMessage& msg);
  ~DbgFragmentReader() override;

  // True when the copy's payload is longer than 4 bytes.
  bool IsValid() const override;

 private:
  struct Holder;
  std::unique_ptr<Holder> holder_;
};

}  // namespace qlv::Msg
