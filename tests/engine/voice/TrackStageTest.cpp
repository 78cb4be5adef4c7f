// Track stage: clip levels, spread glides and allpass magnitudes, tilt and ramped filters vs scipy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "effects/EffectFilters.h"
#include "engine/voice/TrackStage.h"
#include "tests/support/TestSupport.h"

namespace {

// The first sample is written unconditionally, so n must be at least 1. Sent through a filter,
// this gives the filter's impulse response, which scipy can then measure.
std::vector<float> impulse(int n) {
  std::vector<float> x(static_cast<size_t>(n), 0.0f);
  x[0] = 1.0f;
  return x;
}

// Repeatable noise: the same seed gives the same samples, so the scipy comparisons see identical
// input on each run. The 32-bit state wraps by unsigned arithmetic, and the scale is 1 / 2^32,
// which puts the values between about -0.5 and 0.5.
std::vector<float> noise(int n, uint32_t seed) {
  std::vector<float> x(static_cast<size_t>(n));
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed) * 2.3283064e-10f - 0.5f;
  }
  return x;
}

}  // namespace

// ---- tilt filter ------------------------------------------------------------------------------

struct TiltCase {
  float frequency;  // fraction of the sample rate
  // Linear gain at DC; the response returns to 1 towards Nyquist. Above 1 the shelf lifts the
  // lows, below 1 it cuts them.
  float gain;
};

class TiltFilter : public ::testing::TestWithParam<TiltCase> {};

// The block filter's impulse response, measured by scipy: gain at DC, sqrt(gain) near the shelf's
// centre (pi x frequency rad/sample, between pole and zero), about 1 at Nyquist. lfilter on the
// design's own coefficients must give the block filter's output on noise.
TEST_P(TiltFilter, ResponseMatchesScipy) {
  const TiltCase& c = GetParam();
  float state[4];
  tiltFilterCoefficients(state, c.frequency, c.gain);
  // The design call fills only the three coefficients. The fourth slot is the filter's memory, and
  // the caller has to clear it before the first block.
  state[3] = 0.0f;
  // The DC gain is the sum of the whole response, so the impulse must run until the slow tail of
  // the lowest shelves has died away. A short buffer would cut the tail off and shift the measured
  // gain.
  std::vector<float> h = impulse(1 << 15);
  // Input and output are the same buffer, so the block filter must read each sample before it
  // overwrites it.
  onePoleBlock(state, h.data(), h.data(), static_cast<int>(h.size()));

  // The coefficients are reused but the memory starts at zero again: the impulse run has left its
  // own value in state[3], while lfilter starts from rest.
  float noiseState[4] = {state[0], state[1], state[2], 0.0f};
  const std::vector<float> x = noise(2000, 7);
  std::vector<float> y(x.size());
  onePoleBlock(noiseState, x.data(), y.data(), static_cast<int>(x.size()));

  char header[160];
  // Nine significant digits carry a float through text unchanged, so scipy works with the same
  // coefficients as the block filter.
  std::snprintf(header, sizeof header, "%.9g %.9g %.9g %.9g\n", static_cast<double>(c.frequency),
                static_cast<double>(state[0]), static_cast<double>(state[1]),
                static_cast<double>(state[2]));
  // The script reads the design as y[n] = c1 x[n] + c2 x[n-1] - c0 y[n-1]. It prints four numbers:
  // the magnitude at DC, at pi x frequency and at Nyquist, then the largest error on the noise
  // relative to the reference's peak.
  const std::string out = testing_support::runPython(R"(
import sys, numpy as np, scipy.signal as s
lines = sys.stdin.read().split("\n")
f, c0, c1, c2 = map(float, lines[0].split())
h = np.array(lines[1].split(), float)
x = np.array(lines[2].split(), float)
y = np.array(lines[3].split(), float)
_, r = s.freqz(h, worN=[0.0, np.pi * f, np.pi])
ref = s.lfilter([c1, c2], [1.0, c0], x)
print(*np.abs(r), np.max(np.abs(ref - y)) / np.max(np.abs(ref)))
)",
                                                     header + (testing_support::joinNumbers(h) + "\n") + (testing_support::joinNumbers(x) + "\n") + (testing_support::joinNumbers(y) + "\n"));
  const std::vector<double> r = testing_support::parseNumbers(out);
  ASSERT_EQ(r.size(), 4u) << out;
  EXPECT_NEAR(r[0], c.gain, 1e-3 * c.gain);
  // For a gain of 10 the centre should lie near 3.16, and the 7% tolerance accepts roughly 2.94 to
  // 3.38.
  EXPECT_NEAR(r[1] / std::sqrt(c.gain), 1.0, 0.07);  // the approximated exponentials move it
  EXPECT_NEAR(r[2], 1.0, 0.02);
  EXPECT_LT(r[3], 1e-5);
}

