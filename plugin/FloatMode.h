// Flush-to-zero and denormals-are-zero for the span of a scope: saves the processor's SSE control
// word, sets both flags, and restores the saved word on exit. Audio thread.
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define ORVEK_HAS_MXCSR 1
#endif

#include <cstdint>

class ScopedFlushToZero {
 public:
  static constexpr uint32_t kFlushToZero = 0x8000;
  static constexpr uint32_t kDenormalsAreZero = 0x0040;

#if ORVEK_HAS_MXCSR
  ScopedFlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~ScopedFlushToZero() { _mm_setcsr(saved_); }
  static uint32_t current() { return _mm_getcsr(); }
  static void set(uint32_t word) { _mm_setcsr(word); }
#else
  ScopedFlushToZero() = default;
  static uint32_t current() { return 0; }
  static void set(uint32_t) {}
#endif
  ScopedFlushToZero(const ScopedFlushToZero&) = delete;
  ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

 private:
#if ORVEK_HAS_MXCSR
  uint32_t saved_;
#endif
};
