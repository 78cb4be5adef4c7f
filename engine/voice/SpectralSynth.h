// Per-track resynthesis: a hop's spectrum, inverse FFT, windowed overlap-add ring, output filters.
//
// The voices add complex bins into the spectrum during a hop (audio thread); synthesizeHop turns it
// into one hop of samples, which pull delivers during the next hop. Everything is sized at
// construction (UI thread); no call after that allocates.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "core/fft/Fft.h"
#include "engine/voice/TrackStage.h"

// Size of the engine's fixed synthesis window, which assumes a hop of a quarter of it.
inline constexpr int kEngineWindowSize = 256;

// The engine's synthesis window, already scaled by 1/256 (undoing the unscaled inverse FFT):
// zero at 0, symmetric about 128 where it peaks at about 0.1781, rising from both ends as the 2.2nd
// power; four copies shifted by 64 sum to 0.303 everywhere.
const std::array<float, kEngineWindowSize>& engineSynthesisWindow();

class SpectralSynth {
 public:
  static constexpr int kGuardBins = 4;   // bins -4..-1, folded back onto 4..1 as conjugates
  static constexpr int kMaxChannels = 2;

  // UI thread. fftSize a power of two (>= 8); channels 1 or 2; hop 0 means fftSize / 2.
  SpectralSynth(int fftSize, int channels, int hop);
  ~SpectralSynth();
  SpectralSynth(const SpectralSynth&) = delete;
  SpectralSynth& operator=(const SpectralSynth&) = delete;

  int size() const { return size_; }
  int hop() const { return hop_; }
  int channels() const { return channels_; }
  float binsPerHz() const { return binsPerHz_; }

  // UI thread. Replaces the window by size() values (e.g. engineSynthesisWindow()).
  void setWindow(const float* window);
  const float* window() const { return window_.data(); }

  // UI thread. The rate filter (a low shelf of `gain` below about frequency / 2, in Hz) is on when
  // gain != 1 and sampleRate > 0; the subsonic high-pass after it whenever sampleRate > 0. Also
  // sets the bin spacing and clears the ring.
  void setRate(float sampleRate, float frequencyHz, float gain);
  // Clears the ring, the spectra and the filters' memory. audio or UI thread
  void resetOla();

  // All add operations: audio thread. Bins run from -kGuardBins to size/2 - 1; values are complex
  // (re, im) pairs.
  // spectrum_c[bins[j]] += weights[c * count + j] x values[j] for each entry j and channel c.
  void addSparseBins(const int* bins, const float* values, const float* weights, int count,
                     int channels);
  // count consecutive values from startBin on; channel c reads values + 2 x count x c.
  void addBinRange(const float* values, int startBin, int count, int channels);
  // Each partial (frequency in Hz, complex amplitude) is split between its two nearest bins;
  // partials whose bins fall outside the spectrum are dropped.
  void addPartials(const float* frequenciesHz, const float* amplitudes, int count, int channel);

  // Inverse-transforms the spectrum into the ring and clears it. Returns the number of hops the
  // write position advanced (1). audio thread
  int synthesizeHop(int channels);

  // Moves up to count samples (what the ring holds) into outputs[c] + start, through the rate
  // filter and the subsonic high-pass when they are on; `silent` (when not null) tells that the
  // track has gone quiet and its filters have decayed. Returns the number of samples delivered.
  // audio thread
  int pull(float* const* outputs, int start, int count, int channels, bool* silent);

  bool spectrumDirty() const { return spectrumDirty_; }
  // Nothing to deliver and nothing to filter: every pull gives zeros until something is added.
  bool atRest() const;
  // While at rest: what pull(count) would do to the ring, without delivering its zeros.
  void skipAtRest(int count);
  int silentHops() const { return silentHops_; }

 private:
  float* re(int channel) { return spectrum_[channel].data() + kGuardBins; }
  float* im(int channel) { return spectrum_[channel].data() + 2 * kGuardBins + size_ / 2; }
  void addToBin(int channel, int bin, float realPart, float imagPart);
  void clearSpectra();
  // The output filters still hold energy: pulls must run them even over an empty ring.
  bool filtersRinging() const;

  static constexpr int kMaxSilentHops = 1 << 30;

  std::vector<float> spectrum_[kMaxChannels];  // size + 8 floats: re with guards, im with guards
  std::vector<float> ring_[kMaxChannels];      // size floats, overlap-added, not yet pulled
  std::vector<float> window_;                  // size floats
  std::vector<float> frame_;                   // size floats: one inverse transform
  int size_;
  int channels_;
  int hop_;
  int writePos_ = 0;
  int readPos_ = 0;
  float sampleRate_ = 0.0f;  // Hz
  float binsPerHz_ = 0.0f;
  bool spectrumDirty_ = false;
  int silentHops_ = 0;
  bool rateFilterOn_ = false;
  float rateFilter_[3 + kMaxChannels] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f};  // c0, c1, c2, s0, s1
  bool highPassOn_ = false;
  SubsonicHighPass highPass_;
  // Whether the rate filter's and the high-pass's states were above 1e-6 at the last hop end.
  bool rateRinging_ = false;
  bool highPassRinging_ = false;
  std::unique_ptr<Fft> fft_;
  int hopCount_ = 0;  // hops synthesised since construction (wraps)
};