// The frequency is a fraction of the sample rate, so the same 140 Hz shelf is a different design
// at 44.1 and 96 kHz. The last two cases cut the lows instead of lifting them.
INSTANTIATE_TEST_SUITE_P(Shelves, TiltFilter,
                         ::testing::Values(TiltCase{140.0f / 44100.0f, 10.0f},  // rate filter
                                           TiltCase{140.0f / 96000.0f, 10.0f},
                                           TiltCase{0.002f, 30.0f}, TiltCase{0.02f, 4.0f},
                                           TiltCase{0.01f, 0.25f}, TiltCase{0.05f, 0.5f}));

// A zero, negative or NaN setting must leave the sound unchanged. NaN needs its own case because
// it fails every ordered comparison, so a check such as "frequency <= 0" does not catch it; a NaN
// in the output would fail the comparison below.
TEST(TiltFilterDesign, UnitGainAndDegenerateInputsAreIdentity) {
  const TiltCase cases[] = {{0.01f, 1.0f}, {0.3f, 1.0f}, {0.0f, 10.0f}, {-0.1f, 10.0f},
                            {0.01f, 0.0f}, {0.01f, -2.0f}, {NAN, 10.0f}};
  const std::vector<float> x = noise(256, 3);
  for (const TiltCase& c : cases) {
    float state[4];
    tiltFilterCoefficients(state, c.frequency, c.gain);
    state[3] = 0.0f;
    std::vector<float> y(x.size());
    onePoleBlock(state, x.data(), y.data(), static_cast<int>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
      ASSERT_NEAR(y[i], x[i], 1e-6f) << "f=" << c.frequency << " g=" << c.gain << " i=" << i;
    }
  }
}

TEST(OnePoleBlockStereo, EachChannelIsTheMonoFilterAtItsOffsets) {
  float c[3];
  tiltFilterCoefficients(c, 0.01f, 5.0f);
  const std::vector<float> l = noise(300, 1), r = noise(300, 2);
  // The stereo state is the three shared coefficients followed by one memory per channel.
  float stereo[5] = {c[0], c[1], c[2], 0.0f, 0.0f};
  // The buffers are longer than the 300 samples filtered. Output goes to 50..349, and the zeros on
  // either side show whether a call wrote outside its range.
  std::vector<float> outL(400, 0.0f), outR(400, 0.0f);
  const float* in[2] = {l.data(), r.data()};
  float* out[2] = {outL.data(), outR.data()};
  // Two pieces, as the resynthesiser delivers them around its ring's wrap.
  onePoleBlockStereo(stereo, in, 0, out, 50, 120);
  // Carries on where the first piece stopped: input 0 + 120 = 120, output 50 + 120 = 170, ending
  // at 300 and 350. The memories in the state join the two pieces.
  onePoleBlockStereo(stereo, in, 120, out, 170, 180);

  const std::vector<float>* inputs[2] = {&l, &r};
  const std::vector<float>* outputs[2] = {&outL, &outR};
  for (int ch = 0; ch < 2; ++ch) {
    float mono[4] = {c[0], c[1], c[2], 0.0f};
    std::vector<float> y(300);
    onePoleBlock(mono, inputs[ch]->data(), y.data(), 300);
    // Exact equality: neither the split nor handling two channels together may change a single
    // bit.
    for (int i = 0; i < 300; ++i) ASSERT_EQ((*outputs[ch])[50 + i], y[i]) << ch << " " << i;
    EXPECT_EQ((*outputs[ch])[49], 0.0f);
    EXPECT_EQ((*outputs[ch])[350], 0.0f);
  }
}

// ---- stereo spread ----------------------------------------------------------------------------

