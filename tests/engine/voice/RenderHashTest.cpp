// The engine's output, bit for bit: thousands of hops of the benchmark set-ups (eight voices and 64
// voices with both send and both main effects, kit and tonal, all seven drum models across the
// tracks) at 44.1, 48 and 96 kHz, hashed and compared with the hashes recorded before the render
// path was reorganised for speed. A change that alters any sample of any hop fails here; a change
// that is meant to alter the output must say so and record new hashes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "EngineLoads.h"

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

uint64_t renderHash(Load load, bool tonal, float rate, int hops) {
  engine_loads::ScopedFlushToZero ftz;
  auto synth = engine_loads::makeLoadedSynth(rate, load);
  float left[BandSynth::kHopFrames], right[BandSynth::kHopFrames];
  float* outputs[2] = {left, right};
  Fnv64 hash;
  double energy = 0.0;
  for (int hop = 0; hop < hops; ++hop) {
    engine_loads::patternStep(*synth, load, tonal, hop);
    synth->render(outputs, BandSynth::kHopFrames, 2, 0);
    hash.add(left, BandSynth::kHopFrames);
    hash.add(right, BandSynth::kHopFrames);
    for (float v : left) energy += double(v) * v;
  }
  EXPECT_GT(energy, 1e-3) << "the set-up must sound";
  return hash.h;
}

struct HashCase {
  Load load;
  bool tonal;
  float rate;
  uint64_t expected;
};

constexpr int kHops = 1200;

}  // namespace

TEST(RenderHash, BenchmarkSetUpsRenderBitForBitAsRecorded) {
  const HashCase cases[] = {
      {Load::kKit8, false, 44100.0f, 0x964285381531d4ddull},
      {Load::kKit8, false, 48000.0f, 0xf85b6207b54e25d8ull},
      {Load::kKit8, false, 96000.0f, 0xf440457c918931e7ull},
      {Load::kFull64, false, 44100.0f, 0x7389e439d566368bull},
      {Load::kFull64, false, 48000.0f, 0xde6931466a56986full},
      {Load::kFull64, false, 96000.0f, 0x3242a0667c47ae6bull},
      {Load::kKit8, true, 44100.0f, 0x354b3c086f4c0b6dull},
      {Load::kKit8, true, 48000.0f, 0x8c9d2bca96465dddull},
      {Load::kKit8, true, 96000.0f, 0x366d6d0dc1ffbb0cull},
      {Load::kFull64, true, 44100.0f, 0xe1de92ca00b9a407ull},
      {Load::kFull64, true, 48000.0f, 0xe3b47530e674267ull},
      {Load::kFull64, true, 96000.0f, 0x3f78bc3219d66732ull},
  };
  for (const HashCase& c : cases) {
    // On a thread of its own: the frame generator's tail randomness is per thread, so the hash
    // does not depend on what ran before in this process.
    uint64_t h = 0;
    std::thread([&] { h = renderHash(c.load, c.tonal, c.rate, kHops); }).join();
    EXPECT_EQ(h, c.expected) << engine_loads::loadName(c.load) << (c.tonal ? " tonal " : " kit ")
                             << c.rate << " Hz: 0x" << std::hex << h << "ull";
  }
}
