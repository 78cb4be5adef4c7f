// Builds the load-time tables: band grid and guards, stereo noise, oscillator partial tables.
#include "engine/models/StaticTables.h"

#include <algorithm>
#include <cmath>

#include "core/Lcg.h"

namespace {

// Fills one table object for the synthesis: a logarithmically spaced band grid with guards, a
// smoothed stereo noise table, and partial gaps and weights for twelve oscillator shapes. The
// three builders write separate fields of a zeroed StaticTables and read nothing from one another,
// but inside the band grid the centres must exist before the widths, guards and reciprocals
// derived from them. The result lives in a function-local static that a file-scope reference
// brings into being at load.
constexpr double kMelCornerHz = 228.7;  // corner of the ln(1 + f / corner) band scale
constexpr double kLowestHz = 24.0;
constexpr double kHighestHz = 20000.0;
constexpr double kWidthFactor = 0.9725;

void buildBandGrid(StaticTables& t) {
  const double m0 = std::log(1.0 + kLowestHz / kMelCornerHz);
  const double m1 = std::log(1.0 + kHighestHz / kMelCornerHz);
  // Dividing by 79 puts entry 0 at 24 Hz and entry 79 at 20 kHz. The loop runs one entry further
  // so that band 79 also has an upper neighbour to take its width from.
  for (int i = 0; i <= kBandCount; ++i) {
    t.bandCentreHz[i] = float(kMelCornerHz * (std::exp(m0 + i * (m1 - m0) / 79.0) - 1.0));
  }
  for (int i = 0; i < kBandCount; ++i) {
    t.bandWidthHz[i] = float(kWidthFactor * (double(t.bandCentreHz[i + 1]) - t.bandCentreHz[i]));
  }
  t.bandWidthHz[kBandCount] = t.bandWidthHz[kBandCount - 1];

  const double lowStep = double(t.bandCentreHz[1]) - t.bandCentreHz[0];
  const double highStep = double(t.bandCentreHz[79]) - t.bandCentreHz[78];
  // Guards continue the outer spacing in a straight line, so the low ones pass below zero: with a
  // first step of about 14.4 Hz they are 9.6, -4.8, -19.2 and -33.7 Hz, at indices 3 down to 0.
  for (int k = 1; k <= kBandGuards; ++k) {
    t.guardedCentreHz[kBandGuards - k] = float(t.bandCentreHz[0] - k * lowStep);
    t.guardedCentreHz[kBandGuards + kBandCount - 1 + k] = float(t.bandCentreHz[79] + k * highStep);
  }
  for (int i = 0; i < kBandCount; ++i) t.guardedCentreHz[kBandGuards + i] = t.bandCentreHz[i];

  for (int i = 0; i < kBandCount - 1; ++i) {
    t.guardedInvSpacing[kBandGuards + i] =
        float(1.0 / (double(t.bandCentreHz[i + 1]) - t.bandCentreHz[i]));
  }
  // The guards sit one outer step apart, so repeating the outer reciprocals agrees with the
  // distances in guardedCentreHz.
  t.guardedInvSpacing[kBandGuards + 79] = t.guardedInvSpacing[kBandGuards + 78];
  for (int k = 0; k < kBandGuards; ++k) {
    t.guardedInvSpacing[k] = t.guardedInvSpacing[kBandGuards];
    t.guardedInvSpacing[kBandGuards + kBandCount + k] = t.guardedInvSpacing[kBandGuards + 79];
  }
}

// A soft odd curve that flattens the uniform draws' distribution towards a bell.
float shapeNoise(int32_t v) {
  // Maps the signed 32-bit range to about -1..1, which keeps the denominator below at about 0.08
  // or more. For example, u = 0.5 gives about 0.47 and u = 1 about 2.33.
  const float u = float(v) * 4.656613e-10f;
  return (1.264f - u * u) * u / (1.0f - 0.92f * u * u) * kSqrtHalf;
}

void buildNoise(StaticTables& t) {
  constexpr int kTaps = 5;
  // The squares of the taps sum to 1, so smoothing uncorrelated draws keeps their variance.
  constexpr float kKernel[kTaps] = {0.03204864f, 0.42987856f, 0.79268819f, 0.42987856f, 0.03204864f};
  // The extra draws let the last frame fill its five-tap window without wrapping: frame 2047 reads
  // draws 2047 to 2051.
  constexpr int kDraws = kNoiseFrames + kTaps;  // pairs u_0 .. u_2052
  // Static storage keeps about 16 KB of scratch off the stack.
  static float left[kDraws];
  static float right[kDraws];
  uint32_t x = 12345u;
  uint32_t y = 12345u * 123u - 456u;
  for (int i = 0; i < kDraws; ++i) {
    x = Lcg::step(x);
    y = y * 214013u + 2531011u;
    left[i] = shapeNoise(int32_t(x));
    right[i] = shapeNoise(int32_t(y));
  }
  for (int f = 0; f < kNoiseFrames; ++f) {
    float l = 0.0f;
    float r = 0.0f;
    for (int j = 0; j < kTaps; ++j) {
      l += kKernel[j] * left[f + 4 - j];
      r += kKernel[j] * right[f + 4 - j];
    }
    t.noise[f][0] = l;
    t.noise[f][1] = r;
  }
}

// The values index the rows of oscIncrement and oscWeight, so their order matters; the assert
// below checks only the count.
enum OscShape {
  kSaw, kSquare, kPulse1, kPulse2, kOctaves, kFibonacci, kMetallic, kRoundRobin, kDrawBar,
  kSevenths, kMajorChord, kMinorChord,
};
static_assert(kMinorChord + 1 == kOscillatorShapes);

// Partial ratios beyond this are far above any synthesis frequency: the loop over partials stops.
constexpr float kOutOfRange = 1000000.0f;

// Turns rising ratios into gaps, the first measured from 0: 1, 2, 3, 5 becomes 1, 1, 1, 2. Slots
// past count get the huge gap.
void fillFromRatios(float* inc, const double* ratios, int count) {
  double previous = 0.0;
  for (int k = 0; k < kOscillatorPartials; ++k) {
    if (k < count) {
      inc[k] = float(ratios[k] - previous);
      previous = ratios[k];
    } else {
      inc[k] = kOutOfRange;
    }
  }
}

// Three harmonic series (root, third, fifth) merged in rising order.
void buildChord(float* inc, double third) {
  const double ratio[3] = {1.0, third, std::pow(2.0, 7.0 / 12.0)};
  double counter[3] = {0.0, 0.0, 0.0};
  double values[kOscillatorPartials];
  int count = 0;
  while (count < kOscillatorPartials) {
    int best = 0;
    double bestValue = 0.0;
    double bestCandidate = 0.0;
    for (int s = 0; s < 3; ++s) {
      // Next harmonic of this series: counts 1 to 9 run without a break, then 9 * 1.0833 + 0.33 =
      // 10.08 rounds up to 11, and the skips widen from there.
      const double candidate = std::ceil(counter[s] * 1.0833 + 0.33);
      const double value = candidate * ratio[s];
      if (s == 0 || value < bestValue) {  // strict: ties go to the root, then the third
        best = s;
        bestValue = value;
        bestCandidate = candidate;
      }
    }
    // Only the series that won advances; the other two offer the same candidate again next time.
    counter[best] = bestCandidate;
    values[count++] = bestValue;
    if (bestValue > 1000000.0) break;
  }
  fillFromRatios(inc, values, count);
}

void buildOscillators(StaticTables& t) {
  for (int s = 0; s < kOscillatorShapes; ++s) {
    float* inc = t.oscIncrement[s];
    float* wt = t.oscWeight[s];
    for (int k = 0; k < kOscillatorPartials; ++k) wt[k] = 1.0f;
    switch (s) {
      case kSaw:
      case kPulse1:
      case kPulse2:
        std::fill(inc, inc + kOscillatorPartials, 1.0f);
        break;
      case kSquare:
        for (int k = 0; k < kOscillatorPartials; ++k) inc[k] = k == 0 ? 1.0f : 2.0f;
        break;
      case kOctaves:
        for (int k = 0; k < kOscillatorPartials; ++k) {
          // Gaps 1, 1, 2, 4 give ratios 1, 2, 4, 8. The cap keeps the shift in range; from partial
          // 13 on the gap stays 4096.
          const int e = k == 0 ? 0 : std::min(k - 1, 12);
          inc[k] = float(1 << e);
        }
        break;
      case kFibonacci: {
        // 1, 2, 3, 5, 8, ... up to the cap of 1000; after the cap the series ends (no partials
        // stacked on one ratio).
        double ratios[kOscillatorPartials];
        int count = 0;
        double a = 1.0;
        double b = 1.0;
        ratios[count++] = 1.0;
        while (count < kOscillatorPartials) {
          const double next = std::min(a + b, 1000.0);
          if (next <= ratios[count - 1]) break;
          ratios[count++] = next;
          a = b;
          b = next;
        }
        fillFromRatios(inc, ratios, count);
        break;
      }
      case kMetallic:
        for (int k = 0; k < kOscillatorPartials; ++k) {
          // The sine term stays within half a unit, so each gap lies between 0.5 and 1.5 and the
          // ratios keep rising.
          inc[k] = float(std::sin(double(k)) * 0.5 * k / (k + 20.0) + 1.0);
          wt[k] = inc[k];
        }
        break;
      case kRoundRobin:
        for (int k = 0; k < kOscillatorPartials; ++k) {
          // Gaps cycle through 1, 2 and 0.5, giving ratios 1, 3, 3.5, 4.5, 6.5, 7.
          inc[k] = float(std::pow(2.0, double((k + 1) % 3) - 1.0));
        }
        break;
      case kDrawBar: {
        static const double kRatios[9] = {1.0,     1.99966, 2.9979,  3.99941, 5.99625,
                                          8.00062, 10.0812, 11.9921, 16.0182};
        fillFromRatios(inc, kRatios, 9);
        break;
      }
      case kSevenths:
        inc[0] = 1.0f;
        for (int k = 1; k < kOscillatorPartials; ++k) {
          // The gaps telescope, so partial k lands on 2^(7k/12), a stack of fifths. The exponent
          // cap keeps the values finite and makes the gaps 0 from partial 87 on.
          const double e1 = std::min(7.0 * k / 12.0, 50.0);
          const double e0 = std::min(7.0 * (k - 1) / 12.0, 50.0);
          inc[k] = float(std::pow(2.0, e1) - std::pow(2.0, e0));
        }
        break;
      case kMajorChord:
        buildChord(inc, std::pow(2.0, 4.0 / 12.0));
        break;
      case kMinorChord:
        buildChord(inc, std::pow(2.0, 3.0 / 12.0));
        break;
    }
    if (s == kPulse1 || s == kPulse2) {
      const double width = s == kPulse1 ? 0.27 : 0.12;
      for (int k = 0; k < kOscillatorPartials; ++k) {
        // Weights are signed: at width 0.27 the first is about 1.05 and the fourth is negative.
        wt[k] = float(1.4 * std::sin((k + 1) * width * M_PI));
      }
    }
    // Fade the last 16 partials so the series does not end on a step.
    for (int j = 0; j < 16; ++j) {
      // Smoothstep from about 0.003 on the last partial to 0.997 on the sixteenth from the end. It
      // multiplies, so it must follow the code that sets the weights.
      const float a = (j + 0.5f) / 16.0f;
      wt[kOscillatorPartials - 1 - j] *= (3.0f - 2.0f * a) * a * a;
    }
  }
}

StaticTables buildStaticTables() {
  StaticTables t{};
  buildBandGrid(t);
  buildNoise(t);
  buildOscillators(t);
  return t;
}

}  // namespace

const StaticTables& staticTables() {
  static const StaticTables tables = buildStaticTables();
  return tables;
}

// Build at load so the first render does not pay for it.
[[maybe_unused]] static const StaticTables& kBuiltAtLoad = staticTables();
