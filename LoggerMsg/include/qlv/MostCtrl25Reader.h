// MostCtrl25Reader: one recorded MOST25 control telegram.
//
// Frame (32 bytes, or 36 in the extended form; big-endian):
//   0  u32 header word          14 12 bytes telegram data area
//   4  u16 target address       26 u16 CRC
//   6  u16 source address       28 u16 acknowledge code
//   8  u8  receive type         30 u16 not read
//   9  u8  FBlockID (raw control data, 17 bytes, begin here)
//   10 u8  InstID               extended form only:
//   11 FktID (12 bits) | OPType (4 bits)   32 packet index, 33 and 34 extension
//   13 TelID (high nibble) | TelLen (low)  bytes, 35 flags: bit 0 event form,
//                                          bit 1 padded frame, bits 2-5 field
//
// Padded frame: on a layout-2 id (every generation-2 id, generation-1
// interface 72) an extended payload with flag bit 1 and zero bytes 4 and 5
// carries two padding bytes there; the frame fields 4 to 29 are then read
// from a normalised copy (payload bytes 0-3 followed by 6-31). The header
// word and the extension bytes 32-35 always come from the payload.
//
// The constructor re-checks the CRC on layout-2 ids when the configuration
// key "MsgRdr.MOST25.CRCCheck" is non-zero (read once per process) and marks
// a mismatch in the viewed message's flags (bit 2); nothing else of the
// message is changed.
//
// Every frame field beyond a short payload answers its not-available value;
// no answer reaches past the payload. A view: the message must outlive the
// reader. No heap allocation.
#pragma once

#include <cstdint>

#include "qlv/MostCtrlBaseReader.h"

namespace qlv::Msg {

class MostCtrl25Reader : public MostCtrlBaseReader {
 public:
  static constexpr uint32_t kFrameSize = 32;
  static constexpr uint32_t kExtendedSize = 36;

  explicit MostCtrl25Reader(const CLoggerMessage& msg);
  ~MostCtrl25Reader() override = default;

  // Payload of 32 or 36 bytes.
  bool IsValid() const override;
  bool HasMsgFlagBit2() const override;
  bool HasMsgFlagBit5() const override;
  MostValue GetHeaderWord() const override;
  MostValue GetSourceAddress() const override;
  MostValue GetTargetAddress() const override;
  MostValue GetRType() const override;
  MostValue GetCrc() const override;
  // The CRC of the re-check; 0xFFFF when it did not run.
  MostValue GetComputedCrc() const override;
  MostValue GetAckNack() const override;
  // Frame + 9 and 17 when the frame holds all 17 bytes; null and 0 otherwise.
  const uint8_t* GetRawData() const override;
  uint32_t GetRawDataLength() const override;
  MostValue GetFBlockId() const override;
  MostValue GetInstId() const override;
  MostValue GetFktId() const override;
  MostValue GetOpType() const override;
  // Segmented telegrams (TelID 1 to 3) carry one more header byte: TelLen is
  // the nibble minus 1 (0 for a zero nibble), the data start at frame + 15
  // and TelID gets frame byte 15 in bits 16-23; otherwise TelLen is the
  // nibble, data at frame + 14, frame byte 14 in bits 16-23. TelLen never
  // exceeds the frame bytes behind the data start.
  MostValue GetTelId() const override;
  uint32_t GetTelLen() const override;
  const uint8_t* GetTelData() const override;
  MostValue GetPriority() const override;
  MostValue GetPIndex() const override;
  MostValue GetExtByte34() const override;
  // 255 below 34 bytes.
  uint32_t GetExtByte33() const override;
  bool GetExtFlag35() const override;
  MostValue GetExtField35() const override;

  // Whether the fields are read from the normalised copy of a padded frame.
  bool HasNormalisedFrame() const { return hasNormalised_; }

  // The 16-bit MOST25 frame CRC over `length` bytes; with `skipTelegramHeader`
  // input offsets 9 and 10 (frame offsets 13 and 14) are left out, as for
  // receive type 4.
  static uint16_t ComputeCrc(const uint8_t* data, uint32_t length, bool skipTelegramHeader);

  // Forces the next reader to read "MsgRdr.MOST25.CRCCheck" again. Tests only:
  // in the program the setting is read once per process.
  static void ReloadCrcCheckSettingForTesting();

 private:
  void RecheckCrc();
  const uint8_t* Frame() const;
  uint32_t FrameLength() const;
  // Frame byte at `offset`, or -1 when the frame is shorter.
  int32_t FrameByte(uint32_t offset) const;
  MostValue FrameBE16(uint32_t offset) const;
  MostValue PayloadByte(uint32_t offset) const;
  uint32_t TelDataOffset() const;

  // Bytes 0-3 and 6-31 of a padded payload; fields read up to offset 29.
  static constexpr uint32_t kNormalisedLength = 30;
  uint8_t normalised_[kNormalisedLength] = {};
  bool hasNormalised_ = false;
  uint16_t computedCrc_ = 0xFFFF;
};

}  // namespace qlv::Msg
