// MsgWriterBase: the base of the writers that build messages in the logger's
// own formats (debug texts, events, CAN frames), so that the rest of the
// pipeline treats generated messages like recorded ones.
//
// A writer holds one pending record; its owner fills it, then Write puts it
// into a CLoggerMessage (payload and Id; events also Flags). The owner sets
// TimeStamp and RawPosition. Writers never throw: a refused Write answers
// false and leaves the message unchanged.
//
// Thread safety: none; a writer is used by one thread.
#pragma once

#include <cstdint>

#include "qlv/MsgUtils.h"

namespace qlv {
class CLoggerMessage;
}

namespace qlv::Msg {

class MsgWriterBase {
 public:
  using ConnectionType = logger::connection::ConnectionType;

  // Largest payload a writer builds.
  static constexpr uint32_t kMaxPayloadSize = 0xFFFFFF;

  MsgWriterBase() = default;
  virtual ~MsgWriterBase() = default;
  MsgWriterBase(const MsgWriterBase&) = delete;
  MsgWriterBase& operator=(const MsgWriterBase&) = delete;

  virtual void Reset() = 0;
  virtual bool Write(CLoggerMessage& msg) = 0;
  virtual void SetConnectionType(ConnectionType type) { connectionType_ = type; }
  virtual ConnectionType GetConnectionType() const { return connectionType_; }

 protected:
  // Gives `msg` a new owned payload of exactly `size` bytes (none for 0),
  // releasing an owned old one. False, and the message unchanged, for a size
  // above kMaxPayloadSize.
  static bool SizePayload(CLoggerMessage& msg, uint32_t size);

  // MakeTypeId of the connection type and {type, instance, 0}; false when the
  // numbering refuses it (the refusal has been traced).
  bool MakeId(InterfaceType type, uint32_t instance, TypeId& id) const;

  ConnectionType connectionType_ = ConnectionType::Invalid;
};

}  // namespace qlv::Msg
