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
// The layout decodes the header (and the message flags) once, when the
// reader is made; every question is then answered from the decoded fields
// without touching the message again (the dispatcher builds a reader for
// every CAN message and the BLF writer asks about fifteen questions of each).
//
// A view: the message must outlive the reader. No heap allocation.
#pragma once

#include <cstdint>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class CanReader : public MsgReaderBase {
 public:
  // Abstract base of the three layouts (namespace helperCan, in the source).
  // A layout holds no state: one shared object per layout decodes the
  // header of any message into the reader's answers.
  class Implementation;

  explicit CanReader(const CLoggerMessage& msg);
  ~CanReader() override = default;

  bool IsValid() const override { return Has(kValid); }

  bool HasMsgFlagBit3() const { return Has(kMsgFlagBit3); }
  bool HasMsgFlagBit4() const { return Has(kMsgFlagBit4); }
  bool HasMsgFlagBit2() const { return Has(kMsgFlagBit2); }
  bool HasError() const { return (answers_.bits & kAnyError) != 0; }
  bool IsCrcError() const { return Has(kCrcError); }
  bool IsFormError() const { return Has(kFormError); }
  bool IsOtherError() const { return Has(kOtherError); }
  bool IsStuffError() const { return Has(kStuffError); }
  bool IsBitError() const { return Has(kBitError); }
  bool IsRemoteFrame() const { return Has(kRemoteFrame); }
  bool IsEsi() const { return Has(kEsi); }
  bool IsOverloadFrame() const { return Has(kOverloadFrame); }
  bool IsExtendedId() const { return Has(kExtendedId); }
  bool IsAcknowledged() const { return Has(kAcknowledged); }
  bool IsTx() const { return Has(kTx); }
  bool IsFdFormat() const { return Has(kFdFormat); }
  bool IsBrs() const { return Has(kBrs); }
  bool IsEdl() const { return Has(kEdl); }
  bool HasCrc() const { return Has(kHasCrc); }
  uint32_t GetCrc() const { return answers_.crc; }
  uint32_t GetId() const { return answers_.id; }
  uint32_t GetRawId() const { return answers_.rawId; }
  uint32_t GetDataLength() const { return answers_.dataLength; }
  const uint8_t* GetData() const { return answers_.data; }
  uint64_t GetDataAsUInt64() const;

  // The layout object, or null when no layout applies.
  const Implementation* GetImplementation() const { return impl_; }

 private:
  // Answer bits of the decoded frame. The five error kinds and the overload
  // flag keep their word0 positions (bits 4-9), so the layouts copy them.
  static constexpr uint32_t kValid = 1u << 0;
  static constexpr uint32_t kMsgFlagBit2 = 1u << 1;
  static constexpr uint32_t kMsgFlagBit3 = 1u << 2;
  static constexpr uint32_t kMsgFlagBit4 = 1u << 3;
  static constexpr uint32_t kCrcError = 1u << 4;
  static constexpr uint32_t kFormError = 1u << 5;
  static constexpr uint32_t kOtherError = 1u << 6;
  static constexpr uint32_t kStuffError = 1u << 7;
  static constexpr uint32_t kBitError = 1u << 8;
  static constexpr uint32_t kOverloadFrame = 1u << 9;
  static constexpr uint32_t kRemoteFrame = 1u << 16;
  static constexpr uint32_t kEsi = 1u << 17;
  static constexpr uint32_t kExtendedId = 1u << 18;
  static constexpr uint32_t kAcknowledged = 1u << 19;
  static constexpr uint32_t kTx = 1u << 20;
  static constexpr uint32_t kFdFormat = 1u << 21;
  static constexpr uint32_t kBrs = 1u << 22;
  static constexpr uint32_t kEdl = 1u << 23;
  static constexpr uint32_t kHasCrc = 1u << 24;
  static constexpr uint32_t kAnyError = kCrcError | kFormError | kOtherError | kStuffError | kBitError;

  // The answers, filled by the layout's Init; all false, 0 and null while
  // no layout applies.
  struct Answers {
    const uint8_t* data = nullptr;  // GetData
    uint32_t bits = 0;              // the k... answer bits above
    uint32_t id = 0;                // GetId
    uint32_t rawId = 0;             // GetRawId
    uint32_t crc = 0;               // GetCrc
    uint32_t dataLength = 0;        // GetDataLength
  };

  bool Has(uint32_t bit) const { return (answers_.bits & bit) != 0; }
  void CreateImplementation();

  Answers answers_;
  const Implementation* impl_ = nullptr;
};

}  // namespace qlv::Msg
