// Ethernet and GPS slots of the BLF visitor.
//
// Placeholder: every slot answers the interface's default until the
// objects of this topic are written.
#include "qlv/VectorBLFWriterVisitor.h"

namespace qlv {

VisitResult VectorBLFWriterVisitor::VisitEth_MacFrame(Msg::EthMacFrameReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitEth_MacFrame(reader);
}

VisitResult VectorBLFWriterVisitor::VisitGPS(Msg::GPSBaseReader& reader) {
  return LoggerMessageVisitor2_Interface::VisitGPS(reader);
}

}  // namespace qlv
