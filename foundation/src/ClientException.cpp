#include "qlv/ClientException.h"

#include <cstdio>

namespace qlv {

// snprintf cuts the text to 199 characters and a terminating zero.
const char* CExceptionBase::GetText() const {
  std::snprintf(text_, kTextSize, "[%s:%d]", file_, static_cast<int>(line_));
  return text_;
}

const char* CClientException::GetText() const {
  std::snprintf(text_, kTextSize, "[%s:%d] %s", File(), static_cast<int>(Line()), message_.c_str());
  return text_;
}

}  // namespace qlv
