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

// The common part of the three layouts. Each layout reads its own fields
// from the header words (its Decode); the base adds what every layout reads
// alike (error kinds, overload, acknowledge, message flags, the data area
// and validity) and stores the answers in the reader. A word that the
// payload is too short for reads as 0.
class CanReader::Implementation {
 protected:
  // The reader's answers, as the layouts name them.
  using Answers = CanReader::Answers;

 public:
  constexpr Implementation() = default;
  constexpr virtual ~Implementation() = default;

  // Decodes the header of `msg` into `answers`. A fault while reading the
  // header leaves the message invalid and traces "Exception <kind> init at
  // <file>:<line>".
  virtual void Init(const CLoggerMessage& msg, Answers& answers) const = 0;

 protected:
  // What a layout reads from its header words.
  struct Fields {
    bool remoteFrame = false;
    bool esi = false;
    bool extendedId = false;
    bool tx = false;
    bool fdFormat = false;
    bool brs = false;
    bool edl = false;
    bool hasCrc = false;
    uint32_t id = 0;
    uint32_t crc = 0;
    uint32_t headerLength = 0;
    uint32_t codedLength = 0;        // 0 for a remote frame
    bool remoteHasDataArea = false;  // GetData points behind the header even for a remote frame
  };

  static uint32_t Size(const CLoggerMessage& msg) { return msg.Payload ? msg.PayloadLen : 0; }
  static uint32_t WordAt(const CLoggerMessage& msg, uint32_t offset) {
    return Size(msg) >= offset + 4 ? platform::LoadBE32(msg.Payload + offset) : 0;
  }

  // Init of every layout, with the layout's static Decode.
  template <class Layout>
  static void InitChecked(const CLoggerMessage& msg, Answers& answers, const char* kind, int line) {
    try {
      Store(msg, Layout::Decode(msg), answers);
    } catch (...) {
      answers.bits &= ~kValid;
      GetTrace().TraceError("Exception %s init at %s:%d\n", kind, __FILE_NAME__, line);
    }
  }

 private:
  // Inlined into each layout's Init, where most of the fields are constants.
  [[gnu::always_inline]] static void Store(const CLoggerMessage& msg, const Fields& f, Answers& answers) {
    const uint32_t size = Size(msg);
    const uint32_t word0 = WordAt(msg, 0);
    uint32_t bits = word0 & (kAnyError | kOverloadFrame);  // same bit positions
    if ((msg.Flags & 0x04) != 0) bits |= kMsgFlagBit2;
    if ((msg.Flags & 0x08) != 0) bits |= kMsgFlagBit3;
    if ((msg.Flags & 0x10) != 0) bits |= kMsgFlagBit4;
    if (size >= 4 && (word0 & Bit(14)) == 0) bits |= kAcknowledged;
    if (f.remoteFrame) bits |= kRemoteFrame;
    if (f.esi) bits |= kEsi;
    if (f.extendedId) bits |= kExtendedId;
    if (f.tx) bits |= kTx;
    if (f.fdFormat) bits |= kFdFormat;
    if (f.brs) bits |= kBrs;
    if (f.edl) bits |= kEdl;
    if (f.hasCrc) bits |= kHasCrc;
    answers.id = f.id;
    answers.rawId = WordAt(msg, 4);
    answers.crc = f.crc;
    // The data area lies behind the header: its length never exceeds the
    // bytes there, and a payload shorter than the header has none. Valid
    // needs exactly the header and the coded length (not the clamped one).
    answers.dataLength = 0;
    answers.data = nullptr;
    if (size >= f.headerLength) {
      answers.dataLength = std::min(f.codedLength, size - f.headerLength);
      if (!f.remoteFrame || f.remoteHasDataArea) answers.data = msg.Payload + f.headerLength;
      if (size == f.headerLength + f.codedLength) bits |= kValid;
    }
    answers.bits = bits;
  }
};

namespace helperCan {

class Implementation_format_classic_msg final : public CanReader::Implementation {
 public:
  void Init(const CLoggerMessage& msg, Answers& answers) const override {
    InitChecked<Implementation_format_classic_msg>(msg, answers, "CAN classic", __LINE__);
  }

