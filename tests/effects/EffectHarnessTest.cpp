// Properties every effect of the program must have: finite, bounded output for every signal at
// every parameter extreme and rate; no allocation in process or reset; the same output whatever the
// call sizes; in-place and separate buffers alike; reset forgets the audio before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "EffectTestUtil.h"  // this folder's helpers
#include "effects/ChorusDelay.h"
#include "effects/PlateReverb.h"
#include "effects/Saturation.h"
#include "tests/support/TestSupport.h"

namespace {

using fxtest::Stereo;
using fxtest::TestEffect;

std::string effectName(const testing::TestParamInfo<FxBase*>& info) {
  std::string name = info.param->getName();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
  return name;
}

class EveryEffect : public testing::TestWithParam<FxBase*> {};

struct Signal {
  const char* name;
  Stereo (*make)(size_t frames, float sampleRate);
};

const Signal kSignals[] = {
    {"silence", [](size_t n, float) { return Stereo(n); }},
    {"full-scale square",
     [](size_t n, float sr) {
       Stereo s(n);
       const size_t half = static_cast<size_t>(sr / 200.0f);
       for (size_t i = 0; i < n; ++i) s.l[i] = s.r[i] = (i / half) % 2 ? -1.0f : 1.0f;
       return s;
     }},
    {"+-1e5",
     [](size_t n, float) {
       Stereo s = fxtest::noise(n, 1.0f, 7);
       for (size_t i = 0; i < n; ++i) {
         s.l[i] = s.l[i] < 0.0f ? -1e5f : 1e5f;
         s.r[i] = s.r[i] < 0.0f ? -1e5f : 1e5f;
       }
       return s;
     }},
    {"random", [](size_t n, float) { return fxtest::noise(n, 1.0f, 3); }},
};

// Every corner of the two parameter ranges, and the defaults.
std::vector<std::pair<float, float>> parameterCorners(const TestEffect& e) {
  const Param& a = e.params[0];
  const Param& b = e.params[1];
  return {{a.minimum, b.minimum},
          {a.minimum, b.maximum},
          {a.maximum, b.minimum},
          {a.maximum, b.maximum},
          {a.defaultValue, b.defaultValue}};
}

TEST_P(EveryEffect, FiniteBoundedAndAllocationFreeAtEveryExtreme) {
  for (const float sampleRate : {44100.0f, 96000.0f}) {
    const size_t frames = static_cast<size_t>(sampleRate * 0.4f);
    for (const Signal& signal : kSignals) {
      const Stereo input = signal.make(frames, sampleRate);
      float peakIn = 0.0f;
      for (size_t i = 0; i < frames; ++i)
        peakIn = std::max({peakIn, std::fabs(input.l[i]), std::fabs(input.r[i])});
      const float bound = 1000.0f * std::max(1.0f, peakIn);
      const std::vector<std::pair<float, float>> corners =
          parameterCorners(TestEffect(GetParam(), sampleRate));
      for (const auto& [first, second] : corners) {
        SCOPED_TRACE(testing::Message() << signal.name << " at " << sampleRate << " Hz, params "
                                        << first << ", " << second);
        TestEffect effect(GetParam(), sampleRate);
        effect.set(first, second);
        Stereo io = input;
        int64_t allocations = 0;
        {
          testing_support::AllocationGuard guard;
          effect.process(io, 64, 0, frames / 2);
          effect.fx().reset();
          effect.process(io, 64, frames / 2, frames);
          allocations = guard.count();
        }
        EXPECT_EQ(allocations, 0);
        float worst = 0.0f;
        size_t badAt = SIZE_MAX;
        for (size_t i = 0; i < frames && badAt == SIZE_MAX; ++i) {
          for (const float v : {io.l[i], io.r[i]}) {
            if (!std::isfinite(v) || std::fabs(v) > bound) badAt = i;
            worst = std::max(worst, std::fabs(v));
          }
        }
        EXPECT_EQ(badAt, SIZE_MAX) << "first bad frame; largest |out| " << worst;
      }
    }
  }
}

// The effects whose output may move, inaudibly, with the call sizes: the fuzz glides its
// coefficients over each call, and the room and spring reverbs' line gains and tone filters glide
// over each call while they settle. Every other effect of the registry must give the same samples.
const char* const kGlidesOverEachCall[] = {"Stereo Fuzz", "Room Reverb", "Spring Reverb"};

bool glidesOverEachCall(const std::string& name) {
  return std::find(std::begin(kGlidesOverEachCall), std::end(kGlidesOverEachCall), name) !=
         std::end(kGlidesOverEachCall);
}

TEST(EffectHarness, EveryEffectExemptedFromExactCallSizesIsInTheRegistry) {
  for (const char* name : kGlidesOverEachCall)
    EXPECT_NE(fxtest::prototypeNamed(name), nullptr) << name;
}

// Splitting a stream into calls of other sizes must not change what is heard. Effects whose
// gains run per frame, and those whose chunks are cut from the stream, give the same samples; the
// few that glide over each call agree to well below audibility.
TEST_P(EveryEffect, CallSizesDoNotChangeTheOutput) {
  const float sampleRate = 44100.0f;
  const size_t frames = 44100;
  Stereo input = fxtest::noise(frames, 0.5f, 11);
  for (size_t i = frames / 3; i < frames / 2; ++i) input.l[i] = input.r[i] = 0.0f;  // a gap
  // The tape's wobble draws from a process-wide sequence: every run starts it at the same point.
  const uint32_t randomStart = tapeRandomState.load();
  const Stereo reference = TestEffect(GetParam(), sampleRate).run(input, 64);
  const size_t settled = frames / 4;
  const double referenceRms = std::max(fxtest::rms(reference.l, settled), 1e-9);
  const bool exact = !glidesOverEachCall(GetParam()->getName());
  for (const int callFrames : {1, 7, 64, 1000}) {
    SCOPED_TRACE(testing::Message() << "calls of " << callFrames);
    tapeRandomState.store(randomStart);
    const Stereo out = TestEffect(GetParam(), sampleRate).run(input, callFrames);
    if (exact) {
      EXPECT_EQ(out.l, reference.l);
      EXPECT_EQ(out.r, reference.r);
      continue;
    }
    std::vector<float> difference(frames);
    for (size_t i = 0; i < frames; ++i) difference[i] = out.l[i] - reference.l[i];
    EXPECT_LT(fxtest::dB(fxtest::rms(difference, settled) / referenceRms), -60.0);
  }
}

TEST_P(EveryEffect, InPlaceAndSeparateBuffersAgree) {
  const Stereo input = fxtest::noise(5000, 0.7f, 5);
  const Stereo inPlace = TestEffect(GetParam(), 48000.0f).run(input, 64);
  TestEffect effect(GetParam(), 48000.0f);
  Stereo source = input;
  Stereo out(input.frames(), 123.0f);
  for (size_t at = 0; at < input.frames(); at += 64) {
    const int n = static_cast<int>(std::min<size_t>(64, input.frames() - at));
    float* const in[2] = {source.l.data() + at, source.r.data() + at};
    float* const o[2] = {out.l.data() + at, out.r.data() + at};
    effect.fx().process(in, o, n);
  }
  EXPECT_EQ(out.l, inPlace.l);
  EXPECT_EQ(out.r, inPlace.r);
  EXPECT_EQ(source.l, input.l) << "the input was written";
}

// The slot resets an effect when it fades in from silence: audio from before the reset must not
// come back (a frozen delay line or reverb tail). Filter and gain states may ring for a moment.
TEST_P(EveryEffect, ResetForgetsEarlierAudio) {
  TestEffect effect(GetParam(), 44100.0f);
  Stereo loud = fxtest::noise(40000, 1.0f, 9);
  effect.process(loud);
  effect.fx().reset();
  Stereo after(20000);
  effect.process(after);
  const size_t ringFrames = 441;  // 10 ms
  float worst = 0.0f;
  for (size_t i = ringFrames; i < after.frames(); ++i)
    worst = std::max({worst, std::fabs(after.l[i]), std::fabs(after.r[i])});
  EXPECT_LT(worst, 1e-4f);
}

// A reset that falls inside a chunk (the slot's calls rarely end on one) must leave the delays as
// they were: the same as completing the chunk with silence and resetting at its end.
TEST(EffectReset, InsideAChunkKeepsTheDelays) {
  const std::pair<const char*, size_t> cases[] = {{"Chorus", FxChorus::kChunkFrames},
                                                  {"Tempo Delay", FxTempoDelay::kChunkFrames},
                                                  {"Plate Reverb", ReverbPlate::kChunkFrames}};
  for (const auto& [name, chunk] : cases) {
    SCOPED_TRACE(name);
    const Stereo before = fxtest::noise(64 * 40 + 7, 0.5f, 13);
    Stereo after = fxtest::noise(30000, 0.5f, 14);
    TestEffect inside(name, 44100.0f), atEnd(name, 44100.0f);
    Stereo a = before, b = before;
    inside.process(a, 1000);
    atEnd.process(b, 1000);
    Stereo rest(chunk - 7);  // the rest of the chunk, silent
    atEnd.process(rest);
    inside.fx().reset();
    atEnd.fx().reset();
    const Stereo outInside = inside.run(after), outAtEnd = atEnd.run(after);
    double worst = 0.0;
    for (size_t i = 0; i < after.frames(); ++i)
      worst = std::max(worst, std::fabs(double(outInside.l[i]) - outAtEnd.l[i]));
    EXPECT_LT(worst, 1e-5);
  }
}

INSTANTIATE_TEST_SUITE_P(Registry, EveryEffect, testing::ValuesIn(fxtest::allPrototypes()),
                         effectName);

}  // namespace
