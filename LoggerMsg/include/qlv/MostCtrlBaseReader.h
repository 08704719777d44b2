// MostCtrlBaseReader: the questions every MOST control-message reader answers
// (MostCtrl25Reader for MOST25 interfaces, MostCtrl150Reader for MOST150).
//
// Value answers are MostValue: all bits set means not available. Pointer
// answers point into the payload (or the reader's normalised frame) and are
// null when not available; every length answer fits the bytes present behind
// its pointer.
#pragma once

#include <cstdint>

#include "qlv/MostReaderBase.h"

namespace qlv::Msg {

class MostCtrlBaseReader : public MostReaderBase {
 public:
  explicit MostCtrlBaseReader(const CLoggerMessage& msg) : MostReaderBase(msg) {}
  ~MostCtrlBaseReader() override = default;

  bool IsValid() const override = 0;
  // Message flag bit 2 (0x04, CRC error).
  virtual bool HasMsgFlagBit2() const = 0;
  // Message flag bit 5 (0x20); MOST25 only.
  virtual bool HasMsgFlagBit5() const = 0;
  virtual MostValue GetHeaderWord() const = 0;
  virtual MostValue GetSourceAddress() const = 0;
  virtual MostValue GetTargetAddress() const = 0;
  virtual MostValue GetRType() const = 0;
  virtual MostValue GetCrc() const = 0;
  virtual MostValue GetComputedCrc() const = 0;
  virtual MostValue GetAckNack() const = 0;
  // The raw control data from the FBlockID on, and their length.
  virtual const uint8_t* GetRawData() const = 0;
  virtual uint32_t GetRawDataLength() const = 0;
  virtual MostValue GetFBlockId() const = 0;
  virtual MostValue GetInstId() const = 0;
  virtual MostValue GetFktId() const = 0;
  virtual MostValue GetOpType() const = 0;
  // TelID in bits 0-15, the first byte behind the telegram header in bits 16-23.
  virtual MostValue GetTelId() const = 0;
  virtual uint32_t GetTelLen() const = 0;
  virtual const uint8_t* GetTelData() const = 0;
  virtual MostValue GetPriority() const = 0;
  virtual MostValue GetPIndex() const = 0;
  virtual MostValue GetExtByte34() const = 0;
  virtual uint32_t GetExtByte33() const = 0;
  virtual bool GetExtFlag35() const = 0;
  virtual MostValue GetExtField35() const = 0;
};

}  // namespace qlv::Msg
