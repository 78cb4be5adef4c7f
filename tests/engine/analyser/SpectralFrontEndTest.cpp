// The analyser front end: frames against numpy, the smoother against scipy, the gate, and the
// compiled filter-bank tables measured with sinusoids against their response targets.
#include "engine/analyser/SpectralFrontEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

// Centre of band b in Hz: evenly spaced on ln(1 + f / 228.7 Hz) from 24 Hz to 20 kHz.
double bandCentreHz(double b) {
  // m0 and m1 are the ends of the scale on the log axis, so b = 0 gives 24 Hz and b = 79 gives 20
  // kHz. b may be fractional: the tests use that to place tones between two centres.
  const double m0 = std::log1p(24.0 / 228.7), m1 = std::log1p(20000.0 / 228.7);
  return 228.7 * (std::exp(m0 + b * (m1 - m0) / 79.0) - 1.0);
}

std::vector<float> sine(double hz, int n, double amplitude = 1.0) {
  std::vector<float> x(n);
  for (int i = 0; i < n; ++i) {
    // The phase is worked out from i for each sample instead of being summed up, so rounding does
    // not build up over a long signal. The 0.3 keeps the first sample off zero.
    const double phase = 2.0 * std::numbers::pi * hz * i / 44100.0 + 0.3;
    x[i] = static_cast<float>(amplitude * std::sin(phase));
  }
  return x;
}

// Band powers of a middle frame of a steady sinusoid, with neither gate.
std::vector<float> steadyBandPowers(double hz) {
  const int n = 8192;
  const std::vector<float> x = sine(hz, n);
  const int frames = static_cast<int>(analyserFrameCount(n, 0));
  const Grid bands = computeBandPowers(computeFrameSpectra(x.data(), n, 0, frames));
  // The frames at both ends reach over samples that do not exist and see only part of the tone.
  // The middle one is farthest from them. With the frame count formula checked below, 8192 samples
  // give 132 frames, and row 66 starts at sample 4032.
  return bands[frames / 2];
}

}  // namespace

TEST(SpectralFrontEnd, FrameSpectraMatchNumpyRfftOfTheRotatedWindowedFrame) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> signal(700);
  for (float& v : signal) v = uniform(random);
  const std::vector<float> window(kAnalyserWindow, kAnalyserWindow + kAnalyserFrameSize);
  for (int offset : {0, 37}) {
    SCOPED_TRACE(offset);
    const int frames = static_cast<int>(analyserFrameCount(700, offset));
    // Frame k starts at offset - 192 + 64 k. For 700 samples both offsets give 14 frames: at
    // offset 0 the last one starts at 640 and still holds 60 samples, while a further one would
    // start at 704, past the end.
    ASSERT_EQ(frames, (700 - offset + 256) / 64);
    const FrameSpectra spectra = computeFrameSpectra(signal.data(), 700, offset, frames);
    // Samples outside the signal count as zero. The roll by 128 brings the middle of the frame to
    // index 0, so the phases are measured from the frame's centre and not from its first sample.
    const std::string script = R"(
import sys, numpy as np
lines = sys.stdin.read().split('\n')
x = np.array(lines[0].split(), dtype=np.float64)
w = np.array(lines[1].split(), dtype=np.float64)
offset, frames = int(lines[2]), int(lines[3])
for k in range(frames):
    start = offset - 192 + 64 * k
    frame = np.zeros(256)
    for j in range(256):
        if 0 <= start + j < len(x):
            frame[j] = x[start + j] * w[j]
    spectrum = np.fft.rfft(np.roll(frame, 128))
    print(' '.join('%.9g %.9g' % (c.real, c.imag) for c in spectrum))
)";
    const std::vector<double> expected = testing_support::parseNumbers(testing_support::runPython(
        script, testing_support::joinNumbers(signal) + "\n" + testing_support::joinNumbers(window) + "\n" + std::to_string(offset) + "\n" +
                    std::to_string(frames) + "\n"));
    // A real frame of 256 samples has 129 bins from 0 to half the sample rate; as pairs of real
    // and imaginary part that makes 258 numbers per frame.
    ASSERT_EQ(expected.size(), static_cast<size_t>(frames) * 258);
    for (int k = 0; k < frames; ++k) {
      for (int i = 0; i < 258; ++i) {
        ASSERT_NEAR(spectra.bins[k][i], expected[k * 258 + i], 2e-6) << "frame " << k << ", " << i;
      }
      // Power is the plain squared magnitude of the pair, with no further scaling.
      for (int i = 0; i < kAnalyserBinCount; ++i) {
        const double re = expected[k * 258 + 2 * i], im = expected[k * 258 + 2 * i + 1];
        ASSERT_NEAR(spectra.power[k][i], re * re + im * im, 2e-6);
      }
    }
  }
}