  static Fields Decode(const CLoggerMessage& msg) {
    const uint32_t word0 = WordAt(msg, 0);
    const uint32_t word1 = WordAt(msg, 4);
    Fields f;
    f.remoteFrame = (word1 & Bit(1)) != 0;
    f.extendedId = (word1 & Bit(2)) != 0;
    // Generation 1 loggers do not mark transmitted frames. A classic id
    // always has a known generation (1 or 2) in its top byte.
    f.tx = (msg.Id >> 24) != 1 && (word0 & Bit(12)) != 0;
    f.hasCrc = Size(msg) >= 4;
    f.crc = word0 >> 16;
    f.id = f.extendedId ? word1 >> 3 : word1 >> 21;
    f.headerLength = 8;
    f.codedLength = f.remoteFrame ? 0 : std::min<uint32_t>(word0 & 0x0F, 8);
    return f;
  }
};

// What the two CAN FD layouts share.
class Implementation_format_FD_base : public CanReader::Implementation {
 protected:
  static Fields DecodeFd(const CLoggerMessage& msg, uint32_t headerLength) {
    const uint32_t word0 = WordAt(msg, 0);
    const uint32_t word1 = WordAt(msg, 4);
    Fields f;
    f.edl = (word1 & Bit(30)) != 0;
    // Bit 13 is the error state indicator of an FD frame and the remote flag
    // of a classic frame, never both.
    f.remoteFrame = !f.edl && (word0 & Bit(13)) != 0;
    f.esi = f.edl && (word0 & Bit(13)) != 0;
    f.extendedId = (word1 & Bit(31)) != 0;
    f.tx = (word0 & Bit(12)) != 0;
    f.fdFormat = true;
    f.brs = (word1 & Bit(29)) != 0;
    f.id = f.extendedId ? word1 & 0x1FFFFFFF : word1 & 0x7FF;
    f.headerLength = headerLength;
    f.codedLength = f.remoteFrame ? 0 : kFdLengthOfDlc[word0 & 0x0F];
    return f;
  }
};

// CAN FD without CRC word (word0 bit 11 clear).
class Implementation_format_FD_ExtHead0_msg final : public Implementation_format_FD_base {
 public:
  void Init(const CLoggerMessage& msg, Answers& answers) const override {
    InitChecked<Implementation_format_FD_ExtHead0_msg>(msg, answers, "Can FD edl0", __LINE__);
  }

  static Fields Decode(const CLoggerMessage& msg) {
    Fields f = DecodeFd(msg, 8);
    const uint32_t word0 = WordAt(msg, 0);
    f.hasCrc = (word0 & Bit(16)) != 0;
    f.crc = f.hasCrc ? word0 >> 16 : 0;
    return f;
  }
};

// CAN FD with a CRC word behind word1 (word0 bit 11 set).
class Implementation_format_FD_ExtHead1_msg final : public Implementation_format_FD_base {
 public:
  void Init(const CLoggerMessage& msg, Answers& answers) const override {
    InitChecked<Implementation_format_FD_ExtHead1_msg>(msg, answers, "Can FD edl1", __LINE__);
  }

  static Fields Decode(const CLoggerMessage& msg) {
    Fields f = DecodeFd(msg, 12);
    f.hasCrc = (WordAt(msg, 0) & Bit(11)) != 0;
    f.crc = f.hasCrc ? WordAt(msg, 8) & 0x1FFFFF : 0;
    // Unlike the other layouts, a remote frame still points at its (empty)
    // data area behind the CRC word.
    f.remoteHasDataArea = true;
    return f;
  }
};

// The layouts are stateless: one object of each serves every reader.
constinit const Implementation_format_classic_msg kClassicLayout;
constinit const Implementation_format_FD_ExtHead0_msg kFdLayout;
constinit const Implementation_format_FD_ExtHead1_msg kFdCrcWordLayout;

}  // namespace helperCan

CanReader::CanReader(const CLoggerMessage& msg) : MsgReaderBase(msg) { CreateImplementation(); }

void CanReader::CreateImplementation() {
  impl_ = nullptr;
  answers_ = Answers{};
  const uint32_t size = msg_.Payload ? msg_.PayloadLen : 0;
  if (intern::IsCanClassicId(msg_.Id)) {
    impl_ = &helperCan::kClassicLayout;
    helperCan::kClassicLayout.Init(msg_, answers_);
  } else if (intern::IsCanFdId(msg_.Id) && size >= 8) {
    if ((platform::LoadBE32(msg_.Payload) & Bit(11)) != 0) {
      impl_ = &helperCan::kFdCrcWordLayout;
      helperCan::kFdCrcWordLayout.Init(msg_, answers_);
    } else {
      impl_ = &helperCan::kFdLayout;
      helperCan::kFdLayout.Init(msg_, answers_);
    }
  }
}

uint64_t CanReader::GetDataAsUInt64() const {
  // Only a classic-sized frame has a value: a longer CAN FD frame gives 0.
  if (answers_.dataLength > 8 || answers_.data == nullptr) return 0;
  uint64_t value = 0;
  for (uint32_t i = 0; i < answers_.dataLength; ++i) value |= uint64_t{answers_.data[i]} << (8 * i);
  return value;
}

}  // namespace qlv::Msg
