// DiagnoseCCPReader: one recorded CCP data message of a DiagCCP interface,
// decoded into a list of measured values with the ODT and polling entry
// definitions that the dispatcher installs from the recorded configuration.
//
// Formats (multi-byte header fields big-endian):
//   format 1 DAQ (first word 1, either byte order), 32-byte header:
//     4/12/20 u64 time stamps 1-3, 28 DAQ number, 29 header byte, 30 ODT
//     count n; ODTs from 32, 8 bytes each (packet identifier + 7 data bytes)
//   format 2 DAQ (words 2, 2), 36-byte header: time stamps at 8/16/24, DAQ
//     number 32, header byte 33, ODT count 34; ODTs from 36
//   polling (words 2, 3), 32-byte header: time stamps 1 and 2 at 8 and 16 as
//     two 32-bit words low word first (time stamp 2 is also 3), 24 u32 ECU
//     address, 28 address extension, 30 u16 data length d; d bytes from 32
//
// A DAQ value is read at ODT start + 8 * odt + 1 + offset over `size` bytes,
// big-endian. A polling value is produced for each polling definition whose
// full address (extension << 32 | address) and size match the header.
//
// Decoding happens once, on the first operation that needs it; a decode that
// stops early is repeated by later calls. Format-2 and polling failures are
// traced at level 40, group mask 1. Nothing throws on a malformed payload.
//
// A view: the message must outlive the reader. The installed definition
// lists belong to the caller (the dispatcher's caches) and must outlive the
// reader too.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qlv/CcpXcpDefinitions.h"
#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class DiagnoseCCPReader : public MsgReaderBase {
 public:
  static constexpr uint32_t kDaqListCount = 13;

  // The decoder of one format; chosen by CreateImplementation.
  class Implementation {
   public:
    virtual ~Implementation() = default;

    // Any DAQ list installed and non-empty / a non-empty polling list.
    bool HasSignalDefs() const;
    bool HasPollDefs() const;
    // Parses when not yet parsed; the valid mark.
    bool IsValid(const CLoggerMessage& msg);
    virtual void Parse(const CLoggerMessage& msg) = 0;
    // Lists for DAQ numbers 0-12; other numbers are ignored / have none.
    void SetSignalDefs(uint32_t daq, const OdtEntryList* list);
    const OdtEntryList* GetSignalDefs(uint32_t daq) const;
    void SetPollDefs(const PollingEntryList* list) { pollDefs_ = list; }
    const PollingEntryList* GetPollDefs() const { return pollDefs_; }
    // The three header time stamps when the message is valid.
    virtual bool GetHeaderTimes(const CLoggerMessage& msg, uint64_t& t1, uint64_t& t2, uint64_t& t3) = 0;
    // Header fields when valid, else 0. The polling format answers 1 ODT and
    // all bits set for the DAQ number and the header byte.
    virtual uint32_t GetOdtCount(const CLoggerMessage& msg) = 0;
    virtual uint32_t GetDaqNumber(const CLoggerMessage& msg) = 0;
    virtual uint32_t GetHeaderByte(const CLoggerMessage& msg) = 0;
    uint32_t GetSignalCount(const CLoggerMessage& msg);
    bool GetSignal(uint32_t n, const CLoggerMessage& msg, DecodedSignal& out);
    // Polling header fields from the header copy (meaningful after a parse);
    // the DAQ formats answer all bits set, 0, 0 and 0.
    virtual uint32_t GetPollAddress() const { return 0xFFFFFFFF; }
    virtual uint8_t GetPollExtension() const { return 0; }
    virtual uint64_t GetPollFullAddress() const { return 0; }
    virtual uint16_t GetPollDataLength() const { return 0; }
    virtual bool IsPolling() const { return false; }
    // 32 for format 1 and polling, 36 for format 2 DAQ messages.
    virtual uint32_t GetHeaderSize() const = 0;

   protected:
    // Starts a parse: both marks cleared, no signals.
    void BeginParse();
    // Reads the definitions of `daq` from ODTs starting at `odtStart`; false
    // when a value lies beyond the payload (the signals before it stay).
    bool DecodeDaq(const CLoggerMessage& msg, uint32_t daq, uint32_t odtStart);

    const OdtEntryList* signalDefs_[kDaqListCount] = {};
    bool signalDefsSet_ = false;
    const PollingEntryList* pollDefs_ = nullptr;
    uint8_t header_[36] = {};
    std::vector<DecodedSignal> signals_;
    bool parsed_ = false;
    bool valid_ = false;
  };

  explicit DiagnoseCCPReader(const CLoggerMessage& msg);
  ~DiagnoseCCPReader() override;

  // False without implementation.
  bool IsValid() const override;

  // The polling triple (address, extension, data length): the header's for
  // an invalid polling message (index 0), else from the definition of signal
  // n, else 0.
  uint32_t GetValueU32(uint32_t n) const;
  uint16_t GetValueU16(uint32_t n) const;
  uint8_t GetValueU8() const;

  // For the caller that installs definitions, and the polling reassembly;
  // null when no format applies.
  Implementation* GetImplementation() const { return impl_.get(); }

  // The decoder for `msg`: none up to 8 bytes; format 1 when the first word
  // is 1 in either byte order; first word 2 (big-endian): second word 2
  // format 2 DAQ, 3 polling, else none; anything else none.
  static std::unique_ptr<Implementation> CreateImplementation(const CLoggerMessage& msg);
  // Releases an implementation made by CreateImplementation, its decoded
  // signals with it (the installed definition lists stay with their owner);
  // `impl` is null afterwards.
  static void DeleteImplementation(std::unique_ptr<Implementation>& impl);

 private:
  std::unique_ptr<Implementation> impl_;
};

}  // namespace qlv::Msg
