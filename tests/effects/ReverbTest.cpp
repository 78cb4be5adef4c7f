// The reverbs, measured with numpy: the diffuser's pre-delay and losslessness, decay times of the
// room and the plate by Schroeder backward integration, faster high-band decay at low Color and
// Brightness, the convolver's latency, the spring's notch, and every reverb decaying over a minute.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "EffectTestUtil.h"  // this folder's helpers
#include "effects/PlateReverb.h"
#include "effects/SpringReverb.h"
#include "tests/support/TestSupport.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

using fxtest::Stereo;
using fxtest::TestEffect;

// Flush-to-zero and denormals-are-zero for the scope, as the plug-in sets them for every block.
class FlushDenormals {
 public:
#if defined(__SSE__)
  FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
  ~FlushDenormals() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#endif
};

double measure(const Stereo& s, float sampleRate, const std::string& command, double lo = 0,
               double hi = 0, double extra = 0) {
  std::vector<float> both = s.l;
  both.insert(both.end(), s.r.begin(), s.r.end());
  const std::string out =
      testing_support::runPythonFile("tests/effects/reverb_measure.py",
                                     {std::to_string(sampleRate), command, std::to_string(lo),
                                      std::to_string(hi), std::to_string(extra)},
                                     fxtest::floatBytes(both));
  return out.empty() ? NAN : std::stod(out);
}

// The response to a stereo impulse at frame `at` (a fresh plate fades its input in first).
Stereo impulseResponse(const char* effect, float first, float second, float seconds,
                       float sampleRate = 44100.0f, size_t at = 0) {
  FlushDenormals flush;
  TestEffect e(effect, sampleRate);
  e.set(first, second);
  Stereo io(static_cast<size_t>(seconds * sampleRate) + at);
  io.l[at] = 1.0f;
  io.r[at] = 0.6f;
  e.process(io);
  io.l.erase(io.l.begin(), io.l.begin() + static_cast<std::ptrdiff_t>(at));
  io.r.erase(io.r.begin(), io.r.begin() + static_cast<std::ptrdiff_t>(at));
  return io;
}

TEST(Diffuser, FirstOutputSampleIsAtThePreDelay) {
  for (const float sampleRate : {44100.0f, 48000.0f}) {
    for (const float preMs : {0.0f, 10.0f, 123.0f, 300.0f}) {
      SCOPED_TRACE(testing::Message() << preMs << " ms at " << sampleRate);
      const Stereo out = impulseResponse("Diffuser", 50.0f, preMs, 0.4f, sampleRate);
      size_t first = 0;
      while (first < out.frames() && out.l[first] == 0.0f && out.r[first] == 0.0f) ++first;
      EXPECT_EQ(first, static_cast<size_t>(std::lround(0.001 * sampleRate * preMs)));
    }
  }
}

TEST(Diffuser, LosesNoEnergyAboveTheLowBand) {
  const float sr = 44100.0f;
  for (const float length : {0.0f, 50.0f, 100.0f}) {
    SCOPED_TRACE(testing::Message() << "Length " << length);
    TestEffect diffuser("Diffuser", sr);
    diffuser.set(length, 20.0f);
    Stereo settle(static_cast<size_t>(2.0f * sr));  // the line delays glide to their lengths
    diffuser.process(settle);
    // Every path through the eight lines is shorter than 0.6 s: the output holds all the energy.
    Stereo in = fxtest::impulse(static_cast<size_t>(1.5f * sr), 1.0f);
    in.r[0] = 0.6f;
    const Stereo out = diffuser.run(in);
    // The bass merge's one-pole skirt reaches into every band; undone, the rotations and delays
    // keep the energy of every band.
    const double merge = 343.0 / (0.17 * sr);
    for (const auto& [lo, hi] : {std::pair{2000.0, 4000.0}, {4000.0, 8000.0}, {8000.0, 16000.0}}) {
      // Two impulses, 1 and 0.6: a flat energy spectrum of 1.36 per bin.
      const double inDb = 10 * std::log10(1.36 * (hi - lo) / (sr / 2.0));
      EXPECT_NEAR(measure(out, sr, "unmerged", lo, hi, merge), inDb, 0.02)
          << lo << ".." << hi << " Hz";
    }
  }
}

