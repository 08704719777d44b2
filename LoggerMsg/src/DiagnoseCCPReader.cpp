/*
 * Decodes CCP measurement messages into signals. DiagnoseCCPReader picks a layout class from the
 * first payload words and forwards queries to it; the base Implementation holds the definition
 * lists, the header copy, the decoded signals and the parsed_ and valid_ flags, while each layout
 * class supplies Parse and the header getters. Parsing is lazy and starts with the first query
 * that needs it. Both flags become true only at the end of a successful Parse, so a failed one is
 * tried again at the next query, for instance after definitions have been set.
 */
#include "qlv/DiagnoseCCPReader.h"

#include <cstring>

#include "CcpXcpCommon.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

using intern::kDecodeTraceGroup;
using intern::kDecodeTraceLevel;

// --- Implementation: shared state and operations ------------------------------

bool DiagnoseCCPReader::Implementation::HasSignalDefs() const {
  // The flag saves the scan until a list has been set; the loop is still needed because a null or
  // empty list sets the flag too.
  if (!signalDefsSet_) return false;
  for (const OdtEntryList* list : signalDefs_) {
    if (list != nullptr && !list->empty()) return true;
  }
  return false;
}

bool DiagnoseCCPReader::Implementation::HasPollDefs() const { return pollDefs_ != nullptr && !pollDefs_->empty(); }

bool DiagnoseCCPReader::Implementation::IsValid(const CLoggerMessage& msg) {
  if (!parsed_) Parse(msg);
  return valid_;
}

// Only the pointer is stored, so the list must outlive its use here. parsed_ is not reset: set the
// lists before the first successful parse, or the signals already decoded remain. A DAQ number
// beyond the table is ignored.
void DiagnoseCCPReader::Implementation::SetSignalDefs(uint32_t daq, const OdtEntryList* list) {
  if (daq >= kDaqListCount) return;
  signalDefs_[daq] = list;
  signalDefsSet_ = true;
}

const OdtEntryList* DiagnoseCCPReader::Implementation::GetSignalDefs(uint32_t daq) const {
  return daq < kDaqListCount ? signalDefs_[daq] : nullptr;
}

// A result of 0 can mean an invalid message or a valid one whose DAQ has no definitions.
uint32_t DiagnoseCCPReader::Implementation::GetSignalCount(const CLoggerMessage& msg) {
  return IsValid(msg) ? static_cast<uint32_t>(signals_.size()) : 0;
}

bool DiagnoseCCPReader::Implementation::GetSignal(uint32_t n, const CLoggerMessage& msg, DecodedSignal& out) {
  if (!IsValid(msg) || n >= signals_.size()) return false;
  out = signals_[n];
  return true;
}

// Clearing signals_ matters because a Parse that fails midway leaves the signals it had already
// decoded, and the retry would append to them.
void DiagnoseCCPReader::Implementation::BeginParse() {
  parsed_ = false;
  valid_ = false;
  signals_.clear();
}

// Reads each defined entry from its ODT, where the ODTs follow each other from odtStart in fixed
// 8-byte slots. A DAQ without a list is no error and adds no signals; an entry beyond the payload
// fails the whole message.
bool DiagnoseCCPReader::Implementation::DecodeDaq(const CLoggerMessage& msg, uint32_t daq, uint32_t odtStart) {
  const OdtEntryList* defs = GetSignalDefs(daq);
  if (defs == nullptr) return true;
  for (const OdtEntryDef& def : *defs) {
    // The 1 skips the ODT's packet identifier byte.
    const uint64_t p = uint64_t{odtStart} + 8u * def.odt + 1u + def.offset;
    // p is 64-bit so that this sum cannot wrap; a 2-byte value at 52 needs a payload of at least
    // 54 bytes.
    if (p + def.size > msg.PayloadLen) return false;
    DecodedSignal s;
    s.def = def;
    s.value = intern::ReadValueBE(msg.Payload + p, def.size);
    s.SetNameFromDef();
    signals_.push_back(s);
  }
  return true;
}

namespace helperCCP {

// Format 1 DAQ message, 32-byte header; the format word may be stored in
// either byte order, and nothing is traced.
class Implementation_format_1msg : public DiagnoseCCPReader::Implementation {
 public:
  static constexpr uint32_t kHeaderSize = 32;

