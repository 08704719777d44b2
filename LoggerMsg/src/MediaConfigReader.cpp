#include "qlv/MediaConfigReader.h"

#include "qlv/DataProperties.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/cmd/MediaConfig.h"

namespace qlv::Msg {

MediaConfigReader::MediaConfigReader(const CLoggerMessage& msg)
    : MediaBaseReader(msg), properties_(std::make_unique<logger::DataProperties>()) {
  // The decoder reports its own failures in the trace; the receiver uses
  // whatever it stored, so the result is not looked at.
  const ErrorResult ignored = logger::cmd::DecodeMediaConfigMsg(msg, properties_.get());
  (void)ignored;
}

MediaConfigReader::~MediaConfigReader() = default;

bool MediaConfigReader::IsValid() const { return msg_.PayloadLen >= 4 && intern::IsEventId(msg_.Id); }

}  // namespace qlv::Msg
