// The receiver's joining stages: fragment sets (DLT, camera/video, XCP,
// system records) and byte-wise CCP polling answers. Both hand what they
// build, or what they pass through, to an IMessageSink (the receiver's
// filters).
//
// Internal to the receive module. Not thread safe: the receiver calls them
// from one thread at a time (Start, rx and Stop never overlap).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qlv/DataProperties.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"

namespace qlv::recv {

// Where joined or passed-through messages go: the receiver's filters.
class IMessageSink {
 public:
  // Hands `msg` to every filter; the sum of the filters' results. The
  // message is only lent for the duration of the call.
  virtual int32_t Deliver(const CLoggerMessage& msg) = 0;

 protected:
  ~IMessageSink() = default;
};

enum class FragmentKind { DLT, Camera, XCP, System };

// Joins the fragments of one set (each with the 16-byte fragment header and
// flag 0x02) into one message, per kind and interface instance 1 to 32.
// A broken set is handed on as its fragments, with a debug text naming the
// skipped fragment. `sink` must outlive this object.
class FragmentReassembly {
 public:
  static constexpr uint32_t kMaxInstance = 32;
  static constexpr uint32_t kCameraBufferSize = 512000;
  static constexpr uint32_t kXcpBufferSize = 524288;
  static constexpr uint32_t kSystemBufferSize = 524288;

  explicit FragmentReassembly(IMessageSink& sink);
  FragmentReassembly(const FragmentReassembly&) = delete;
  FragmentReassembly& operator=(const FragmentReassembly&) = delete;

  // One fragment or plain message of `kind`. `type` is the logger's
  // connection type: system records of generation 1 are dropped, and the
  // "Skipped Fragment" debug text is built for it. May set flag 0x40 on
  // `msg` before handing it on. The sum of the filters' results of the last
  // hand-on, or 0 when nothing was handed on.
  int32_t Collect(FragmentKind kind, CLoggerMessage& msg, logger::connection::ConnectionType type);
  // The same for the set of `instance` rather than the instance of the
  // message's id. Instances 1 to kMaxInstance are joined; any other is
  // handed on unjoined (a fragment marked with 0x40) with a trace line. The
  // ids of today's interfaces stay below 17, so the range's edges are only
  // reached this way.
  int32_t Collect(FragmentKind kind, uint32_t instance, CLoggerMessage& msg,
                  logger::connection::ConnectionType type);

  // Drops a pending set of `kind` and `instance` (1..32; anything else is
  // ignored) with the line "Pending <Kind>-Fragment #%I64u ts:%I64u at
  // <when> discared"; `when` is "LogStart" or "Stop". Nothing when idle.
  void DropPending(FragmentKind kind, uint32_t instance, const char* when);

  // True while a set of `kind` and `instance` is being collected.
  bool IsPending(FragmentKind kind, uint32_t instance) const;

 private:
  struct FragmentView;

  // One pending set. A set is pending from its first fragment on (last
  // number non-zero), also while its fragments carried no bytes yet.
  struct FragmentEntry {
    uint32_t lastNumber = 0;  // last fragment accepted; 0 when idle
    uint32_t collected = 0;   // payload bytes so far
    uint32_t bufferLen = 0;   // size of the buffer given at fragment 1
    CLoggerMessage message;   // the message being built; owns the buffer

    bool Pending() const { return lastNumber != 0; }
    void Reset();
  };
  using Table = std::array<FragmentEntry, kMaxInstance + 1>;  // entry 0 unused

  int32_t CollectFragment(FragmentKind kind, FragmentEntry& entry, CLoggerMessage& msg,
                          logger::connection::ConnectionType type);
  int32_t SkipFragment(FragmentEntry& entry, CLoggerMessage& msg, const FragmentView& view,
                       logger::connection::ConnectionType type);

  IMessageSink& sink_;
  std::array<Table, 4> tables_;
};

// Joins one-byte CCP poll answers for consecutive addresses into one CCP
// message that carries a configured memory range in ascending address
// order, per DiagCCP instance 1 to 32. `sink` must outlive this object.
class CcpPollingReassembly {
 public:
  static constexpr uint32_t kMaxInstance = 32;

  explicit CcpPollingReassembly(IMessageSink& sink);
  CcpPollingReassembly(const CcpPollingReassembly&) = delete;
  CcpPollingReassembly& operator=(const CcpPollingReassembly&) = delete;

  // Rebuilds the polling configuration of every instance from the published
  // properties ("spy", "cfg", "poll_cfg_1".."poll_cfg_10" of DiagCCP
  // interfaces). A collection in progress goes on under the new one.
  void BuildConfig(const logger::DataProperties& published);
  // One CCP message (not a configuration event). The result of the filter
  // call made, or 0.
  int32_t Collect(const CLoggerMessage& msg);
  // Stop at level 10: completes a pending collection of `instance` with
  // `lastTimeStamp`, puts it in ascending order, hands it on and resets the
  // entry. 0 when nothing is pending.
  int32_t Flush(uint32_t instance, uint64_t lastTimeStamp);

  bool IsPending(uint32_t instance) const;

 private:
  struct PollRange {
    uint32_t start = 0;
    uint16_t extension = 0;
    uint8_t length = 0;
  };
  struct PollConfig {
    bool spy = false;
    bool bytesOnly = false;
    std::vector<PollRange> ranges;
  };
  enum class Direction : uint32_t { Unknown = 0, Ascending = 1, Descending = 2 };
  struct CcpPollEntry {
    uint64_t lastAddress = 0;
    uint64_t lowAddress = 0;
    uint64_t highAddress = 0;
    uint16_t extension = 0;
    uint32_t collected = 0;       // non-zero = pending
    uint32_t headerSize = 0;      // CCP header size of the first answer
    Direction direction = Direction::Unknown;
    std::vector<uint8_t> bytes;   // payload being built; capacity kept between collections
    CLoggerMessage message;       // header fields; borrows `bytes` when handed on

    void Reset();
  };

  int32_t HandOn(CcpPollEntry& entry, uint64_t timeStamp);
  static void ReverseCcpPollData(CcpPollEntry& entry);

  IMessageSink& sink_;
  std::array<PollConfig, kMaxInstance + 1> config_;  // entry 0 unused
  std::array<CcpPollEntry, kMaxInstance + 1> entries_;
};

}  // namespace qlv::recv