  void Parse(const CLoggerMessage& msg) override {
    BeginParse();
    if (msg.PayloadLen < kHeaderSize) return;
    std::memcpy(header_, msg.Payload, kHeaderSize);
    const uint32_t odtCount = header_[30];
    if (msg.PayloadLen < 8u * odtCount + 31u) return;
    // Either kind of definition is enough to accept the message, although only the signal lists
    // are decoded below.
    if (!HasSignalDefs() && !HasPollDefs()) return;
    if (!DecodeDaq(msg, header_[28], kHeaderSize)) return;
    parsed_ = valid_ = true;
  }
  // The times are read from header_, which IsValid has filled by then; the outputs stay untouched
  // when it fails.
  bool GetHeaderTimes(const CLoggerMessage& msg, uint64_t& t1, uint64_t& t2, uint64_t& t3) override {
    if (!IsValid(msg)) return false;
    t1 = platform::LoadBE64(header_ + 4);
    t2 = platform::LoadBE64(header_ + 12);
    t3 = platform::LoadBE64(header_ + 20);
    return true;
  }
  uint32_t GetOdtCount(const CLoggerMessage& msg) override { return IsValid(msg) ? header_[30] : 0; }
  // 0 is also a possible DAQ number, so callers that must tell it from a failure need IsValid
  // first.
  uint32_t GetDaqNumber(const CLoggerMessage& msg) override { return IsValid(msg) ? header_[28] : 0; }
  uint32_t GetHeaderByte(const CLoggerMessage& msg) override { return IsValid(msg) ? header_[29] : 0; }
  uint32_t GetHeaderSize() const override { return kHeaderSize; }
};

// Format 2 DAQ message, 36-byte header.
class Implementation_format_2msg : public DiagnoseCCPReader::Implementation {
 public:
  static constexpr uint32_t kHeaderSize = 36;

  // Takes the same steps as format 1 but traces the reason when the header or the definitions are
  // refused. DecodeDaq itself fails without a trace.
  void Parse(const CLoggerMessage& msg) override {
    BeginParse();
    CXTrace& trace = GetTrace();
    if (msg.PayloadLen < kHeaderSize) {
      trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Payload to short %u<%u at %s:%d\n", kHeaderSize,
                       msg.PayloadLen, __FILE_NAME__, __LINE__);
      return;
    }
    std::memcpy(header_, msg.Payload, kHeaderSize);
    if (platform::LoadBE32(header_) != 2) {
      trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Unsupported HeaderVersion %u at %s:%d\n",
                       platform::LoadLE32(header_), __FILE_NAME__, __LINE__);
      return;
    }
    if (!HasSignalDefs() && !HasPollDefs()) {
      trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Have no Sigdefs at %s:%d\n", __FILE_NAME__, __LINE__);
      return;
    }
    const uint16_t daq = header_[32];
    if (daq >= DiagnoseCCPReader::kDaqListCount - 1) {
      trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Invalid DAQNr %hu at %s:%d\n", daq, __FILE_NAME__,
                       __LINE__);
      return;
    }
    // A false result returns before the flags are set, so signals decoded up to that point are not
    // handed out by GetSignal.
    if (!DecodeDaq(msg, daq, kHeaderSize)) return;
    parsed_ = valid_ = true;
  }
  bool GetHeaderTimes(const CLoggerMessage& msg, uint64_t& t1, uint64_t& t2, uint64_t& t3) override {
    if (!IsValid(msg)) return false;
    t1 = platform::LoadBE64(header_ + 8);
    t2 = platform::LoadBE64(header_ + 16);
    t3 = platform::LoadBE64(header_ + 24);
    return true;
  }
  uint32_t GetOdtCount(const CLoggerMessage& msg) override { return IsValid(msg) ? header_[34] : 0; }
  uint32_t GetDaqNumber(const CLoggerMessage& msg) override { return IsValid(msg) ? header_[32] : 0; }
  uint32_t GetHeaderByte(const CLoggerMessage& msg) override { return IsValid(msg) ? header_[33] : 0; }
  uint32_t GetHeaderSize() const override { return kHeaderSize; }
};

