// Cost of the engine's inverse real FFT (the tracks' 256-point resynthesis, and a larger size) on
// each SIMD path (0 scalar, 1 SSE2, 2 AVX2), split layout, as SpectralSynth calls it every hop.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/fft/Fft.h"
#include "core/fft/SimdPath.h"

namespace {

void BM_InverseFft(benchmark::State& state) {
  const int log2Size = int(state.range(0));
  const SimdPath path = SimdPath(state.range(1));
  if (!setSimdPath(path)) {
    state.SkipWithError("this CPU lacks the path");
    return;
  }
  Fft fft(log2Size, kFftSplit);
  const int size = fft.size();
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> spectrum(static_cast<size_t>(size)), out(static_cast<size_t>(size));
  for (float& v : spectrum) v = uniform(rng);
  for (auto _ : state) {
    fft.inverseSplit(spectrum.data(), spectrum.data() + size / 2, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  setSimdPath(bestSimdPath());
}

BENCHMARK(BM_InverseFft)->ArgNames({"log2size", "simd"})->ArgsProduct({{8, 11}, {0, 1, 2}});

}  // namespace

BENCHMARK_MAIN();
