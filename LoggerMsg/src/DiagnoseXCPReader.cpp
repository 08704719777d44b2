/*
 * Decodes XCP measurement messages into signals. DiagnoseXCPReader chooses a layout class from the
 * leading payload words; DaqImplementation handles both DAQ layouts, first listing where each
 * ODT's data lies and then reading the defined values through that list, while polling messages go
 * to a helper shared with CCP. Results, definitions and the parsed_ and valid_ flags live in the
 * base Implementation. Queries parse on demand, and only a successful Parse is remembered, so
 * definitions have to be set before a query can succeed.
 */
#include "qlv/DiagnoseXCPReader.h"

#include <cstring>

#include "CcpXcpCommon.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

using intern::kDecodeTraceGroup;
using intern::kDecodeTraceLevel;

// --- Implementation: shared state and operations ------------------------------

bool DiagnoseXCPReader::Implementation::HasSignalDefs() const {
  if (!signalDefsSet_) return false;
  for (const OdtEntryList* list : signalDefs_) {
    if (list != nullptr && !list->empty()) return true;
  }
  return false;
}

bool DiagnoseXCPReader::Implementation::HasPollDefs() const { return pollDefs_ != nullptr && !pollDefs_->empty(); }

// The quiet check used by the getters. While the message is invalid parsed_ stays false, so each
// call runs Parse again.
bool DiagnoseXCPReader::Implementation::EnsureParsed(const CLoggerMessage& msg) {
  if (!parsed_) Parse(msg);
  return valid_;
}

// Same answer as EnsureParsed, with an additional trace on failure; keep the getters on
// EnsureParsed so that they do not repeat that trace.
bool DiagnoseXCPReader::Implementation::IsValid(const CLoggerMessage& msg) {
  if (EnsureParsed(msg)) return true;
  GetTrace().TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Invalid xcpmsgreader on Init\n");
  return false;
}

// The list is referenced, not copied, and must stay alive while signals can still be decoded. A
// change after a successful parse does not touch signals_, because parsed_ is left as it is.
void DiagnoseXCPReader::Implementation::SetSignalDefs(uint32_t daq, const OdtEntryList* list) {
  if (daq >= kDaqListCount) return;
  signalDefs_[daq] = list;
  signalDefsSet_ = true;
}

const OdtEntryList* DiagnoseXCPReader::Implementation::GetSignalDefs(uint32_t daq) const {
  return daq < kDaqListCount ? signalDefs_[daq] : nullptr;
}

uint32_t DiagnoseXCPReader::Implementation::GetSignalCount(const CLoggerMessage& msg) {
  return EnsureParsed(msg) ? static_cast<uint32_t>(signals_.size()) : 0;
}

bool DiagnoseXCPReader::Implementation::GetSignal(uint32_t n, const CLoggerMessage& msg, DecodedSignal& out) {
  if (!EnsureParsed(msg) || n >= signals_.size()) return false;
  out = signals_[n];
  return true;
}

// Parse must start here: a failed attempt can leave some signals behind, and they would show up
// twice after a successful retry.
void DiagnoseXCPReader::Implementation::BeginParse() {
  parsed_ = false;
  valid_ = false;
  signals_.clear();
}

namespace helperXCP {

// The DAQ formats differ only in their header layout.
class DaqImplementation : public DiagnoseXCPReader::Implementation {
 public:
  void Parse(const CLoggerMessage& msg) override;
  bool GetHeaderTimes(const CLoggerMessage& msg, uint64_t& t1, uint64_t& t2, uint64_t& t3) override {
    if (!EnsureParsed(msg)) return false;
    // The three times lie 8 bytes apart, at 4, 12 and 20 in format 1 and at 8, 16 and 24 in format
    // 2.
    const uint32_t at = TimeOffset();
    t1 = intern::LoadLowWordFirst64(header_ + at);
    t2 = intern::LoadLowWordFirst64(header_ + at + 8);
    t3 = intern::LoadLowWordFirst64(header_ + at + 16);
    return true;
  }
  uint32_t GetOdtCount(const CLoggerMessage& msg) override {
    // The fields at the end of the header are addressed from its size, so both formats share this
    // code: the ODT count is byte 30 of 32 or byte 34 of 36.
    return EnsureParsed(msg) ? header_[GetHeaderSize() - 2] : 0;
  }
  uint32_t GetDaqNumber(const CLoggerMessage& msg) override { return EnsureParsed(msg) ? DaqNumber() : 0; }
  uint32_t GetHeaderByte(const CLoggerMessage& msg) override {
    return EnsureParsed(msg) ? header_[GetHeaderSize() - 1] : 0;
  }

 protected:
  virtual uint32_t FormatWord() const = 0;
  virtual uint32_t TimeOffset() const = 0;
  // Two bytes, at offset 28 in format 1 and 32 in format 2. It reads header_, so Parse must have
  // copied the header before.
  uint16_t DaqNumber() const { return platform::LoadBE16(header_ + GetHeaderSize() - 4); }

