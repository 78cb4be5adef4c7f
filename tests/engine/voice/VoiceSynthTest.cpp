// Voice frame synthesis: frame shaping, the band kernel, and the pitch and spectrum of rendered
// partials and kit bins, measured with numpy.
#include "engine/voice/VoiceSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "core/fft/SimdPath.h"
#include "engine/BandSynth.h"
#include "engine/models/RateTables.h"
#include "engine/voice/SpectralSynth.h"
#include "tests/support/TestSupport.h"

namespace {

// Drives the voice synthesis functions with small hand-built inputs and checks either their raw
// numbers or the sound they give. Frame and kernel tests compare arrays directly. Tonal and kit
// tests run a hop loop: a voice function writes partials or bins, a SpectralSynth takes them in,
// synthesizes the hop and hands back kHopFrames samples, and the joined samples go as text to a
// Python script whose printed numbers are read back. Phases and band buffers live outside that
// loop, since hops continue from one another. Frames keep band b at index b + 1, leaving a guard
// value at either end.
struct Frame {
  float v[kFrameStride] = {};
  float& level(int band) { return v[band + 1]; }
  float level(int band) const { return v[band + 1]; }
};

std::unique_ptr<SpectralSynth> makeTrackSynth(float rate) {
  auto s = std::make_unique<SpectralSynth>(kSynthFftSize, 1, kHopFrames);
  s->setRate(rate, 140.0f, 10.0f);
  s->setWindow(engineSynthesisWindow().data());
  return s;
}

std::string samplesText(const std::vector<float>& x) {
  std::ostringstream out;
  // Nine significant digits bring a float back unchanged from its decimal text, so the script
  // measures the very samples rendered.
  out.precision(9);
  for (float v : x) out << v << '\n';
  return out.str();
}

// numpy: the strongest frequency (parabolic interpolation on a Hann-windowed spectrum) and the
// levels in dB, relative to the strongest peak, of the peaks at multiples 2..7 of it.
std::vector<double> measurePitch(const std::vector<float>& x, float rate) {
  // The first quarter of the signal is dropped to leave out the onset. The FFT is padded to eight
  // times the length, so the 40 bins searched on either side of a harmonic are five bins of the
  // unpadded spectrum. The peak search starts at bin 10 to pass over DC, and 1e-30 keeps the
  // logarithm finite on silence.
  const std::string script = R"(
import sys, numpy as np
rate = float(sys.argv[1]) if len(sys.argv) > 1 else )" + std::to_string(rate) + R"(
x = np.loadtxt(sys.stdin)
x = x[len(x) // 4:]
w = np.hanning(len(x))
m = np.abs(np.fft.rfft(x * w, 8 * len(x)))
k = int(np.argmax(m[10:])) + 10
a, b, c = np.log(m[k - 1:k + 2] + 1e-30)
k = k + 0.5 * (a - c) / (a - 2 * b + c)
f = k * rate / (8 * len(x))
out = [f]
for h in range(2, 8):
    i = int(round(h * k))
    out.append(20 * np.log10(m[i - 40:i + 41].max() / m.max()))
print(" ".join(repr(v) for v in out))
)";
  std::istringstream in(testing_support::runPython(script, samplesText(x)));
  // Holds the frequency at index 0 and harmonic h at index h - 1 for h from 2 to 7, seven values
  // in all. Output that isn't numeric ends the read early, which is why callers check the size
  // before indexing.
  std::vector<double> result;
  double v;
  while (in >> v) result.push_back(v);
  return result;
}

// Renders a held tonal voice with a flat frame for `hops` hops.
std::vector<float> renderTonal(float rate, float f0, int oscillator, int hops) {
  auto synth = makeTrackSynth(rate);
  Frame frame;
  for (float& v : frame.v) v = 1.0f;
  // Both phase arrays live outside the loop so that partials run on from one hop to the next;
  // clearing them per hop would break the waveform at the boundaries.
  std::vector<float> phase1(kTonalPartials, 0.0f), phase2(kTonalPartials, 0.0f);
  std::vector<float> freqs(kTonalPartials), values(2 * kTonalPartials);
  std::vector<float> out(size_t(hops) * kHopFrames);
  for (int h = 0; h < hops; ++h) {
    TonalVoiceHop hop{};
    hop.frame = frame.v;
    hop.f0Hz = f0;
    hop.envelopeRefHz = tonalEnvelopeRefHz(f0, 0.2f);
    hop.oscillator = oscillator;
    hop.density = -1.0f;  // plain partials
    hop.unisonCents = 10.0f;
    hop.randomDraw = nextEngineRandom();
    hop.sampleRate = rate;
    const int n = synthesizeTonalPartials(hop, phase1.data(), phase2.data(), freqs.data(),
                                          values.data());
    synth->addPartials(freqs.data(), values.data(), n, 0);
    synth->synthesizeHop(1);
    float* o = out.data() + size_t(h) * kHopFrames;
    EXPECT_EQ(synth->pull(&o, 0, kHopFrames, 1, nullptr), kHopFrames);
  }
  return out;
}

}  // namespace

