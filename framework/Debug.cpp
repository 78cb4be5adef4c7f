// Debug text to standard error under IPLUG_DEBUG.
#include "framework/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace iplug {

bool DebugEnabled() { return std::getenv("IPLUG_DEBUG") != nullptr; }

void DebugLog(const char* format, ...) {
  if (!DebugEnabled()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace iplug
