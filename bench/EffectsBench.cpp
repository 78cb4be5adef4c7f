// Cost of every effect per stereo frame ("per_frame", in seconds: 20n is 20 ns), in 64-frame calls
// as the engine's slots make them, on noise at 44.1 kHz with default parameters.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "effects/FxBase.h"

namespace {

void processEffect(benchmark::State& state, const FxBase* prototype) {
  constexpr int kCallFrames = 64;
  constexpr int kBlockFrames = 4096;
  std::unique_ptr<FxBase> fx(prototype->create());
  Param params[2];
  fx->setupParams(params);
  fx->prepare(44100.0f);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> source(2 * kBlockFrames);
  for (float& v : source) v = u(rng);
  std::vector<float> left(kBlockFrames), right(kBlockFrames);
  for (auto _ : state) {
    for (int at = 0; at < kBlockFrames; at += kCallFrames) {
      float* const in[2] = {source.data() + at, source.data() + kBlockFrames + at};
      float* const out[2] = {left.data() + at, right.data() + at};
      fx->process(in, out, kCallFrames);
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBlockFrames,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
  initFxRegistry();
  std::vector<FxBase*> all = sendFxTypes;
  all.insert(all.end(), mainFxTypes.begin(), mainFxTypes.end());
  for (FxBase* fx : all) benchmark::RegisterBenchmark(fx->getName(), processEffect, fx);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