TEST(ShapeBandFrame, FilterEndsAndNeutralSetting) {
  // Levels climb from 1.00 in band 0 to 1.79 in band 79, so no two bands are equal and a value
  // taken from a neighbour shows up.
  auto ramp = [] {
    Frame f;
    for (int i = 0; i < kBandCount; ++i) f.level(i) = 1.0f + 0.01f * i;
    return f;
  };
  {
    Frame f = ramp();
    const Frame before = f;
    shapeBandFrame(f.v, 1.0f, 0.0f, 0.0f);
    for (int i = 0; i < kBandCount; ++i) EXPECT_EQ(f.v[i + 1], before.v[i + 1]) << i;
    // Guards extrapolate linearly, never below 0.8 of the edge band.
    EXPECT_FLOAT_EQ(f.level(-1), std::max(1.5f * f.level(0) - 0.5f * f.level(1), 0.8f * f.level(0)));
    // Half a band step beyond the edge: 1.5 x 1.79 - 0.5 x 1.78 = 1.795. The 0.8 floor can be left
    // out here, as the ramp rises.
    EXPECT_FLOAT_EQ(f.level(80), 1.5f * f.level(79) - 0.5f * f.level(78));
  }
  {
    Frame f = ramp();
    const Frame before = f;
    shapeBandFrame(f.v, 1.0f, 0.0f, -1.0f);  // Filter -100
    EXPECT_EQ(f.level(0), before.level(0));
    // The gain relative to the input has to fall strictly from band to band before the zeros start
    // at band 20. Band 0 keeps a gain of 1, hence the literal for i = 1.
    for (int i = 1; i < 20; ++i) {
      EXPECT_LT(f.level(i) / before.level(i), i == 1 ? 1.0f : f.level(i - 1) / before.level(i - 1));
    }
    for (int i = 20; i < kBandCount; ++i) EXPECT_EQ(f.level(i), 0.0f) << i;
  }
  {
    Frame f = ramp();
    const Frame before = f;
    shapeBandFrame(f.v, 1.0f, 0.0f, 1.0f);  // Filter +100
    for (int i = 0; i <= 60; ++i) EXPECT_EQ(f.level(i), 0.0f) << i;
    for (int i = 62; i < kBandCount; ++i) {
      EXPECT_GT(f.level(i) / before.level(i), f.level(i - 1) / before.level(i - 1)) << i;
    }
    EXPECT_GT(f.level(61), 0.0f);
    EXPECT_NEAR(f.level(79) / before.level(79), 1.0f, 0.02f);
  }
  {
    Frame f = ramp();
    shapeBandFrame(f.v, 0.25f, 0.1f, 0.0f);  // releasing: gain and a tilt towards low bands
    EXPECT_FLOAT_EQ(f.level(0), 0.25f);
    // For band 40, x = 8 and the divisor is 8^3 + 1 = 513, so the input level of 1.4 comes out at
    // 1.4 x 0.25 / 513, about 0.00068. In band 0 x is 0 and just the gain remains.
    const float x = 2.0f * 0.1f * 40.0f;
    EXPECT_FLOAT_EQ(f.level(40), 1.4f * 0.25f / (x * x * x + 1.0f));
  }
}

