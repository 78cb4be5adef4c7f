// Lcg: the program's 32-bit linear congruential generator, x = x 1664525 + 1013904223 (mod 2^32).
// Every user keeps its own state and seed; SharedLcg is the process-wide kind that several audio
// threads draw from (the engine's noise and unison, the sequencer's humanisation, the tape
// effect's wobble).
#pragma once

#include <atomic>
#include <cstdint>

struct Lcg {
  static constexpr uint32_t kMultiplier = 1664525u;
  static constexpr uint32_t kIncrement = 1013904223u;

  static constexpr uint32_t step(uint32_t x) { return x * kMultiplier + kIncrement; }

  uint32_t state = 0;
  // Advances the state and returns the new one.
  uint32_t next() { return state = step(state); }
};

// One state for the whole process, drawn from any thread: each draw is one atomic update, so no
// two draws see the same state and no step of the sequence is lost or repeated.
class SharedLcg {
 public:
  constexpr explicit SharedLcg(uint32_t seed) : state_(seed) {}
  SharedLcg(const SharedLcg&) = delete;
  SharedLcg& operator=(const SharedLcg&) = delete;

  // Advances the state and returns the new one.
  uint32_t next() {
    uint32_t current = state_.load(std::memory_order_relaxed);
    uint32_t next = 0;
    do {
      next = Lcg::step(current);
    } while (!state_.compare_exchange_weak(current, next, std::memory_order_relaxed,
                                           std::memory_order_relaxed));
    return next;
  }
  // Two successive states in one update (first, then second); the state is left at second.
  void nextPair(uint32_t& first, uint32_t& second) {
    uint32_t current = state_.load(std::memory_order_relaxed);
    do {
      first = Lcg::step(current);
      second = Lcg::step(first);
    } while (!state_.compare_exchange_weak(current, second, std::memory_order_relaxed,
                                           std::memory_order_relaxed));
  }

  uint32_t load() const { return state_.load(std::memory_order_relaxed); }
  void store(uint32_t state) { state_.store(state, std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> state_;
  static_assert(std::atomic<uint32_t>::is_always_lock_free);
};
