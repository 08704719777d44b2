// CanReader: one recorded CAN or CAN FD frame.
//
// The logger stores a frame as a big-endian header followed by the data
// bytes. word0, word1 and word2 are the big-endian 32-bit values at payload
// offsets 0, 4 and 8. Three layouts exist:
//
// Classic (classic CAN interfaces), 8-byte header:
//   word0 bits 0-3 DLC (9-15 mean 8 bytes), 4 CRC error, 5 form error,
//         6 other error, 7 stuff error, 8 bit error, 9 overload frame,
//         12 transmitted by the logger (not for generation 1), 14 not
//         acknowledged, 16-31 CRC
//   word1 bit 1 remote frame, bit 2 extended identifier, identifier in bits
//         21-31 (standard) or 3-31 (extended)
//
// CAN FD (CAN FD interfaces), 8-byte header, or 12 bytes with a CRC word when
// word0 bit 11 is set:
//   word0 bits 0-3 DLC (FD table: 9..15 give 12, 16, 20, 24, 32, 48, 64 bytes),
//         4-8 error kinds as classic, 9 overload, 11 CRC word follows,
//         12 transmitted, 13 ESI when EDL is set / remote frame when clear,
//         14 not acknowledged, 16 CRC present and 16-31 CRC (no CRC word)
//   word1 bits 0-28 (extended) or 0-10 (standard) identifier, 29 BRS, 30 EDL,
//         31 extended identifier
//   word2 bits 0-20 CRC (with CRC word)
//
// A reader without a layout (not a CAN id, or an FD payload shorter than 8
// bytes) is invalid and answers false, 0 or null. Every answer stays within
// the payload: GetDataLength never exceeds the bytes behind the header, and
// GetData is null or points into the payload (just past it for no data).
//
// A view: the message must outlive the reader. No heap allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qlv/InPlaceImpl.h"
#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class CanReader : public MsgReaderBase {
 public:
  // Abstract base of the three layouts (namespace helperCan, in the source).
  class Implementation;

  explicit CanReader(const CLoggerMessage& msg);
  ~CanReader() override;

  bool IsValid() const override;

  bool HasMsgFlagBit3() const;
  bool HasMsgFlagBit4() const;
  bool HasMsgFlagBit2() const;
  bool HasError() const;
  bool IsCrcError() const;
  bool IsFormError() const;
  bool IsOtherError() const;
  bool IsStuffError() const;
  bool IsBitError() const;
  bool IsRemoteFrame() const;
  bool IsEsi() const;
  bool IsOverloadFrame() const;
  bool IsExtendedId() const;
  bool IsAcknowledged() const;
  bool IsTx() const;
  bool IsFdFormat() const;
  bool IsBrs() const;
  bool IsEdl() const;
  bool HasCrc() const;
  uint32_t GetCrc() const;
  uint32_t GetId() const;
  uint32_t GetRawId() const;
  uint32_t GetDataLength() const;
  const uint8_t* GetData() const;
  uint64_t GetDataAsUInt64() const;

  // The layout object, or null when no layout applies.
  const Implementation* GetImplementation() const { return impl_.Get(); }

  static constexpr std::size_t kImplementationSize = 32;

 private:
  void CreateImplementation();

  InPlaceImpl<Implementation, kImplementationSize> impl_;
};

}  // namespace qlv::Msg
