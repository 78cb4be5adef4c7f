// The compressors and the limiter: fast maths against the library, static curves against their
// closed forms and sox's compand, the limiter's ceiling (checked by sox's stats as well), attack and
// release times, and the optical leveller's gain step after silence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "EffectTestUtil.h"  // this folder's helpers
#include "effects/Dynamics.h"
#include "effects/FxMath.h"
#include "tests/support/TestSupport.h"

namespace {

using fxtest::Stereo;
using fxtest::TestEffect;

TEST(FastMath, AgreesWithTheLibraryAndHasItsShape) {
  for (double x = 1e-6; x < 1e6; x *= 1.37) {
    EXPECT_NEAR(fastLog2(static_cast<float>(x)), std::log2(x), 2e-4) << x;
  }
  for (float y = -30.0f; y < 30.0f; y += 0.173f) {
    EXPECT_NEAR(fastExp2(y) / std::exp2(y), 1.0, 1e-4) << y;
  }
  EXPECT_EQ(fastExp2(0.0f), 1.0f);
  EXPECT_EQ(fastExp2(-1.0f), 0.5f);
  EXPECT_NEAR(fastLog2(1.0f), 0.0f, 1e-4f);
  EXPECT_EQ(fastExp2(std::nanf("")), 0.0f);
  EXPECT_TRUE(std::isfinite(fastExp2(-1000.0f)));
  EXPECT_EQ(softClip(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(softClip(1.0f), 0.75f);
  for (float y : {0.01f, 0.3f, 2.0f, 40.0f}) {
    EXPECT_EQ(softClip(-y), -softClip(y));
    EXPECT_LT(std::fabs(softClip(y)), 1.0f);
  }
  for (float t : {5.0f, 50.0f, 5000.0f}) {
    EXPECT_NEAR(smoothingCoefficient(t), std::exp(-1.0f / t), 0.5f / (t * t));
  }
}

// The output level, in dB, once an effect has settled on a constant (DC) input of the given level.
double settledOutputDb(const char* effect, float first, float second, double levelDb) {
  TestEffect e(effect, 44100.0f);
  e.set(first, second);
  Stereo dc(66150, static_cast<float>(std::pow(10.0, levelDb / 20.0)));
  e.process(dc);
  return fxtest::dB(std::fabs(dc.l.back()));
}

double softClipDb(double levelDb) {
  return fxtest::dB(softClip(static_cast<float>(std::pow(10.0, levelDb / 20.0))));
}

const double kLevelsDb[] = {-70, -50, -35, -25, -18, -14, -10, -7, -4, -2, -0.5};

// Closed forms of each static curve, in dB of output for a level in dB.
struct CurveCase {
  const char* effect;
  float first, second;
  double (*closedForm)(float first, double levelDb);
};

const CurveCase kCurves[] = {
    {"Sticky Compressor", 0, 50,
     [](float g, double in) {
       return softClipDb(in + g + std::min(-10.0 - 1.333 * g - in, 0.0) * 2.0 / 3.0);
     }},
    {"Sticky Compressor", 24, 0,
     [](float g, double in) {
       return softClipDb(in + g + std::min(-10.0 - 1.333 * g - in, 0.0) * 2.0 / 3.0);
     }},
    {"Compressor", 3, 50,
     [](float r, double in) {
       return softClipDb(in + std::min(-in, (-15.0 - in) * (1.0 - 1.0 / r)));
     }},
    {"Compressor", 0.5f, 100,
     [](float r, double in) {
       return softClipDb(in + std::min(-in, (-15.0 - in) * (1.0 - 1.0 / r)));
     }},
    {"Upward Compressor", 1, 50, [](float, double in) { return in; }},
    {"Upward Compressor", 2, 50,
     [](float r, double in) {
       const double slope = 1.0 - 1.0 / r;
       const double threshold = std::min(-10.0 * slope, 0.0) - 12.0;
       return in + std::min(-in, std::max(threshold - in, 0.0) * slope);
     }},
    {"Upward Compressor", 0.5f, 50,
     [](float r, double in) {
       const double slope = 1.0 - 1.0 / r;
       const double liftDb = std::max(1.0 - r, 0.0) * 20.0 * std::log10(2.0);
       const double threshold = std::min(-10.0 * slope, 0.0) - 12.0 - liftDb;
       return in + std::min(-in, std::max(threshold - in, 0.0) * slope + liftDb);
     }},
    {"L.A. Optical", 12, 100,
     [](float g, double in) {
       const double a = std::pow(10.0, -g / 80.0), b = std::pow(10.0, g / 20.0);
       const double level = std::pow(10.0, in / 20.0);
       return fxtest::dB(level * a / (level + 0.0001 + a / b));
     }},
};

TEST(DynamicsStaticCurves, MatchTheirClosedForms) {
  for (const CurveCase& c : kCurves) {
    for (const double level : kLevelsDb) {
      SCOPED_TRACE(testing::Message() << c.effect << " (" << c.first << ", " << c.second << ") at "
                                      << level << " dB");
      EXPECT_NEAR(settledOutputDb(c.effect, c.first, c.second, level), c.closedForm(c.first, level),
                  0.05);
    }
  }
}

// sox's compand with the same break points, DC in and DC out, and softClip after it where the
// effect has one: an independent compressor for the plain compressor curves.
TEST(DynamicsStaticCurves, AgreeWithSoxCompand) {
  struct SoxCase {
    const char* effect;
    float first, second;
    const char* points;  // compand transfer function, dB in,out pairs
    bool softClipAfter;
  };
  const SoxCase cases[] = {
      {"Sticky Compressor", 0, 50, "-90,-90,-10,-10,0,-6.66667", true},
      {"Sticky Compressor", 12, 50, "-90,-78,-25.996,-13.996,0,-5.3307", true},
      {"Compressor", 3, 50, "-80,-36.6667,-15,-15,0,-10", true},
      {"Upward Compressor", 2, 50, "-80,-48.5,-17,-17,0,0", false},
  };
  const std::string script = R"(
import sys, subprocess, numpy as np
for line in sys.stdin:
    points, level = line.split()
    x = np.full(66150, 10 ** (float(level) / 20), '<f4').tobytes()
    y = subprocess.run(['sox', '-D', '-t', 'f32', '-r', '44100', '-c', '1', '-', '-t', 'f32', '-',
                        'compand', '0.001,0.001', points, '0'],
                       input=x, capture_output=True, check=True).stdout
    print(20 * np.log10(abs(np.frombuffer(y, '<f4')[-1])))
)";
  for (const SoxCase& c : cases) {
    std::ostringstream requests;
    for (const double level : kLevelsDb) {
      if (level >= -60) requests << c.points << " " << level << "\n";
    }
    std::istringstream answers(testing_support::runPython(script, requests.str()));
    for (const double level : kLevelsDb) {
      if (level < -60) continue;
      double soxDb = 0.0;
      ASSERT_TRUE(answers >> soxDb);
      if (c.softClipAfter) soxDb = softClipDb(soxDb);
      EXPECT_NEAR(settledOutputDb(c.effect, c.first, c.second, level), soxDb, 0.05)
          << c.effect << " (" << c.first << ") at " << level << " dB";
    }
  }
}

// Loud, quiet, huge and tiny material in turns: the worst a limiter can be fed.
Stereo punishingInput(size_t frames) {
  Stereo s = fxtest::noise(frames, 1.0f, 21);
  const float scales[] = {1e-3f, 1.0f, 30.0f, 1e5f, 3e38f, 0.2f, 1e20f, 2.0f};
  for (size_t i = 0; i < frames; ++i) {
    const float scale = scales[(i / 2000) % 8];
    s.l[i] *= scale;
    s.r[i] *= (i % 3 == 0) ? scale : 0.5f;
    if (i % 4410 == 0) s.l[i] = (i / 4410) % 2 ? 3.4e38f : -3.4e38f;  // clicks at the float limit
  }
  return s;
}

TEST(Limiter, NeverReachesItsCeiling) {
  const float limit = 0.97724f;
  EXPECT_LT(CompLimiter::ceiling(), limit);
  const Stereo input = punishingInput(88200);
  for (const float gain : {0.0f, 6.0f, 24.0f, 48.0f}) {
    for (const float speed : {0.0f, 50.0f, 100.0f}) {
      for (const float sampleRate : {44100.0f, 96000.0f}) {
        TestEffect limiter("Limiter", sampleRate);
        limiter.set(gain, speed);
        const Stereo out = limiter.run(input, 37);
        float peak = 0.0f;
        for (size_t i = 0; i < out.frames(); ++i) {
          ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << i;
          peak = std::max({peak, std::fabs(out.l[i]), std::fabs(out.r[i])});
        }
        EXPECT_LT(peak, limit) << "Gain " << gain << " Speed " << speed << " at " << sampleRate;
      }
    }
  }
}

TEST(Limiter, RenderedPeakMeasuredBySoxStats) {
  // Drum-like bursts driven 24 dB into the limiter.
  Stereo input(132300);
  Stereo bursts = fxtest::noise(132300, 1.0f, 4);
  for (size_t i = 0; i < input.frames(); ++i) {
    const float envelope = std::exp(-static_cast<float>(i % 11025) / 2000.0f);
    input.l[i] = bursts.l[i] * envelope;
    input.r[i] = bursts.r[i] * envelope;
  }
  TestEffect limiter("Limiter");
  limiter.set(24.0f, 80.0f);
  const Stereo out = limiter.run(input, 64);
  testing_support::TempFolder folder;
  const std::string path = folder.path() + "limited.f32";
  {
    std::vector<float> interleaved;
    for (size_t i = 0; i < out.frames(); ++i) {
      interleaved.push_back(out.l[i]);
      interleaved.push_back(out.r[i]);
    }
    std::ofstream(path, std::ios::binary) << fxtest::floatBytes(interleaved);
  }
  const std::string script = R"(
import subprocess, sys
report = subprocess.run(['sox', '-t', 'f32', '-r', '44100', '-c', '2', sys.argv[1], '-n', 'stats'],
                        capture_output=True, text=True, check=True).stderr
for line in report.splitlines():
    if line.startswith('Pk lev dB'):
        print(line.split()[3])
)";
  const std::string peak = testing_support::runPython(
      "import sys; sys.argv.append('" + path + "')\n" + script);
  ASSERT_FALSE(peak.empty());
  EXPECT_LE(std::stod(peak), -0.19);   // the ceiling is -0.2 dB
  EXPECT_GE(std::stod(peak), -1.5);    // and the limiter does hold loud input up near it
}

// Frames for the log gain to cover 1 - 1/e of a step's distance.
double timeConstantFrames(const std::vector<float>& out, float level, double fromDb, double toDb) {
  auto inverseSoftClip = [](float y) {
    float lo = 0.0f, hi = 1e3f;
    for (int i = 0; i < 60; ++i) {
      const float mid = 0.5f * (lo + hi);
      (softClip(mid) < y ? lo : hi) = mid;
    }
    return 0.5f * (lo + hi);
  };
  const double goal = fromDb + (toDb - fromDb) * (1.0 - std::exp(-1.0));
  for (size_t i = 0; i < out.size(); ++i) {
    const double gainDb = fxtest::dB(inverseSoftClip(out[i]) / level);
    if ((toDb < fromDb) ? gainDb <= goal : gainDb >= goal) return static_cast<double>(i) + 1.0;
  }
  return -1.0;
}

TEST(StickyCompressor, AttackAndReleaseFollowSpeed) {
  const float sampleRate = 44100.0f;
  const float quiet = 0.03f;  // -30 dB: below the -10 dB threshold at Gain 0
  const float loud = 0.8f;    // -1.9 dB: gain target about -5.4 dB
  const double loudGainDb = std::min(-10.0 - fxtest::dB(loud), 0.0) * 2.0 / 3.0;
  struct Case {
    float speed;
    double attackMs, releaseMs;
  };
  for (const Case& c : {Case{0, 20.5, 200.5}, Case{50, 5.7, 52.5}, Case{100, 0.508, 0.58}}) {
    SCOPED_TRACE(testing::Message() << "Speed " << c.speed);
    TestEffect glue("Sticky Compressor", sampleRate);
    glue.set(0.0f, c.speed);
    Stereo settle(44100, quiet);
    glue.process(settle);
    Stereo step(44100, loud);
    glue.process(step);
    const double attack = timeConstantFrames(step.l, loud, 0.0, loudGainDb) / sampleRate * 1000.0;
    Stereo back(44100, quiet);
    glue.process(back);
    const double release = timeConstantFrames(back.l, quiet, loudGainDb, 0.0) / sampleRate * 1000;
    EXPECT_NEAR(attack, c.attackMs, 0.05 * c.attackMs + 0.03);
    EXPECT_NEAR(release, c.releaseMs, 0.05 * c.releaseMs + 0.03);
  }
}

// A full-scale step after silence at high Gain and fast Speed used to throw the gain far below
// zero (and to NaN at low rates, after which the bus stayed NaN).
TEST(OpticalLeveller, GainNeverPassesItsTargetAfterSilence) {
  for (const float sampleRate : {22050.0f, 44100.0f, 96000.0f}) {
    for (const float gain : {24.0f, 48.0f}) {
      SCOPED_TRACE(testing::Message() << sampleRate << " Hz, Gain " << gain);
      TestEffect optical("L.A. Optical", sampleRate);
      optical.set(gain, 100.0f);
      Stereo io(static_cast<size_t>(sampleRate));
      for (size_t i = io.frames() / 2; i < io.frames(); ++i) io.l[i] = io.r[i] = 1.0f;
      optical.process(io);
      const float silenceGain = std::pow(10.0f, gain / 20.0f);
      for (size_t i = io.frames() / 2; i < io.frames(); ++i) {
        ASSERT_TRUE(std::isfinite(io.l[i])) << i;
        ASSERT_GE(io.l[i], 0.0f) << "gain below zero at frame " << i;
        ASSERT_LE(io.l[i], silenceGain * 1.001f) << i;
      }
      // Settled where the closed form puts it.
      const double a = std::pow(10.0, -gain / 80.0), b = std::pow(10.0, gain / 20.0);
      EXPECT_NEAR(io.l.back(), a / (1.0001 + a / b), 1e-3);
    }
  }
}

}  // namespace
