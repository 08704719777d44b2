/*
 * Keeps an interface's type id together with the name derived from it. Both SetId overloads store
 * the id and then rebuild the name, so the two stay in step; alias and description are left alone
 * until Clear.
 */
#include "qlv/LgInterface.h"

#include "qlv/Trace.h"

namespace qlv::logger {

using namespace Msg::intern;
using connection::ConnectionType;

void LgInterface::Clear() {
  typeId_ = 0;
  busId_ = -1;
  name_.clear();
  alias_.clear();
  description_.clear();
}

void LgInterface::SetId(ConnectionType type, const InterfaceDesc& desc) {
  if (!connection::isValid(type)) type = ConnectionType::Invalid;
  typeId_ = MakeTypeId(type, desc);  // may throw; nothing has changed then
  BuildName();
}

void LgInterface::SetId(TypeId id) {
  // The top byte is the generation. An unknown one is reported, yet the id is still stored and
  // named.
  const uint32_t generation = id >> 24;
  if (generation != 1 && generation != 2) {
    (void)GetConnectionType(id);  // its own assertion report
    AssertReport("logger::connection::ConnectionType::TypeId::isValid(qlv::Msg::intern::GetConnectionType(TypeId))",
                 "LgInterface", __LINE__);
  }
  typeId_ = id;
  BuildName();
}

void LgInterface::BuildName() {
  const InterfaceType kind = GetInterfaceType(typeId_);
  if (kind == InterfaceType::MOST25) {
    switch (GetSubType(typeId_)) {
      case SubKind::None:
      case SubKind::Control:
      case SubKind::MostEvent: name_ = "mctrl"; return;
      case SubKind::Async: name_ = "masync"; return;
      case SubKind::Parent: name_ = "mparent"; return;
      default: break;
    }
  } else if (kind == InterfaceType::MOST150) {
    switch (GetSubType(typeId_)) {
      case SubKind::Async: name_ = "MDP"; return;
      case SubKind::Control: name_ = "Control"; return;
      case SubKind::MostEvent: name_ = "Event"; return;
      case SubKind::AsyncEthernet: name_ = "MEP"; return;
      default: break;
    }
  }
  // Everything without a fixed name gets kind and instance: generation 2 number 688 becomes
  // "can_17".
  name_ = InterfaceTypeName(kind, true);
  name_ += '_';
  name_ += std::to_string(GetInstId(typeId_));
}

}  // namespace qlv::logger
