// Two threads on one effect slot: the audio thread fades and runs real effects in small blocks
// while the UI thread flips the wanted type and power and swaps effects in. Run under
// ThreadSanitizer by `make test-tsan`; here it also checks that every swap completes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "effects/FxBase.h"
#include "effects/FxSlot.h"

TEST(FxSlotThreads, SwapsWhileTheAudioThreadRuns) {
  initFxRegistry();
  FxSlot slot;
  Param params[2];
  std::atomic<int> wantedType{0};
  std::atomic<int> power{1};
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::atomic<int> nonFinite{0};

  std::thread audio([&] {
    float l[48], r[48];
    float* const io[2] = {l, r};
    uint32_t n = 1;
    while (!stop.load(std::memory_order_relaxed)) {
      for (int i = 0; i < 48; ++i) {
        n = n * 1664525u + 1013904223u;
        l[i] = float(int32_t(n)) * 2e-10f;
        r[i] = -l[i];
      }
      const bool on = slot.type.load(std::memory_order_acquire) == wantedType.load() &&
                      power.load() != 0;
      slot.target = on ? 1.0f : 0.0f;
      if (slot.mix != 0.0f || slot.target != 0.0f) {
        slot.setTempo(128.0f);
        if (slot.sampleRate > 0.0f) slot.process(io, io, 48);
      }
      if (!std::isfinite(l[0]) || !std::isfinite(r[47])) nonFinite.fetch_add(1);
      blocks.fetch_add(1, std::memory_order_relaxed);
    }
  });

  std::mt19937 rng(3);
  int swaps = 0;
  // At least 1.5 s, 20 swaps and 2000 blocks (sanitizers slow both threads down), at most 30 s.
  const auto start = std::chrono::steady_clock::now();
  auto running = [&] {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return elapsed < std::chrono::seconds(30) &&
           (elapsed < std::chrono::milliseconds(1500) || swaps < 20 || blocks.load() < 2000);
  };
  for (int tick = 0; running(); ++tick) {
    if (tick % 3 == 0) wantedType.store(int(rng() % sendFxTypes.size()));
    if (tick % 7 == 0) power.store(int(rng() % 4 != 0));
    const int t = wantedType.load();
    slot.service();
    if (t != slot.type.load() && slot.mix == 0.0f && slot.target == 0.0f &&
        !slot.swapInProgress()) {
      FxBase* fx = sendFxTypes[size_t(t)]->create();
      if (slot.setEffect(fx, t, 48000.0f, params, tick % 2 == 0) == nullptr) {
        delete fx;
      } else {
        ++swaps;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Settle: the last wanted type gets installed and faded in.
  power.store(1);
  const int last = wantedType.load();
  for (int i = 0; i < 2000 && !(slot.type.load() == last && slot.mix == 1.0f); ++i) {
    slot.service();
    if (last != slot.type.load() && slot.mix == 0.0f && slot.target == 0.0f &&
        !slot.swapInProgress()) {
      FxBase* fx = sendFxTypes[size_t(last)]->create();
      if (slot.setEffect(fx, last, 48000.0f, params, false) == nullptr) delete fx;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.store(true);
  audio.join();
  EXPECT_GE(swaps, 20);
  EXPECT_GE(blocks.load(), 2000);
  EXPECT_EQ(nonFinite.load(), 0);
  EXPECT_EQ(slot.type.load(), last);
  EXPECT_EQ(slot.mix, 1.0f);
}
