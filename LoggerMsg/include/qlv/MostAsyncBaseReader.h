// MostAsyncBaseReader: the questions every MOST packet reader answers
// (MostAsync25Reader, MostAsync150DataReader, MostAsync150EthernetReader).
//
// Addresses are MostAddress values (kind 1 MAC, kind 2 node address); other
// values are MostValue, all bits set meaning not available. GetData points
// into the payload or is null, and GetDataLength never exceeds the payload
// bytes behind the data start.
#pragma once

#include <cstdint>

#include "qlv/MostReaderBase.h"

namespace qlv::Msg {

class MostAsyncBaseReader : public MostReaderBase {
 public:
  explicit MostAsyncBaseReader(const CLoggerMessage& msg) : MostReaderBase(msg) {}
  ~MostAsyncBaseReader() override = default;

  bool IsValid() const override = 0;
  // Message flag bit 2 (0x04, CRC error).
  virtual bool HasMsgFlagBit2() const = 0;
  virtual MostValue GetArbitration() const = 0;
  virtual MostAddress GetSourceAddress() const = 0;
  virtual MostAddress GetTargetAddress() const = 0;
  virtual MostValue GetCrc() const = 0;
  virtual uint32_t GetDataLength() const = 0;
  virtual const uint8_t* GetData() const = 0;
  virtual MostValue GetAckNack() const = 0;
  virtual MostValue GetPIndex() const = 0;
};

}  // namespace qlv::Msg