// Every table row, as reached by its width, keeps both channels allpass (magnitude 1 at every
// frequency, measured by scipy on the impulse responses); width 0 is mono.
TEST(StereoSpread, EveryRowIsAllpassAndWidthZeroIsMono) {
  // Each row gets a fresh state, which takes its first settings at once. A glide during the
  // impulse would make the filter vary in time, and its frequency response would mean nothing.
  for (int row = 0; row < kStereoSpreadRows; ++row) {
    StereoSpreadState state;
    const std::vector<float> x = impulse(8192);
    std::vector<float> l(x.size()), r(x.size());
    float* out[2] = {l.data(), r.data()};
    // Width 0..1 spans rows 0..5, so row / 5 lands exactly on a row with no blending.
    stereoSpread(state, x.data(), out, static_cast<int>(x.size()), 1.0f, 0.0f,
                 static_cast<float>(row) / 5.0f);
    const std::string result = testing_support::runPython(R"(
import sys, numpy as np, scipy.signal as s
lines = sys.stdin.read().split("\n")
for line in lines[:2]:
    _, h = s.freqz(np.array(line.split(), float), worN=1024)
    print(np.max(np.abs(np.abs(h) - 1.0)))
l = np.array(lines[0].split(), float); r = np.array(lines[1].split(), float)
print(np.max(np.abs(l - r)))
)",
                                                          (testing_support::joinNumbers(l) + "\n") + (testing_support::joinNumbers(r) + "\n"));
    const std::vector<double> v = testing_support::parseNumbers(result);
    ASSERT_EQ(v.size(), 3u) << result;
    EXPECT_LT(v[0], 1e-4) << "left, row " << row;
    EXPECT_LT(v[1], 1e-4) << "right, row " << row;
    if (row == 0) {
      EXPECT_EQ(v[2], 0.0) << "width 0 must be mono";
      // Both sections at coefficient 0 are a one-sample delay each.
      EXPECT_EQ(l[2], 1.0f);
      EXPECT_EQ(l[0] + l[1] + l[3], 0.0f);
    } else {
      // Both channels keep a flat magnitude, so the spread must come from phase alone; it shows up
      // as samples that differ between left and right.
      EXPECT_GT(v[2], 0.05) << "row " << row << " should decorrelate";
    }
  }
}

// Pan only turns down the opposite channel: left is gain x min(1, 1 - pan), right is gain x min(1,
// 1 + pan). Pan 0.5 at gain 2 gives 2 x 0.5 = 1 on the left and the full 2 on the right.
TEST(StereoSpread, PanAndGainSetTheChannelLevels) {
  struct Case {
    float pan, gain, left, right;
  };
  const Case cases[] = {{0.0f, 1.0f, 1.0f, 1.0f},  {-1.0f, 1.0f, 1.0f, 0.0f},
                        {1.0f, 0.5f, 0.0f, 0.5f},  {0.5f, 2.0f, 1.0f, 2.0f},
                        {-0.25f, 1.0f, 1.0f, 0.75f}};
  for (const Case& c : cases) {
    StereoSpreadState state;
    const std::vector<float> x(200, 0.25f);
    std::vector<float> l(x.size()), r(x.size());
    float* out[2] = {l.data(), r.data()};
    stereoSpread(state, x.data(), out, 200, c.gain, c.pan, 0.0f);
    for (int i = 2; i < 200; ++i) {  // after the two-sample delay of the mono sections
      ASSERT_FLOAT_EQ(l[i], 0.25f * c.left) << "pan " << c.pan << " i " << i;
      ASSERT_FLOAT_EQ(r[i], 0.25f * c.right) << "pan " << c.pan << " i " << i;
    }
  }
}

