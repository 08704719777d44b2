// Events, texts, ignored and unhandled kinds of the BLF visitor.
//
// Placeholder: every slot answers the interface's default until the
// objects of this topic are written.
#include "qlv/VectorBLFWriterVisitor.h"

namespace qlv {

VisitResult VectorBLFWriterVisitor::VisitIgnored() { return VisitResult::NotInterested; }

VisitResult VectorBLFWriterVisitor::VisitMOST_Other(const CLoggerMessage& msg) {
  return LoggerMessageVisitor2_Interface::VisitMOST_Other(msg);
}

VisitResult VectorBLFWriterVisitor::VisitEvent(Msg::EventReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitEvent(reader);
}

VisitResult VectorBLFWriterVisitor::VisitDBG(Msg::DbgReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitDBG(reader);
}

VisitResult VectorBLFWriterVisitor::VisitSystem(Msg::DbgReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitSystem(reader);
}

VisitResult VectorBLFWriterVisitor::VisitCamera(Msg::CameraReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitCamera(reader);
}

VisitResult VectorBLFWriterVisitor::VisitCamera_Event(Msg::CameraEventReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitCamera_Event(reader);
}

VisitResult VectorBLFWriterVisitor::VisitDiagUDS(Msg::DiagnoseUDSReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitDiagUDS(reader);
}

VisitResult VectorBLFWriterVisitor::VisitDiagCCP(Msg::DiagnoseCCPReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitDiagCCP(reader);
}

VisitResult VectorBLFWriterVisitor::VisitDiagCCP_Event(Msg::DiagnoseCCPEventReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitDiagCCP_Event(reader);
}

VisitResult VectorBLFWriterVisitor::VisitDiagXCP(Msg::DiagnoseXCPReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitDiagXCP(reader);
}

VisitResult VectorBLFWriterVisitor::VisitDiagXCP_Event(Msg::DiagnoseXCPEventReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitDiagXCP_Event(reader);
}

VisitResult VectorBLFWriterVisitor::VisitUnhandled(Msg::MsgReaderBase& reader) {
  return LoggerMessageVisitor2_Interface::VisitUnhandled(reader);
}

}  // namespace qlv
