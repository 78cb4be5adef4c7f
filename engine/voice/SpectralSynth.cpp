// Per-track resynthesis: a hop's spectrum, inverse FFT, windowed overlap-add ring, output filters.
#include "engine/voice/SpectralSynth.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/voice/TrackStage.h"
#include "core/fft/VectorOps.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A three-term cosine window B(t) = a0 - 0.5 cos 2 pi t + (0.5 - a0) cos 4 pi t raised to 1.1, so
// it starts as t^2.2, then divided by the sum of its four hop-shifted copies, so the overlap-add is
// flat exactly (a power of a cosine window alone ripples by about 0.2 %). a0 places the peak at
// 0.1781 for a copy sum of 0.303.
std::array<float, kEngineWindowSize> makeEngineWindow() {
  constexpr int n = kEngineWindowSize;
  constexpr int hop = n / 4;
  constexpr double a0 = 0.44285;
  constexpr double copySum = 0.303;
  std::array<double, n> shape{};
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double b = a0 - 0.5 * std::cos(2.0 * std::numbers::pi * t) +
                     (0.5 - a0) * std::cos(4.0 * std::numbers::pi * t);
    shape[i] = std::pow(std::max(b, 0.0), 1.1);
  }
  std::array<float, n> window{};
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int m = 0; m < 4; ++m) sum += shape[(i + m * hop) % n];
    window[i] = static_cast<float>(shape[i] / sum * copySum);
  }
  return window;
}

}  // namespace

const std::array<float, kEngineWindowSize>& engineSynthesisWindow() {
  static const std::array<float, kEngineWindowSize> window = makeEngineWindow();
  return window;
}

SpectralSynth::SpectralSynth(int fftSize, int channels, int hop)
    : size_(fftSize), channels_(std::clamp(channels, 1, kMaxChannels)), hop_(hop) {
  int log2Size = log2OfPowerOfTwo(size_);
  assert(log2Size >= 3 && log2Size <= Fft::kMaxLog2Size);
  if (log2Size < 3 || log2Size > Fft::kMaxLog2Size) {
    log2Size = 8;
    size_ = 256;
  }
  if (hop_ <= 0 || hop_ > size_) hop_ = size_ / 2;
  for (int c = 0; c < kMaxChannels; ++c) {
    spectrum_[c].assign(static_cast<size_t>(size_ + 2 * kGuardBins), 0.0f);
    ring_[c].assign(static_cast<size_t>(size_), 0.0f);
  }
  frame_.assign(static_cast<size_t>(size_), 0.0f);

  // Default window: three-term cosine, scaled so its overlap-added copies average 1 / size (the
  // inverse transform is unscaled).
  window_.resize(static_cast<size_t>(size_));
  double sum = 0.0;
  for (int i = 0; i < size_; ++i) {
    const float x = static_cast<float>(i - size_ / 2) / static_cast<float>(size_);
    window_[i] = 0.42f + 0.5f * std::cos(2.0f * kPi * x) + 0.08f * std::cos(4.0f * kPi * x);
    sum += window_[i];
  }
  vecScale(window_.data(), size_, static_cast<float>(hop_ / (sum * size_)));

  fft_ = std::make_unique<Fft>(log2Size, kFftSplit);
}

SpectralSynth::~SpectralSynth() = default;

void SpectralSynth::setWindow(const float* window) { vecCopy(window, window_.data(), size_); }

void SpectralSynth::setRate(float sampleRate, float frequencyHz, float gain) {
  rateFilterOn_ = gain != 1.0f && sampleRate > 0.0f;
  sampleRate_ = sampleRate;
  if (rateFilterOn_) tiltFilterCoefficients(rateFilter_, frequencyHz / sampleRate, gain);
  highPassOn_ = sampleRate > 0.0f;
  if (highPassOn_) subsonicHighPassDesign(highPass_, sampleRate);
  binsPerHz_ = sampleRate > 0.0f ? static_cast<float>(size_) / sampleRate : 0.0f;
  resetOla();
}

void SpectralSynth::clearSpectra() {
  for (int c = 0; c < channels_; ++c) vecFill(spectrum_[c].data(), 1, size_ + 2 * kGuardBins, 0.0f);
}

void SpectralSynth::resetOla() {
  for (int c = 0; c < channels_; ++c) vecFill(ring_[c].data(), 1, size_, 0.0f);
  clearSpectra();
  writePos_ = 0;
  readPos_ = 0;
  spectrumDirty_ = false;
  // A stale filter memory would otherwise leak the old sound's tail into the next one.
  for (int c = 0; c < kMaxChannels; ++c) rateFilter_[3 + c] = 0.0f;
  subsonicHighPassReset(highPass_);
  rateRinging_ = false;
  highPassRinging_ = false;
}