// At Color 100 the loop has no high damping: the whole band decays at the engine's rate.
TEST(RoomReverb, DecayTimeFollowsLength) {
  const float sr = 44100.0f;
  for (const float length : {25.0f, 50.0f, 75.0f, 100.0f}) {
    const double len = length / 100.0 + 0.5;
    const double expected = 0.6 * len * len * len * len;  // seconds per 30 dB
    const Stereo ir =
        impulseResponse("Room Reverb", length, 100.0f, static_cast<float>(expected * 3 + 0.5));
    EXPECT_NEAR(measure(ir, sr, "decay"), expected, 0.1 * expected) << "Length " << length;
  }
}

TEST(PlateReverb, DecayTimeFollowsLength) {
  const float sr = 44100.0f;
  TestEffect plate("Plate Reverb", sr);
  auto& fx = static_cast<ReverbPlate&>(plate.fx());
  EXPECT_EQ(fx.lineLength(0), 529);
  EXPECT_EQ(fx.lineLength(1), 878);
  EXPECT_EQ(fx.lineLength(2), 1456);
  EXPECT_EQ(fx.lineLength(3), 2415);
  // Each line keeps x / (x + 1) per pass, x = D / N: a loss of ln(1 + N / D) nepers per N
  // samples, so 30 dB take 1.5 ln 10 / mean(ln(1 + N / D) / N) samples without the diffusers. The
  // diffusers lengthen every pass by part of their delays, the same part at every Length: the
  // decay scales with that closed form and lies between it and its value with all of them added.
  double diffusion = 0.0;
  for (int d = 0; d < 8; ++d) diffusion += std::floor(std::exp2(0.53 * d) * 0.00145 * sr + 0.5);
  double meanLine = 0.0;
  for (int k = 0; k < 4; ++k) meanLine += fx.lineLength(k) / 4.0;
  double firstRatio = 0.0;
  for (const float length : {25.0f, 50.0f, 75.0f, 100.0f}) {
    SCOPED_TRACE(testing::Message() << "Length " << length);
    const double decay = std::exp2(4.0 * length / 100.0 - 2.0) * sr * 0.25;
    double rate = 0.0;
    for (int k = 0; k < 4; ++k) rate += std::log1p(fx.lineLength(k) / decay) / fx.lineLength(k) / 4;
    const double closedForm = 1.5 * std::log(10.0) / rate / sr;
    const Stereo ir = impulseResponse("Plate Reverb", length, 100.0f,
                                      static_cast<float>(closedForm * 8 + 0.5), sr, 4410);
    const double ratio = measure(ir, sr, "decay") / closedForm;
    EXPECT_GT(ratio, 1.0);
    EXPECT_LT(ratio, (meanLine + diffusion) / meanLine);
    if (firstRatio == 0.0) firstRatio = ratio;
    EXPECT_NEAR(ratio, firstRatio, 0.03 * firstRatio) << "the decay scales with the closed form";
  }
}

// Low Color (room) and low Brightness (plate) damp the highs in the loop: the 4-8 kHz band dies
// sooner than the 250-1000 Hz band and sooner than at the top setting, where the two bands decay
// alike.
TEST(Reverbs, HighBandsDecayFasterWhenDark) {
  const float sr = 44100.0f;
  for (const char* effect : {"Room Reverb", "Plate Reverb"}) {
    SCOPED_TRACE(effect);
    double high[2], low[2];
    for (const int bright : {0, 1}) {
      const Stereo ir = impulseResponse(effect, 60.0f, bright ? 100.0f : 0.0f, 5.0f, sr, 4410);
      high[bright] = measure(ir, sr, "decay", 4000, 8000);
      low[bright] = measure(ir, sr, "decay", 250, 1000);
    }
    EXPECT_LT(high[0], 0.95 * low[0]) << "dark: the high band against the low band";
    EXPECT_LT(high[0], 0.7 * high[1]) << "the high band, dark against bright";
    EXPECT_NEAR(high[1] / low[1], 1.0, 0.1) << "bright: the two bands alike";
  }
}

