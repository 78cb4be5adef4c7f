// BandSynth::init: prepares the engine for a sample rate (tables, resynthesisers, band states,
// noise spectrum), then resets it. Set-up thread (or the UI thread before the first render),
// while nothing renders.
#include <cmath>
#include <memory>

#include "engine/BandSynth.h"
#include "core/fft/Fft.h"

namespace {

constexpr int kNoiseBlockBins = kSpectrumBins;  // complex values per generated noise block
constexpr float kRateFilterHz = 140.0f;         // the resynthesisers' low shelf
constexpr float kRateFilterGain = 10.0f;

}  // namespace

void BandSynth::init(float rate, int seed) {  // UI thread
  if (!(rate > 0.0f) || !std::isfinite(rate)) return;  // keeps the previous preparation, if any
  sampleRate = rate;
  tempo = 120.0;
  modMatrix.tempo = 120.0f;
  songPosition = -100.0;
  playing = 0;

  buildRateTables(rateTables, rate);
  const int bins = rateTables.totalBins;
  for (Track& track : tracks) {
    track.resynth = std::make_unique<SpectralSynth>(kSynthFftSize, 1, kHopFrames);
    track.resynth->setRate(rate, kRateFilterHz, kRateFilterGain);
    track.resynth->setWindow(engineSynthesisWindow().data());
    for (Voice& voice : track.voices) {
      voice.bandStateA.assign(size_t(bins), std::complex<float>{});
      voice.bandStateB.assign(size_t(bins), std::complex<float>{});
      voice.state = Voice::kIdle;
      voice.time = 0.0f;
      voice.release = 0.0f;
      voice.damping = 0.0f;
    }
    track.voiceCount = 0;
    track.clip.sampleRate = rate;
  }
  buildNoiseSpectrum();
  // The effect slots keep their effects; the render fades out a slot prepared for another rate and
  // setFx re-creates its effect at this one.
  reset(seed);
  ready = 1;
}

// Random complex values shaped by a smooth 128-point window, transformed in blocks of 128 bins until
// every synthesis bin has its own value.
void BandSynth::buildNoiseSpectrum() {
  static const std::array<float, kNoiseBlockBins> magnitude = [] {
    std::array<float, kNoiseBlockBins> m{};
    double sumSquares = 0.0;
    for (int i = 0; i < kNoiseBlockBins; ++i) {
      const double s = std::sin(M_PI * (i + 0.5) / kNoiseBlockBins);
      m[size_t(i)] = float(s * s);
      sumSquares += double(m[size_t(i)]) * m[size_t(i)];
    }
    const float norm = float(std::sqrt(12.0 / sumSquares));  // uniform draws have variance 1/12
    for (float& v : m) v *= norm;
    return m;
  }();
  Fft fft(log2OfPowerOfTwo(kSynthFftSize), kFftSplit);
  float frame[kSynthFftSize];
  float spectrum[kSynthFftSize];
  const int bins = rateTables.totalBins;
  for (int first = 0; first < bins; first += kNoiseBlockBins) {
    for (int i = 0; i < kNoiseBlockBins; ++i) {
      frame[2 * i] = magnitude[size_t(i)] * (float(nextEngineRandom()) * 2.3283e-10f - 0.5f);
      frame[2 * i + 1] = magnitude[size_t(i)] * (float(nextEngineRandom()) * 2.3283e-10f - 0.5f);
    }
    fft.forward(frame, spectrum, kSynthFftSize);
    const int count = std::min(kNoiseBlockBins, bins - first);
    for (int k = 0; k < count; ++k) {
      noiseSpectrum[2 * (first + k)] = spectrum[k];
      noiseSpectrum[2 * (first + k) + 1] = spectrum[kSynthFftSize / 2 + k];
    }
  }
}
