// VectorBLFWriterVisitor: the visitor of the BLF writer. The writer's
// dispatcher calls one slot per message with the reader of its kind; the
// slot fills BLF object records and writes them through the bound BLF
// library.
//
// The frame (this header, VisitorFrame.cpp) gives every slot its tools:
//   - RelativeTime: the object time of a message, in nanoseconds since the
//     log's start time (never wraps: an earlier message gets 0).
//   - GetChannel: the BLF channel of a message (instance, bus id, "ChnId").
//   - InitHeader: the 32- or 40-byte object header, zero-filled record.
//   - WriteObject / WriteAppTrigger / WriteEnvString: the write rule (nothing
//     is written, and nothing traced, while no file is open; a refused write
//     traces "Error Writing VBLObjectHeaderBase" and counts in
//     Config().WriteErrors).
// At the first message of every log (PreVisit) it writes the start objects:
// measurement start time, logging start marker, creation information texts
// and "Log Started"; OnLogStop writes the logging stop marker.
//
// The slots live in one source file per topic:
//   VisitorTexts.cpp    events, debug/system texts, ignored and unhandled kinds
//   VisitorCan.cpp      CAN and CAN FD
//   VisitorLin.cpp      LIN
//   VisitorFlexRay.cpp  FlexRay
//   VisitorEthGps.cpp   Ethernet MAC frames and GPS
//   VisitorMost.cpp     MOST25 and MOST150
// Slots not declared here keep the interface's default (NotInterested).
//
// Lifetime: made and owned (shared pointer) by FileWriterBLFVector, which
// passes pointers to its file handle and its BlfWriterConfig; both must
// outlive the visitor. Thread safety: none; the receiver never runs two of
// its operations at once (slots on the read thread, OnLogStart on the
// starting thread, OnLogStop on the stopping thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "binlog/binlog.h"
#include "qlv/BlfWriterConfig.h"
#include "qlv/LoggerMessageVisitor2_Interface.h"

namespace qlv {

class VectorBLFWriterVisitor : public LoggerMessageVisitor2_Interface {
 public:
  // Flags of the APP_TRIGGER marker.
  static constexpr uint16_t kTriggerSingle = 0;
  static constexpr uint16_t kTriggerLogStart = 1;
  static constexpr uint16_t kTriggerLogStop = 2;

  // handle and config belong to the writer and must outlive the visitor.
  VectorBLFWriterVisitor(BLHANDLE* handle, BlfWriterConfig* config);
  ~VectorBLFWriterVisitor() override;

  // --- Frame (VisitorFrame.cpp) -------------------------------------------
  // New log: the next message writes the start objects; LIN states emptied.
  void OnLogStart() override;
  // Logging stop marker at the time of the log's last message; nothing for a
  // log in which no message arrived.
  void OnLogStop() override;
  // First message of a log: start objects. Every message: LastTime. Handled.
  VisitResult PreVisit(Msg::MsgReaderBase& reader) override;

  // --- LIN (VisitorLin.cpp) -------------------------------------------------
  VisitResult VisitLIN_Msg(Msg::LinReader& reader) override;
  VisitResult VisitLIN_Event(Msg::LinEventReader& reader) override;

  // --- CAN (VisitorCan.cpp) -------------------------------------------------
  VisitResult VisitCAN(Msg::CanReader& reader) override;
  // The objects of one classic or CAN FD message (markers, then the error,
  // overload or frame object); true when that last object was written.
  bool WriteCan(const Msg::CanReader& reader);
  bool WriteCanFd(const Msg::CanReader& reader);

  // --- FlexRay (VisitorFlexRay.cpp) -----------------------------------------
  VisitResult VisitFR_Event(Msg::FlexRayEventReader& reader) override;
  VisitResult VisitFR_Msg(Msg::FlexRayReader& reader) override;

  // --- MOST (VisitorMost.cpp) -----------------------------------------------
  VisitResult VisitMOST_Ctrl(Msg::MostCtrlBaseReader& reader) override;
  VisitResult VisitMOST_Async(Msg::MostAsyncBaseReader& reader) override;
  VisitResult VisitMOST_Event(Msg::MostEventBaseReader& reader) override;

  // --- Ethernet and GPS (VisitorEthGps.cpp) ---------------------------------
  VisitResult VisitEth_MacFrame(Msg::EthMacFrameReader& reader) override;
  VisitResult VisitGPS(Msg::GPSBaseReader& reader) override;