void SpectralSynth::addToBin(int channel, int bin, float realPart, float imagPart) {
  re(channel)[bin] += realPart;
  im(channel)[bin] += imagPart;
}

void SpectralSynth::addSparseBins(const int* bins, const float* values, const float* weights,
                                  int count, int channels) {
  channels = std::min(channels, channels_);
  for (int c = 0; c < channels; ++c) {
    const float* w = weights + static_cast<ptrdiff_t>(c) * count;
    for (int j = 0; j < count; ++j) {
      assert(bins[j] >= -kGuardBins && bins[j] < size_ / 2);
      addToBin(c, bins[j], w[j] * values[2 * j], w[j] * values[2 * j + 1]);
    }
  }
  spectrumDirty_ = true;
}

void SpectralSynth::addBinRange(const float* values, int startBin, int count, int channels) {
  assert(startBin >= -kGuardBins && startBin + count <= size_ / 2);
  channels = std::min(channels, channels_);
  for (int c = 0; c < channels; ++c) {
    const float* v = values + static_cast<ptrdiff_t>(2) * count * c;
    float* r = re(c) + startBin;
    float* i = im(c) + startBin;
    for (int k = 0; k < count; ++k) {
      r[k] += v[2 * k];
      i[k] += v[2 * k + 1];
    }
  }
  spectrumDirty_ = true;
}

void SpectralSynth::addPartials(const float* frequenciesHz, const float* amplitudes, int count,
                                int channel) {
  if (channel < 0 || channel >= channels_) return;
  const int highest = size_ / 2 - 1;
  // Partials come in rising frequency, several to a bin, so adding each straight into the spectrum
  // makes every addition wait for the store before it. The two bins in use are kept in registers
  // instead and written back when a partial moves past them; each bin still receives its additions
  // in partial order, so the sums are unchanged.
  float* const spectrumRe = re(channel);
  float* const spectrumIm = im(channel);
  const float binsPerHz = binsPerHz_;
  int held = -kGuardBins - 2;  // bins held: held and held + 1 (the latter only up to highest)
  float re0 = 0.0f, im0 = 0.0f, re1 = 0.0f, im1 = 0.0f;
  const auto writeBack = [&] {
    if (held < -kGuardBins) return;
    spectrumRe[held] = re0;
    spectrumIm[held] = im0;
    if (held + 1 <= highest) {
      spectrumRe[held + 1] = re1;
      spectrumIm[held + 1] = im1;
    }
  };
  for (int p = 0; p < count; ++p) {
    const float pos = frequenciesHz[p] * binsPerHz;
    if (!(pos >= -kGuardBins && pos < static_cast<float>(highest + 1))) continue;
    const float floorPos = std::floor(pos);
    const int i = static_cast<int>(floorPos);
    const float u = pos - floorPos;
    // Weights of the two nearest bins: 1 and 0 on a bin centre, 0.5 each half-way.
    const float w0 = 1.0f - (0.27f * u + 0.73f) * u;
    const float w1 = 1.0f - (0.27f * (1.0f - u) + 0.73f) * (1.0f - u);
    const float ar = amplitudes[2 * p], ai = amplitudes[2 * p + 1];
    if (i == held + 1) {  // one bin on: the upper held bin becomes the lower
      spectrumRe[held] = re0;
      spectrumIm[held] = im0;
      re0 = re1;
      im0 = im1;
      held = i;
      re1 = i + 1 <= highest ? spectrumRe[i + 1] : 0.0f;
      im1 = i + 1 <= highest ? spectrumIm[i + 1] : 0.0f;
    } else if (i != held) {
      writeBack();
      held = i;
      re0 = spectrumRe[i];
      im0 = spectrumIm[i];
      re1 = i + 1 <= highest ? spectrumRe[i + 1] : 0.0f;
      im1 = i + 1 <= highest ? spectrumIm[i + 1] : 0.0f;
    }
    re0 += w0 * ar;
    im0 += w0 * ai;
    if (i + 1 <= highest) {
      re1 += w1 * ar;
      im1 += w1 * ai;
    }
  }
  writeBack();
  spectrumDirty_ = true;
}

