// SpectralSynth: against a numpy overlap-add reference, steady tones, guard folding, partial
// weights, silence reporting, the engine window's properties, and no allocation per hop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engine/voice/SpectralSynth.h"
#include "engine/voice/TrackStage.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kSize = 256;
constexpr int kHop = 64;
constexpr float kRate = 44100.0f;

struct Lcg {
  uint32_t x;
  float next() {  // -1 .. 1
    x = x * 1664525u + 1013904223u;
    return static_cast<float>(x) * 4.656613e-10f - 1.0f;
  }
  int below(int n) { return static_cast<int>((next() + 1.0f) * 0.5f * static_cast<float>(n)) % n; }
};

std::unique_ptr<SpectralSynth> engineSynth(int channels, float rateGain) {
  auto synth = std::make_unique<SpectralSynth>(kSize, channels, kHop);
  synth->setRate(kRate, 140.0f, rateGain);
  synth->setWindow(engineSynthesisWindow().data());
  return synth;
}

// Pulls one hop in two uneven pieces, as the render does around its block edges.
void pullHop(SpectralSynth& synth, std::vector<std::vector<float>>& out, int hop) {
  std::vector<float*> dst;
  for (auto& channel : out) dst.push_back(channel.data());
  const int first = synth.pull(dst.data(), hop * kHop, 23, synth.channels(), nullptr);
  const int second = synth.pull(dst.data(), hop * kHop + first, 100, synth.channels(), nullptr);
  ASSERT_EQ(first + second, kHop) << "hop " << hop;
}

}  // namespace

// ---- against numpy ----------------------------------------------------------------------------

struct ReferenceCase {
  int channels;
  float rateGain;  // 1: rate filter off
};

class SpectralSynthReference : public ::testing::TestWithParam<ReferenceCase> {};

