// Frames, gate and filter bank of the analyser (see SpectralFrontEnd.h).
#include "engine/analyser/SpectralFrontEnd.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/fft/Fft.h"
#include "core/fft/VectorOps.h"

namespace {

// Turns a signal into a grid of band powers. analyserFrontEnd chains the steps: windowed frames
// are transformed, each spectrum is gated along its bins, the bins are combined into bands and
// then across neighbouring frames, and each frame is gated again across its bands. Both gates use
// spectralGate, which takes its floor from smoothForwardBackward. The bins and power of
// FrameSpectra must stay in step, because computeBandPowers reads both.
constexpr int kFrameLog2Size = 8;
static_assert(1 << kFrameLog2Size == kAnalyserFrameSize);
constexpr int kBinFloats = 2 * kAnalyserBinCount;
constexpr int kFirstFrameLead = 192;  // frame 0 starts this many samples before frameOffset

// Pole of the gate's narrow and wide smoothers, and the floor's share of each.
constexpr float kGateNarrowPole = 0.73f;
constexpr float kGateWidePole = 0.95f;
constexpr float kGateNarrowShare = 0.002f;
constexpr float kGateWideShare = 5e-8f;

}  // namespace

void smoothForwardBackward(const std::vector<float>& in, std::vector<float>& out, float a,
                           int passes) {
  assert(&in != &out);
  const size_t n = in.size();
  out.resize(n);
  if (passes < 1 || n == 0) return;
  const float gain = 1.0f - a;
  for (int pass = 0; pass < passes; ++pass) {
    const std::vector<float>& source = pass == 0 ? in : out;
    // Starting at the first input value lets a constant input pass unchanged, with no ramp at the
    // start.
    float y = in[0];
    for (size_t i = 0; i < n; ++i) {
      y += (source[i] - y) * gain;
      out[i] = y;
    }
    // Starts at n - 2 because y already equals out[n - 1] from the forward run.
    for (size_t i = n - 1; i-- > 0;) {
      y += (out[i] - y) * gain;
      out[i] = y;
    }
  }
}

void spectralGate(std::vector<float>& values, float* pairs) {
  std::vector<float> narrow, wide;
  // Both smoothings must finish before the loop below, which overwrites values.
  smoothForwardBackward(values, narrow, kGateNarrowPole, 1);
  smoothForwardBackward(values, wide, kGateWidePole, 1);
  for (size_t i = 0; i < values.size(); ++i) {
    const float x = values[i];
    const float floor = kGateNarrowShare * narrow[i] + kGateWideShare * wide[i];
    const float above = std::max(x - floor, 0.0f);
    // g is the amplitude gain, so the power takes g twice. For x = 1 and a floor of 0.5, g is 0.25
    // and the value becomes 0.0625. The small constant avoids 0 / 0 on silent input.
    const float g = above * above / (x * x + 1e-35f);
    values[i] = g * g * x;
    if (pairs != nullptr) {
      pairs[2 * i] *= g;
      pairs[2 * i + 1] *= g;
    }
  }
}

int64_t analyserFrameCount(int64_t n, int frameOffset) {
  // For n = 1000 and offset 0 this gives 19 frames: frame 18 starts at sample 960, while a frame
  // 19 would start at 1024, past the end.
  return std::max<int64_t>((n - frameOffset + kAnalyserFrameSize) / kAnalyserHop, 0);
}

FrameSpectra computeFrameSpectra(const float* signal, int64_t n, int frameOffset, int frames) {
  FrameSpectra spectra;
  frames = std::max(frames, 0);
  spectra.bins.assign(frames, std::vector<float>(kBinFloats, 0.0f));
  spectra.power.assign(frames, std::vector<float>(kAnalyserBinCount, 0.0f));
  Fft fft(kFrameLog2Size, kFftInterleaved);
  float buffer[kAnalyserFrameSize];
  for (int k = 0; k < frames; ++k) {
    const int64_t start = int64_t{frameOffset} - kFirstFrameLead + int64_t{kAnalyserHop} * k;
    std::fill(buffer, buffer + kAnalyserFrameSize, 0.0f);
    // first and last limit j to samples that exist. With offset 0, frame 0 starts at -192, so j
    // begins at 192; a frame wholly outside the signal gets an empty loop and stays zero.
    const int64_t first = std::max<int64_t>(0, -start);
    const int64_t last = std::min<int64_t>(kAnalyserFrameSize, n - start);
    // Rotated by half a frame: the centre sample sits at index 0, so the bins have zero phase.
    for (int64_t j = first; j < last; ++j) {
      buffer[(j + kAnalyserFrameSize / 2) % kAnalyserFrameSize] =
          signal[start + j] * kAnalyserWindow[j];
    }
    float* bins = spectra.bins[k].data();
    fft.forward(buffer, bins, kAnalyserFrameSize);
    // The packed Nyquist term moves to bin 128; bin 0 is real.
    bins[kBinFloats - 2] = bins[1];
    bins[kBinFloats - 1] = 0.0f;
    // Must follow the copy of bins[1] to bin 128, or the Nyquist term would be lost.
    bins[1] = 0.0f;
    vecMagSquared(bins, spectra.power[k].data(), kAnalyserBinCount, false);
  }
  return spectra;
}

