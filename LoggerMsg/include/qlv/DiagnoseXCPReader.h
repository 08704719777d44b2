// DiagnoseXCPReader: one recorded XCP data message of a DiagXCP interface,
// decoded into a list of measured values with the ODT and polling entry
// definitions that the dispatcher installs from the recorded configuration.
//
// Formats (big-endian; 64-bit time stamps as two 32-bit words, low word
// first):
//   format 1 DAQ (first word 1), 32-byte header: time stamps at 4/12/20,
//     28 u16 DAQ number, 30 ODT count n, 31 header byte
//   format 2 DAQ (first word 2, second word not 3), 36-byte header: time
//     stamps at 8/16/24, 32 u16 DAQ number, 34 ODT count, 35 header byte
//   polling (words 2, 3): as for CCP (see DiagnoseCCPReader.h)
// Behind a DAQ header follow n ODT records: index (0, 1, ... in order), u16
// length L, L data bytes. A value that runs past the end of its ODT's data
// continues in the data of the next ODT (what merged definitions describe).
//
// Decoding happens once, on the first operation that needs it; a decode that
// stops early is repeated (with its trace lines, level 40, group mask 1) by
// later calls. Nothing throws on a malformed payload.
//
// A view: the message and the installed definition lists must outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "qlv/CcpXcpDefinitions.h"
#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class DiagnoseXCPReader : public MsgReaderBase {
 public:
  static constexpr uint32_t kDaqListCount = 17;

  // The decoder of one format; chosen by CreateImplementation.
  class Implementation {
   public:
    virtual ~Implementation() = default;

    bool HasSignalDefs() const;
    bool HasPollDefs() const;
    // Parses when not yet parsed; traces "Invalid xcpmsgreader on Init" for
    // a message that is not valid.
    bool IsValid(const CLoggerMessage& msg);
    virtual void Parse(const CLoggerMessage& msg) = 0;
    // Lists for DAQ numbers 0-16; other numbers are ignored / have none.
    void SetSignalDefs(uint32_t daq, const OdtEntryList* list);
    const OdtEntryList* GetSignalDefs(uint32_t daq) const;
    void SetPollDefs(const PollingEntryList* list) { pollDefs_ = list; }
    const PollingEntryList* GetPollDefs() const { return pollDefs_; }
    virtual bool GetHeaderTimes(const CLoggerMessage& msg, uint64_t& t1, uint64_t& t2, uint64_t& t3) = 0;
    // Header fields when valid, else 0; the polling format answers 1.
    virtual uint32_t GetOdtCount(const CLoggerMessage& msg) = 0;
    virtual uint32_t GetDaqNumber(const CLoggerMessage& msg) = 0;
    virtual uint32_t GetHeaderByte(const CLoggerMessage& msg) = 0;
    uint32_t GetSignalCount(const CLoggerMessage& msg);
    bool GetSignal(uint32_t n, const CLoggerMessage& msg, DecodedSignal& out);
    // Polling header fields (meaningful after a parse); the DAQ formats
    // answer all bits set, 0 and 0.
    virtual uint32_t GetPollAddress() const { return 0xFFFFFFFF; }
    virtual uint8_t GetPollExtension() const { return 0; }
    virtual uint16_t GetPollDataLength() const { return 0; }
    virtual bool IsPolling() const { return false; }
    virtual uint32_t GetHeaderSize() const = 0;

   protected:
    bool EnsureParsed(const CLoggerMessage& msg);
    void BeginParse();

    const OdtEntryList* signalDefs_[kDaqListCount] = {};
    bool signalDefsSet_ = false;
    const PollingEntryList* pollDefs_ = nullptr;
    uint8_t header_[36] = {};
    std::vector<DecodedSignal> signals_;
    bool parsed_ = false;
    bool valid_ = false;
  };

  explicit DiagnoseXCPReader(const CLoggerMessage& msg);
  ~DiagnoseXCPReader() override;

  bool IsValid() const override;

  // As DiagnoseCCPReader: the polling triple of the message.
  uint32_t GetValueU32(uint32_t n) const;
  uint16_t GetValueU16(uint32_t n) const;
  uint8_t GetValueU8() const;

  Implementation* GetImplementation() const { return impl_.get(); }

  // None up to 8 bytes; first word 1: format 1; first word 2: second word 3
  // polling, else format 2 DAQ; anything else none (big-endian only).
  static std::unique_ptr<Implementation> CreateImplementation(const CLoggerMessage& msg);
  // Releases an implementation made by CreateImplementation, its decoded
  // signals with it (the installed definition lists stay with their owner);
  // `impl` is null afterwards.
  static void DeleteImplementation(std::unique_ptr<Implementation>& impl);

 private:
  std::unique_ptr<Implementation> impl_;
};

}  // namespace qlv::Msg
