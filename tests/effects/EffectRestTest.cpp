// An effect at rest: advancing it over silent frames leaves it exactly where processing those
// frames of silence would have, so the sound that follows is the same sample for sample; freezing
// it instead is only exact for the effects whose state silence does not move once they settle.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "EffectTestUtil.h"  // this folder's helpers
#include "effects/FxMath.h"
#include "effects/Saturation.h"
#include "tests/support/TestSupport.h"

namespace {

using fxtest::Stereo;
using fxtest::TestEffect;

constexpr float kRate = 48000.0f;

enum class Rest { kProcessed, kAdvanced, kFrozen };

// Call sizes from a fixed seed, so each twin cuts its stream the same way.
std::vector<int> callSizes(size_t frames, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> size(1, 700);
  std::vector<int> sizes;
  for (size_t done = 0; done < frames;) {
    const int n = int(std::min<size_t>(size_t(size(rng)), frames - done));
    sizes.push_back(n);
    done += size_t(n);
  }
  return sizes;
}

// Silence in calls of 480 frames until the effect has settled; false when it does not within a
// minute.
bool settleOnSilence(TestEffect& effect) {
  Stereo silence(480);
  for (int call = 0; call < 6000; ++call) {
    if (effect.fx().settled()) return true;
    std::fill(silence.l.begin(), silence.l.end(), 0.0f);  // processed in place
    std::fill(silence.r.begin(), silence.r.end(), 0.0f);
    effect.process(silence, 480);
  }
  return false;
}

// A fresh effect (clean lines: silence leaves them clean, so only the clocks can differ) settles on
// silence, takes new parameter values, settles again, then rests for restFrames in uneven calls,
// then plays noise. Returns what the noise gave.
Stereo playAfterRest(const FxBase* prototype, size_t restFrames, Rest rest) {
  tapeRandomState.store(12345u);  // the tape's wobble draws from a process-wide sequence
  TestEffect effect(prototype, kRate);
  effect.fx().setTempo(97.0f);
  EXPECT_TRUE(settleOnSilence(effect)) << "at the defaults";
  // The moves from the defaults start every glide the parameters steer (line lengths, tone
  // filters, feedback and coefficient glides), still under way when the rest begins one frame
  // later; a compressor, whose settled point moved, settles again first.
  effect.set(effect.params[0].fromNormalized(0.8f), effect.params[1].fromNormalized(0.3f));
  Stereo one(1);
  effect.process(one, 1);
  EXPECT_TRUE(settleOnSilence(effect)) << "at the new values";

  const std::vector<int> restCalls = callSizes(restFrames, uint32_t(restFrames));
  Stereo silence(700);
  {
    testing_support::AllocationGuard guard;
    for (int n : restCalls) {
      if (rest == Rest::kProcessed) {
        std::fill(silence.l.begin(), silence.l.end(), 0.0f);
        std::fill(silence.r.begin(), silence.r.end(), 0.0f);
        effect.process(silence, n, 0, size_t(n));
      } else if (rest == Rest::kAdvanced) {
        effect.fx().advance(n);
      }
    }
    EXPECT_EQ(guard.count(), 0) << "advance allocated";
  }
  // Two seconds: the tempo delay's first echo comes a second after the noise starts.
  Stereo io = fxtest::noise(96000, 0.5f, 21);
  size_t at = 0;
  for (int n : callSizes(io.frames(), 5)) {
    effect.process(io, n, at, at + size_t(n));
    at += size_t(n);
  }
  return io;
}

std::string effectName(const testing::TestParamInfo<FxBase*>& info) {
  std::string name = info.param->getName();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
  return name;
}

// The effects whose state silence moves on after they have settled: LFOs, wobbles, chunk grids
// and line heads, and glides that take longer than the settling call.
const char* const kMovedBySilence[] = {"Chorus",        "Diffuser",    "Plate Reverb",
                                       "Room Reverb",   "Spring Reverb", "Tempo Delay",
                                       "Stereo Fuzz",   "Tape Simulator"};

bool movedBySilence(const std::string& name) {
  return std::find(std::begin(kMovedBySilence), std::end(kMovedBySilence), name) !=
         std::end(kMovedBySilence);
}

class EveryEffectAtRest : public testing::TestWithParam<FxBase*> {};

TEST_P(EveryEffectAtRest, AdvancingIsProcessingSilenceSampleForSample) {
  // Within a chunk, across a few chunks and hops, and a second and a bit.
  for (const size_t restFrames : {size_t(1), size_t(31), size_t(64), size_t(1000), size_t(48017)}) {
    SCOPED_TRACE(testing::Message() << "rest of " << restFrames << " frames");
    const Stereo processed = playAfterRest(GetParam(), restFrames, Rest::kProcessed);
    const Stereo advanced = playAfterRest(GetParam(), restFrames, Rest::kAdvanced);
    ASSERT_EQ(advanced.l, processed.l);
    ASSERT_EQ(advanced.r, processed.r);
  }
}

// Not advancing is only exact where nothing moves: the test above would catch an advance that
// forgets a clock.
TEST_P(EveryEffectAtRest, FreezingIsExactOnlyWhereSilenceMovesNothing) {
  const size_t restFrames = 48017;
  const Stereo processed = playAfterRest(GetParam(), restFrames, Rest::kProcessed);
  const Stereo frozen = playAfterRest(GetParam(), restFrames, Rest::kFrozen);
  const bool same = frozen.l == processed.l && frozen.r == processed.r;
  EXPECT_EQ(same, !movedBySilence(GetParam()->getName()));
}

TEST(EffectRest, EveryEffectMovedBySilenceIsInTheRegistry) {
  for (const char* name : kMovedBySilence) EXPECT_NE(fxtest::prototypeNamed(name), nullptr) << name;
}

// A compressor is not settled while its gain still travels through silence, however long the
// silence has lasted by the count of its tail.
TEST(EffectRest, CompressorSettlesOnlyOnceItsGainHasArrived) {
  TestEffect optical("L.A. Optical", kRate);
  optical.set(12.0f, 0.0f);  // the slowest release
  const Stereo loud = fxtest::noise(4800, 1.0f, 3);
  optical.run(loud);
  Stereo silence(480);
  int calls = 0;
  while (!optical.fx().settled() && calls < 6000) {
    optical.process(silence, 480);
    ++calls;
  }
  ASSERT_TRUE(optical.fx().settled());
  // Longer than the five seconds its tail is counted: the gain's float recurrence arrives later.
  EXPECT_GT(calls * 480, int(5.0f * kRate));
  const Stereo after = optical.run(fxtest::noise(480, 0.5f, 4));
  TestEffect again("L.A. Optical", kRate);
  again.set(12.0f, 0.0f);
  again.run(loud);
  for (int i = 0; i < calls + 100; ++i) again.process(silence, 480);
  EXPECT_EQ(again.run(fxtest::noise(480, 0.5f, 4)).l, after.l) << "settled means still";
}

// The closed form of n steps against the steps themselves: read-head positions and gains of every
// size, steps of both signs from far below an ulp to whole samples, exact ties, runs that cross a
// power of two, and call lengths from one frame to a long piece.
TEST(EffectRest, SteppedIsTheStepsOneByOne) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-30, 14);
  std::uniform_int_distribution<int> frames(1, 600);
  auto oneByOne = [](float x, float step, int n) {
    for (int j = 0; j < n; ++j) x += step;
    return x;
  };
  for (int i = 0; i < 400000; ++i) {
    float x = std::ldexp(1.0f + unit(rng), exponent(rng));
    float step = std::ldexp(unit(rng), exponent(rng)) * (unit(rng) < 0.3f ? -1.0f : 1.0f);
    const int n = frames(rng);
    switch (i % 5) {
      case 1: {  // an exact tie: half an ulp of x, or three halves
        const float lo = std::ldexp(1.0f, std::ilogb(x));
        step = (i % 2 ? 0.5f : 1.5f) * lo * 0x1p-23f;
        break;
      }
      case 2:  // just below a power of two, stepping over it
        x = std::nextafter(std::ldexp(1.0f, exponent(rng)), 0.0f);
        step = std::fabs(step);
        break;
      case 3:  // a head a few thousand samples in, moving about a sample a frame
        x = 12000.0f * unit(rng);
        step = 0.5f + 1.5f * unit(rng);
        break;
      default:
        break;
    }
    const float expected = oneByOne(x, step, n);
    const float got = stepped(x, step, n);
    ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected))
        << std::hexfloat << "x " << x << " step " << step << " n " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryEffectAtRest, testing::ValuesIn(fxtest::allPrototypes()),
                         effectName);

}  // namespace
