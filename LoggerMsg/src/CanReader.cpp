#include "qlv/CanReader.h"

#include <algorithm>

#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {

constexpr uint32_t Bit(unsigned n) { return uint32_t{1} << n; }

// Data bytes of a CAN FD frame by its DLC.
constexpr uint32_t kFdLengthOfDlc[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

}  // namespace

// The common part of the three layouts: the word accessors, which answer 0
// for a payload too short for the word, and the operations whose meaning is
// the same in every layout.
class CanReader::Implementation {
 public:
  explicit Implementation(const CLoggerMessage& msg) : msg_(msg) {}
  virtual ~Implementation() = default;

  virtual bool IsValid() const { return valid_; }
  virtual void Init() = 0;
  virtual bool HasMsgFlagBit3() const { return (msg_.Flags & 0x08) != 0; }
  virtual bool HasMsgFlagBit4() const { return (msg_.Flags & 0x10) != 0; }
  virtual bool HasMsgFlagBit2() const { return (msg_.Flags & 0x04) != 0; }
  virtual bool HasError() const { return (Word0() & 0x1F0) != 0; }
  virtual bool IsCrcError() const { return (Word0() & Bit(4)) != 0; }
  virtual bool IsFormError() const { return (Word0() & Bit(5)) != 0; }
  virtual bool IsOtherError() const { return (Word0() & Bit(6)) != 0; }
  virtual bool IsStuffError() const { return (Word0() & Bit(7)) != 0; }
  virtual bool IsBitError() const { return (Word0() & Bit(8)) != 0; }
  virtual bool IsRemoteFrame() const = 0;
  virtual bool IsEsi() const = 0;
  virtual bool IsOverloadFrame() const { return (Word0() & Bit(9)) != 0; }
  virtual bool IsExtendedId() const = 0;
  virtual bool IsAcknowledged() const { return Size() >= 4 && (Word0() & Bit(14)) == 0; }
  virtual bool IsTx() const = 0;
  virtual bool IsFdFormat() const = 0;
  virtual bool IsBrs() const = 0;
  virtual bool IsEdl() const = 0;
  virtual bool HasCrc() const = 0;
  virtual uint32_t GetCrc() const = 0;
  virtual uint32_t GetId() const = 0;
  virtual uint32_t GetRawId() const { return Word1(); }
  virtual uint32_t GetDataLength() const {
    const uint32_t header = HeaderLength();
    if (Size() < header) return 0;
    return std::min(CodedLength(), Size() - header);
  }
  virtual const uint8_t* GetData() const {
    if (IsRemoteFrame() || Size() < HeaderLength()) return nullptr;
    return msg_.Payload + HeaderLength();
  }
  virtual uint64_t GetDataAsUInt64() const {
    const uint32_t n = std::min<uint32_t>(GetDataLength(), 8);
    const uint8_t* data = GetData();
    uint64_t value = 0;
    for (uint32_t i = 0; data != nullptr && i < n; ++i) value |= uint64_t{data[i]} << (8 * i);
    return value;
  }

 protected:
  uint32_t Size() const { return msg_.Payload ? msg_.PayloadLen : 0; }
  uint32_t WordAt(uint32_t offset) const {
    return Size() >= offset + 4 ? platform::LoadBE32(msg_.Payload + offset) : 0;
  }
  uint32_t Word0() const { return WordAt(0); }
  uint32_t Word1() const { return WordAt(4); }
  uint32_t Word2() const { return WordAt(8); }

  virtual uint32_t HeaderLength() const = 0;
  // The data length that the header codes: 0 for a remote frame.
  virtual uint32_t CodedLength() const = 0;

  // Valid when the payload holds exactly the header and the coded data (the
  // coded length, not the clamped GetDataLength).
  void ComputeValidity() {
    valid_ = Size() >= HeaderLength() && Size() == HeaderLength() + CodedLength();
  }
  // Init of every layout: a fault while reading the header leaves the
  // message invalid and traces "Exception <kind> init at <file>:<line>".
  void InitChecked(const char* kind, int line) {
    try {
      ComputeValidity();
    } catch (...) {
      valid_ = false;
      GetTrace().TraceError("Exception %s init at %s:%d\n", kind, __FILE_NAME__, line);
    }
  }

  const CLoggerMessage& msg_;
  bool valid_ = false;
};

namespace helperCan {

class Implementation_format_classic_msg final : public CanReader::Implementation {
 public:
  using Implementation::Implementation;

  void Init() override { InitChecked("CAN classic", __LINE__); }
  bool IsRemoteFrame() const override { return (Word1() & Bit(1)) != 0; }
  bool IsEsi() const override { return false; }
  bool IsExtendedId() const override { return (Word1() & Bit(2)) != 0; }
  bool IsTx() const override {
    // Generation 1 loggers do not mark transmitted frames. An id without a
    // known generation is reported by the generation test itself.
    if (intern::GetConnectionType(msg_.Id) == intern::ConnectionType::Generation_1) return false;
    return (Word0() & Bit(12)) != 0;
  }
  bool IsFdFormat() const override { return false; }
  bool IsBrs() const override { return false; }
  bool IsEdl() const override { return false; }
  bool HasCrc() const override { return Size() >= 4; }
  uint32_t GetCrc() const override { return Word0() >> 16; }
  uint32_t GetId() const override { return IsExtendedId() ? Word1() >> 3 : Word1() >> 21; }

 protected:
  uint32_t HeaderLength() const override { return 8; }
  uint32_t CodedLength() const override {
    return IsRemoteFrame() ? 0 : std::min<uint32_t>(Word0() & 0x0F, 8);
  }
};

// What the two CAN FD layouts share.
class Implementation_format_FD_base : public CanReader::Implementation {
 public:
  using Implementation::Implementation;

