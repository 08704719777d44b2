// MediaConfigReader: one recorded media-configuration message (an event
// message of a generation-2 logger carrying configuration text), decoded on
// construction into a DataProperties set of its own.
//
// MediaBaseReader is the base of the media readers.
//
// A view over the message, which must outlive it; the property set lives and
// dies with the reader.
#pragma once

#include <memory>

#include "qlv/MsgReaderBase.h"

namespace qlv::logger {
class DataProperties;
}

namespace qlv::Msg {

class MediaBaseReader : public MsgReaderBase {
 public:
  explicit MediaBaseReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~MediaBaseReader() override = default;
};

class MediaConfigReader : public MediaBaseReader {
 public:
  // Decodes the message; whatever the decoder stored is kept, also when it
  // reports an error.
  explicit MediaConfigReader(const CLoggerMessage& msg);
  ~MediaConfigReader() override;

  // At least 4 bytes and the event flag.
  bool IsValid() const override;
  logger::DataProperties& GetDataProperties() const { return *properties_; }

 private:
  std::unique_ptr<logger::DataProperties> properties_;
};

}  // namespace qlv::Msg
