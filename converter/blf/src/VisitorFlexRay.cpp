// FlexRay slots of the BLF visitor.
//
// Placeholder: every slot answers the interface's default until the
// objects of this topic are written.
#include "qlv/VectorBLFWriterVisitor.h"

namespace qlv {

VisitResult VectorBLFWriterVisitor::VisitFR_Event(Msg::FlexRayEventReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitFR_Event(reader);
}

VisitResult VectorBLFWriterVisitor::VisitFR_Msg(Msg::FlexRayReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitFR_Msg(reader);
}

}  // namespace qlv