  bool IsRemoteFrame() const override { return !IsEdl() && (Word0() & Bit(13)) != 0; }
  bool IsEsi() const override { return IsEdl() && (Word0() & Bit(13)) != 0; }
  bool IsExtendedId() const override { return (Word1() & Bit(31)) != 0; }
  bool IsTx() const override { return (Word0() & Bit(12)) != 0; }
  bool IsFdFormat() const override { return true; }
  bool IsBrs() const override { return (Word1() & Bit(29)) != 0; }
  bool IsEdl() const override { return (Word1() & Bit(30)) != 0; }
  uint32_t GetId() const override { return IsExtendedId() ? Word1() & 0x1FFFFFFF : Word1() & 0x7FF; }
  uint64_t GetDataAsUInt64() const override {
    return GetDataLength() > 8 ? 0 : Implementation::GetDataAsUInt64();
  }

 protected:
  uint32_t CodedLength() const override { return IsRemoteFrame() ? 0 : kFdLengthOfDlc[Word0() & 0x0F]; }
};

// CAN FD without CRC word (word0 bit 11 clear).
class Implementation_format_FD_ExtHead0_msg final : public Implementation_format_FD_base {
 public:
  using Implementation_format_FD_base::Implementation_format_FD_base;

  void Init() override { InitChecked("Can FD edl0", __LINE__); }
  bool HasCrc() const override { return (Word0() & Bit(16)) != 0; }
  uint32_t GetCrc() const override { return HasCrc() ? Word0() >> 16 : 0; }

 protected:
  uint32_t HeaderLength() const override { return 8; }
};

// CAN FD with a CRC word behind word1 (word0 bit 11 set).
class Implementation_format_FD_ExtHead1_msg final : public Implementation_format_FD_base {
 public:
  using Implementation_format_FD_base::Implementation_format_FD_base;

  void Init() override { InitChecked("Can FD edl1", __LINE__); }
  bool HasCrc() const override { return (Word0() & Bit(11)) != 0; }
  uint32_t GetCrc() const override { return HasCrc() ? Word2() & 0x1FFFFF : 0; }
  // Unlike the other layouts, a remote frame still points at its (empty)
  // data area behind the CRC word.
  const uint8_t* GetData() const override {
    if (Size() < HeaderLength()) return nullptr;
    return msg_.Payload + HeaderLength();
  }

 protected:
  uint32_t HeaderLength() const override { return 12; }
};

}  // namespace helperCan

CanReader::CanReader(const CLoggerMessage& msg) : MsgReaderBase(msg) { CreateImplementation(); }

CanReader::~CanReader() = default;

void CanReader::CreateImplementation() {
  impl_.Reset();
  const uint32_t size = msg_.Payload ? msg_.PayloadLen : 0;
  Implementation* impl = nullptr;
  if (intern::IsCanClassicId(msg_.Id)) {
    impl = impl_.Emplace<helperCan::Implementation_format_classic_msg>(msg_);
  } else if (intern::IsCanFdId(msg_.Id) && size >= 8) {
    if ((platform::LoadBE32(msg_.Payload) & Bit(11)) != 0) {
      impl = impl_.Emplace<helperCan::Implementation_format_FD_ExtHead1_msg>(msg_);
    } else {
      impl = impl_.Emplace<helperCan::Implementation_format_FD_ExtHead0_msg>(msg_);
    }
  }
  if (impl != nullptr) impl->Init();
}

bool CanReader::IsValid() const { return impl_ && impl_->IsValid(); }

#define QLV_CAN_FORWARD(type, name, none) \
  type CanReader::name() const { return impl_ ? impl_->name() : none; }

QLV_CAN_FORWARD(bool, HasMsgFlagBit3, false)
QLV_CAN_FORWARD(bool, HasMsgFlagBit4, false)
QLV_CAN_FORWARD(bool, HasMsgFlagBit2, false)
QLV_CAN_FORWARD(bool, HasError, false)
QLV_CAN_FORWARD(bool, IsCrcError, false)
QLV_CAN_FORWARD(bool, IsFormError, false)
QLV_CAN_FORWARD(bool, IsOtherError, false)
QLV_CAN_FORWARD(bool, IsStuffError, false)
QLV_CAN_FORWARD(bool, IsBitError, false)
QLV_CAN_FORWARD(bool, IsRemoteFrame, false)
QLV_CAN_FORWARD(bool, IsEsi, false)
QLV_CAN_FORWARD(bool, IsOverloadFrame, false)
QLV_CAN_FORWARD(bool, IsExtendedId, false)
QLV_CAN_FORWARD(bool, IsAcknowledged, false)
QLV_CAN_FORWARD(bool, IsTx, false)
QLV_CAN_FORWARD(bool, IsFdFormat, false)
QLV_CAN_FORWARD(bool, IsBrs, false)
QLV_CAN_FORWARD(bool, IsEdl, false)
QLV_CAN_FORWARD(bool, HasCrc, false)
QLV_CAN_FORWARD(uint32_t, GetCrc, 0)
QLV_CAN_FORWARD(uint32_t, GetId, 0)
QLV_CAN_FORWARD(uint32_t, GetRawId, 0)
QLV_CAN_FORWARD(uint32_t, GetDataLength, 0)
QLV_CAN_FORWARD(const uint8_t*, GetData, nullptr)
QLV_CAN_FORWARD(uint64_t, GetDataAsUInt64, 0)

#undef QLV_CAN_FORWARD

}  // namespace qlv::Msg