// Polling message, 32-byte header and the polled bytes.
class Implementation_format_2pol : public DiagnoseCCPReader::Implementation {
 public:
  void Parse(const CLoggerMessage& msg) override {
    BeginParse();
    // The helper receives header_ and signals_ to fill, so BeginParse has to empty signals_ first.
    if (!intern::ParsePollingMessage(msg, HasSignalDefs() || HasPollDefs(), pollDefs_, false, header_, signals_)) {
      return;
    }
    parsed_ = valid_ = true;
  }
  bool GetHeaderTimes(const CLoggerMessage& msg, uint64_t& t1, uint64_t& t2, uint64_t& t3) override {
    if (!IsValid(msg)) return false;
    intern::PollHeaderTimes(header_, t1, t2, t3);
    return true;
  }
  uint32_t GetOdtCount(const CLoggerMessage& msg) override { return IsValid(msg) ? 1 : 0; }
  // Polling belongs to no DAQ list. 0xFFFFFFFF cannot clash with the single-byte numbers of the
  // DAQ formats, and it differs from the 0 given for an invalid message.
  uint32_t GetDaqNumber(const CLoggerMessage& msg) override { return IsValid(msg) ? 0xFFFFFFFF : 0; }
  uint32_t GetHeaderByte(const CLoggerMessage& msg) override { return IsValid(msg) ? 0xFFFFFFFF : 0; }
  // The poll getters read header_ without parsing, so their results mean something only after a
  // query such as IsValid has succeeded.
  uint32_t GetPollAddress() const override { return intern::PollAddress(header_); }
  uint8_t GetPollExtension() const override { return intern::PollExtension(header_); }
  uint64_t GetPollFullAddress() const override { return intern::PollFullAddress(header_); }
  uint16_t GetPollDataLength() const override { return intern::PollDataLength(header_); }
  bool IsPolling() const override { return true; }
  uint32_t GetHeaderSize() const override { return intern::kPollHeaderSize; }
};

}  // namespace helperCCP

// --- DiagnoseCCPReader ---------------------------------------------------------

std::unique_ptr<DiagnoseCCPReader::Implementation> DiagnoseCCPReader::CreateImplementation(
    const CLoggerMessage& msg) {
  // More than 8 bytes guarantees that both selector words can be loaded. A null result marks a
  // payload of no known layout.
  if (msg.PayloadLen <= 8) return nullptr;
  const uint32_t first = platform::LoadBE32(msg.Payload);
  // A 1 stored low byte first, as 01 00 00 00, reads as 0x01000000 in the big-endian load.
  if (first == 1 || first == 0x01000000u) return std::make_unique<helperCCP::Implementation_format_1msg>();
  if (first == 2) {
    // Format word 2 covers two layouts: a second word of 2 means DAQ data, 3 means polling, and
    // other values are not recognised.
    const uint32_t second = platform::LoadBE32(msg.Payload + 4);
    if (second == 2) return std::make_unique<helperCCP::Implementation_format_2msg>();
    if (second == 3) return std::make_unique<helperCCP::Implementation_format_2pol>();
  }
  return nullptr;
}

DiagnoseCCPReader::DiagnoseCCPReader(const CLoggerMessage& msg)
    : MsgReaderBase(msg), impl_(CreateImplementation(msg)) {}

DiagnoseCCPReader::~DiagnoseCCPReader() { DeleteImplementation(impl_); }

void DiagnoseCCPReader::DeleteImplementation(std::unique_ptr<Implementation>& impl) { impl.reset(); }

bool DiagnoseCCPReader::IsValid() const { return impl_ != nullptr && impl_->IsValid(msg_); }

// impl_ is null for an unrecognised payload, so the value helpers can be handed a null pointer.
uint32_t DiagnoseCCPReader::GetValueU32(uint32_t n) const { return intern::DaqValueU32(impl_.get(), msg_, n); }

uint16_t DiagnoseCCPReader::GetValueU16(uint32_t n) const { return intern::DaqValueU16(impl_.get(), msg_, n); }

uint8_t DiagnoseCCPReader::GetValueU8() const { return intern::DaqValueU8(impl_.get(), msg_); }

}  // namespace qlv::Msg
