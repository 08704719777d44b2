/*
 * Builds XCP measurement payloads with a list of ODTs, and event payloads that wrap ready-made
 * event records.
 */
#include "qlv/payloads/XcpPayloads.h"

namespace qlv::payloads {

Bytes BuildXcpDaq(const XcpDaq& f) {
  Bytes out;
  PutBE32(out, f.format == 1 ? 1 : 2);
  // Any format but 1 is written as 2 and has this extra word, which moves all later fields by four
  // bytes.
  if (f.format != 1) PutBE32(out, f.secondWord);
  PutLowWordFirst(out, f.t1);
  PutLowWordFirst(out, f.t2);
  PutLowWordFirst(out, f.t3);
  // An explicit count changes just this byte; the loop still writes every ODT.
  const uint8_t count = static_cast<uint8_t>(f.odtCount >= 0 ? f.odtCount : static_cast<int32_t>(f.odts.size()));
  // Both formats: DAQ number, ODT count, header byte (at 28 or 32).
  PutBE16(out, f.daq);
  out.push_back(count);
  out.push_back(f.headerByte);
  for (size_t k = 0; k < f.odts.size(); ++k) {
    const XcpOdt& odt = f.odts[k];
    out.push_back(static_cast<uint8_t>(odt.index >= 0 ? odt.index : static_cast<int32_t>(k)));
    PutBE16(out, static_cast<uint16_t>(odt.length >= 0 ? odt.length : static_cast<int32_t>(odt.data.size())));
    Append(out, odt.data);
  }
  return out;
}

Bytes BuildXcpEvent(const std::vector<EventRecord>& records, bool padLast) {
  Bytes out;
  PutBE32(out, 0x80000001u);
  // Zeros up to offset 12 place the records there.
  out.resize(12, 0);
  Append(out, BuildEventRecords(records, padLast));
  return out;
}

}  // namespace qlv::payloads
