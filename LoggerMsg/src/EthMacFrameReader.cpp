/*
 * Reads recorded Ethernet frames layer by layer. EthMacFrameReader finds the VLAN tags at
 * construction; the IPv4 and ARP readers use that tag size to locate their data, and the UDP and
 * TCP readers take payload and length from the IPv4 reader. Constructing an ARP, UDP or TCP reader
 * on a frame of another type raises a client exception, so check the type first. EthMediaReader is
 * separate and parses a list of typed entries from its own kind of message.
 */
#include "qlv/EthMacFrameReader.h"

#include <algorithm>
#include <cstring>

#include "qlv/ClientException.h"
#include "qlv/LoggerMessage.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {

constexpr uint32_t kMacHeaderSize = 14;  // two addresses and the EtherType
constexpr uint32_t kFcsSize = 4;
constexpr uint16_t kTpidCustomer = 0x8100;

bool IsServiceTpid(uint16_t tpid) {
  return tpid == 0x88A8 || tpid == 0x9100 || tpid == 0x9200 || tpid == 0x9300;
}

}  // namespace

// ---- EthReaderBase

uint32_t EthReaderBase::Size() const { return msg_.Payload ? msg_.PayloadLen : 0; }

// Reads beyond the frame give 0, here and in BE16At, so callers can compare fields without a
// length test of their own.
uint8_t EthReaderBase::At(uint32_t offset) const { return offset < Size() ? msg_.Payload[offset] : 0; }

uint16_t EthReaderBase::BE16At(uint32_t offset) const {
  return platform::RangeFits(offset, 2, Size()) ? platform::LoadBE16(msg_.Payload + offset) : 0;
}

// ---- EthMacFrameReader

EthMacFrameReader::EthMacFrameReader(const CLoggerMessage& msg, EthVlanConfig vlanConfig)
    : EthReaderBase(msg), vlanConfig_(vlanConfig) {
  etherTypeOffset_ = 12;
  ScanVlanTags();
}

// Sets tagBytes_ to 0, 4 or 8, which shifts all later offsets. A second tag is looked for only
// behind a service tag: 0x88A8 followed by 0x8100 gives 8, while a frame starting with 0x8100
// gives 4 whatever follows.
void EthMacFrameReader::ScanVlanTags() {
  tagBytes_ = 0;
  if (Size() <= kMacHeaderSize) return;
  const uint16_t first = BE16At(12);
  if (first == kTpidCustomer) {
    tagBytes_ = 4;
  } else if (IsServiceTpid(first)) {
    tagBytes_ = (Size() > 18 && BE16At(16) == kTpidCustomer) ? 8 : 4;
  }
}

bool EthMacFrameReader::IsValid() const { return Size() > kMacHeaderSize + tagBytes_; }

uint32_t EthMacFrameReader::GetVlanTagCount() const {
  if (Size() < kMacHeaderSize) return 0;
  return tagBytes_ / 4;
}

// An untagged or short frame gives -1, an unknown selector 0. With a single tag the inner selector
// answers with that same tag.
int EthMacFrameReader::GetVlanTpid(int selector) const {
  if (Size() < 16 || tagBytes_ == 0) return -1;
  switch (selector) {
    case kSingleTag:
    case kOuterTag:
      return BE16At(12);
    case kInnerTag:
      return BE16At(tagBytes_ == 8 ? 16 : 12);
    default:
      return 0;
  }
}

uint32_t EthMacFrameReader::GetVlanTci(int selector) const {
  // A double-tagged frame must hold both tags completely, even if only the outer one is asked for.
  if (Size() < 16 || (tagBytes_ == 8 && Size() < 20)) return 0;
  switch (selector) {
    case kSingleTag:
    case kOuterTag:
      return BE16At(14);
    case kInnerTag:
      if (tagBytes_ == 8) return BE16At(18);
      if (tagBytes_ == 4) return BE16At(14);
      return 0;
    default:
      return 0;
  }
}

// A frame that is too short leaves mac unchanged, so the caller should initialise it. The source
// follows the destination, which fills the first six bytes.
void EthMacFrameReader::GetSourceMac(uint8_t mac[6]) const {
  if (Size() >= 12) std::memcpy(mac, msg_.Payload + 6, 6);
}

