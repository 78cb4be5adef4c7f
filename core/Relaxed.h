// A value shared by the UI and audio threads, each write whole by one thread: a relaxed atomic
// that still reads and copies like the plain value, so records holding it stay plain structs.
#pragma once

#include <atomic>

template <typename T>
class Relaxed {
 public:
  Relaxed(T value = T{}) noexcept : value_(value) {}  // NOLINT: implicit by design
  Relaxed(const Relaxed& other) noexcept : value_(other.load()) {}
  Relaxed& operator=(const Relaxed& other) noexcept {
    store(other.load());
    return *this;
  }
  Relaxed& operator=(T value) noexcept {
    store(value);
    return *this;
  }
  operator T() const noexcept { return load(); }  // NOLINT: implicit by design

  T load() const noexcept { return value_.load(std::memory_order_relaxed); }
  void store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }

  // Read-modify-write by the single writing thread; not an atomic increment.
  Relaxed& operator+=(T d) noexcept {
    store(load() + d);
    return *this;
  }
  Relaxed& operator-=(T d) noexcept {
    store(load() - d);
    return *this;
  }

 private:
  std::atomic<T> value_;
  static_assert(std::atomic<T>::is_always_lock_free);
};
