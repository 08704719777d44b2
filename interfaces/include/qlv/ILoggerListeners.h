// Listener interfaces a logger-control object stores on behalf of the
// application.
//
// ILoggerListener is stored but never called by this system. IErrorListener
// receives the irregularities the file reader finds in a recording (a part
// that is not the start of the measurement, a gap between parts, an index
// that does not fit); it is called on the thread that connects.
#pragma once

#include "qlv/ErrorResult.h"

namespace qlv {

class ILoggerListener {
 public:
  virtual ~ILoggerListener() = default;
};

class IErrorListener {
 public:
  virtual ~IErrorListener() = default;
  // err is only valid for the duration of the call.
  virtual void OnError(const Util::IError& err) = 0;
};

}  // namespace qlv
