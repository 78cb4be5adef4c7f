// Debug text reaches standard error only while IPLUG_DEBUG is set.
#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/Debug.h"

// Captures standard error around one DebugLog call with the variable unset and one with it set,
// then puts the variable back as it was.
TEST(DebugLog, WritesToStandardErrorOnlyUnderOrvekDebug) {
  const char* previous = std::getenv("IPLUG_DEBUG");
  // Copied into a string because the pointer from getenv may no longer hold once setenv or
  // unsetenv has run.
  const std::string saved = previous != nullptr ? previous : "";
  ::unsetenv("IPLUG_DEBUG");
  ::testing::internal::CaptureStderr();
  iplug::DebugLog("hidden %d\n", 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::setenv("IPLUG_DEBUG", "1", 1);
  ::testing::internal::CaptureStderr();
  iplug::DebugLog("Orvek setFx[%d], sr=%f\n", 2, 48000.0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Orvek setFx[2], sr=48000.000000\n");
  if (previous != nullptr) {
    ::setenv("IPLUG_DEBUG", saved.c_str(), 1);
  } else {
    ::unsetenv("IPLUG_DEBUG");
  }
}
