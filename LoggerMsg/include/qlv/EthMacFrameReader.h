// Ethernet readers, layer by layer, over a recorded frame:
//
//   0        destination address (6)
//   6        source address (6)
//   12       EtherType, or the first VLAN tag's TPID
//   12 + T   EtherType behind T = 0, 4 or 8 bytes of VLAN tags (TPID, TCI)
//   14 + T   frame data (IPv4 header ...)
//   len - 4  frame check sequence
//
// EthMacFrameReader reads the MAC header and the tags; EthIPV4Reader the IPv4
// header over it; EthIPV4UDPReader, EthIPV4TCPReader and EthARPReader the next
// layer; EthMediaReader the separate link and media status records. All
// fields are big-endian.
//
// Every reader is a view: the message must outlive the MAC frame reader, and a
// reader built over another reader must not outlive that one. Short payloads
// never make an operation read or point outside the payload. No heap
// allocation except for the media reader's entry list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

// The VLAN configuration of an Ethernet interface as the dispatcher's
// interface cache loads it from the recording's interface properties
// ("brr_vlan_outer_tpid", "brr_vlan_outer_vid0".."32"). Carried by the MAC
// frame reader for its users; no reader operation interprets it.
struct EthVlanConfig {
  static constexpr int kVidCount = 33;
  uint32_t outerTpid = 0;
  uint16_t outerVid[kVidCount] = {};
};

class EthReaderBase : public MsgReaderBase {
 public:
  explicit EthReaderBase(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~EthReaderBase() override = default;

  uint32_t GetLinkType() const { return linkType_; }

 protected:
  uint32_t Size() const;
  // The byte or big-endian word at `offset`; 0 when it is not all present.
  uint8_t At(uint32_t offset) const;
  uint16_t BE16At(uint32_t offset) const;

  uint32_t linkType_ = 0;
  uint32_t etherTypeOffset_ = 12;
};

class EthMacFrameReader : public EthReaderBase {
 public:
  // Tag selectors of GetVlanTpid and GetVlanTci.
  static constexpr int kOuterTag = 20;  // the first tag
  static constexpr int kSingleTag = 11;  // the first tag
  static constexpr int kInnerTag = 10;  // the second tag, or the only one

  EthMacFrameReader(const CLoggerMessage& msg, EthVlanConfig vlanConfig);
  ~EthMacFrameReader() override = default;

  // More than 14 + T bytes: the MAC header and the EtherType are present.
  bool IsValid() const override;

  uint32_t GetVlanTagBytes() const { return tagBytes_; }
  uint32_t GetVlanTagCount() const;
  int GetVlanTpid(int selector) const;
  uint32_t GetVlanTci(int selector) const;
  // Fill a 6-byte buffer; left unchanged when the payload is too short.
  void GetSourceMac(uint8_t mac[6]) const;
  void GetDestinationMac(uint8_t mac[6]) const;
  // EtherType behind the tags; 0 when missing, -1 for an IEEE 802.3 length
  // field (below 1537).
  int GetEtherType() const;

  const EthVlanConfig& GetVlanConfig() const { return vlanConfig_; }

 private:
  void ScanVlanTags();

  EthVlanConfig vlanConfig_;
  uint32_t tagBytes_ = 0;
};

class EthIPV4Reader : public EthReaderBase {
 public:
  explicit EthIPV4Reader(const EthMacFrameReader& mac);
  ~EthIPV4Reader() override = default;

  // At least 5 IPv4 bytes and a total length that fits them.
  bool IsValid() const override;

  // A: the bytes from the IPv4 header to the frame check sequence.
  uint32_t GetAreaLength() const;
  const uint8_t* GetHeader() const;
  uint32_t GetHeaderLength() const;
  int GetProtocol() const;  // -2 when the header is too short
  uint16_t GetPayloadLength() const;
  // Null when the area is shorter than 15 bytes or than the header length.
  const uint8_t* GetPayload() const;

  const EthMacFrameReader& GetMacFrameReader() const { return mac_; }

 private:
  uint32_t HeaderOffset() const;
  uint32_t TotalLength() const;

  const EthMacFrameReader& mac_;
};

class EthIPV4UDPReader : public EthReaderBase {
 public:
  // Throws CClientException when the IPv4 protocol is not 17.
  explicit EthIPV4UDPReader(const EthIPV4Reader& ipv4);
  ~EthIPV4UDPReader() override = default;

  // At least 8 bytes, and a UDP length from 8 to the IPv4 payload length.
  bool IsValid() const override;

  uint16_t GetIpv4PayloadLength() const { return length_; }
  const uint8_t* GetIpv4Payload() const { return data_; }

 private:
  [[maybe_unused]] const EthIPV4Reader& ipv4_;  // the reader this one was made from
  uint16_t length_;
  const uint8_t* data_;
};

class EthIPV4TCPReader : public EthReaderBase {
 public:
  // Throws CClientException when the IPv4 protocol is not 6.
  explicit EthIPV4TCPReader(const EthIPV4Reader& ipv4);
  ~EthIPV4TCPReader() override = default;

  // The TCP header (20 bytes or the longer length its data offset gives)
  // fits the IPv4 payload.
  bool IsValid() const override;

  uint16_t GetIpv4PayloadLength() const { return length_; }
  const uint8_t* GetIpv4Payload() const { return data_; }

 private:
  [[maybe_unused]] const EthIPV4Reader& ipv4_;  // the reader this one was made from
  uint16_t length_;
  const uint8_t* data_;
};

class EthARPReader : public EthReaderBase {
 public:
  // Throws CClientException when the EtherType is not 0x0806.
  explicit EthARPReader(const EthMacFrameReader& mac);
  ~EthARPReader() override = default;

  // At least 24 bytes between the EtherType and the frame check sequence.
  bool IsValid() const override;

  uint16_t GetAreaLength() const { return length_; }
  const uint8_t* GetArpData() const { return data_; }

 private:
  uint16_t length_;
  const uint8_t* data_;
  [[maybe_unused]] const EthMacFrameReader& mac_;  // the reader this one was made from
};

// A link and media status record: the word 0x80000001, then entries of type
// (u16), length (u16) and content: types 1 to 6 a 32-bit value (8 bytes in
// all, whatever the length says), type 7 a text of `length` bytes.
class EthMediaReader : public MsgReaderBase {
 public:
  struct Entry {
    uint32_t type = 0;
    uint16_t length = 0;  // numeric entries; 0 for a text entry
    uint32_t value = 0;   // numeric entries; 0 for a text entry
    std::string text;     // text entries, without a final line feed
  };

  explicit EthMediaReader(const CLoggerMessage& msg);
  ~EthMediaReader() override = default;

  // At least one entry and no bad or cut entry; up to 3 trailing bytes pass.
  bool IsValid() const override { return valid_; }
  const std::vector<Entry>& GetEntries() const { return entries_; }

 private:
  void Parse();

  bool valid_ = false;
  std::vector<Entry> entries_;
};

}  // namespace qlv::Msg
