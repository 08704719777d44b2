/*
 * Decodes logged LIN frames whose payload follows one of three byte layouts, chosen by payload
 * byte 0. The reader holds one layout-specific decoder and forwards its field getters through
 * Guarded, which first brings that decoder into line with the message's current byte 0. Decoders
 * refer to the message and read its payload afresh on each call, so only the choice of layout can
 * go stale. LinEventReader recognises and decodes 12-byte event records that share format byte 2
 * with ordinary frames.
 */
#include "qlv/LinReader.h"

#include <algorithm>

#include "qlv/ClientException.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {

bool BitOf(uint8_t byte, unsigned n) { return ((byte >> n) & 1) != 0; }

}  // namespace

// Getters stay callable on short payloads because At and Size bound their reads. The referenced
// message must outlive the decoder.
class LinReader::Implemenation {
 public:
  explicit Implemenation(const CLoggerMessage& msg) : msg_(msg) {}
  virtual ~Implemenation() = default;

  virtual bool IsValid() const = 0;
  virtual int GetFormat() const = 0;
  virtual bool IsShortFrameError() const = 0;
  virtual bool IsSendError() const = 0;
  virtual bool IsTransmitError() const = 0;
  virtual bool IsFramingError() const = 0;
  virtual bool IsParityError() const = 0;
  virtual bool IsChecksumError() const = 0;
  virtual bool IsQueueOverrun() const = 0;
  virtual bool HasFlagBit4() const = 0;
  virtual bool HasError() const = 0;
  virtual int GetChecksumModel() const = 0;
  virtual uint32_t GetId() const = 0;
  virtual uint32_t GetParity() const = 0;
  virtual uint32_t GetChecksum() const = 0;
  virtual uint32_t GetDataLength() const = 0;
  virtual const uint8_t* GetData() const = 0;
  virtual bool HasFlagBit5() const { return false; }

 protected:
  uint32_t Size() const { return msg_.Payload ? msg_.PayloadLen : 0; }
  // The byte at `offset`, 0 beyond the payload.
  uint8_t At(uint32_t offset) const { return offset < Size() ? msg_.Payload[offset] : 0; }

  const CLoggerMessage& msg_;
};

namespace helper {

// Status is in byte 1, the identifier in byte 2, data starts at byte 3 and the checksum is the
// last byte. The data length is not stored but follows from the size: 12 bytes give 12 - 4 = 8
// data bytes at offsets 3 to 10 and the checksum at 11.
class Implemenation_format_0 final : public LinReader::Implemenation {
 public:
  using Implemenation::Implemenation;

  bool IsValid() const override { return Size() >= 4; }
  int GetFormat() const override { return 0; }
  bool IsShortFrameError() const override { return BitOf(Status(), 6); }
  bool IsSendError() const override { return BitOf(Status(), 5); }
  bool IsTransmitError() const override { return BitOf(Status(), 4); }
  bool IsFramingError() const override { return BitOf(Status(), 3); }
  bool IsParityError() const override { return BitOf(Status(), 2); }
  bool IsChecksumError() const override { return BitOf(Status(), 1); }
  bool IsQueueOverrun() const override { return BitOf(Status(), 0); }
  bool HasFlagBit4() const override { return false; }
  bool HasError() const override { return (Status() & 0x7F) != 0; }
  int GetChecksumModel() const override { return -1; }
  // Byte 2 packs a 6-bit identifier below two parity bits: 0xC1 gives id 1 and parity 3.
  uint32_t GetId() const override { return At(2) & 0x3Fu; }
  uint32_t GetParity() const override { return At(2) >> 6; }
  uint32_t GetChecksum() const override { return Size() ? msg_.Payload[Size() - 1] : 0; }
  uint32_t GetDataLength() const override { return Size() >= 4 ? Size() - 4 : 0; }
  const uint8_t* GetData() const override { return Size() >= 4 ? msg_.Payload + 3 : nullptr; }

 private:
  uint8_t Status() const { return At(1); }
};

// Has an 8-byte header in front of the data; length and checksum-model code share byte 4. Format 2
// reuses it with another format number and model mask.
class Implemenation_format_1 : public LinReader::Implemenation {
 public:
  Implemenation_format_1(const CLoggerMessage& msg, int format) : Implemenation(msg), format_(format) {}
  explicit Implemenation_format_1(const CLoggerMessage& msg) : Implemenation_format_1(msg, 1) {}

  bool IsValid() const override { return Size() >= 8; }
  int GetFormat() const override { return format_; }
  bool IsShortFrameError() const override { return false; }
  bool IsSendError() const override { return BitOf(Status(), 0); }
  bool IsTransmitError() const override { return false; }
  bool IsFramingError() const override { return BitOf(Status(), 1); }
  bool IsParityError() const override { return BitOf(Status(), 2); }
  bool IsChecksumError() const override { return BitOf(Status(), 3); }
  bool IsQueueOverrun() const override { return false; }
  bool HasFlagBit4() const override { return BitOf(Status(), 4); }
  bool HasFlagBit5() const override { return BitOf(Status(), 5); }
  // The mask takes in flag bits 4 and 5, so either of them alone makes this true.
  bool HasError() const override { return (Status() & 0x3F) != 0; }
  int GetChecksumModel() const override {
    // Without this test a missing byte 4 would read as 0 and be reported as -2 instead of -1.
    if (Size() < 5) return -1;
    switch (ChecksumModelCode()) {
      case 0:
        return -2;
      case 1:
        return 0;
      case 2:
        return 1;
      default:
        return -1;
    }
  }
  uint32_t GetId() const override { return At(5) & 0x3Fu; }
  uint32_t GetParity() const override { return At(5) >> 6; }
  uint32_t GetChecksum() const override { return At(6); }
  uint32_t GetDataLength() const override {
    if (Size() < 8) return 0;
    // The high nibble declares the length, cut to what is present: 0x81 in byte 4 declares 8, but
    // a 13-byte payload yields 5. The size test above keeps the subtraction from wrapping.
    return std::min<uint32_t>(At(4) >> 4, Size() - 8);
  }
  const uint8_t* GetData() const override { return Size() > 8 ? msg_.Payload + 8 : nullptr; }