 private:
  bool DecodeOdts(const CLoggerMessage& msg);
  bool ReadValue(const CLoggerMessage& msg, const OdtEntryDef& def, uint64_t& value) const;

  // Data start and length of each ODT of the message.
  std::vector<std::pair<uint32_t, uint32_t>> odts_;
};

// Checks the header, lists the ODTs, then reads every defined entry of the message's DAQ. Each
// failure returns before the flags are set, which makes the message invalid as a whole even if
// some entries were readable.
void DaqImplementation::Parse(const CLoggerMessage& msg) {
  BeginParse();
  CXTrace& trace = GetTrace();
  const uint32_t h = GetHeaderSize();
  if (msg.PayloadLen < h) {
    trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Payload to short %u<%u at %s:%d\n", h, msg.PayloadLen,
                     __FILE_NAME__, __LINE__);
    return;
  }
  std::memcpy(header_, msg.Payload, h);
  if (platform::LoadBE32(header_) != FormatWord()) {
    trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Unsupported HeaderVersion %u at %s:%d\n",
                     platform::LoadLE32(header_), __FILE_NAME__, __LINE__);
    return;
  }
  if (!HasSignalDefs() && !HasPollDefs()) {
    trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Have no Sigdefs at %s:%d\n", __FILE_NAME__, __LINE__);
    return;
  }
  const uint16_t daq = DaqNumber();
  // The bound lies one below the table size, so DAQ kDaqListCount - 1 is refused even though
  // SetSignalDefs accepts a list for it.
  if (daq >= DiagnoseXCPReader::kDaqListCount - 1) {
    trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Invalid DAQNr %hu at %s:%d\n", daq, __FILE_NAME__,
                     __LINE__);
    return;
  }
  // This must come before the entries are read, since they are located through odts_.
  if (!DecodeOdts(msg)) return;

  const OdtEntryList* defs = GetSignalDefs(daq);
  // Without a list for this DAQ the message is valid and has no signals.
  if (defs != nullptr) {
    for (const OdtEntryDef& def : *defs) {
      DecodedSignal s;
      s.def = def;
      s.SetNameFromDef();
      // Definitions may name an ODT that this message does not carry; the test also protects the
      // odts_ accesses here and in ReadValue.
      if (def.odt >= odts_.size()) {
        trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "ODT %d not available in data\n", def.odt);
        return;
      }
      // Counts the value as one run of bytes from its ODT; ReadValue makes the exact check when it
      // continues in the next ODT.
      const uint64_t end = uint64_t{odts_[def.odt].first} + def.offset + def.size;
      if (end > msg.PayloadLen) {
        trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "ODT out of Range %u > %u at %s:%d\n",
                         static_cast<uint32_t>(end), msg.PayloadLen, __FILE_NAME__, __LINE__);
        return;
      }
      if (!ReadValue(msg, def, s.value)) return;
      signals_.push_back(s);
    }
  }
  parsed_ = valid_ = true;
}

// Each ODT is a one-byte index, a two-byte big-endian length and the data. After a 32-byte header
// the first data starts at 35; with length 10 it ends at 44, and the next ODT begins at 45 with
// its data at 48.
bool DaqImplementation::DecodeOdts(const CLoggerMessage& msg) {
  const uint32_t count = header_[GetHeaderSize() - 2];
  odts_.clear();
  uint64_t p = GetHeaderSize();
  for (uint32_t k = 0; k < count; ++k) {
    // The three bytes of index and length must be present before they are read.
    if (p + 3 > msg.PayloadLen) return false;
    const uint8_t index = msg.Payload[p];
    // The indexes must count up from 0 without gaps, because definitions use the ODT number
    // directly as position in odts_.
    if (index != k) {
      GetTrace().TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "ODT index not logical expect %u  get %u\n", k,
                            static_cast<uint32_t>(index));
      return false;
    }
    const uint32_t length = platform::LoadBE16(msg.Payload + p + 1);
    odts_.emplace_back(static_cast<uint32_t>(p + 3), length);
    p += 3 + length;
    // Equality is allowed, as the last ODT may end exactly with the payload.
    if (p > msg.PayloadLen) {
      GetTrace().TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "ODT out of Range %u > %u at %s:%d\n",
                            static_cast<uint32_t>(p), msg.PayloadLen, __FILE_NAME__, __LINE__);
      return false;
    }
  }
  return true;
}

