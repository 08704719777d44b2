// LoggerMessageVisitor2_Interface: the consumer of classified messages.
//
// The dispatcher (LoggerMsgDispatcher) sorts every message into one of the
// message kinds below, builds the reader of that kind on its own stack and
// calls the visitor slot of the kind with it. A slot answers with a
// VisitResult; NotInterested switches the whole kind off until the
// dispatcher's next Init.
//
// Calling order a visitor can rely on: GetDataProperties at any time;
// OnLogStart once when the dispatcher is started at level 10; per message
// PreVisit first, then at most one kind slot and its fall-backs, then
// possibly VisitUnhandled; OnLogStop once when it is stopped at level 10.
// Slots run on the thread that feeds the receiver (the read thread);
// OnLogStart and OnLogStop on the thread that starts or stops it.
//
// Lifetime: a reader handed to a slot, and the message under it, are valid
// only during the call; a visitor that keeps data copies it. The
// DataProperties pointer belongs to the receiver and stays valid as long as
// the receiver lives.
//
// The order of the virtual slots is part of the interface: add new slots at
// the end only.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace qlv {

class CLoggerMessage;

namespace logger {
class DataProperties;
}

namespace Msg {
class MsgReaderBase;
class LinReader;
class LinEventReader;
class CanReader;
class FlexRayEventReader;
class FlexRayReader;
class MostCtrlBaseReader;
class MostAsyncBaseReader;
class MostEventBaseReader;
class EthMacFrameReader;
class EthMediaReader;
class EthIPV4Reader;
class EthIPV4UDPReader;
class EthIPV4TCPReader;
class EthARPReader;
class EventReader;
class RS232Reader;
class ButtonReader;
class TQLogReader;
class TQLogEventReader;
class DbgReader;
class CustomReader;
class AnalogReader;
class GPSBaseReader;
class PSI5Reader;
class PSI5EventReader;
class QuorvinReader;
class RawSocketReader;
class CameraReader;
class CameraEventReader;
class DiagnoseUDSReader;
class DiagnoseCCPReader;
class DiagnoseCCPEventReader;
class DiagnoseXCPReader;
class DiagnoseXCPEventReader;
class DLTReader;
class DLTEventReader;
}  // namespace Msg

// The answer of a visitor slot. Values other than the named ones are passed
// on unchanged and count as Handled.
enum class VisitResult : int32_t {
  NoVisitor = -1,     // CallVisit without an installed visitor; never a slot's answer
  Drop = 0,           // PreVisit only: no kind slot for this message (it is still counted)
  Handled = 1,        // the slot consumed the message
  NotHandled = 2,     // not consumed: the kind's fall-backs, finally VisitUnhandled
  NotInterested = 3,  // never consumes this kind: switched off until the next Init
};

// The message kinds. Each has a fixed name ("rx_" + the enumerator) that
// selects its enable bit (RxKindBit).
enum class RxKind : uint32_t {
  LIN_Msg,
  LIN_Event,
  CAN,
  FR_Event,
  FR_Msg,
  MOST25_Ctrl,
  MOST150_Ctrl,
  MOST25_Async,
  MOST150_Async,
  MOST150_AsyncEth,
  MOST25_Event,
  MOST150_Event,
  MOST25_Other,
  MOST150_Other,
  Eth_MacFrame,
  Eth_Media,
  Eth_IPv4,
  Eth_IPv4_UDP,
  Eth_IPv4_TCP,
  Eth_ARP,
  Event,
  RS232,
  Button,
  TQLog,
  TQLog_Event,
  DBG,
  System,
  Custom,
  Analog,
  GPS,
  PSI5,
  PSI5_Event,
  Quorvin,
  RawSocket,
  Camera,
  Camera_Event,
  DiagUDS,
  DiagCCP,
  DiagCCP_Event,
  DiagXCP,
  DiagXCP_Event,
  DLT_Msg,
  DLT_Event,
  Other,      // TestSoft, TestHard and every interface kind without a rule
  Media,      // media-configuration and data-property events of every interface
  Unhandled,  // every message whose visit ended with NotHandled
};
constexpr uint32_t kRxKindCount = static_cast<uint32_t>(RxKind::Unhandled) + 1;

// "rx_LIN_Msg" ... "rx_Unhandled"; null outside the enumeration. The texts
// live as long as the program.
const char* RxKindName(RxKind kind);

// A map from kind name to a one-bit mask. A name's bit is fixed the first
// time it is asked for and never changes; bits are handed out in that order,
// so their numeric values differ between runs and nothing may rely on them.
// The 65th and every later name gets mask 0 after an assertion report ("BitNo
// < 64"); a kind with mask 0 is never enabled. Thread-safe.
class RxKindRegistry {
 public:
  uint64_t Bit(const std::string& name);

