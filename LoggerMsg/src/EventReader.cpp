/*
 * Decodes the event records of a logger message into an event code, an interface handle, data
 * bytes and up to two values. The top byte of the message id selects one of two payload layouts
 * when the reader is constructed, and the public methods then forward to that implementation. Both
 * layouts read big-endian words through bounds-checked helpers, so a short payload yields zeros
 * and not a read past its end. The event code is the pivot: data and values are mostly chosen by
 * it, so a change to its rules also shifts what the other getters return.
 */
#include "qlv/EventReader.h"

#include <algorithm>

#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {

// The unit and line that the trace line of the connection-type assertion
// shows ("Assert:'undefined Connection Type' EventMsgReader:593"). Both are
// part of that line's text, not positions in this file.
constexpr const char* kConnectionAssertUnit = "EventMsgReader";
constexpr uint32_t kConnectionAssertLine = 593;

// The code of an event-interface event by its type and sub-code (type 3,
// generation 1's CAN trigger, is decided by the caller).
int32_t CodeOfType(uint8_t type, uint8_t subCode) {
  switch (type) {
    case 1:
      return EventReader::kStart;
    case 2:
      return EventReader::kStop;
    case 128:
      return EventReader::kKind128;
    case 129:
      // Types 129 and 130 need the sub-code as well; an unknown one gives kOther, not kInvalid.
      // EventWriter stores 129 with sub-code 1 for SetDataPropertiesAvailable(false), so that
      // record reads back with the code kInvalid.
      switch (subCode) {
        case 1:
          return EventReader::kInvalid;
        case 2:
          return EventReader::kDataPropertiesAvailable;
        case 3:
          return EventReader::kDataPropertiesUpdated;
        default:
          return EventReader::kOther;
      }
    case 130:
      switch (subCode) {
        case 1:
          return EventReader::kCode130On;
        case 2:
          return EventReader::kCode130Off;
        default:
          return EventReader::kOther;
      }
    case 131:
      return EventReader::kCode131Text;
    case 132:
      return EventReader::kCode132Text;
    case 133:
      return EventReader::kCode133Text;
    default:
      return EventReader::kOther;
  }
}

}  // namespace

class EventReader::Implementation {
 public:
  // Only the pointer is kept, so the message's payload must outlive the reader. A null payload
  // counts as size 0, which lets the bounds checks below cover null too.
  explicit Implementation(const CLoggerMessage& msg)
      : payload_(msg.Payload), size_(msg.Payload ? msg.PayloadLen : 0) {}
  virtual ~Implementation() = default;

  virtual bool IsValid() const = 0;
  virtual int32_t GetEventCode() const = 0;
  virtual uint32_t GetInterfaceHandle() const = 0;
  virtual const uint8_t* GetData(uint32_t& length) const = 0;
  virtual uint32_t GetEventValue() const = 0;
  virtual uint32_t GetEventValue2() const = 0;

 protected:
  // A byte that is absent reads as 0, so callers that must tell it from a stored 0 check size_
  // first.
  uint8_t At(uint32_t offset) const { return offset < size_ ? payload_[offset] : 0; }
  uint32_t BE32At(uint32_t offset) const {
    return platform::RangeFits(offset, 4, size_) ? platform::LoadBE32(payload_ + offset) : 0;
  }
  // `wanted` bytes from `offset`, clamped to the payload; null and 0 when
  // nothing of it is present.
  const uint8_t* Slice(uint32_t offset, uint64_t wanted, uint32_t& length) const {
    if (offset >= size_ || wanted == 0) {
      length = 0;
      return nullptr;
    }
    // The early return guarantees offset < size_, so the subtraction cannot wrap. With 30 bytes,
    // offset 26 and 10 wanted, the length becomes 4.
    length = static_cast<uint32_t>(std::min<uint64_t>(wanted, size_ - offset));
    return payload_ + offset;
  }

  const uint8_t* payload_;
  uint32_t size_;
};

class EventReader::Implementation_Generation1 final : public EventReader::Implementation {
 public:
  // The word holds the interface number in its top byte, the sub-code in bits 16 to 23 and the
  // type in the low byte. 0x05010003 is interface 5, sub-code 1, type 3.
  explicit Implementation_Generation1(const CLoggerMessage& msg) : Implementation(msg), word_(BE32At(0)) {}

  bool IsValid() const override {
    if (size_ < 4) return false;
    // A bare four-byte word is accepted whatever its type; only the three text types may be
    // longer.
    if (size_ == 4) return true;
    const uint8_t type = Type();
    return type == 131 || type == 132 || type == 133;
  }

