// MOST slots of the BLF visitor.
//
// Placeholder: every slot answers the interface's default until the
// objects of this topic are written.
#include "qlv/VectorBLFWriterVisitor.h"

namespace qlv {

VisitResult VectorBLFWriterVisitor::VisitMOST_Ctrl(Msg::MostCtrlBaseReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitMOST_Ctrl(reader);
}

VisitResult VectorBLFWriterVisitor::VisitMOST_Async(Msg::MostAsyncBaseReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitMOST_Async(reader);
}

VisitResult VectorBLFWriterVisitor::VisitMOST_Event(Msg::MostEventBaseReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitMOST_Event(reader);
}

}  // namespace qlv