// Byte j of the value lies at start + j while inside ODT odt; beyond its data
// the value continues in the data of ODT odt + 1.
bool DaqImplementation::ReadValue(const CLoggerMessage& msg, const OdtEntryDef& def, uint64_t& value) const {
  // With ODT 0 data at 35, length 10, and ODT 1 data at 48, a 2-byte value at offset 9 takes its
  // bytes from 44 and 48, leaving out the ODT header at 45 to 47.
  const auto [start, length] = odts_[def.odt];
  value = 0;
  for (uint32_t j = 0; j < def.size; ++j) {
    const uint64_t inOdt = uint64_t{def.offset} + j;
    uint64_t pos;
    if (inOdt < length) {
      pos = start + inOdt;
    } else {
      // A value that runs over the end of the last ODT has nowhere to continue.
      if (def.odt + 1u >= odts_.size()) return false;
      pos = uint64_t{odts_[def.odt + 1u].first} + (inOdt - length);
    }
    // Continuing in the next ODT skips its header, which moves the byte further back than the
    // range check in Parse assumed, so the position is tested again.
    if (pos >= msg.PayloadLen) return false;
    // The first byte ends up most significant: 0x12 then 0x34 gives 0x1234.
    value = (value << 8) | msg.Payload[pos];
  }
  return true;
}

class Implementation_format_1 : public DaqImplementation {
 public:
  uint32_t GetHeaderSize() const override { return 32; }

 protected:
  uint32_t FormatWord() const override { return 1; }
  uint32_t TimeOffset() const override { return 4; }
};

class Implementation_format_2msg : public DaqImplementation {
 public:
  uint32_t GetHeaderSize() const override { return 36; }

 protected:
  uint32_t FormatWord() const override { return 2; }
  uint32_t TimeOffset() const override { return 8; }
};

// Handles a single polled value block instead of an ODT table; the poll header and the signals are
// filled by the intern helper.
class Implementation_format_2pol : public DiagnoseXCPReader::Implementation {
 public:
  void Parse(const CLoggerMessage& msg) override {
    BeginParse();
    if (!intern::ParsePollingMessage(msg, HasSignalDefs() || HasPollDefs(), pollDefs_, true, header_, signals_)) {
      return;
    }
    parsed_ = valid_ = true;
  }
  bool GetHeaderTimes(const CLoggerMessage& msg, uint64_t& t1, uint64_t& t2, uint64_t& t3) override {
    if (!EnsureParsed(msg)) return false;
    intern::PollHeaderTimes(header_, t1, t2, t3);
    return true;
  }
  uint32_t GetOdtCount(const CLoggerMessage& msg) override { return EnsureParsed(msg) ? 1 : 0; }
  // A valid polling message answers 1 here, the same as a real DAQ 1; IsPolling tells the two
  // apart.
  uint32_t GetDaqNumber(const CLoggerMessage& msg) override { return EnsureParsed(msg) ? 1 : 0; }
  uint32_t GetHeaderByte(const CLoggerMessage& msg) override { return EnsureParsed(msg) ? 1 : 0; }
  // Unlike the getters above, the poll getters do not parse, so a successful query has to come
  // first.
  uint32_t GetPollAddress() const override { return intern::PollAddress(header_); }
  uint8_t GetPollExtension() const override { return intern::PollExtension(header_); }
  uint16_t GetPollDataLength() const override { return intern::PollDataLength(header_); }
  bool IsPolling() const override { return true; }
  uint32_t GetHeaderSize() const override { return intern::kPollHeaderSize; }
};

}  // namespace helperXCP

// --- DiagnoseXCPReader ---------------------------------------------------------

std::unique_ptr<DiagnoseXCPReader::Implementation> DiagnoseXCPReader::CreateImplementation(
    const CLoggerMessage& msg) {
  if (msg.PayloadLen <= 8) return nullptr;
  const uint32_t first = platform::LoadBE32(msg.Payload);
  if (first == 1) return std::make_unique<helperXCP::Implementation_format_1>();
  if (first == 2) {
    // Only the value 3 selects polling; any other second word is taken as DAQ data.
    if (platform::LoadBE32(msg.Payload + 4) == 3) return std::make_unique<helperXCP::Implementation_format_2pol>();
    return std::make_unique<helperXCP::Implementation_format_2msg>();
  }
  return nullptr;
}

DiagnoseXCPReader::DiagnoseXCPReader(const CLoggerMessage& msg)
    : MsgReaderBase(msg), impl_(CreateImplementation(msg)) {}

DiagnoseXCPReader::~DiagnoseXCPReader() { DeleteImplementation(impl_); }

void DiagnoseXCPReader::DeleteImplementation(std::unique_ptr<Implementation>& impl) { impl.reset(); }

// impl_ is null when the payload was too short or its format word unknown.
bool DiagnoseXCPReader::IsValid() const { return impl_ != nullptr && impl_->IsValid(msg_); }

uint32_t DiagnoseXCPReader::GetValueU32(uint32_t n) const { return intern::DaqValueU32(impl_.get(), msg_, n); }

uint16_t DiagnoseXCPReader::GetValueU16(uint32_t n) const { return intern::DaqValueU16(impl_.get(), msg_, n); }

uint8_t DiagnoseXCPReader::GetValueU8() const { return intern::DaqValueU8(impl_.get(), msg_); }

}  // namespace qlv::Msg
