// Monotonic clock with a test seam.
#include "core/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> startNanoseconds{0};
std::atomic<double> frozenSeconds{-1.0};

int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Module load: the first code that asks for the time sees the start already set.
const bool startTimeSet = [] {
  initStartTime();
  return true;
}();

}  // namespace

void initStartTime() { startNanoseconds.store(nowNanoseconds(), std::memory_order_relaxed); }

double secondsSinceStart() {
  const double frozen = frozenSeconds.load(std::memory_order_relaxed);
  if (frozen >= 0.0) return frozen;
  return static_cast<double>(nowNanoseconds() - startNanoseconds.load(std::memory_order_relaxed)) /
         1e9;
}

void setSecondsSinceStartForTesting(double seconds) {
  frozenSeconds.store(seconds, std::memory_order_relaxed);
}