  int32_t GetEventCode() const override {
    // Without this test a short payload, whose word_ is 0, would come out as type 0 and so as
    // kOther.
    if (size_ < 4) return kInvalid;
    const uint8_t type = Type();
    const uint8_t subCode = SubCode();
    // Type 3 depends on the interface as well as the sub-code: off a CAN interface it is kOther.
    // Sub-codes 1 to 3 are the trigger kinds 0 to 2 that EventWriter stores plus one.
    if (type == 3) {
      if (!intern::IsCanId(GetInterfaceHandle())) return kOther;
      switch (subCode) {
        case 1:
          return kCanTrigger1;
        case 2:
          return kCanTrigger2;
        case 3:
          return kCanTrigger3;
        default:
          return kCanTrigger;
      }
    }
    return CodeOfType(type, subCode);
  }

  uint32_t GetInterfaceHandle() const override { return (word_ >> 24) + 0x01000000u; }

  const uint8_t* GetData(uint32_t& length) const override {
    length = 0;
    // Types 131 and 132 may carry text too, but only type 133 hands it out. The length counts the
    // zero that EventWriter appends: "abc" gives 4.
    if (GetEventCode() != kCode133Text || size_ <= 4) return nullptr;
    return Slice(4, size_ - 4, length);
  }

  uint32_t GetEventValue() const override { return 0; }
  uint32_t GetEventValue2() const override { return 0; }

 private:
  uint8_t SubCode() const { return static_cast<uint8_t>(word_ >> 16); }
  uint8_t Type() const { return static_cast<uint8_t>(word_); }

  uint32_t word_;  // the first four bytes, big-endian
};

class EventReader::Implementation_Generation2 final : public EventReader::Implementation {
 public:
  explicit Implementation_Generation2(const CLoggerMessage& msg)
      : Implementation(msg),
        class_(BE32At(0)),
        word4_(BE32At(4)),
        interfaceId_(size_ >= 12 ? (BE32At(8) & 0x00FFFFFFu) | 0x02000000u : 0),
        dataLength_(BE32At(20)),
        value2_(BE32At(8)),
        interfaceWord_(BE32At(12)) {}

  bool IsValid() const override {
    if (class_ == 1) {
      // A zero word4_ passes here although GetEventCode finds no sub-class in it and returns
      // kInvalid, so a valid record can still have the invalid code.
      return size_ >= 24 && (word4_ == 0 || SubClass() == 1 || (SubClass() == 2 && Parameter() == 1));
    }
    if (class_ == 2) return size_ >= 16 && word4_ == 0x02000001;
    if (IsShortClass()) return size_ >= 8;
    return false;
  }

  int32_t GetEventCode() const override {
    if (!IsValid()) return kInvalid;
    if (class_ == 2) return kClass2;
    if (IsShortClass()) return kShortClass;
    if (class_ != 1) return kInvalid;
    if (SubClass() == 2) return kSubClass2;
    if (SubClass() != 1) return kInvalid;

    // Data bytes are read only when present: a data length that claims more
    // than the record holds gives the invalid code rather than a fault.
    const bool hasType = size_ > 24;
    const bool isText = dataLength_ >= 2 && hasType && At(24) == 132;
    const bool typeMissing = dataLength_ >= 2 && !hasType;
    if (intern::IsButtonId(interfaceId_)) {
      // Four data bytes hold the button state in the last one, at 24 + 3 = 27. Exact values are
      // matched first, then single bits with start ahead of stop: 3 gives kStart, 6 gives kStop, 8
      // gives kInvalid.
      if (dataLength_ == 4) {
        if (size_ < 28) return kInvalid;
        const uint8_t state = At(27);
        if (state == 1) return kStart;
        if (state == 2) return kStop;
        if (state == 4) return kButton4;
        if (state & 0x01) return kStart;
        if (state & 0x02) return kStop;
        return kInvalid;
      }
      return isText ? kCode132Text : kInvalid;
    }
    if (intern::IsLinId(interfaceId_)) {
      // Only a data length of 2 or more promises a type byte, so a LIN record with length 0 or 1
      // is still a kLinEvent.
      if (typeMissing) return kInvalid;
      return isText ? kCode132Text : kLinEvent;
    }
    if (intern::IsCanId(interfaceId_)) {
      // Length 16 is taken as a CAN event without a look at the first data byte, so a frame that
      // happens to begin with 132 is not mistaken for text.
      if (dataLength_ != 16 && typeMissing) return kInvalid;
      return (dataLength_ != 16 && isText) ? kCode132Text : kCanEvent;
    }
    if (!intern::IsEventInterfaceId(interfaceId_)) {
      return (dataLength_ != 0 && hasType && At(24) == 132) ? kCode132Text : kInvalid;
    }
    // Type and sub-code lie at offsets 24 and 25, so both the claimed length and the real size
    // must cover them.
    if (dataLength_ < 2 || size_ < 26) return kInvalid;
    return CodeOfType(At(24), At(25));
  }