  // --- Events, texts, ignored and unhandled kinds (VisitorTexts.cpp) -------
  VisitResult VisitMOST_Other(const CLoggerMessage& msg) override;
  VisitResult VisitEvent(Msg::EventReader& reader) override;
  VisitResult VisitDBG(Msg::DbgReader& reader) override;
  VisitResult VisitSystem(Msg::DbgReader& reader) override;
  VisitResult VisitCamera(Msg::CameraReader& reader) override;
  VisitResult VisitCamera_Event(Msg::CameraEventReader& reader) override;
  VisitResult VisitDiagUDS(Msg::DiagnoseUDSReader& reader) override;
  VisitResult VisitDiagCCP(Msg::DiagnoseCCPReader& reader) override;
  VisitResult VisitDiagCCP_Event(Msg::DiagnoseCCPEventReader& reader) override;
  VisitResult VisitDiagXCP(Msg::DiagnoseXCPReader& reader) override;
  VisitResult VisitDiagXCP_Event(Msg::DiagnoseXCPEventReader& reader) override;
  VisitResult VisitUnhandled(Msg::MsgReaderBase& reader) override;

  // --- Frame helpers for the slots (VisitorFrame.cpp) ----------------------
  // Object time of the reader's message: (time stamp - LogStartTime) x 100
  // ns. A message earlier than the log's start time gets 0, and the first
  // such message of a log leaves one trace line.
  uint64_t RelativeTime(const Msg::MsgReaderBase& reader);
  // The same for a bare time stamp (100 ns since 1970-01-01).
  uint64_t RelativeTime(uint64_t timeStamp);
  // BLF channel of the reader's message: the interface instance; the bus id
  // of Config().Interfaces when UseBusId is set; a "ChnId" channel above
  // both. Bus ids outside 0..65535 never count.
  uint16_t GetChannel(const Msg::MsgReaderBase& reader) const;
  uint16_t GetChannel(TypeId id) const;

  // The object header rule: signature, header size and version, object
  // size and type, flags 2 (nanoseconds), client index and object version 0,
  // time. The rest of the record is not touched: callers start from a
  // value-initialised record (`VBLCANMessage m{};`).
  static void InitHeader(VBLObjectHeader& header, uint32_t objectType, uint32_t objectSize, uint64_t time);
  // The 40-byte header of the MOST records; time stamp status and original
  // time stamp are left to the caller.
  static void InitHeader(VBLObjectHeader2& header, uint32_t objectType, uint32_t objectSize, uint64_t time);

  // The write rule: sets the signature, hands the object to the library
  // while a file is open. True only when the library wrote it.
  bool WriteObject(VBLObjectHeaderBase& object);
  // An APP_TRIGGER marker (channel 1) with these flags at `time`.
  bool WriteAppTrigger(uint64_t time, uint16_t flags);
  // An ENV_STRING object: name and value byte for byte, no terminator.
  bool WriteEnvString(uint64_t time, std::string_view name, std::string_view value);
  bool WriteEnvString(uint64_t time, std::string_view name, const uint8_t* data, uint32_t length);

  BlfWriterConfig& Config() { return *config_; }
  const BlfWriterConfig& Config() const { return *config_; }
  // Whether the writer has a file open (objects are written).
  bool HasOpenFile() const { return handle_ != nullptr && *handle_ != BL_INVALID_HANDLE_VALUE; }

  // State of the current log.
  bool IsStarted() const { return started_; }
  uint64_t GetLogStartTime() const { return logStartTime_; }
  uint64_t GetLastTime() const { return lastTime_; }

 private:
  // The start objects of the first message of a log.
  void WriteLogStart(const Msg::MsgReaderBase& reader);
  void WriteMeasurementStartTime();
  // The four "QLV_CreationInfo" texts.
  void WriteCreationInfo(uint64_t time);
  // Common body of the slots that take a kind without writing anything
  // (VisitorTexts.cpp).
  VisitResult VisitIgnored();

  uint64_t lastTime_ = 0;        // time stamp of the last message seen
  BLHANDLE* handle_ = nullptr;   // the writer's file handle
  bool started_ = false;         // the first message of this log has been handled
  bool frameObjects_ = false;    // the objects being written are the log's start or stop objects
  uint64_t logStartTime_ = 0;    // 100 ns since 1970-01-01
  BlfWriterConfig* config_ = nullptr;
  bool earlyReported_ = false;   // an early message of this log was traced
};

}  // namespace qlv
