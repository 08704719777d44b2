// LIN slots of the BLF visitor.
//
// Placeholder: every slot answers the interface's default until the
// objects of this topic are written.
#include "qlv/VectorBLFWriterVisitor.h"

namespace qlv {

VisitResult VectorBLFWriterVisitor::VisitLIN_Msg(Msg::LinReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitLIN_Msg(reader);
}

VisitResult VectorBLFWriterVisitor::VisitLIN_Event(Msg::LinEventReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitLIN_Event(reader);
}

}  // namespace qlv