 protected:
  virtual uint8_t ChecksumModelCode() const { return At(4) & 0x0F; }

 private:
  uint8_t Status() const { return At(7); }

  int format_;
};

// Format 2 narrows the checksum-model code to two bits; bits 2-3 of byte 4
// tell event records apart (LinEventReader).
class Implemenation_format_2 final : public Implemenation_format_1 {
 public:
  explicit Implemenation_format_2(const CLoggerMessage& msg) : Implemenation_format_1(msg, 2) {}

 protected:
  // A byte 4 of 0x8D gives code 1 here, thus model 0; the four-bit mask of format 1 would make it
  // 13, which maps to -1.
  uint8_t ChecksumModelCode() const override { return At(4) & 0x03; }
};

}  // namespace helper

LinReader::LinReader(const CLoggerMessage& msg) : MsgReaderBase(msg) { CreateImplementation(); }

LinReader::~LinReader() = default;

void LinReader::CreateImplementation() const {
  // Dropping the old decoder first leaves impl_ empty for an empty payload or an unknown format,
  // which Guarded turns into an exception.
  impl_.Reset();
  if (msg_.Payload == nullptr || msg_.PayloadLen == 0) return;
  switch (msg_.Payload[0]) {
    case 0:
      impl_.Emplace<helper::Implemenation_format_0>(msg_);
      break;
    case 1:
      impl_.Emplace<helper::Implemenation_format_1>(msg_);
      break;
    case 2:
      impl_.Emplace<helper::Implemenation_format_2>(msg_);
      break;
    default:
      AssertReport("Invalid LIN-Msg (No Reader available)", __FILE_NAME__, static_cast<uint32_t>(__LINE__));
      break;
  }
}

// Follows a message whose content changes after construction: a new format byte replaces the
// decoder, an emptied payload drops it.
void LinReader::EnsureImplementation() const {
  const bool empty = msg_.Payload == nullptr || msg_.PayloadLen == 0;
  if (!impl_) {
    // Re-create only when the message now carries a known format, so an
    // unreadable message does not repeat its assertion on every call.
    if (!empty && msg_.Payload[0] <= 2) CreateImplementation();
    return;
  }
  if (empty || impl_->GetFormat() != msg_.Payload[0]) CreateImplementation();
}

bool LinReader::IsValid() const {
  if (!impl_) return false;
  if (impl_->IsValid()) return true;
  EnsureImplementation();
  return impl_ && impl_->IsValid();
}

// The forwarding getters below pass through here, so each call rechecks the format. The returned
// reference is good only until the decoder is next replaced.
const LinReader::Implemenation& LinReader::Guarded() const {
  EnsureImplementation();
  if (!impl_) QLV_THROW_CLIENT("Internal Error: No Property with empty Group");
  return *impl_.Get();
}

int LinReader::GetFormat() const { return Guarded().GetFormat(); }
bool LinReader::IsShortFrameError() const { return Guarded().IsShortFrameError(); }
bool LinReader::IsSendError() const { return Guarded().IsSendError(); }
bool LinReader::IsTransmitError() const { return Guarded().IsTransmitError(); }
bool LinReader::IsFramingError() const { return Guarded().IsFramingError(); }
bool LinReader::IsParityError() const { return Guarded().IsParityError(); }
bool LinReader::IsChecksumError() const { return Guarded().IsChecksumError(); }
bool LinReader::IsQueueOverrun() const { return Guarded().IsQueueOverrun(); }
bool LinReader::HasFlagBit4() const { return Guarded().HasFlagBit4(); }
bool LinReader::HasFlagBit5() const { return Guarded().HasFlagBit5(); }
bool LinReader::HasError() const { return Guarded().HasError(); }
int LinReader::GetChecksumModel() const { return Guarded().GetChecksumModel(); }
uint32_t LinReader::GetId() const { return Guarded().GetId(); }
uint32_t LinReader::GetParity() const { return Guarded().GetParity(); }
uint32_t LinReader::GetChecksum() const { return Guarded().GetChecksum(); }
uint32_t LinReader::GetDataLength() const { return Guarded().GetDataLength(); }
const uint8_t* LinReader::GetData() const { return Guarded().GetData(); }

// Needs exactly 12 bytes, format 2 and both bits 2 and 3 of byte 4 set, as in 0x0C. The format 2
// decoder's IsValid accepts such records too, since it asks just for 8 bytes.
bool LinEventReader::IsLinEvent(const CLoggerMessage& msg) {
  if (msg.Payload == nullptr || msg.PayloadLen != 12) return false;
  return msg.Payload[0] == 2 && ((msg.Payload[4] >> 2) & 0x03) == 3;
}

// Bytes 8 to 11 are compared most significant first, so B0 B0 00 04 gives 0. A short payload and
// an unknown code both give -2. Format and marker bits are left to IsLinEvent.
int LinEventReader::GetEventKind() const {
  if (msg_.Payload == nullptr || msg_.PayloadLen < 12) return -2;
  switch (platform::LoadBE32(msg_.Payload + 8)) {
    case 0xB0B00001:
      return 1;
    case 0xB0B00002:
      return 2;
    case 0xB0B00004:
      return 0;
    default:
      return -2;
  }
}

}  // namespace qlv::Msg