TEST(BandRecursionKernel, PassesCoherentPhasorsAndSmoothsNoise) {
  constexpr int n = 150;
  // x, y and r hold interleaved real and imaginary parts, two floats per bin; b, p, q and s have
  // one float per bin.
  std::vector<float> x(2 * n), y(2 * n), r(2 * n), b(n), p(n), q(n), s(n);
  // A phasor that advances by exactly the per-bin rotation is what the kernel predicts: unchanged.
  const float theta = 0.37f;
  for (int i = 0; i < n; ++i) {
    x[2 * i] = std::cos(theta * i);
    x[2 * i + 1] = std::sin(theta * i);
    r[2 * i] = std::cos(theta);
    r[2 * i + 1] = std::sin(theta);
    b[i] = 0.3f;
    p[i] = 1.0f;
    q[i] = 2.0f;
  }
  bandRecursionKernel(x.data(), n, b.data(), r.data(), p.data(), q.data(), y.data(), s.data());
  for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(y[i], x[i], 1e-4f) << i;

  // With q = 0 and b = 1 nothing is smoothed, also in place.
  std::fill(q.begin(), q.end(), 0.0f);
  std::fill(b.begin(), b.end(), 1.0f);
  std::vector<float> in = x;
  bandRecursionKernel(in.data(), n, b.data(), r.data(), p.data(), q.data(), in.data(), s.data());
  for (int i = 0; i < 2 * n; ++i) EXPECT_NEAR(in[i], x[i], 1e-6f) << i;

  // Independent noise across bins is averaged: its variance drops.
  std::mt19937 rng(7);
  std::normal_distribution<float> g;
  double before = 0.0, after = 0.0;
  for (int i = 0; i < 2 * n; ++i) x[i] = g(rng);
  // The pass-through check above left q at 0 and b at 1, which would smooth nothing, so both go
  // back to their first values.
  std::fill(q.begin(), q.end(), 2.0f);
  std::fill(b.begin(), b.end(), 0.3f);
  bandRecursionKernel(x.data(), n, b.data(), r.data(), p.data(), q.data(), y.data(), s.data());
  for (int i = 0; i < 2 * n; ++i) {
    before += x[i] * x[i];
    after += y[i] * y[i];
  }
  EXPECT_LT(after, 0.5 * before);
}