// Random sparse bins (guards and bin 0 included), bin runs and partials over many hops, some hops
// left empty; every delivered sample must match numpy's irfft overlap-add, then scipy's lfilter
// when the rate filter is on, then scipy's own 8th-order Butterworth high-pass at 25 Hz.
TEST_P(SpectralSynthReference, MatchesNumpyOverlapAddHopAfterHop) {
  const ReferenceCase& rc = GetParam();
  auto synth = engineSynth(rc.channels, rc.rateGain);
  const int hops = 24;
  std::vector<std::vector<float>> out(static_cast<size_t>(rc.channels),
                                      std::vector<float>(hops * kHop, 0.0f));
  std::ostringstream ops;
  ops.precision(9);
  Lcg rng{42};
  for (int h = 0; h < hops; ++h) {
    const bool empty = h % 7 == 3 || h == 4;
    if (!empty) {
      int bins[6];
      float values[12], weights[12];
      for (int j = 0; j < 6; ++j) {
        bins[j] = j < 2 ? -1 - rng.below(4) : (j == 2 ? 0 : rng.below(kSize / 2));
        values[2 * j] = rng.next();
        values[2 * j + 1] = rng.next();
        for (int c = 0; c < rc.channels; ++c) weights[c * 6 + j] = rng.next();
      }
      synth->addSparseBins(bins, values, weights, 6, rc.channels);
      for (int j = 0; j < 6; ++j) {
        ops << "S " << h << " " << bins[j] << " " << values[2 * j] << " " << values[2 * j + 1];
        for (int c = 0; c < rc.channels; ++c) ops << " " << weights[c * 6 + j];
        ops << "\n";
      }
      const int start = 40 + rng.below(40), count = 30;
      std::vector<float> run(static_cast<size_t>(2 * count * rc.channels));
      for (float& v : run) v = 0.3f * rng.next();
      synth->addBinRange(run.data(), start, count, rc.channels);
      for (int c = 0; c < rc.channels; ++c) {
        for (int k = 0; k < count; ++k) {
          ops << "R " << h << " " << c << " " << start + k << " " << run[2 * (count * c + k)]
              << " " << run[2 * (count * c + k) + 1] << "\n";
        }
      }
      float freqs[3], amps[6];
      for (int p = 0; p < 3; ++p) {
        freqs[p] = (0.5f + 0.5f * rng.next()) * 20000.0f + 3.3f;
        amps[2 * p] = rng.next();
        amps[2 * p + 1] = rng.next();
      }
      const int channel = h % rc.channels;
      synth->addPartials(freqs, amps, 3, channel);
      for (int p = 0; p < 3; ++p) {
        ops << "P " << h << " " << channel << " " << freqs[p] << " " << amps[2 * p] << " "
            << amps[2 * p + 1] << " " << synth->binsPerHz() << "\n";
      }
    }
    EXPECT_EQ(synth->synthesizeHop(rc.channels), 1);
    pullHop(*synth, out, h);
  }

  float c[3] = {0.0f, 1.0f, 0.0f};
  if (rc.rateGain != 1.0f) tiltFilterCoefficients(c, 140.0f / kRate, rc.rateGain);
  std::ostringstream input;
  input.precision(9);
  input << kSize << " " << kHop << " " << rc.channels << " " << hops << " "
        << (rc.rateGain != 1.0f ? 1 : 0) << " " << c[0] << " " << c[1] << " " << c[2] << " "
        << kRate << "\n"
        << ops.str();
  for (int ch = 0; ch < rc.channels; ++ch) {
    input << "O " << ch;
    for (float v : out[ch]) input << " " << v;
    input << "\n";
  }
  std::vector<std::string> window;
  for (float w : engineSynthesisWindow()) window.push_back(std::to_string(w));
  const std::vector<double> r = testing_support::parseNumbers(testing_support::runPythonFile(
      "tests/engine/voice/SpectralSynthReference.py", window, input.str()));
  ASSERT_EQ(r.size(), static_cast<size_t>(2 * rc.channels));
  for (int ch = 0; ch < rc.channels; ++ch) {
    EXPECT_GT(r[2 * ch + 1], 0.1) << "the reference must not be silent";
    EXPECT_LT(r[2 * ch], 2e-5 * r[2 * ch + 1]) << "channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SpectralSynthReference,
                         ::testing::Values(ReferenceCase{1, 1.0f}, ReferenceCase{1, 10.0f},
                                           ReferenceCase{2, 1.0f}, ReferenceCase{2, 10.0f}));

// ---- steady tones, guards, partials -----------------------------------------------------------

// A bin refreshed with the same value every hop (k a multiple of 4 keeps its phase from hop to hop)
// comes out as a steady tone of 2 |X| x 0.303 once the ring has filled; the subsonic high-pass
// passes bin 4 (689 Hz) and up at full level and takes bin 0's steady DC away.
TEST(SpectralSynth, SteadyToneComesOutAtTwiceTheBinTimesTheWindowSum) {
  for (int bin : {0, 4, 8, 36, 124}) {
    auto synth = engineSynth(1, 1.0f);
    const std::complex<float> x(0.3f, -0.4f);  // |X| = 0.5
    const float value[2] = {x.real(), x.imag()};
    const int hops = bin == 0 ? 400 : 40;
    std::vector<std::vector<float>> out(1, std::vector<float>(hops * kHop));
    for (int h = 0; h < hops; ++h) {
      synth->addBinRange(value, bin, 1, 1);
      synth->synthesizeHop(1);
      pullHop(*synth, out, h);
    }
    float peak = 0.0f;
    for (int n = (hops - 4) * kHop; n < hops * kHop; ++n) {
      peak = std::max(peak, std::fabs(out[0][n]));
    }
    if (bin == 0) {
      // 400 hops (0.58 s) on, nothing of the 0.18 of DC is left.
      EXPECT_LT(peak, 1e-4f);
    } else {
      EXPECT_NEAR(peak, 2.0 * std::abs(x) * 0.303, 0.003) << "bin " << bin;
    }
  }
}

// A value at guard bin -k sounds exactly like its conjugate at bin k.
TEST(SpectralSynth, GuardBinsFoldAsConjugates) {
  for (int k = 1; k <= SpectralSynth::kGuardBins; ++k) {
    auto guarded = engineSynth(1, 1.0f);
    auto direct = engineSynth(1, 1.0f);
    std::vector<std::vector<float>> a(1, std::vector<float>(4 * kHop));
    std::vector<std::vector<float>> b(1, std::vector<float>(4 * kHop));
    for (int h = 0; h < 4; ++h) {
      const int bin = -k;
      const float value[2] = {0.25f + 0.1f * h, 0.7f};
      const float conjugate[2] = {value[0], -value[1]};
      const float weight = 1.0f;
      guarded->addSparseBins(&bin, value, &weight, 1, 1);
      direct->addBinRange(conjugate, k, 1, 1);
      guarded->synthesizeHop(1);
      direct->synthesizeHop(1);
      pullHop(*guarded, a, h);
      pullHop(*direct, b, h);
    }
    for (int n = 0; n < 4 * kHop; ++n) ASSERT_NEAR(a[0][n], b[0][n], 1e-6f) << k << " " << n;
    EXPECT_GT(std::fabs(a[0][3 * kHop]), 0.01f);
  }
}

// A partial on a bin centre lands on that bin alone; half-way it splits 0.5675 / 0.5675; partials
// at or beyond Nyquist are dropped instead of writing past the spectrum.
TEST(SpectralSynth, PartialWeights) {
  struct Case {
    float binPosition;
    int bin;
    float w0, w1;
  };
  const Case cases[] = {{10.0f, 10, 1.0f, 0.0f}, {10.5f, 10, 0.5675f, 0.5675f},
                        {10.25f, 10, 1.0f - (0.27f * 0.25f + 0.73f) * 0.25f,
                         1.0f - (0.27f * 0.75f + 0.73f) * 0.75f},
                        {127.0f, 127, 1.0f, 0.0f}};
  for (const Case& c : cases) {
    auto viaPartial = engineSynth(1, 1.0f);
    auto viaBins = engineSynth(1, 1.0f);
    const float freq = c.binPosition / viaPartial->binsPerHz();
    const float amp[2] = {0.6f, 0.2f};
    viaPartial->addPartials(&freq, amp, 1, 0);
    const float values[4] = {c.w0 * amp[0], c.w0 * amp[1], c.w1 * amp[0], c.w1 * amp[1]};
    viaBins->addBinRange(values, c.bin, c.bin + 1 < kSize / 2 ? 2 : 1, 1);
    std::vector<std::vector<float>> a(1, std::vector<float>(4 * kHop));
    std::vector<std::vector<float>> b(1, std::vector<float>(4 * kHop));
    for (int h = 0; h < 4; ++h) {
      viaPartial->synthesizeHop(1);
      viaBins->synthesizeHop(1);
      pullHop(*viaPartial, a, h);
      pullHop(*viaBins, b, h);
    }
    for (int n = 0; n < 4 * kHop; ++n) {
      ASSERT_NEAR(a[0][n], b[0][n], 1e-6f) << c.binPosition << " " << n;
    }
  }

  auto synth = engineSynth(1, 1.0f);
  const float beyond[3] = {kRate / 2.0f, 30000.0f, -1000.0f};
  const float amps[6] = {1, 1, 1, 1, 1, 1};
  synth->addPartials(beyond, amps, 3, 0);
  synth->addPartials(beyond, amps, 1, 5);  // no such channel
  synth->synthesizeHop(1);
  std::vector<std::vector<float>> out(1, std::vector<float>(kHop));
  pullHop(*synth, out, 0);
  for (float v : out[0]) ASSERT_EQ(v, 0.0f);
}

// A list of partials must leave the spectrum exactly as adding them one call at a time does
// (each bin takes its additions in the same order): rising runs several to a bin, a step back, a
// jump, the guard bins, the top bin (no upper neighbour) and partials outside the range.
TEST(SpectralSynth, PartialListEqualsOnePartialAtATimeBitForBit) {
  auto together = engineSynth(1, 1.0f);
  auto oneByOne = engineSynth(1, 1.0f);
  const float perBin = 1.0f / together->binsPerHz();
  std::vector<float> positions;  // in bins
  for (float b = -3.7f; b < 20.0f; b += 0.31f) positions.push_back(b);
  for (float b : {12.2f, 12.9f, 11.0f, 60.5f, 60.6f, 126.8f, 127.2f, 127.9f, 128.5f, -4.5f, 3.0f}) {
    positions.push_back(b);
  }
  std::vector<float> freqs, amps;
  Lcg rng{5};
  for (float b : positions) {
    freqs.push_back(b * perBin);
    amps.push_back(rng.next());
    amps.push_back(rng.next());
  }
  together->addPartials(freqs.data(), amps.data(), int(freqs.size()), 0);
  for (size_t p = 0; p < freqs.size(); ++p) oneByOne->addPartials(&freqs[p], &amps[2 * p], 1, 0);
  std::vector<std::vector<float>> a(1, std::vector<float>(4 * kHop));
  std::vector<std::vector<float>> b(1, std::vector<float>(4 * kHop));
  for (int h = 0; h < 4; ++h) {
    together->synthesizeHop(1);
    oneByOne->synthesizeHop(1);
    pullHop(*together, a, h);
    pullHop(*oneByOne, b, h);
  }
  for (int n = 0; n < 4 * kHop; ++n) ASSERT_EQ(a[0][n], b[0][n]) << n;
}

// ---- ring, silence, reset ---------------------------------------------------------------------

// After the last sounding hop the ring still holds three hops of tail; silence is reported only
// after more than six clean hops, when every sample has been delivered (and, with the rate filter,
// once its memory has decayed).
TEST(SpectralSynth, ReportsSilenceOnlyAfterTheRingHasDrained) {
  // Bin 8 barely stirs the subsonic high-pass; bin 0 (DC) leaves it ringing for a while.
  for (auto [bin, rateGain] : {std::pair{8, 1.0f}, {8, 10.0f}, {0, 1.0f}, {0, 10.0f}}) {
    SCOPED_TRACE(testing::Message() << "bin " << bin << ", rate gain " << rateGain);
    auto synth = engineSynth(1, rateGain);
    const float value[2] = {1.0f, 0.0f};
    std::vector<float> buffer(kHop);
    float* dst[1] = {buffer.data()};
    bool silent = true;
    for (int h = 0; h < 3; ++h) {
      synth->addBinRange(value, bin, 1, 1);
      synth->synthesizeHop(1);
      synth->pull(dst, 0, kHop, 1, &silent);
      EXPECT_FALSE(silent);
    }
    // The filters' memory decays exponentially: below 1e-5 is inaudible, what silence waits for.
    const float audible = 1e-5f;
    int lastNonZero = -1, firstSilent = -1;
    for (int h = 0; h < 400 && firstSilent < 0; ++h) {
      synth->synthesizeHop(1);
      EXPECT_EQ(synth->pull(dst, 0, kHop, 1, &silent), kHop);
      for (float v : buffer) {
        if (std::fabs(v) > audible) lastNonZero = h;
      }
      if (silent) firstSilent = h;
    }
    ASSERT_GE(firstSilent, 0) << "never reported silence";
    EXPECT_GT(firstSilent, lastNonZero);
    EXPECT_GE(lastNonZero, 2);  // at least the three hops of ring tail after the last sounding one
    EXPECT_GE(firstSilent, 6);  // the ring drains in six clean hops; the filters may ring on
    if (bin == 0) {
      EXPECT_GT(firstSilent, 20);
    }
    // A new sound clears the report at once.
    synth->addBinRange(value, 8, 1, 1);
    synth->pull(dst, 0, kHop, 1, &silent);
    EXPECT_FALSE(silent);
  }
}

TEST(SpectralSynth, PullDeliversOnlyWhatTheRingHoldsAndResetEmptiesIt) {
  auto synth = engineSynth(1, 10.0f);
  std::vector<float> buffer(4 * kHop, 0.0f);
  float* dst[1] = {buffer.data()};
  EXPECT_EQ(synth->pull(dst, 0, kHop, 1, nullptr), 0);
  const float value[2] = {1.0f, 0.0f};
  synth->addBinRange(value, 4, 1, 1);
  synth->synthesizeHop(1);
  synth->synthesizeHop(1);
  EXPECT_EQ(synth->pull(dst, 0, 3 * kHop, 1, nullptr), 2 * kHop);
  EXPECT_EQ(synth->pull(dst, 0, kHop, 1, nullptr), 0);

  synth->addBinRange(value, 4, 1, 1);
  synth->synthesizeHop(1);
  synth->addBinRange(value, 4, 1, 1);
  EXPECT_TRUE(synth->spectrumDirty());
  synth->resetOla();
  EXPECT_FALSE(synth->spectrumDirty());
  EXPECT_EQ(synth->pull(dst, 0, kHop, 1, nullptr), 0);
  for (int h = 0; h < 4; ++h) {
    synth->synthesizeHop(1);
    std::fill(buffer.begin(), buffer.end(), 1.0f);
    ASSERT_EQ(synth->pull(dst, 0, kHop, 1, nullptr), kHop);
    for (int n = 0; n < kHop; ++n) ASSERT_EQ(buffer[n], 0.0f) << "hop " << h << " n " << n;
  }
}

// ---- windows ----------------------------------------------------------------------------------

TEST(EngineSynthesisWindow, HasTheStatedShape) {
  const auto& w = engineSynthesisWindow();
  EXPECT_EQ(w[0], 0.0f);
  for (int k = 1; k < 128; ++k) ASSERT_NEAR(w[128 + k], w[128 - k], 1e-7f) << k;
  for (int i = 1; i <= 128; ++i) ASSERT_GT(w[i], w[i - 1]) << "rises to the peak, " << i;
  EXPECT_NEAR(w[128], 0.1781f, 0.0005f);
  for (int n = 0; n < kHop; ++n) {
    const float sum = w[n] + w[n + 64] + w[n + 128] + w[n + 192];
    ASSERT_NEAR(sum, 0.303f, 0.303f * 0.005f) << n;
  }
  // Rises as the 2.2nd power of the distance from each end: slope on a log-log scale.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const int n = 16;
  for (int i = 1; i <= n; ++i) {
    const double x = std::log(static_cast<double>(i)), y = std::log(static_cast<double>(w[i]));
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(slope, 2.2, 0.1);
}

// The constructor's own window (before the engine replaces it) is the normalised three-term
// cosine: overlap-added copies at the default hop of size / 2 average 1 / size.
TEST(SpectralSynth, DefaultWindowAndHop) {
  SpectralSynth synth(512, 1, 0);
  EXPECT_EQ(synth.hop(), 256);
  const float* w = synth.window();
  double sum = 0;
  for (int i = 0; i < 512; ++i) sum += w[i];
  EXPECT_NEAR(sum / 256.0, 1.0 / 512.0, 1e-8);
  EXPECT_NEAR(w[0], 0.0f, 1e-9f);
  EXPECT_NEAR(w[256] / w[128], 1.0 / 0.34, 1e-3);  // 0.42 - 0.5 x 0 + 0.08 x -1 = 0.34 at a quarter
}

// ---- real-time safety -------------------------------------------------------------------------

TEST(SpectralSynth, PerHopCallsNeverAllocate) {
  auto mono = engineSynth(1, 10.0f);
  auto stereo = engineSynth(2, 10.0f);
  std::vector<float> l(kHop), r(kHop);
  float* dst[2] = {l.data(), r.data()};
  const int bins[3] = {-2, 0, 17};
  const float values[6] = {1, 0, 0.5f, 0.5f, -0.2f, 0.3f};
  const float weights[6] = {1, 1, 1, 0.5f, 0.5f, 0.5f};
  const float freqs[2] = {440.0f, 5000.0f};
  bool silent = false;
  testing_support::AllocationGuard guard;
  for (int h = 0; h < 50; ++h) {
    for (SpectralSynth* s : {mono.get(), stereo.get()}) {
      if (h < 30) {
        s->addSparseBins(bins, values, weights, 3, s->channels());
        s->addBinRange(values, 30, 3, 1);
        s->addPartials(freqs, values, 2, 0);
      }
      s->synthesizeHop(s->channels());
      s->pull(dst, 0, 20, s->channels(), &silent);
      s->pull(dst, 20, 44, s->channels(), &silent);
    }
  }
  mono->resetOla();
  stereo->resetOla();
  EXPECT_EQ(guard.count(), 0);
}
