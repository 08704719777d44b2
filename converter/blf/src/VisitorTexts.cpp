// Events, texts, ignored and unhandled kinds of the BLF visitor: logger
// events become trigger markers, the receiver's data-properties event
// reloads the interface table, debug and system texts of the logger's
// interfaces become environment strings, and the first message of a kind
// the visitor does not convert leaves one text saying so. Every slot here
// answers Handled, whether or not its objects could be written (a failed
// write is traced and counted by the write rule).
#include <cstdio>
#include <string>

#include "qlv/ConfigReader.h"
#include "qlv/DataProperties.h"
#include "qlv/DbgReader.h"
#include "qlv/EventReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MsgReaderBase.h"
#include "qlv/VectorBLFWriterVisitor.h"

namespace qlv {
namespace {

using Msg::EventReader;
using Msg::intern::GetInstId;
using Msg::intern::GetInterfaceType;
using Msg::intern::InterfaceTypeName;

// Instance 1 of the event interface carries the logger's own events; the
// receiver generates its events on instance 2.
constexpr uint32_t kLoggerEventInstance = 1;
constexpr uint32_t kReceiverEventInstance = 2;

// Logger events that become a single trigger marker.
bool IsTriggerEvent(int32_t code) {
  switch (code) {
    case EventReader::kStart:
    case EventReader::kCanTrigger:
    case EventReader::kCanTrigger1:
    case EventReader::kCanTrigger2:
    case EventReader::kCanTrigger3:
      return true;
    default:
      return false;
  }
}

// The payload of a debug or system message, byte for byte, under the name
// of its interface instance; nothing for an empty payload.
void WriteInterfaceText(VectorBLFWriterVisitor& visitor, const Msg::DbgReader& reader, const char* prefix) {
  const CLoggerMessage& msg = reader.GetMessage();
  if (msg.Payload == nullptr || msg.PayloadLen == 0) return;
  const std::string name = prefix + std::to_string(GetInstId(msg.Id));
  (void)visitor.WriteEnvString(visitor.RelativeTime(reader), name, msg.Payload,
                               msg.PayloadLen);  // a failure is traced and counted by the write rule
}

}  // namespace

VisitResult VectorBLFWriterVisitor::VisitIgnored() { return VisitResult::Handled; }

VisitResult VectorBLFWriterVisitor::VisitMOST_Other(const CLoggerMessage& /*msg*/) { return VisitIgnored(); }

VisitResult VectorBLFWriterVisitor::VisitEvent(Msg::EventReader& reader) {
  const uint32_t instance = GetInstId(reader.GetMessage().Id);
  const int32_t code = reader.GetEventCode();
  if (instance == kLoggerEventInstance && IsTriggerEvent(code)) {
    (void)WriteAppTrigger(RelativeTime(reader), kTriggerSingle);  // failure traced and counted there
  } else if (instance == kReceiverEventInstance && code == EventReader::kDataPropertiesAvailable) {
    // The recorded configuration replaces the table loaded at the start;
    // without properties the table stays as it is.
    if (logger::DataProperties* properties = GetDataProperties()) {
      Config().Interfaces.clear();
      ConfigReader configReader(&Config());
      properties->Accept(configReader);
    }
    (void)WriteEnvString(RelativeTime(reader), "QLV_Debug", "Config Changed");  // as above
  }
  return VisitResult::Handled;
}

VisitResult VectorBLFWriterVisitor::VisitDBG(Msg::DbgReader& reader) {
  WriteInterfaceText(*this, reader, "QLV_IfDebug_");
  return VisitResult::Handled;
}

VisitResult VectorBLFWriterVisitor::VisitSystem(Msg::DbgReader& reader) {
  WriteInterfaceText(*this, reader, "QLV_IfSystem_");
  return VisitResult::Handled;
}

VisitResult VectorBLFWriterVisitor::VisitCamera(Msg::CameraReader& /*reader*/) { return VisitIgnored(); }

VisitResult VectorBLFWriterVisitor::VisitCamera_Event(Msg::CameraEventReader& /*reader*/) { return VisitIgnored(); }

VisitResult VectorBLFWriterVisitor::VisitDiagUDS(Msg::DiagnoseUDSReader& /*reader*/) { return VisitIgnored(); }

VisitResult VectorBLFWriterVisitor::VisitDiagCCP(Msg::DiagnoseCCPReader& /*reader*/) { return VisitIgnored(); }

VisitResult VectorBLFWriterVisitor::VisitDiagCCP_Event(Msg::DiagnoseCCPEventReader& /*reader*/) {
  return VisitIgnored();
}

VisitResult VectorBLFWriterVisitor::VisitDiagXCP(Msg::DiagnoseXCPReader& /*reader*/) { return VisitIgnored(); }

VisitResult VectorBLFWriterVisitor::VisitDiagXCP_Event(Msg::DiagnoseXCPEventReader& /*reader*/) {
  return VisitIgnored();
}

VisitResult VectorBLFWriterVisitor::VisitUnhandled(Msg::MsgReaderBase& reader) {
  // The dispatcher switches a kind off after its first unhandled message,
  // so each kind leaves this text once per initialisation of the writer.
  const TypeId id = reader.GetMessage().Id;
  char text[96];
  std::snprintf(text, sizeof text, "Ignored Message on Interface %s_%d", InterfaceTypeName(GetInterfaceType(id), false),
                static_cast<int>(GetInstId(id)));
  (void)WriteEnvString(RelativeTime(reader), "QLV_Debug", text);  // failure traced and counted there
  return VisitResult::Handled;
}

}  // namespace qlv
