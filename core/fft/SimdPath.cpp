// SimdPath: CPU feature detection and the process-wide choice.
#include "core/fft/SimdPath.h"

#include <atomic>

namespace {

SimdPath detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // libgcc's check includes the operating system's support for the 256-bit registers.
  if (__builtin_cpu_supports("avx2")) return SimdPath::kAvx2;
#endif
#if defined(__SSE2__)
  return SimdPath::kSse2;
#else
  return SimdPath::kScalar;
#endif
}

const SimdPath kBest = detect();
std::atomic<int> active{static_cast<int>(kBest)};  // written by setSimdPath; read by the render

}  // namespace

SimdPath bestSimdPath() { return kBest; }

bool simdPathAvailable(SimdPath path) {
  return static_cast<int>(path) >= 0 && static_cast<int>(path) <= static_cast<int>(kBest);
}

SimdPath simdPath() { return static_cast<SimdPath>(active.load(std::memory_order_relaxed)); }

bool setSimdPath(SimdPath path) {
  if (!simdPathAvailable(path)) return false;
  active.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

const char* simdPathName(SimdPath path) {
  switch (path) {
    case SimdPath::kScalar:
      return "scalar";
    case SimdPath::kSse2:
      return "sse2";
    case SimdPath::kAvx2:
      return "avx2";
  }
  return "?";
}
