// Camera readers: camera and video messages, camera fragments in the
// reassembly, and camera event records.
//
// CameraReader and CameraFragmentReader add nothing to the base but an
// always-true validity; their users read the payload through the base. Note
// that a fragment read by CameraFragmentReader therefore reports the payload
// behind the header even when the header's type word is wrong.
//
// CameraEventReader decodes the camera event record (big-endian unless said):
//   0  u32  record kind: 0x80000001 or 4
//   4  u32  kind 0x80000001: sub-kind (kind 4: sub-kind is the word at 8)
//   8  u16  value A     10 u16 value B     12 u32 value C (sub-kind 0: text)
//   16 u32  value D     20 u16 value E (kind 4: text)
//   34-byte records only: 22 u32 LE value F, 26 u8 G, 27 u8 H,
//   28 u16 LE value I, 30 u16 LE value J, 32 u16 LE value K.
#pragma once

#include <cstdint>
#include <string>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class CameraReader : public MsgReaderBase {
 public:
  explicit CameraReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~CameraReader() override = default;
  bool IsValid() const override { return true; }
};

class CameraFragmentReader : public MsgReaderBase {
 public:
  explicit CameraFragmentReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~CameraFragmentReader() override = default;
  bool IsValid() const override { return true; }
};

class CameraEventReader : public MsgReaderBase {
 public:
  // The decoded record; all values 0 and the text empty unless decoded.
  struct Record {
    bool valid = false;
    uint32_t kind = 0;
    uint32_t subKind = 0;
    uint16_t valueA = 0;
    uint16_t valueB = 0;
    uint32_t valueC = 0;
    uint32_t valueD = 0;
    uint16_t valueE = 0;
    uint32_t valueF = 0;
    uint8_t valueG = 0;
    uint8_t valueH = 0;
    uint16_t valueI = 0;
    uint16_t valueJ = 0;
    uint16_t valueK = 0;
    std::string text;
  };

  explicit CameraEventReader(const CLoggerMessage& msg);
  ~CameraEventReader() override = default;

  bool IsValid() const override { return record_.valid; }
  const Record& GetRecord() const { return record_; }

 private:
  void Decode();

  Record record_;
};

}  // namespace qlv::Msg