  uint32_t GetInterfaceHandle() const override { return class_ == 1 ? interfaceId_ : 0; }

  const uint8_t* GetData(uint32_t& length) const override {
    length = 0;
    if (class_ == 1) {
      if (dataLength_ == 0) return nullptr;
      const int32_t code = GetEventCode();
      if (code == kCode132Text || code == kCode133Text) {
        // Type and sub-code precede the text; a shorter data length has none.
        if (dataLength_ < 2) return nullptr;
        // The data length includes type and sub-code but not the closing zero, so a length of 10
        // gives 8 text bytes. kCode131Text does not come this way: its data starts at 24, with
        // those two bytes in front.
        return Slice(26, uint64_t{dataLength_} - 2, length);
      }
      // Here the stored data length is ignored and everything up to the end of the payload is
      // returned, closing zeros included.
      if (code == kDataPropertiesUpdated) return Slice(26, size_ > 26 ? size_ - 26 : 0, length);
      return Slice(24, dataLength_, length);
    }
    if (class_ == 2) return size_ > 16 ? Slice(16, size_ - 16, length) : nullptr;
    if (IsShortClass()) return size_ > 8 ? Slice(8, size_ - 8, length) : nullptr;
    return nullptr;
  }

  uint32_t GetEventValue() const override {
    const int32_t code = GetEventCode();
    if (class_ == 1) {
      if (code == kCanEvent || code == kLinEvent) return Parameter();
      // For kDataPropertiesUpdated the low half of word4_ is the interface number that EventWriter
      // puts there, while the interface handle still names the record's own interface.
      if (code == kDataPropertiesUpdated || code == kSubClass2) return word4_ & 0xFFFF;
      return 0;
    }
    if (class_ == 2) return code == kClass2 ? interfaceWord_ & 0xFFFF : 0;
    // The class itself carries the value: class 18 gives 2.
    if (IsShortClass()) return code == kShortClass ? class_ & 0x0F : 0;
    return 0;
  }

  uint32_t GetEventValue2() const override { return class_ == 2 ? value2_ : 0; }

 private:
  bool IsShortClass() const { return class_ >= 16 && class_ <= 31; }
  uint8_t SubClass() const { return static_cast<uint8_t>(word4_ >> 24); }
  uint8_t Parameter() const { return static_cast<uint8_t>(word4_ >> 16); }

  uint32_t class_;
  uint32_t word4_;        // sub-class, parameter, value (class 1)
  uint32_t interfaceId_;  // class 1, generation byte set to 2
  uint32_t dataLength_;   // class 1
  uint32_t value2_;       // class 2
  uint32_t interfaceWord_;  // class 2
};

EventReader::EventReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {
  switch (msg.Id >> 24) {
    case 1:
      impl_.Emplace<Implementation_Generation1>(msg);
      break;
    case 2:
      impl_.Emplace<Implementation_Generation2>(msg);
      break;
    default:
      // The generation test reports the id itself; then the reader's own
      // assertion line.
      (void)intern::GetConnectionType(msg.Id);
      AssertReport("undefined Connection Type", kConnectionAssertUnit, kConnectionAssertLine);
      // The accessors use impl_ without a check, so even an unknown generation must leave an
      // object in it.
      impl_.Emplace<Implementation_Generation1>(msg);
      break;
  }
}

EventReader::~EventReader() = default;

bool EventReader::IsValid() const { return impl_->IsValid(); }
int32_t EventReader::GetEventCode() const { return impl_->GetEventCode(); }
uint32_t EventReader::GetInterfaceHandle() const { return impl_->GetInterfaceHandle(); }
const uint8_t* EventReader::GetData(uint32_t& length) const { return impl_->GetData(length); }
uint32_t EventReader::GetEventValue() const { return impl_->GetEventValue(); }
uint32_t EventReader::GetEventValue2() const { return impl_->GetEventValue2(); }

}  // namespace qlv::Msg
