// Debug text: written to standard error only while the environment variable IPLUG_DEBUG is set.
// Never from the audio thread (it formats and writes).
#pragma once

namespace iplug {

bool DebugEnabled();
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace iplug
