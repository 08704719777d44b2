// The receiver's evaluation of recorded information: the logger's own
// description of itself, gathered from the data while the messages pass.
//
// Generation 1: "SYS_INFO" and "IF_INFO" text blocks in messages of System
// instance 1 fill the published property set directly; the end of an
// "IF_INFO" series publishes it. "SYS_START" and "SYS_STOP" texts become
// start and stop events.
//
// Generation 2: configuration events (kind 1) are gathered in the collected
// set until the configuration is complete, then published; updates (kind 5)
// change the published set in place; System events carry signal definitions
// (0x80000002, 0x80000004) and logger properties (0x80000005).
//
// Generated events are handed to the host only when it forwards generated
// messages; the property sets are filled either way. Every failure here is
// traced and dropped: nothing reaches the filters' error path.
//
// Internal to the receive module; one thread at a time (the receiver's rx,
// and Start for the resets).
#pragma once

#include <atomic>
#include <cstdint>

#include "qlv/DataProperties.h"
#include "qlv/LgInterface.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"

namespace qlv::recv {

// What the evaluation needs of its receiver.
class IRecordedInfoHost {
 public:
  // Hands a generated message to the filters.
  virtual int32_t DeliverGenerated(const CLoggerMessage& msg) = 0;
  virtual bool ForwardGenerated() const = 0;
  // The logger's connection type, as it stood at the last start.
  virtual logger::connection::ConnectionType LoggerConnectionType() const = 0;
  // A generation-2 configuration has just been published.
  virtual void ConfigurationPublished(const logger::DataProperties& published) = 0;

 protected:
  ~IRecordedInfoHost() = default;
};

// Payloads of the generation-1 events made here: the System interface's
// number, a sub-code, 0, the event type.
namespace generated_event {
constexpr uint8_t kDataPropertiesAvailable[4] = {0xFD, 0x02, 0x00, 0x81};  // event code 9
constexpr uint8_t kSysStart[4] = {0xFD, 0x01, 0x00, 0x82};                 // event code 10
constexpr uint8_t kSysStop[4] = {0xFD, 0x02, 0x00, 0x82};                  // event code 11
}  // namespace generated_event

class RecordedInfo {
 public:
  // Results of AnalyseSystemInfoMsg.
  static constexpr int kEntry = 1;
  static constexpr int kEnd = 0;
  static constexpr int kBadVersion = -2;
  static constexpr int kBadNumbering = -3;
  static constexpr int kBadMagic = -4;

  // published, collected and valid belong to the receiver and must outlive
  // this object; valid is what GetDataProperties tests.
  RecordedInfo(IRecordedInfoHost& host, logger::DataProperties& published, logger::DataProperties& collected,
               std::atomic<bool>& valid);
  RecordedInfo(const RecordedInfo&) = delete;
  RecordedInfo& operator=(const RecordedInfo&) = delete;

  // Start at level 10: the next block is the first of the log.
  void ResetFirstInfoKind() { firstInfoKind_ = 0; }
  // The interface that "IF_INFO" entries describe is forgotten.
  void EmptyCurrentInterface() { currentInterface_.Clear(); }

  // System instance 1 without event flag (generation 1 only).
  void AnalyseDebugMsg(const CLoggerMessage& msg);
  // System event 0x80000002 or 0x80000004.
  void OnSignalEvent(const CLoggerMessage& msg);
  // System event 0x80000005.
  void OnLoggerPropEvent(const CLoggerMessage& msg);
  // Event of kind 1.
  void OnDataPropertiesEvent(const CLoggerMessage& msg);
  // Event of kind 5.
  void OnDataPropertiesUpdatedEvent(const CLoggerMessage& msg);
  // The same four with the message's properties already decoded; the forms
  // above decode the message with MediaConfigReader and call these.
  void OnSignalEvent(const CLoggerMessage& msg, const logger::DataProperties& decoded);
  void OnLoggerPropEvent(const CLoggerMessage& msg, const logger::DataProperties& decoded);
  void OnDataPropertiesEvent(const CLoggerMessage& msg, const logger::DataProperties& decoded);
  void OnDataPropertiesUpdatedEvent(const CLoggerMessage& msg, const logger::DataProperties& decoded);

  // The next entry line of a system-information text (kEntry, with its
  // offset and length), kEnd, or an error (kBad...; traced). Continues from
  // the reading position, which AnalyseDebugMsg resets per message.
  int AnalyseSystemInfoMsg(const char* text, uint32_t length, uint32_t& entryStart, uint32_t& entryLength);
  // Stores one entry line (without its "\n"); true when it was used.
  bool StoreInfoEntry(const char* entry, uint32_t length);

  const logger::LgInterface& CurrentInterface() const { return currentInterface_; }

 private:
  bool CheckMagic(const char* line, uint32_t length);
  bool CheckNumbering(const char* line, uint32_t length);
  void SendGen1Event(const uint8_t (&payload)[4], uint64_t timeStamp, bool keepAsAvailable);

  IRecordedInfoHost& host_;
  logger::DataProperties& published_;
  logger::DataProperties& collected_;
  std::atomic<bool>& valid_;

  // Series of system-information blocks.
  bool seriesStarted_ = false;
  uint32_t blockCount_ = 0;  // as the series' first numbering line said
  uint32_t lastBlock_ = 0;   // 0: no block of this series read yet
  uint32_t blockKind_ = 0;   // 1 "SYS_INFO", 2 "IF_INFO", 0 none
  // Reading position within the current message.
  uint32_t line_ = 0;  // index of the next line (0 = magic line)
  uint32_t scan_ = 0;  // offset of the next line
  // This message's numbering line passed every check. Only then can the
  // message end its series: a block whose head is damaged says nothing
  // about where the series stands.
  bool numberingValid_ = false;
  uint32_t firstInfoKind_ = 0;
  logger::LgInterface currentInterface_;
};

}  // namespace qlv::recv
