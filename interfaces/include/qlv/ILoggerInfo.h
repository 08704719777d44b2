// What every logger answers, whether a device or a recording played as one.
//
// The receiver keeps a plain pointer to its logger through ILoggerCtrl and
// asks it for name, version, connection kind and type; the BLF writer asks
// for the interface list. Implementations are held by shared pointer.
#pragma once

#include <cstdint>
#include <memory>

#include "qlv/ErrorResult.h"
#include "qlv/ILoggerListeners.h"
#include "qlv/LgInterface.h"
#include "qlv/MsgUtils.h"

namespace qlv {

class ILoggerInfo {
 public:
  virtual ~ILoggerInfo() = default;

  // code 0 and the number of interfaces; code -1 and count untouched when
  // nothing is connected.
  virtual void GetInterfaceCount(ErrorCode& code, uint32_t& count) = 0;
  // code 0 and the index-th interface; code -1 and itf untouched when the
  // index is past the end or nothing is connected.
  virtual void GetInterfaceInfo(ErrorCode& code, uint32_t index, logger::LgInterface& itf) = 0;
  // Never null; valid until the next Connect or Disconnect.
  virtual const char* GetName() = 0;
  virtual uint32_t GetConnectionKind() = 0;
  virtual logger::connection::ConnectionType GetConnectionType() = 0;
  virtual const char* GetVersion() { return ""; }

  // The defaults store nothing and answer false.
  virtual bool AddListener(std::shared_ptr<ILoggerListener> listener) {
    listener.reset();
    return false;
  }
  virtual bool AddErrorListener(std::shared_ptr<IErrorListener> listener) {
    listener.reset();
    return false;
  }
  virtual bool RemoveListener(std::shared_ptr<ILoggerListener> listener) {
    listener.reset();
    return false;
  }
  virtual bool RemoveErrorListener(std::shared_ptr<IErrorListener> listener) {
    listener.reset();
    return false;
  }
};

}  // namespace qlv