 private:
  std::mutex mutex_;
  std::map<std::string, uint64_t> masks_;
  uint32_t next_ = 0;
};

// The process-wide registry's mask of `name`. Callers keep the answer (a
// function-local static per use site); the look-up is not for the message
// path.
uint64_t RxKindBit(const std::string& name);
// The masks of the enumerated kinds, asked for once in enumeration order.
uint64_t RxKindMask(RxKind kind);

class LoggerMessageVisitor2_Interface {
 public:
  using VisitResult = qlv::VisitResult;

  LoggerMessageVisitor2_Interface() = default;
  LoggerMessageVisitor2_Interface(const LoggerMessageVisitor2_Interface&) = delete;
  LoggerMessageVisitor2_Interface& operator=(const LoggerMessageVisitor2_Interface&) = delete;

  virtual ~LoggerMessageVisitor2_Interface() = default;

  // The receiver's data properties as the dispatcher last stored them; null
  // until the recording's properties are known.
  virtual logger::DataProperties* GetDataProperties() { return dataProperties_; }
  virtual void OnLogStart() {}
  virtual void OnLogStop() {}

  // Every message, before classification. Drop ends the message's visit.
  virtual VisitResult PreVisit(Msg::MsgReaderBase& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitLIN_Msg(Msg::LinReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitLIN_Event(Msg::LinEventReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitCAN(Msg::CanReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitFR_Event(Msg::FlexRayEventReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitFR_Msg(Msg::FlexRayReader& /*reader*/) { return VisitResult::NotInterested; }
  // A MostCtrl25Reader or MostCtrl150Reader.
  virtual VisitResult VisitMOST_Ctrl(Msg::MostCtrlBaseReader& /*reader*/) { return VisitResult::NotInterested; }
  // A MostAsync25Reader, MostAsync150DataReader or MostAsync150EthernetReader.
  virtual VisitResult VisitMOST_Async(Msg::MostAsyncBaseReader& /*reader*/) { return VisitResult::NotInterested; }
  // A MostEvent25Reader or MostEvent150Reader.
  virtual VisitResult VisitMOST_Event(Msg::MostEventBaseReader& /*reader*/) { return VisitResult::NotInterested; }
  // MOST messages of no known sub-kind: the message itself.
  virtual VisitResult VisitMOST_Other(const CLoggerMessage& /*msg*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitEth_MacFrame(Msg::EthMacFrameReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitEth_Media(Msg::EthMediaReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitEth_IPv4(Msg::EthIPV4Reader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitEth_IPv4_UDP(Msg::EthIPV4UDPReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitEth_IPv4_TCP(Msg::EthIPV4TCPReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitEth_ARP(Msg::EthARPReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitEvent(Msg::EventReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitRS232(Msg::RS232Reader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitButton(Msg::ButtonReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitTQLog(Msg::TQLogReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitTQLog_Event(Msg::TQLogEventReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitDBG(Msg::DbgReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitSystem(Msg::DbgReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitCustom(Msg::CustomReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitAnalog(Msg::AnalogReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitGPS(Msg::GPSBaseReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitPSI5(Msg::PSI5Reader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitPSI5_Event(Msg::PSI5EventReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitQuorvin(Msg::QuorvinReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitRawSocket(Msg::RawSocketReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitCamera(Msg::CameraReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitCamera_Event(Msg::CameraEventReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitDiagUDS(Msg::DiagnoseUDSReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitDiagCCP(Msg::DiagnoseCCPReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitDiagCCP_Event(Msg::DiagnoseCCPEventReader& /*reader*/) {
    return VisitResult::NotInterested;
  }
  virtual VisitResult VisitDiagXCP(Msg::DiagnoseXCPReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitDiagXCP_Event(Msg::DiagnoseXCPEventReader& /*reader*/) {
    return VisitResult::NotInterested;
  }
  virtual VisitResult VisitDLT_Msg(Msg::DLTReader& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitDLT_Event(Msg::DLTEventReader& /*reader*/) { return VisitResult::NotInterested; }
  // "rx_Other" messages and media-configuration / data-property events.
  virtual VisitResult VisitOther(Msg::MsgReaderBase& /*reader*/) { return VisitResult::NotInterested; }
  virtual VisitResult VisitUnhandled(Msg::MsgReaderBase& /*reader*/) { return VisitResult::NotInterested; }

  // The dispatcher's side: stores the receiver's data properties (not owned).
  void SetDataProperties(logger::DataProperties* properties) { dataProperties_ = properties; }

 private:
  logger::DataProperties* dataProperties_ = nullptr;
};

}  // namespace qlv