void gateFrameSpectra(FrameSpectra& spectra) {
  for (size_t k = 0; k < spectra.power.size(); ++k) {
    spectralGate(spectra.power[k], spectra.bins[k].data());
  }
}

Grid computeBandPowers(const FrameSpectra& spectra) {
  const int frames = static_cast<int>(spectra.bins.size());
  Grid bandPowers(frames, std::vector<float>(kAnalyserBandCount, 0.0f));
  std::vector<float> yRe(frames), yIm(frames);
  // The tables hold the bands back to back, so these offsets must advance by each band's full
  // counts, even for parts a band does not use.
  int tapAt = 0, binAt = 0, powerAt = 0;
  for (int b = 0; b < kAnalyserBandCount; ++b) {
    const int tapCount = kBandTapCounts[b];
    const int binCount = kBandBinWeightCounts[b];
    const int powerCount = kBandPowerWeightCounts[b];
    const float* taps = kBandTaps + 2 * tapAt;
    // A band's first entry is its start bin stored as a float, so a count of 4 means one start bin
    // and three weights.
    const int firstBin = static_cast<int>(kBandBinWeights[binAt]);
    const float* binWeights = kBandBinWeights + binAt + 1;
    assert(firstBin >= 0 && firstBin + binCount - 1 <= kAnalyserBinCount);

    for (int f = 0; f < frames; ++f) {
      const float* bins = spectra.bins[f].data() + 2 * firstBin;
      float re = 0.0f, im = 0.0f;
      for (int i = 0; i < binCount - 1; ++i) {
        re += binWeights[i] * bins[2 * i];
        im += binWeights[i] * bins[2 * i + 1];
      }
      // The sum over bins does not depend on the tap, so it is done once per frame and reused by
      // the kernel loop.
      yRe[f] = re;
      yIm[f] = im;
    }

    for (int f = 0; f < frames; ++f) {
      // Kernel K[T1 - 1 - m] = c_m reaches frame f - m, K[T1 - 1 + m] = conj(c_m) frame f + m;
      // summed in kernel order, frames outside the signal left out.
      float re = 0.0f, im = 0.0f;
      for (int k = 0; k < 2 * tapCount - 1; ++k) {
        // Only taps m >= 0 are stored; the other half comes from flipping the imaginary sign. With
        // tapCount 3, k = 0..4 gives d = -2..2 and uses taps 2, 1, 0, 1, 2.
        const int d = k - (tapCount - 1);
        const int g = f + d;
        if (g < 0 || g >= frames) continue;
        const int m = d < 0 ? -d : d;
        const float cRe = taps[2 * m];
        const float cIm = d < 0 ? taps[2 * m + 1] : -taps[2 * m + 1];
        re += cRe * yRe[g] - cIm * yIm[g];
        im += cRe * yIm[g] + cIm * yRe[g];
      }
      float p = re * re + im * im;
      if (powerCount > 0) {
        const float* weights = kBandPowerWeights + powerAt;
        const int firstPowerBin = static_cast<int>(weights[0]);
        assert(firstPowerBin >= 0 && firstPowerBin + powerCount - 2 <= kAnalyserBinCount);
        // weights[1] scales the kernel's power and the entries from weights[2] on mix in this
        // frame's gated bin powers, so powerCount 5 means start bin, scale and three bin weights.
        p = p * weights[1] +
            vecDot(spectra.power[f].data() + firstPowerBin, weights + 2, powerCount - 2);
      }
      bandPowers[f][b] = p;
    }
    tapAt += tapCount;
    binAt += binCount;
    powerAt += powerCount;
  }
  assert(tapAt == kBandTapTotal && binAt == kBandBinWeightTotal &&
         powerAt == kBandPowerWeightTotal);
  return bandPowers;
}

void gateBandPowers(Grid& bandPowers) {
  // Band powers have no complex values to scale along, hence the null pairs.
  for (std::vector<float>& row : bandPowers) spectralGate(row, nullptr);
}

Grid analyserFrontEnd(const float* signal, int64_t n, int frameOffset, int frames) {
  FrameSpectra spectra = computeFrameSpectra(signal, n, frameOffset, frames);
  // Gating has to precede the band sums, since a sum can no longer separate weak bins from strong
  // ones.
  gateFrameSpectra(spectra);
  Grid bandPowers = computeBandPowers(spectra);
  gateBandPowers(bandPowers);
  return bandPowers;
}