// A change glides: each 64-sample chunk covers a quarter of the remaining distance, in even
// steps; raising the jump flag lands on the new settings at once.
TEST(StereoSpread, ChangesGlideByAQuarterPerChunkUnlessJumping) {
  StereoSpreadState state;
  const std::vector<float> x(256, 1.0f);
  std::vector<float> l(256), r(256);
  float* out[2] = {l.data(), r.data()};
  // Settles the gains at 1 and fills the section delays with ones, so that the next call's output
  // shows the gliding gain itself.
  stereoSpread(state, x.data(), out, 256, 1.0f, 0.0f, 0.0f);
  EXPECT_FALSE(state.jump);

  // Four chunks towards 0. The first falls from 1 to 0.75 in steps of 1/256, the next ends at
  // 0.5625, then 0.4219, and the state is left at 0.3164.
  stereoSpread(state, x.data(), out, 256, 0.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(l[0], 1.0f);
  EXPECT_NEAR(l[63], 1.0f - 63.0f / 256.0f, 1e-5f);
  EXPECT_NEAR(l[64], 0.75f, 1e-5f);
  EXPECT_NEAR(l[128], 0.75f * 0.75f, 1e-5f);
  EXPECT_NEAR(l[192], 0.75f * 0.75f * 0.75f, 1e-5f);
  EXPECT_NEAR(state.leftGain, std::pow(0.75f, 4.0f), 1e-5f);
  EXPECT_FLOAT_EQ(state.leftGain, state.rightGain);

  // The width coefficients glide in the same way.
  stereoSpread(state, x.data(), out, 64, 1.0f, 0.0f, 1.0f);
  // One chunk from width 0 covers a quarter of the way to row 5. Table columns 0 and 1 belong to
  // the left channel's two sections, 2 and 3 to the right's.
  for (int s = 0; s < 2; ++s) {
    EXPECT_NEAR(state.sections[0][s].coefficient, 0.25f * kStereoSpreadTable[5][s], 1e-5f);
    EXPECT_NEAR(state.sections[1][s].coefficient, 0.25f * kStereoSpreadTable[5][2 + s], 1e-5f);
  }

  state.jump = true;
  stereoSpread(state, x.data(), out, 64, 0.5f, -1.0f, 0.0f);
  EXPECT_FLOAT_EQ(state.leftGain, 0.5f);
  EXPECT_FLOAT_EQ(state.rightGain, 0.0f);
  EXPECT_EQ(state.sections[0][0].coefficient, 0.0f);
  // The new gain must apply from the very first sample, with no trace of the old one.
  EXPECT_EQ(r[0], 0.0f);
}

// Between rows the coefficients are blended linearly.
TEST(StereoSpread, WidthBetweenRowsBlendsThem) {
  StereoSpreadState state;
  const std::vector<float> x(8, 0.0f);
  std::vector<float> l(8), r(8);
  float* out[2] = {l.data(), r.data()};
  // Only the coefficients left in the state are checked, so silent input is enough, and a fresh
  // state reaches them even in an 8-sample block.
  stereoSpread(state, x.data(), out, 8, 1.0f, 0.0f, 0.5f);  // row 2.5
  for (int column = 0; column < 4; ++column) {
    const float expected = 0.5f * (kStereoSpreadTable[2][column] + kStereoSpreadTable[3][column]);
    EXPECT_NEAR(state.sections[column / 2][column % 2].coefficient, expected, 1e-6f) << column;
  }
}

// ---- adaptive clip ----------------------------------------------------------------------------

TEST(AdaptiveClip, SteadyInputsSettleAtTheClipLevels) {
  // The settled output does not depend on the input's size: 0.004 is raised and 3.0 is lowered to
  // the same 0.203. The two polarities have different levels, 0.305 / 1.5 above zero and 0.305
  // below.
  struct Case {
    float input, amount, settled;
  };
  const Case cases[] = {
      {0.5f, 1.0f, 0.305f / 1.5f}, {0.004f, 1.0f, 0.305f / 1.5f}, {3.0f, 1.0f, 0.305f / 1.5f},
      {-0.5f, 1.0f, -0.305f},      {-0.006f, 1.0f, -0.305f},      {-4.0f, 1.0f, -0.305f},
      // Below its floor the level is ignored: the gain settles at t0 / floor.
      {0.001f, 1.0f, 0.001f * 0.305f / 0.005f},
  };
  for (const Case& c : cases) {
    ClipState state;
    state.sampleRate = 44100.0f;
    // About 45 ms at this rate, time for the gain to settle; only the last sample is compared. The
    // clip works in place.
    std::vector<float> x(2000, c.input);
    adaptiveClip(state, x.data(), static_cast<int>(x.size()), c.amount);
    EXPECT_NEAR(x.back(), c.settled, 1e-4f * std::fabs(c.settled) + 1e-6f) << c.input;
  }
}

TEST(AdaptiveClip, AmountZeroIsTransparentOnceTheGainHasRecovered) {
  ClipState state;
  state.sampleRate = 48000.0f;
  std::vector<float> x = noise(512, 9);
  const std::vector<float> original = x;
  adaptiveClip(state, x.data(), 512, 0.0f);
  EXPECT_EQ(x, original);
  EXPECT_EQ(state.gain, 1.0f);

  std::vector<float> loud(512, 0.8f);
  adaptiveClip(state, loud.data(), 512, 1.0f);
  // The positive level 0.305 / 1.5 divided by the input 0.8 is 0.305 / 1.2, about 0.254.
  EXPECT_NEAR(state.gain, 0.305f / 1.2f, 1e-4f);
  // Turned off, the gain glides back to 1 and the stage becomes a bypass again.
  adaptiveClip(state, x.data(), 512, 0.0f);
  EXPECT_NEAR(state.gain, 1.0f, 1e-5f);
  // The previous call scaled x in place while the gain was recovering, so the input is restored
  // before the bypass is checked.
  x = original;
  adaptiveClip(state, x.data(), 512, 0.0f);
  for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], original[i], 1e-5f) << i;
}

