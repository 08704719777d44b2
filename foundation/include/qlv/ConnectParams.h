// ConnectParams: the connection request handed to a logger-control object's
// Connect: what kind of connection is wanted and where the logger is. For a
// recording the kind is kKindFile and the address its path. The record is
// held by a handle (ConnectParams::Handle) that owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qlv::logger::connection {

struct ConnectParams {
  using Handle = std::unique_ptr<ConnectParams>;

  static constexpr int32_t kKindFile = 3;

  // Replaces the handle's record by a new one with the defaults below.
  static void New(Handle& handle) { handle = std::make_unique<ConnectParams>(); }

  int32_t Kind = -1;      // connection kind; 3 = file
  int32_t Reserved1 = -1; // not read in this system
  std::string Address;    // for a file connection the path of the recording
  std::string Reserved2;  // not read in this system
  int32_t Reserved3 = -1; // not read in this system
  uint8_t ReservedFlag = 0;  // not read in this system
};

}  // namespace qlv::logger::connection