int SpectralSynth::synthesizeHop(int channels) {
  // The filters' ring-out is judged where hops end (after the hop's last pull), never inside one,
  // so when a track goes quiet does not depend on how the host cut its blocks.
  rateRinging_ = rateFilterOn_ && std::fabs(rateFilter_[3]) > 1e-6f;
  highPassRinging_ = highPassOn_ && subsonicHighPassLevel(highPass_) > 1e-6;
  ++hopCount_;
  if (!spectrumDirty_) {
    silentHops_ = std::min(silentHops_ + 1, kMaxSilentHops);
    writePos_ = (writePos_ + hop_) % size_;
    return 1;
  }
  silentHops_ = 0;
  channels = std::min(channels, channels_);
  const int half = size_ / 2;
  for (int c = 0; c < channels; ++c) {
    float* r = re(c);
    float* i = im(c);
    // Bin 0 carries DC once, the other bins twice (as bin and mirror); bin 0's imaginary slot is
    // the Nyquist term of the split layout and stays empty.
    r[0] *= 2.0f;
    i[0] = 0.0f;
    // Guard bins fold back onto bins 1..4 so a partial near DC keeps its energy.
    for (int k = 1; k <= kGuardBins; ++k) {
      r[k] += r[-k];
      i[k] -= i[-k];
    }
    fft_->inverseSplit(r, i, frame_.data());
    // Half-size circular shift: the frame's time 0 lands in the window's middle.
    float* ring = ring_[c].data();
    const auto addWindowed = [&](const float* y, const float* w, int ringStart) {
      int pos = ringStart % size_;
      int done = 0;
      while (done < half) {
        const int n = std::min(half - done, size_ - pos);
        vecMulAdd(y + done, 1, w + done, 1, ring + pos, 1, ring + pos, 1, n);
        done += n;
        pos = (pos + n) % size_;
      }
    };
    addWindowed(frame_.data() + half, window_.data(), writePos_);
    addWindowed(frame_.data(), window_.data() + half, writePos_ + half);
  }
  clearSpectra();
  spectrumDirty_ = false;
  writePos_ = (writePos_ + hop_) % size_;
  return 1;
}

bool SpectralSynth::filtersRinging() const {
  return silentHops_ < 10 || rateRinging_ || highPassRinging_;
}

bool SpectralSynth::atRest() const {
  const bool ringEmpty =
      !spectrumDirty_ && static_cast<int64_t>(silentHops_ - 2) * hop_ > static_cast<int64_t>(size_);
  const bool filtering = (rateFilterOn_ || highPassOn_) && filtersRinging();
  return ringEmpty && !filtering;
}

void SpectralSynth::skipAtRest(int count) {
  assert(atRest());
  const int available = (writePos_ - readPos_ + size_) % size_;
  readPos_ = (readPos_ + std::clamp(count, 0, available)) % size_;  // the ring holds only zeros
}

int SpectralSynth::pull(float* const* outputs, int start, int count, int channels, bool* silent) {
  channels = std::clamp(channels, 0, channels_);
  const int available = (writePos_ - readPos_ + size_) % size_;
  count = std::clamp(count, 0, available);
  const bool ringing = (rateFilterOn_ || highPassOn_) && filtersRinging();
  const bool filtering = rateFilterOn_ && ringing;
  const bool highPass = highPassOn_ && ringing;
  int done = 0;
  while (done < count) {
    const int n = std::min(count - done, size_ - readPos_);
    if (filtering && channels == 1) {
      onePoleBlock(rateFilter_, ring_[0].data() + readPos_, outputs[0] + start + done, n);
    } else if (filtering && channels == 2) {
      const float* in[2] = {ring_[0].data(), ring_[1].data()};
      onePoleBlockStereo(rateFilter_, in, readPos_, outputs, start + done, n);
    } else {
      for (int c = 0; c < channels; ++c) {
        vecCopy(ring_[c].data() + readPos_, outputs[c] + start + done, n);
      }
    }
    if (highPass) {
      for (int c = 0; c < channels; ++c) {
        subsonicHighPassBlock(highPass_, c, outputs[c] + start + done, n);
      }
    }
    for (int c = 0; c < channels_; ++c) vecFill(ring_[c].data() + readPos_, 1, n, 0.0f);
    done += n;
    readPos_ = (readPos_ + n) % size_;
  }
  if (silent) {
    // Quiet once every sample of the last sounding hop has left the ring and the filters are still.
    *silent = !spectrumDirty_ &&
              static_cast<int64_t>(silentHops_ - 2) * hop_ > static_cast<int64_t>(size_) &&
              !rateRinging_ && !highPassRinging_;
  }
  return count;
}