// ---- ramped first-order -----------------------------------------------------------------------

TEST(RampedFirstOrder, FixedCoefficientsMatchLfilter) {
  // The fields are target, current and the two channels' memories. Equal target and current mean
  // no glide, which makes this a fixed filter that lfilter can reproduce.
  RampedFirstOrderState state{{0.3f, -0.2f, -0.7f}, {0.3f, -0.2f, -0.7f}, {0.0f, 0.0f}};
  std::vector<float> l = noise(1000, 11), r = noise(1000, 12);
  const std::vector<float> inL = l, inR = r;
  float* channels[2] = {l.data(), r.data()};
  rampedFirstOrder(state, channels, 600);  // two calls: the state carries over
  float* rest[2] = {l.data() + 600, r.data() + 600};
  rampedFirstOrder(state, rest, 400);
  EXPECT_EQ(state.current[0], 0.3f);
  EXPECT_EQ(state.current[2], -0.7f);

  const std::string out = testing_support::runPython(R"(
import sys, numpy as np, scipy.signal as s
v = [np.array(line.split(), float) for line in sys.stdin.read().split("\n")[:4]]
for x, y in ((v[0], v[1]), (v[2], v[3])):
    print(np.max(np.abs(s.lfilter([0.3, -0.2], [1.0, -0.7], x) - y)))
)",
                                                     (testing_support::joinNumbers(inL) + "\n") + (testing_support::joinNumbers(l) + "\n") + (testing_support::joinNumbers(inR) + "\n") +
                                                         (testing_support::joinNumbers(r) + "\n"));
  const std::vector<double> d = testing_support::parseNumbers(out);
  ASSERT_EQ(d.size(), 2u) << out;
  EXPECT_LT(d[0], 1e-5);
  EXPECT_LT(d[1], 1e-5);
}

TEST(RampedFirstOrder, CoefficientsGlideAtMostAThousandthPerSample) {
  RampedFirstOrderState state{{1.0f, 0.0f, -0.5f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f}};
  std::vector<float> l(100, 0.0f), r(100, 0.0f);
  float* channels[2] = {l.data(), r.data()};
  rampedFirstOrder(state, channels, 100);
  // Reaching 1.0 within 100 samples would take 0.01 per sample, so the limit of 0.001 applies and
  // the block ends at 0.1.
  EXPECT_NEAR(state.current[0], 0.1f, 1e-5f);    // clamped: 100 x 0.001
  EXPECT_NEAR(state.current[2], -0.005f * 20.0f, 1e-5f);
  // The remaining 0.0005 over 100 samples is 0.000005 per sample, well under the limit.
  state.target[0] = 0.1005f;              // close: reached within the block
  rampedFirstOrder(state, channels, 100);
  EXPECT_NEAR(state.current[0], 0.1005f, 1e-6f);
  rampedFirstOrder(state, channels, 0);         // an empty block changes nothing
  EXPECT_NEAR(state.current[0], 0.1005f, 1e-6f);
}

// All buffers and states are built before the guard, so it counts only what the block calls
// allocate. The mono and stereo filters share one tilt state, and sample values are not checked
// here.
TEST(TrackStage, BlockCallsNeverAllocate) {
  ClipState clip;
  clip.sampleRate = 44100.0f;
  StereoSpreadState spread;
  std::vector<float> x = noise(64, 5), l(64), r(64);
  float* out[2] = {l.data(), r.data()};
  float tilt[5];
  tiltFilterCoefficients(tilt, 0.003f, 10.0f);
  tilt[3] = tilt[4] = 0.0f;
  RampedFirstOrderState ramp{{0.5f, 0.1f, -0.3f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f}};
  testing_support::AllocationGuard guard;
  for (int hop = 0; hop < 8; ++hop) {
    adaptiveClip(clip, x.data(), 64, 0.7f);
    stereoSpread(spread, x.data(), out, 64, 0.8f, 0.3f, 0.6f);
    onePoleBlock(tilt, x.data(), x.data(), 64);
    const float* in[2] = {l.data(), r.data()};
    onePoleBlockStereo(tilt, in, 0, out, 0, 64);
    rampedFirstOrder(ramp, out, 64);
  }
  EXPECT_EQ(guard.count(), 0);
}