TEST(Convolver, WithNoDelaysItReturnsTheInputAFrameLate) {
  const int frame = 256;
  // A signal without content at the Nyquist frequency (whose bin the convolver drops).
  std::vector<float> input(20000);
  const std::vector<float> noise = fxtest::noise(input.size() + 1, 0.5f, 3).l;
  for (size_t i = 0; i < input.size(); ++i)
    input[i] = 0.5f * (noise[i] + noise[i + 1]) + 0.3f * std::sin(0.05f * static_cast<float>(i));
  const std::vector<float> zeros(frame / 2, 0.0f), ones(frame / 2, 1.0f);
  for (const int call : {1, 64, 1000}) {
    SCOPED_TRACE(testing::Message() << "calls of " << call);
    Convolver convolver;
    convolver.setup(frame, 4);
    convolver.synthesizeImpulse(zeros.data(), ones.data(), frame / 2);
    std::vector<float> out = input;  // in place, as the spring runs it
    for (size_t at = 0; at < out.size(); at += static_cast<size_t>(call))
      convolver.process(
          out.data() + at, out.data() + at,
          static_cast<int>(std::min<size_t>(static_cast<size_t>(call), out.size() - at)));
    for (int t = 0; t < frame; ++t)
      ASSERT_LT(std::fabs(out[static_cast<size_t>(t)]), 1e-4f) << t;  // nothing yet but rounding
    float worst = 0.0f;
    for (size_t t = frame + 1024; t < out.size(); ++t)
      worst = std::max(worst, std::fabs(out[t] - input[t - frame]));
    EXPECT_LT(worst, 2e-3f);
  }
}

TEST(SpringReverb, HasItsNotchAtSixKilohertz) {
  const float sr = 44100.0f;
  TestEffect spring("Spring Reverb", sr);
  const auto& fx = static_cast<ReverbSpring&>(spring.fx());
  EXPECT_EQ(fx.convolver().partitionCount(), 64);
  EXPECT_NEAR(fx.meanSpectralDelay(), 1086.0, 11.0);
  spring.set(50.0f, 100.0f);
  const Stereo out = spring.run(fxtest::noise(static_cast<size_t>(4 * sr), 0.3f, 12));
  Stereo tail;
  tail.l.assign(out.l.begin() + 22050, out.l.end());
  tail.r.assign(out.r.begin() + 22050, out.r.end());
  const double below = measure(tail, sr, "energy", 4600, 5400) - 10 * std::log10(800.0);
  const double notch = measure(tail, sr, "energy", 5950, 6110) - 10 * std::log10(160.0);
  const double above = measure(tail, sr, "energy", 6800, 7600) - 10 * std::log10(800.0);
  EXPECT_LT(notch, below - 10.0);
  EXPECT_LT(notch, above - 10.0);
}

// A second of noise, then silence for 59: finite throughout and gone at the end, at every corner.
TEST(Reverbs, DecayOverAMinuteAtTheirExtremes) {
  const float sr = 44100.0f;
  FlushDenormals flush;
  for (const char* effect : {"Diffuser", "Room Reverb", "Plate Reverb", "Spring Reverb"}) {
    TestEffect probe(effect, sr);
    const Param& a = probe.params[0];
    const Param& b = probe.params[1];
    for (const auto& [first, second] : {std::pair{a.maximum, b.minimum},
                                        {a.maximum, b.maximum},
                                        {a.minimum, b.minimum},
                                        {a.minimum, b.maximum}}) {
      SCOPED_TRACE(testing::Message() << effect << " " << first << ", " << second);
      TestEffect e(effect, sr);
      e.set(first, second);
      Stereo io = fxtest::noise(static_cast<size_t>(sr), 0.5f, 4);
      io.l.resize(static_cast<size_t>(60 * sr), 0.0f);
      io.r.resize(io.l.size(), 0.0f);
      e.process(io, 512);
      bool finite = true;
      for (size_t i = 0; i < io.frames(); ++i) finite = finite && std::isfinite(io.l[i] + io.r[i]);
      EXPECT_TRUE(finite);
      const double start = fxtest::rms(io.l, 0, static_cast<size_t>(sr));
      const double end = fxtest::rms(io.l, io.frames() - static_cast<size_t>(sr)) +
                         fxtest::rms(io.r, io.frames() - static_cast<size_t>(sr));
      EXPECT_GT(start, 1e-3);
      EXPECT_LT(end, 1e-4 * start);
    }
  }
}

// The room reverb starts its tap modulation at a new point on every reset, from its own generator:
// the C library's (and the lock it shares with every other caller) stays untouched.
TEST(RoomReverb, ResetDrawsItsOwnRandomPhase) {
  std::srand(42);
  const int expected = std::rand();
  TestEffect room("Room Reverb");
  const Stereo input = fxtest::noise(8192, 0.5f, 6);
  std::vector<std::vector<float>> outputs;
  std::srand(42);
  for (int i = 0; i < 2; ++i) {
    room.fx().reset();
    outputs.push_back(room.run(input).l);
  }
  EXPECT_EQ(std::rand(), expected);
  EXPECT_NE(outputs[0], outputs[1]);
}

}  // namespace