void EthMacFrameReader::GetDestinationMac(uint8_t mac[6]) const {
  if (Size() >= 6) std::memcpy(mac, msg_.Payload, 6);
}

int EthMacFrameReader::GetEtherType() const {
  // The tags sit in front of the EtherType, so it is found at 12, 16 or 20.
  const uint32_t offset = etherTypeOffset_ + tagBytes_;
  if (!platform::RangeFits(offset, 2, Size())) return 0;
  const uint16_t type = BE16At(offset);
  // A low value such as 46 is a length and not a type, and yields -1; 0 above means that the frame
  // ends before the field.
  return type < 1537 ? -1 : type;
}

// ---- EthIPV4Reader

EthIPV4Reader::EthIPV4Reader(const EthMacFrameReader& mac) : EthReaderBase(mac.GetMessage()), mac_(mac) {}

uint32_t EthIPV4Reader::HeaderOffset() const { return kMacHeaderSize + mac_.GetVlanTagBytes(); }

// The space between the MAC header with its tags and the 4-byte FCS: an untagged frame of 64 bytes
// leaves 46.
uint32_t EthIPV4Reader::GetAreaLength() const {
  const uint32_t overhead = HeaderOffset() + kFcsSize;
  return Size() > overhead ? Size() - overhead : 0;
}

uint32_t EthIPV4Reader::TotalLength() const { return BE16At(HeaderOffset() + 2); }

const uint8_t* EthIPV4Reader::GetHeader() const {
  return GetAreaLength() > 0 ? msg_.Payload + HeaderOffset() : nullptr;
}

bool EthIPV4Reader::IsValid() const {
  const uint32_t area = GetAreaLength();
  // The area may be larger than the total length, because short Ethernet frames are padded: 28
  // bytes of IPv4 in an area of 46 are fine.
  return area >= 5 && TotalLength() <= area;
}

uint32_t EthIPV4Reader::GetHeaderLength() const {
  if (GetAreaLength() == 0) return 0;
  // The low four bits count 32-bit words, so a first byte of 0x45 means 20 bytes.
  return 4u * (At(HeaderOffset()) & 0x0Fu);
}

int EthIPV4Reader::GetProtocol() const {
  // -2 lies outside the range of the protocol byte and matches neither UDP nor TCP, so their
  // constructors refuse such a frame.
  if (GetAreaLength() < 10) return -2;
  return At(HeaderOffset() + 9);
}

uint16_t EthIPV4Reader::GetPayloadLength() const {
  const uint32_t area = GetAreaLength();
  if (area == 0) return 0;
  // Taking the smaller end drops the padding: area 46, total length 28 and header 20 leave 8
  // bytes. A total length beyond the area is cut to the area.
  const uint32_t end = std::min(area, TotalLength());
  const uint32_t header = GetHeaderLength();
  return end > header ? static_cast<uint16_t>(end - header) : 0;
}

const uint8_t* EthIPV4Reader::GetPayload() const {
  // A header length beyond the IPv4 area would point past the frame.
  const uint32_t area = GetAreaLength();
  if (area < 15 || GetHeaderLength() > area) return nullptr;
  return msg_.Payload + HeaderOffset() + GetHeaderLength();
}

// ---- EthIPV4UDPReader, EthIPV4TCPReader

EthIPV4UDPReader::EthIPV4UDPReader(const EthIPV4Reader& ipv4)
    : EthReaderBase(ipv4.GetMessage()),
      ipv4_(ipv4),
      length_(ipv4.GetPayloadLength()),
      data_(ipv4.GetPayload()) {
  // data_ points into the message payload and is no copy, so that buffer has to outlive the
  // reader.
  if (ipv4.GetProtocol() != 17) QLV_THROW_CLIENT("IPV4-Frame ist not from Type UDP");
}

bool EthIPV4UDPReader::IsValid() const {
  if (length_ < 8 || data_ == nullptr) return false;
  const uint16_t udpLength = platform::LoadBE16(data_ + 4);
  // The UDP length includes its own 8-byte header, and may be smaller than the IPv4 payload but
  // not larger.
  return udpLength >= 8 && udpLength <= length_;
}

