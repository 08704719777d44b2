/*
 * Decodes camera event records once, in the constructor, into a single cleared record. The numeric
 * layouts of sub-kinds 16 and 17 are tried first and end the decoding; otherwise one of two text
 * layouts may apply. A payload that matches none leaves the record invalid.
 */
#include "qlv/CameraReader.h"

#include <cstring>

#include "qlv/LoggerMessage.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {

constexpr uint32_t kKindSubKinded = 0x80000001;
constexpr uint32_t kKindText = 4;

// The zero-terminated text at `offset`; a text without its zero byte ends at
// the end of the payload, never beyond it.
std::string TextAt(const uint8_t* p, uint32_t len, uint32_t offset) {
  // Keeps the unsigned len - offset below from wrapping.
  if (offset >= len) return {};
  const auto* begin = reinterpret_cast<const char*>(p + offset);
  const void* zero = std::memchr(begin, 0, len - offset);
  const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - begin) : len - offset;
  return std::string(begin, n);
}

}  // namespace

CameraEventReader::CameraEventReader(const CLoggerMessage& msg) : MsgReaderBase(msg) { Decode(); }

void CameraEventReader::Decode() {
  using platform::LoadBE16;
  using platform::LoadBE32;
  using platform::LoadLE16;
  using platform::LoadLE32;

  record_ = Record{};
  const uint8_t* p = msg_.Payload;
  const uint32_t len = p ? msg_.PayloadLen : 0;
  if (len < 4) return;

  record_.kind = LoadBE32(p);
  if (record_.kind == kKindSubKinded && len >= 9) {
    record_.subKind = LoadBE32(p + 4);
    record_.valid = record_.subKind == 16 || record_.subKind == 17;
  }

  if (record_.valid) {
    // Any other length keeps the message valid but leaves the values at their defaults.
    if ((len == 22 && record_.kind == kKindSubKinded) || len == 34) {
      record_.valueA = LoadBE16(p + 8);
      record_.valueB = LoadBE16(p + 10);
      record_.valueC = LoadBE32(p + 12);
      record_.valueD = LoadBE32(p + 16);
      record_.valueE = LoadBE16(p + 20);
    }
    // The 34-byte record extends the 22-byte one by 12 bytes, and these multi-byte fields are
    // little-endian, unlike those before.
    if (len == 34) {
      record_.valueF = LoadLE32(p + 22);
      record_.valueG = p[26];
      record_.valueH = p[27];
      record_.valueI = LoadLE16(p + 28);
      record_.valueJ = LoadLE16(p + 30);
      record_.valueK = LoadLE16(p + 32);
    }
    return;
  }

  // With 13 bytes or more the sub-kind was read above, so this 0 comes from the payload.
  if (len >= 13 && record_.kind == kKindSubKinded && record_.subKind == 0) {
    record_.text = TextAt(p, len, 12);
    record_.valid = true;
  }
  if (len >= 21 && record_.kind == kKindText) {
    record_.subKind = LoadBE32(p + 8);
    record_.text = TextAt(p, len, 20);
    record_.valid = true;
  }
}

}  // namespace qlv::Msg