// The four-lane and (on CPUs with AVX2) eight-lane kernels must give each problem exactly what a
// separate call gives: any lane mix-up, a wrong transpose at the four- or eight-bin edges or a
// reordered operation shows as a differing bit.
TEST(BandRecursionKernel, LanesMatchSeparateCallsBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::uniform_real_distribution<float> pos(0.01f, 3.0f);
  struct Case {
    int lanes;  // 4 or 8
    int count;
    int n;
  };
  // Counts below the lane number leave lanes unused, and lengths such as 149, 7, 5 and 1 end in
  // the middle of a four- or eight-bin group, so leftover bins are covered too.
  const Case cases[] = {{4, 4, 150}, {4, 3, 149}, {4, 2, 7}, {4, 4, 1}, {4, 1, 5}, {4, 4, kMaxSynthBins},
                        {8, 8, 150}, {8, 5, 149}, {8, 8, 7},  {8, 8, 1}, {8, 2, 17}, {8, 8, kMaxSynthBins}};
  for (const Case c : cases) {
    if (c.lanes == 8 && !simdPathAvailable(SimdPath::kAvx2)) continue;
    SCOPED_TRACE(testing::Message() << "lanes " << c.lanes << " count " << c.count << " n " << c.n);
    std::vector<float> x[8], r[8], b[8], p[8], q[8];
    for (int v = 0; v < 8; ++v) {
      for (int i = 0; i < c.n; ++i) {
        x[v].push_back(u(rng));
        x[v].push_back(u(rng));
        const float phase = u(rng) * 3.14159f;
        r[v].push_back(std::cos(phase));
        r[v].push_back(std::sin(phase));
        b[v].push_back(pos(rng));
        p[v].push_back(pos(rng));
        // Every fifth bin has q = 0, an edge value that pos can't give, as its range starts at
        // 0.01.
        q[v].push_back(i % 5 == 0 ? 0.0f : pos(rng));
      }
    }
    std::vector<float> y[8];
    float* yp[8] = {};
    const float *bp[8] = {}, *rp[8] = {}, *pp[8] = {}, *qp[8] = {};
    // Pointers from count upwards stay null, so a kernel must not read through them.
    for (int v = 0; v < c.count; ++v) {
      // The lane kernels work in place, so y starts as a copy and x stays whole for the reference
      // call.
      y[v] = x[v];
      yp[v] = y[v].data();
      bp[v] = b[v].data();
      rp[v] = r[v].data();
      pp[v] = p[v].data();
      qp[v] = q[v].data();
    }
    if (c.lanes == 4) {
      auto lanes = std::make_unique<KernelLanes>();
      bandRecursionKernel4(yp, bp, rp, pp, qp, c.count, c.n, *lanes);
    } else {
      auto lanes = std::make_unique<KernelLanes8>();
      bandRecursionKernel8(yp, bp, rp, pp, qp, c.count, c.n, *lanes);
    }
    for (int v = 0; v < c.count; ++v) {
      std::vector<float> expected(2 * c.n), s(c.n);
      bandRecursionKernel(x[v].data(), c.n, bp[v], rp[v], pp[v], qp[v], expected.data(), s.data());
      for (int i = 0; i < 2 * c.n; ++i) ASSERT_EQ(y[v][i], expected[i]) << "problem " << v << " value " << i;
    }
  }
}

TEST(TonalPartials, PitchOfRenderedNotes) {
  const float rate = 48000.0f;
  struct Case {
    const char* name;
    float detuneCents;
    float expectedHz;
  };
  // 100 cents are one semitone: 440 x 2^(1/12) = 466.1638 Hz.
  for (const Case& c : {Case{"note 69", 0.0f, 440.0f}, Case{"detune +100", 100.0f, 466.1638f}}) {
    SCOPED_TRACE(c.name);
    const float f0 = tonalFundamentalHz(69.0f, 0.0f, c.detuneCents, 0.0f);
    const std::vector<double> m = measurePitch(renderTonal(rate, f0, 0, 400), rate);
    ASSERT_EQ(m.size(), 7u);
    EXPECT_NEAR(m[0], c.expectedHz, 0.5);
    EXPECT_GT(m[1], -12.0);  // a saw has its second harmonic
  }
}

TEST(TonalPartials, SquareHasOnlyOddHarmonics) {
  const float rate = 44100.0f;
  const std::vector<double> m = measurePitch(renderTonal(rate, 220.0f, 1, 400), rate);
  ASSERT_EQ(m.size(), 7u);
  EXPECT_NEAR(m[0], 220.0, 0.5);
  for (int h = 2; h <= 7; ++h) {
    // Harmonic h of an ideal square has 1/h of the fundamental's amplitude, so the weakest one
    // checked, the 7th, lies near -16.9 dB and clears the -20 dB limit.
    if (h % 2 == 1) {
      EXPECT_GT(m[h - 1], -20.0) << h;
    } else {
      EXPECT_LT(m[h - 1], -45.0) << h;
    }
  }
}

