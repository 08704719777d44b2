/*
 * Decodes an event record that can report several events at once. CollectEvents turns the bits of
 * bytes 11 and 19 into a list of codes in a fixed order, and the code, count and indexed getters
 * rebuild that list on each call. The value and flag getters read other bytes and can hand back a
 * second value through an optional pointer.
 */
#include "qlv/MostEvent150Reader.h"

#include "qlv/LoggerMessage.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {
constexpr uint32_t kValueAFrom = 0x96005D;
}  // namespace

// Not GetPayloadLength, which consults this IsValid for a message of a
// fragment kind with the fragment flag set.
bool MostEvent150Reader::IsValid() const { return BasePayloadLength() == kRecordSize; }

uint32_t MostEvent150Reader::CollectEvents(int32_t (&codes)[8]) const {
  const uint8_t bits = msg_.PayloadLen > 11 ? msg_.Payload[11] : 0;
  const uint8_t changes = msg_.PayloadLen > 19 ? msg_.Payload[19] : 0;
  // At most six codes come from bits and two from changes, which just fills the 8 entries; one
  // more test would need a larger array here and in the callers.
  uint32_t count = 0;
  if (bits & 0x02) codes[count++] = 3;
  if (bits & 0x01) codes[count++] = 2;
  if (bits & 0x08) codes[count++] = 4;
  if (bits & 0x04) codes[count++] = 5;
  // Bit 2 of changes only selects the code and raises no event itself: bits 0x12 with changes 0x04
  // give the codes 3 and 1, so GetEventCode reports kMultipleEvents.
  if (bits & 0x10) codes[count++] = (changes & 0x04) ? 1 : 0;
  if (bits & 0xE0) codes[count++] = kUnknownEvent;
  if (changes & 0x02) codes[count++] = 8;
  if (changes & 0x01) codes[count++] = 9;
  return count;
}

int32_t MostEvent150Reader::GetEventCodeAt(uint32_t n) const {
  int32_t codes[8];
  const uint32_t count = CollectEvents(codes);
  return n < count ? codes[n] : kNoEvent;
}

int32_t MostEvent150Reader::GetEventCode() const {
  int32_t codes[8];
  const uint32_t count = CollectEvents(codes);
  if (count > 1) return kMultipleEvents;
  return count == 1 ? codes[0] : kNoEvent;
}

uint32_t MostEvent150Reader::GetEventCount() const {
  int32_t codes[8];
  return CollectEvents(codes);
}

MostValue MostEvent150Reader::LE16(uint32_t offset) const {
  if (!platform::RangeFits(offset, 2, msg_.PayloadLen)) return MostValue::NotAvailable();
  return platform::LoadLE16(msg_.Payload + offset);
}

MostValue MostEvent150Reader::GetEventParam() const { return LE16(6); }

MostValue MostEvent150Reader::GetEventValueA(uint32_t* second) const {
  // Both values are stored as a distance below kValueAFrom: a raw 0x5D gives 0x960000. On a
  // payload under 16 bytes the second value is left untouched, so callers should preset it.
  if (second != nullptr && msg_.PayloadLen >= 16) *second = kValueAFrom - platform::LoadLE16(msg_.Payload + 14);
  MostValue raw = LE16(2);
  if (!raw.IsAvailable()) return raw;
  return kValueAFrom - raw.Get();
}

MostValue MostEvent150Reader::GetEventValueB(uint32_t* second) const {
  if (second != nullptr && msg_.PayloadLen >= 14) *second = platform::LoadLE16(msg_.Payload + 12);
  return LE16(0);
}

MostValue MostEvent150Reader::Flag(uint8_t mask, uint32_t* second) const {
  if (msg_.PayloadLen < 5) return MostValue::NotAvailable();
  const uint32_t v = (msg_.Payload[4] & mask) ? 1 : 0;
  // Unlike the two values above, the second flag is not read from the record but is the inverse of
  // the first.
  if (second != nullptr) *second = v ^ 1;
  return v;
}

MostValue MostEvent150Reader::GetEventFlagA(uint32_t* second) const { return Flag(0x01, second); }

MostValue MostEvent150Reader::GetEventFlagB(uint32_t* second) const { return Flag(0x02, second); }

}  // namespace qlv::Msg