TEST(SpectralFrontEnd, SmoothForwardBackwardMatchesScipyLfilterBothWays) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> uniform(0.0f, 2.0f);
  std::vector<float> in(57);
  for (float& v : in) v = uniform(random);
  // The starting state a * x[0] makes the first forward output equal x[0], so there is no ramp up
  // from zero. The backward run starts from the last forward value, which is kept as it is. Later
  // passes filter the previous output but still start from the first value of the original input:
  // with a = 0.5 the first forward output is then the mean of out[0] and x[0].
  const std::string script = R"(
import sys, numpy as np
from scipy.signal import lfilter
lines = sys.stdin.read().split('\n')
x = np.array(lines[0].split(), dtype=np.float64)
a, passes = float(lines[1]), int(lines[2])
out = x.copy()
for p in range(passes):
    source = x if p == 0 else out
    fwd, _ = lfilter([1 - a], [1, -a], source, zi=[a * x[0]])
    back, _ = lfilter([1 - a], [1, -a], fwd[-2::-1], zi=[a * fwd[-1]])
    out = np.concatenate([back[::-1], fwd[-1:]])
print(' '.join('%.9g' % v for v in out))
)";
  for (const auto& [a, passes] : {std::pair{0.73f, 1}, {0.95f, 1}, {0.5f, 3}}) {
    SCOPED_TRACE(testing::Message() << "a " << a << " passes " << passes);
    std::vector<float> out;
    smoothForwardBackward(in, out, a, passes);
    const std::vector<double> expected = testing_support::parseNumbers(testing_support::runPython(
        script, testing_support::joinNumbers(in) + "\n" + std::to_string(a) + "\n" + std::to_string(passes) + "\n"));
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-5) << i;
  }
  std::vector<float> out{1.0f, 2.0f};
  smoothForwardBackward(in, out, 0.5f, 0);  // no pass: only sized
  EXPECT_EQ(out.size(), in.size());
  // out still holds the 57 values of the call before, so an empty input has to clear it.
  smoothForwardBackward({}, out, 0.5f, 1);
  EXPECT_TRUE(out.empty());
}

TEST(SpectralFrontEnd, GateKeepsAFlatSpectrumAndZeroesADipWithItsPairs) {
  std::vector<float> flat(40, 3.0f);
  // Without pairs only the powers are gated. A flat spectrum is not left quite alone: the expected
  // factor is about 0.992, which takes 3 to about 2.976.
  spectralGate(flat, nullptr);
  for (float v : flat) EXPECT_NEAR(v / 3.0f, std::pow(1.0f - 0.00200005f, 4.0f), 1e-6);

  // One bin far below its neighbourhood (0.1 % of it) goes to 0 with its complex value; a bin
  // well above passes with its complex value scaled so its power follows.
  std::vector<float> values(41, 1.0f);
  values[20] = 0.001f;
  values[30] = 50.0f;
  std::vector<float> pairs(82);
  for (size_t i = 0; i < values.size(); ++i) {
    // 0.6 and 0.8 square to 0.36 and 0.64, so each pair starts with a power equal to its value.
    // The loop at the end checks that this still holds after the gate has changed both.
    pairs[2 * i] = std::sqrt(values[i]) * 0.6f;
    pairs[2 * i + 1] = std::sqrt(values[i]) * 0.8f;
  }
  spectralGate(values, pairs.data());
  EXPECT_EQ(values[20], 0.0f);
  // Index 40 is the real part of bin 20. Its imaginary part is covered by the loop below, where
  // the sum of squares has to match the zeroed value.
  EXPECT_EQ(pairs[40], 0.0f);
  EXPECT_GT(values[30], 49.0f);
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_NEAR(pairs[2 * i] * pairs[2 * i] + pairs[2 * i + 1] * pairs[2 * i + 1], values[i],
                1e-5f * (1.0f + values[i]));
  }
}

