/*
 * Decodes MOST25 network event records in their 4-byte and 36-byte forms. Everything is read from
 * the message payload on demand and nothing is cached, so no call order is needed. The payload
 * length picks the form, then fixed bytes give the event code, its parameter and its values. The
 * value getters check only the length they need, not IsValid, so they also answer for records that
 * IsValid rejects.
 */
#include "qlv/MostEvent25Reader.h"

#include <cstring>

#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {
constexpr uint32_t kShortSize = 4;
constexpr uint32_t kExtendedSize = 36;
constexpr uint8_t kShortMark = 0xE0;
constexpr uint32_t kValueABase = 0x190000;
}  // namespace

bool MostEvent25Reader::IsValid() const {
  const uint32_t len = msg_.PayloadLen;
  return (len == kShortSize && msg_.Payload[0] == kShortMark) ||
         (len == kExtendedSize && (msg_.Payload[35] & 0x01) != 0);
}

int32_t MostEvent25Reader::GetEventCodeAt(uint32_t n) const { return n == 0 ? GetEventCode() : kNoEvent; }

int32_t MostEvent25Reader::GetEventCode() const {
  const uint8_t* p = msg_.Payload;
  if (msg_.PayloadLen == kShortSize) {
    if (p[0] == kShortMark) {
      switch (p[1]) {
        case 0x00:
          return 2;
        case 0x20:
          return 4;
        case 0x30:
          return 3;
        case 0x40:
          return 0;
        case 0x50:
          return 1;
        case 0x60:
          return 5;
        default:
          return kUnknownEvent;
      }
    }
    // Words without the mark byte still give a code although IsValid rejects them. The last byte
    // is masked off because it is the event parameter: AA 00 01 07 gives 3 with parameter 7.
    const uint32_t word = platform::LoadBE32(p) & 0xFFFFFF00u;
    if (word == 0xAA000100u) return 3;
    if (word == 0xAA000000u) return 2;
    return kUnknownEvent;
  }
  if (msg_.PayloadLen == kExtendedSize && (p[35] & 0x01) != 0) {
    if (p[32] == 0) return 6;
    if (p[32] == 1) return 7;
  }
  return kNoEvent;
}

MostValue MostEvent25Reader::GetEventParam() const {
  if (msg_.PayloadLen < 4) return MostValue::NotAvailable();
  return msg_.Payload[3];
}

MostValue MostEvent25Reader::GetEventValueA(uint32_t* second) const {
  const bool present = msg_.PayloadLen >= 3;
  if (second != nullptr) {
    *second = present && intern::IsMost25Layout2Id(msg_.Id) ? (msg_.Payload[2] >> 4) + kValueABase
                                                            : MostValue::NotAvailable().Get();
  }
  if (!present) return MostValue::NotAvailable();
  // The low nibble is the returned value, the high nibble the second one: 0x5A gives 0x19000A here
  // and 0x190005 in second, the latter for layout 2 ids alone.
  return (msg_.Payload[2] & 0x0Fu) + kValueABase;
}

MostValue MostEvent25Reader::GetEventValueB(uint32_t* second) const {
  if (second != nullptr) *second = msg_.PayloadLen >= 3 ? msg_.Payload[2] : MostValue::NotAvailable().Get();
  return GetEventParam();
}

std::optional<MostEventBaseReader::ValueBlock> MostEvent25Reader::GetEventValueC() const {
  if (msg_.PayloadLen < kExtendedSize) return std::nullopt;
  ValueBlock block{};
  std::memcpy(block.data(), msg_.Payload, 32);
  // Bits 2 to 5 of byte 35 go behind the 32 data bytes: 0x15 gives 5. Bit 0 is the mark IsValid
  // tests.
  block[32] = static_cast<uint8_t>((msg_.Payload[35] >> 2) & 0x0F);
  return block;
}

MostValue MostEvent25Reader::GetEventFlagA(uint32_t* /*second*/) const { return 0u; }

MostValue MostEvent25Reader::GetEventFlagB(uint32_t* /*second*/) const { return 0u; }

}  // namespace qlv::Msg
