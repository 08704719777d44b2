/*
 * Serialises CCP DAQ and polling messages and event records field by field, so the order of the
 * Put calls is the byte layout. Counts and lengths come from the data unless the caller gives a
 * value of 0 or more, which is written without checking it against the data.
 */
#include "qlv/payloads/CcpPayloads.h"

namespace qlv::payloads {

Bytes BuildCcpDaq(const CcpDaq& f) {
  Bytes out;
  if (f.format == 1) {
    if (f.littleEndianWord) {
      PutLE32(out, 1);
    } else {
      PutBE32(out, 1);
    }
  } else {
    PutBE32(out, 2);
    PutBE32(out, 2);
  }
  PutBE64(out, f.t1);
  PutBE64(out, f.t2);
  PutBE64(out, f.t3);
  out.push_back(f.daq);
  out.push_back(f.headerByte);
  out.push_back(static_cast<uint8_t>(f.odtCount >= 0 ? f.odtCount : static_cast<int32_t>(f.odts.size())));
  out.push_back(0);
  for (const Bytes& odt : f.odts) {
    Bytes b = odt;
    // Resizing also cuts: 3 bytes gain five zeros, 10 bytes lose their last two.
    b.resize(8, 0);
    Append(out, b);
  }
  return out;
}

Bytes BuildPollingMsg(const PollingMsg& f) {
  Bytes out;
  PutBE32(out, 2);
  PutBE32(out, 3);
  PutLowWordFirst(out, f.t1);
  PutLowWordFirst(out, f.t2);
  PutBE32(out, f.address);
  out.push_back(f.extension);
  out.push_back(0);
  PutBE16(out, static_cast<uint16_t>(f.dataLength >= 0 ? f.dataLength : static_cast<int32_t>(f.data.size())));
  Append(out, f.data);
  return out;
}

Bytes BuildEventRecords(const std::vector<EventRecord>& records, bool padLast) {
  Bytes out;
  for (size_t i = 0; i < records.size(); ++i) {
    const EventRecord& r = records[i];
    PutBE16(out, r.type);
    PutBE16(out, static_cast<uint16_t>(r.length >= 0 ? r.length : static_cast<int32_t>(r.data.size())));
    Append(out, r.data);
    // Padding never enters the length field: 5 data bytes make a 9-byte record with length 5, then
    // three zeros bring it to 12.
    if (padLast || i + 1 < records.size()) {
      while (out.size() % 4 != 0) out.push_back(0);
    }
  }
  return out;
}

Bytes BuildCcpEvent(uint8_t kind, uint16_t length, const Bytes& tail) {
  Bytes out(16, 0);
  out[4] = kind;
  out[6] = static_cast<uint8_t>(length >> 8);
  out[7] = static_cast<uint8_t>(length);
  Append(out, tail);
  return out;
}

}  // namespace qlv::payloads