TEST(SpectralFrontEnd, TablesHaveTheirLayout) {
  float sum = 0.0f;
  for (int i = 0; i < kAnalyserFrameSize; ++i) {
    sum += kAnalyserWindow[i];
    if (i > 0) {
      // The window is symmetric about index 128, with i mirrored onto 256 - i. Index 0 has no
      // partner, hence the i > 0 and the separate check that it is zero.
      EXPECT_EQ(kAnalyserWindow[i], kAnalyserWindow[kAnalyserFrameSize - i]) << i;
    }
  }
  EXPECT_EQ(kAnalyserWindow[0], 0.0f);
  // A real sinusoid of amplitude 1 carries half its amplitude at the positive frequency, so a
  // window summing to 2 makes the bin at its centre read about 1.
  EXPECT_NEAR(sum, 2.0f, 1e-5f);
  // The tables are packed band after band without gaps. These three are the offsets at which band
  // b begins; each moves on by that band's count, so after the last band they must equal the table
  // totals. Taps are counted in complex pairs, hence the factor 2 where they are indexed.
  int taps = 0, bins = 0, powers = 0;
  for (int b = 0; b < kAnalyserBandCount; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(kBandTaps[2 * taps + 1], 0.0f);  // c_0 is real
    const double centreBin = bandCentreHz(b) * 256.0 / 44100.0;
    // A band's entry opens with its first bin, one below the bin under the centre and never less
    // than 0. Band 0 at 24 Hz lies at bin 0.14, which would give -1 and becomes 0; band 79 lies at
    // bin 116.1 and starts at 115.
    EXPECT_EQ(kBandBinWeights[bins], std::max(std::floor(centreBin) - 1.0, 0.0));
    // The count includes the leading bin number, so count - 1 weights follow and the last one
    // falls on first + count - 2. It must not pass bin 128, the highest of a 256 sample frame.
    EXPECT_LE(kBandBinWeights[bins] + kBandBinWeightCounts[b] - 2, 128);
    if (kBandPowerWeightCounts[b] > 0) {
      const float first = kBandPowerWeights[powers];
      EXPECT_GE(first, 0.0f);
      EXPECT_LE(first + kBandPowerWeightCounts[b] - 3, 128);
      // Here the last bin is first + count - 3, so half of count - 3 leads to the middle of the
      // range, which has to lie within 6 bins of the band's centre.
      EXPECT_LT(std::fabs(first + (kBandPowerWeightCounts[b] - 3) / 2.0 - centreBin), 6.0);
    }
    // Bands below kFirstPowerWeightBand have a count of 0 and do not advance the offset, so the
    // first entry of the power table belongs to kFirstPowerWeightBand.
    EXPECT_EQ(kBandPowerWeightCounts[b] > 0, b >= kFirstPowerWeightBand);
    taps += kBandTapCounts[b];
    bins += kBandBinWeightCounts[b];
    powers += kBandPowerWeightCounts[b];
  }
  EXPECT_EQ(taps, kBandTapTotal);
  EXPECT_EQ(bins, kBandBinWeightTotal);
  EXPECT_EQ(powers, kBandPowerWeightTotal);
}

