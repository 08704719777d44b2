// CAN and CAN FD slot of the BLF visitor.
//
// Placeholder: every slot answers the interface's default until the
// objects of this topic are written.
#include "qlv/VectorBLFWriterVisitor.h"

namespace qlv {

VisitResult VectorBLFWriterVisitor::VisitCAN(Msg::CanReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitCAN(reader);
}

}  // namespace qlv