EthIPV4TCPReader::EthIPV4TCPReader(const EthIPV4Reader& ipv4)
    : EthReaderBase(ipv4.GetMessage()),
      ipv4_(ipv4),
      length_(ipv4.GetPayloadLength()),
      data_(ipv4.GetPayload()) {
  if (ipv4.GetProtocol() != 6) QLV_THROW_CLIENT("IPV4-Frame ist not from Type TCP");
}

bool EthIPV4TCPReader::IsValid() const {
  constexpr uint32_t kMinHeader = 20;
  if (length_ < kMinHeader || data_ == nullptr) return false;
  // The high four bits count 32-bit words: 0x50 means the minimum of 20 bytes, 0x80 means 32 with
  // options.
  const uint32_t header = 4u * (data_[12] >> 4);
  return header >= kMinHeader && header <= length_;
}

// ---- EthARPReader

EthARPReader::EthARPReader(const EthMacFrameReader& mac)
    : EthReaderBase(mac.GetMessage()), length_(0), data_(nullptr), mac_(mac) {
  const uint32_t offset = kMacHeaderSize + mac.GetVlanTagBytes();
  const uint32_t overhead = offset + kFcsSize;
  // Clamped before narrowing, since 70000 would otherwise wrap to 4464 in 16 bits.
  length_ = static_cast<uint16_t>(Size() > overhead ? std::min<uint32_t>(Size() - overhead, 0xFFFF) : 0);
  // Set as soon as one byte follows the header, even where only FCS bytes are left and length_ is
  // 0; go by length_ before reading.
  data_ = Size() > offset ? msg_.Payload + offset : nullptr;
  if (mac.GetEtherType() != 0x0806) QLV_THROW_CLIENT("Ethernet-Frame is not from Type ARP");
}

bool EthARPReader::IsValid() const { return length_ >= 24; }

// ---- EthMediaReader

EthMediaReader::EthMediaReader(const CLoggerMessage& msg) : MsgReaderBase(msg) { Parse(); }

// Walks the entries behind the 4-byte marker. Entries read before a faulty one stay in entries_
// although valid_ ends up false, so check the validity before using them.
void EthMediaReader::Parse() {
  valid_ = false;
  entries_.clear();
  const uint8_t* p = msg_.Payload;
  const uint32_t len = p ? msg_.PayloadLen : 0;
  if (len < 4 || platform::LoadBE32(p) != 0x80000001) return;

  uint32_t offset = 4;
  while (offset < len) {
    const uint32_t left = len - offset;
    if (left < 4) break;  // up to 3 trailing bytes are tolerated
    if (left < 6) {
      valid_ = false;
      break;
    }
    // Set per entry, so a message with the marker but no entry stays invalid.
    valid_ = true;
    const uint16_t type = platform::LoadBE16(p + offset);
    const uint16_t length = platform::LoadBE16(p + offset + 2);
    if (type == 0 || type > 7) {
      valid_ = false;
      break;
    }
    Entry entry;
    entry.type = type;
    if (type < 7) {
      // A numeric entry is 8 bytes whatever its length field says; one cut
      // by the end of the record makes the record invalid.
      if (left < 8) {
        valid_ = false;
        break;
      }
      entry.length = length;
      entry.value = platform::LoadBE32(p + offset + 4);
      offset += 8;
    } else {
      // left is at least 6 here, so the subtraction cannot wrap.
      if (length > left - 4) {
        valid_ = false;
        break;
      }
      const auto* text = reinterpret_cast<const char*>(p + offset + 4);
      size_t n = length;
      // The recorded text may end in a line feed; the copy drops it and the
      // payload stays as recorded.
      if (n > 0 && text[n - 1] == '\n') --n;
      entry.text.assign(text, n);
      // Advances by the recorded length and not by n: a text of 5 bytes ending in a line feed is
      // stored with 4 characters but moves the offset by 9.
      offset += 4u + length;
    }
    entries_.push_back(std::move(entry));
  }
}

}  // namespace qlv::Msg