TEST(SpectralFrontEnd, SinusoidAtABandCentreGivesThatBandUnitPowerAndItsNeighboursAQuarter) {
  // A real sinusoid of amplitude 1 gives its band about 1 (the positive-frequency half of a
  // complex exponential of amplitude 1/2); below band 8 its mirror image at the negative
  // frequency also reaches the band's bins, so those are left out.
  for (int b : {8, 12, 25, 41, 46, 49, 50, 52, 54, 56, 65, 77}) {
    SCOPED_TRACE(b);
    const std::vector<float> p = steadyBandPowers(bandCentreHz(b));
    int loudest = 0;
    for (int i = 1; i < kAnalyserBandCount; ++i) {
      if (p[i] > p[loudest]) loudest = i;
    }
    EXPECT_EQ(loudest, b);
    EXPECT_NEAR(p[b], 1.0f, 0.03f);
    EXPECT_NEAR(p[b - 1] / p[b], 0.256f, 0.02f);
    EXPECT_NEAR(p[b + 1] / p[b], 0.256f, 0.02f);
    EXPECT_LT(p[b - 2] / p[b], 0.004f);
    // The highest b tested is 77, so b + 2 is at most 79, the last band.
    EXPECT_LT(p[b + 2] / p[b], 0.004f);
    for (int i = 0; i < kAnalyserBandCount; ++i) {
      if (std::abs(i - b) >= 3) {
        EXPECT_LT(p[i] / p[b], 5e-4f) << "band " << i;
      }
    }
  }
}

TEST(SpectralFrontEnd, HalfwayBetweenCentresBothBandsGetAboutSeventyPercent) {
  for (int b : {6, 30, 47, 51, 53, 70}) {
    SCOPED_TRACE(b);
    // Half a band is the midpoint on the logarithmic scale, not in Hz, so the tone is equally far
    // from both bands.
    const std::vector<float> p = steadyBandPowers(bandCentreHz(b + 0.5));
    EXPECT_NEAR(p[b], 0.72f, 0.03f);
    EXPECT_NEAR(p[b + 1], 0.72f, 0.03f);
  }
}

TEST(SpectralFrontEnd, PowerSummedOverBandsIsNearlyFlatAcrossFrequency) {
  // Steps of 0.37 land at ever different places between two centres, not just on them or halfway.
  for (double position = 7.0; position < 77.0; position += 0.37) {
    const std::vector<float> p = steadyBandPowers(bandCentreHz(position));
    float sum = 0.0f;
    for (float v : p) sum += v;
    // This agrees with the two tests above: at a centre 1 + 2 * 0.256 is 1.512, and halfway 2 *
    // 0.72 is 1.44, with the rest coming from the bands farther out.
    EXPECT_NEAR(sum, 1.515f, 0.035f) << "band position " << position;
  }
}

TEST(SpectralFrontEnd, GatedFrontEndOfAShortSignalIsFiniteAndKeepsTheTone) {
  // Fewer frames than the lowest bands' kernels reach: they use the frames there are.
  const std::vector<float> x = sine(bandCentreHz(40), 200);
  const int frames = static_cast<int>(analyserFrameCount(200, 0));
  const Grid bands = analyserFrontEnd(x.data(), 200, 0, frames);
  ASSERT_EQ(bands.size(), static_cast<size_t>(frames));
  for (const auto& row : bands) {
    ASSERT_EQ(row.size(), static_cast<size_t>(kAnalyserBandCount));
    for (float v : row) ASSERT_TRUE(std::isfinite(v) && v >= 0.0f);
  }
  // Row 3 starts at sample -192 + 3 * 64 = 0, so it holds all 200 samples and shows the tone at
  // its fullest.
  int loudest = 0;
  for (int i = 1; i < kAnalyserBandCount; ++i) {
    if (bands[3][i] > bands[3][loudest]) loudest = i;
  }
  EXPECT_EQ(loudest, 40);
  EXPECT_LT(bands[3][10], 1e-3f * bands[3][40]);  // far below the tone
}
