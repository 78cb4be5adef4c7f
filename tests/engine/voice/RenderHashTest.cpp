// The engine's output, bit for bit: thousands of hops of the benchmark set-ups (eight voices and 64
// voices with both send and both main effects, kit and tonal, all seven drum models across the
// tracks) at 44.1, 48 and 96 kHz, hashed and compared with recorded hashes. A change that alters any
// sample of any hop fails here; a change that is meant to alter the output must say so and record
// new hashes. Recorded before the render path was reorganised for speed, and once more when the
// inverse FFT became our own (the new output against the old: -121.7 to -128.4 dB error-to-signal
// over these set-ups), and once more when each track's output gained its subsonic high-pass (the
// levels from 31.5 Hz up within 0.04 dB of before).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>
#include <cstring>
#include <memory>
#include <thread>

#include "EngineLoads.h"
#include "core/fft/SimdPath.h"
#include "tests/support/TestSupport.h"

namespace {

using engine_loads::Load;

// FNV-1a over the bit patterns of the samples.
struct Fnv64 {
  uint64_t h = 1469598103934665603ull;
  void add(const float* x, int n) {
    for (int i = 0; i < n; ++i) {
      uint32_t bits;
      std::memcpy(&bits, &x[i], sizeof bits);
      for (int b = 0; b < 4; ++b) {
        h ^= (bits >> (8 * b)) & 0xffu;
        h *= 1099511628211ull;
      }
    }
  }
};

struct Rendered {
  std::vector<float> left, right;
  int64_t allocations = 0;
};

// On a thread of its own: the frame generator's tail randomness is per thread, so the output does
// not depend on what ran before in this process.
Rendered render(Load load, bool tonal, float rate, int hops, SimdPath path) {
  Rendered out;
  std::thread([&] {
    EXPECT_TRUE(setSimdPath(path));
    engine_loads::ScopedFlushToZero ftz;
    auto synth = engine_loads::makeLoadedSynth(rate, load);
    out.left.resize(size_t(hops) * BandSynth::kHopFrames);
    out.right.resize(out.left.size());
    testing_support::AllocationGuard guard;
    for (int hop = 0; hop < hops; ++hop) {
      engine_loads::patternStep(*synth, load, tonal, hop);
      float* outputs[2] = {out.left.data() + hop * BandSynth::kHopFrames,
                           out.right.data() + hop * BandSynth::kHopFrames};
      synth->render(outputs, BandSynth::kHopFrames, 2, 0);
    }
    out.allocations = guard.count();
    setSimdPath(bestSimdPath());
  }).join();
  return out;
}

uint64_t hashOf(const Rendered& r) {
  Fnv64 hash;
  for (size_t at = 0; at < r.left.size(); at += BandSynth::kHopFrames) {
    hash.add(r.left.data() + at, BandSynth::kHopFrames);
    hash.add(r.right.data() + at, BandSynth::kHopFrames);
  }
  return hash.h;
}

double energy(const std::vector<float>& x) {
  double e = 0.0;
  for (float v : x) e += double(v) * v;
  return e;
}

struct HashCase {
  Load load;
  bool tonal;
  float rate;
  uint64_t expected;
};

constexpr int kHops = 1200;

const HashCase kCases[] = {
    {Load::kKit8, false, 44100.0f, 0xa173cfaec7f76107ull},
    {Load::kKit8, false, 48000.0f, 0xdb943c8248bf628full},
    {Load::kKit8, false, 96000.0f, 0xe585f969d51cbf29ull},
    {Load::kFull64, false, 44100.0f, 0xdbf478bbce97c5c5ull},
    {Load::kFull64, false, 48000.0f, 0x9d3d30b908de904cull},
    {Load::kFull64, false, 96000.0f, 0xf5641860a5a6c722ull},
    {Load::kKit8, true, 44100.0f, 0x399de8e6aafdd4c4ull},
    {Load::kKit8, true, 48000.0f, 0xd1a2ec90e6674f7full},
    {Load::kKit8, true, 96000.0f, 0x73815e14b3271e56ull},
    {Load::kFull64, true, 44100.0f, 0x553e747cfd8c7156ull},
    {Load::kFull64, true, 48000.0f, 0x811f358e604982dcull},
    {Load::kFull64, true, 96000.0f, 0x63a31d07f739dd4cull},
};

}  // namespace

// The SIMD paths that keep the scalar kernels' operation order (SSE2's four lanes, AVX2's eight,
// without fused multiply-adds) give exactly the recorded samples.
TEST(RenderHash, BenchmarkSetUpsRenderBitForBitAsRecordedOnEverySimdPath) {
  for (SimdPath path : {SimdPath::kSse2, SimdPath::kAvx2}) {
    if (!simdPathAvailable(path)) continue;
    SCOPED_TRACE(simdPathName(path));
    for (const HashCase& c : kCases) {
      const Rendered r = render(c.load, c.tonal, c.rate, kHops, path);
      EXPECT_GT(energy(r.left), 1e-3) << "the set-up must sound";
      EXPECT_EQ(r.allocations, 0) << "the render allocated";
      const uint64_t h = hashOf(r);
      EXPECT_EQ(h, c.expected) << engine_loads::loadName(c.load) << (c.tonal ? " tonal " : " kit ")
                               << c.rate << " Hz: 0x" << std::hex << h << "ull";
    }
  }
}

// The scalar path is the reference; the SIMD paths round a few operations differently (the drift
// rotation's polynomial groups u^2 once), so they agree with it to a stated tolerance: the
// difference carries at most kToleranceDb of the reference's energy.
TEST(RenderHash, ScalarReferenceAndTheWidestPathAgreeWithinTolerance) {
  constexpr double kToleranceDb = -100.0;  // measured: about -120 dB in kit mode, exact in tonal
  for (const HashCase& c : kCases) {
    SCOPED_TRACE(std::string(engine_loads::loadName(c.load)) + (c.tonal ? " tonal " : " kit ") +
                 std::to_string(int(c.rate)));
    const Rendered reference = render(c.load, c.tonal, c.rate, kHops, SimdPath::kScalar);
    const Rendered wide = render(c.load, c.tonal, c.rate, kHops, bestSimdPath());
    EXPECT_EQ(reference.allocations, 0) << "the scalar render allocated";
    double difference = 0.0;
    for (size_t i = 0; i < reference.left.size(); ++i) {
      const double dl = double(wide.left[i]) - reference.left[i];
      const double dr = double(wide.right[i]) - reference.right[i];
      difference += dl * dl + dr * dr;
    }
    const double signal = energy(reference.left) + energy(reference.right);
    ASSERT_GT(signal, 1e-3);
    const double db = 10.0 * std::log10(std::max(difference / signal, 1e-300));
    EXPECT_LT(db, kToleranceDb);
  }
}