TEST(TonalPartials, StopBelowTheSynthesisLimitAndNegativeStretchCapsTheCount) {
  Frame frame;
  for (float& v : frame.v) v = 1.0f;
  std::vector<float> p1(kTonalPartials), p2(kTonalPartials), f(kTonalPartials), v(2 * kTonalPartials);
  TonalVoiceHop hop{};
  hop.frame = frame.v;
  hop.f0Hz = 60.0f;
  hop.envelopeRefHz = 60.0f;
  hop.sampleRate = 44100.0f;
  hop.density = -1.0f;
  const int n = synthesizeTonalPartials(hop, p1.data(), p2.data(), f.data(), v.data());
  // 0.46 x 44100 / 60 is 338.1, cut down to 338.
  EXPECT_EQ(n, int(0.46f * 44100.0f / 60.0f));  // saw partials up to 0.46 x the rate
  hop.stretch = -0.1f;  // Stretch -100: at most 10 partials before the series would fold back
  EXPECT_LE(synthesizeTonalPartials(hop, p1.data(), p2.data(), f.data(), v.data()), 10);
}

TEST(KitVoice, OneBandPutsItsEnergyAtTheBandCentre) {
  for (float rate : {44100.0f, 96000.0f}) {
    RateTables tables;
    buildRateTables(tables, rate);
    // Bands from the interior, as the checks below look up the centres of both neighbours.
    for (int band : {12, 30, 55, 70}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, band " << band);
      auto synth = makeTrackSynth(rate);
      const int N = tables.totalBins, S = tables.sparseCount, K = tables.rangeCount;
      std::vector<float> bandA(2 * N, 0.0f), bandB(2 * N, 0.0f), noiseSpectrum(2 * N, 0.01f);
      std::vector<float> sparse(2 * S), range(2 * K);
      auto work = std::make_unique<KitWork>();
      Frame frame;
      frame.level(band) = 1.0f;
      shapeBandFrame(frame.v, 1.0f, 0.0f, 0.0f);
      uint32_t seed = 555;
      const int hops = 600;
      std::vector<float> out(size_t(hops) * kHopFrames);
      for (int h = 0; h < hops; ++h) {
        std::fill(sparse.begin(), sparse.end(), 0.0f);
        std::fill(range.begin(), range.end(), 0.0f);
        // The same frame fills the three slots, which holds the input steady, and the last field
        // is true for the first hop alone.
        KitVoiceHop hop{{frame.v, frame.v, frame.v}, 0.0f, h == 0};
        synthesizeKitVoice(hop, tables, noiseSpectrum.data(), seed, bandA.data(), bandB.data(), *work,
                           sparse.data(), range.data());
        synth->addSparseBins(tables.sparseBins[0], sparse.data(), tables.sparseWeights[0], S, 1);
        synth->addSparseBins(tables.sparseBins[1], sparse.data(), tables.sparseWeights[1], S, 1);
        synth->addBinRange(range.data(), tables.firstBin, K, 1);
        synth->synthesizeHop(1);
        float* o = out.data() + size_t(h) * kHopFrames;
        synth->pull(&o, 0, kHopFrames, 1, nullptr);
      }
      // Skips the first 6400 samples, then takes the power-weighted mean on the scale log(1 + f /
      // 228.7) and turns it back into Hz. Power below 15 Hz is zeroed so that it can't pull the
      // mean down.
      const std::string script = R"(
import sys, numpy as np
rate = )" + std::to_string(rate) + R"(
x = np.loadtxt(sys.stdin)[64 * 100:]
power = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2
f = np.fft.rfftfreq(len(x), 1 / rate)
power[f < 15] = 0
# centre of the band's energy on the band scale, where the bands are evenly spaced
mel = np.log1p(f / 228.7)
print(np.exp((mel * power).sum() / power.sum()) * 228.7 - 228.7, power.sum())
)";
      std::istringstream in(testing_support::runPython(script, samplesText(out)));
      // Both start at 0, so output that can't be parsed fails the energy check.
      double centre = 0.0, energy = 0.0;
      in >> centre >> energy;
      const StaticTables& st = staticTables();
      EXPECT_GT(energy, 0.0);
      // Within a band of the band's centre, on the band scale.
      EXPECT_GT(centre, st.bandCentreHz[band - 1]);
      EXPECT_LT(centre, st.bandCentreHz[band + 1]);
    }
  }
}
