// Convolver and ReverbSpring.
#include "effects/SpringReverb.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "effects/FxMath.h"

// ---- Convolver -----------------------------------------------------------------------------

void Convolver::init(int frameLength, int channels, bool rotate) {
  assert(channels == 1 && log2OfPowerOfTwo(frameLength) > 0);
  (void)channels;
  rotate_ = rotate;
  frameLength_ = frameLength;
  hop_ = frameLength / 4;
  fft_ = std::make_unique<Fft>(log2OfPowerOfTwo(frameLength), kFftInterleaved);
  const size_t n = static_cast<size_t>(frameLength);
  inputRing_.assign(n, 0.0f);
  outputRing_.assign(n, 0.0f);
  spectrum_.assign(n, 0.0f);
  time_.assign(n, 0.0f);
  // Equal positions make the first call of process run a frame before it moves a sample.
  position_ = boundary_ = 0;
  // The square root of a Blackman-like window times a Hann window.
  std::vector<double> w(n);
  double s1 = 0.0, s2 = 0.0;
  for (size_t j = 0; j < n; ++j) {
    // The half-sample offset centres the window between samples N / 2 - 1 and N / 2, so it is
    // symmetric.
    const double x =
        2.0 * std::numbers::pi * (static_cast<double>(j) - frameLength / 2.0 + 0.5) / frameLength;
    w[j] = std::sqrt((0.428 + 0.5 * std::cos(x) + 0.072 * std::cos(2 * x)) *
                     (0.5 + 0.5 * std::cos(x)));
    s1 += w[j];
    s2 += w[j] * w[j];
  }
  analysis_.resize(n);
  synthesis_.resize(n);
  // The synthesis scale holds 1 / N: the inverse transform is unnormalised.
  for (size_t j = 0; j < n; ++j) {
    // A full-scale sine at a bin's centre then reads as magnitude 1 in that bin.
    analysis_[j] = static_cast<float>(w[j] * 2.0 / s1);
    // The analysis scale cancels in the product of the windows, w^2 * hop / (N * s2). The four
    // overlapping frames sum w^2 to about s2 / hop, which leaves the 1 / N.
    synthesis_[j] = static_cast<float>(w[j] * (hop_ / (frameLength * s2)) / (2.0 / s1));
  }
}

void Convolver::setup(int frameLength, int partitions) {
  // A power of two is needed because processFrame wraps its history index with a mask.
  assert(log2OfPowerOfTwo(partitions) >= 0);
  init(frameLength, 1, false);
  partitionCount_ = partitions;
  partitions_.assign(static_cast<size_t>(partitions * frameLength), 0.0f);
  frameIndex_.assign(static_cast<size_t>(frameLength / 2), 0);
  // Zero weights keep the output silent until synthesizeImpulse fills them.
  near_.assign(static_cast<size_t>(frameLength / 2), {0.0f, 0.0f});
  far_.assign(static_cast<size_t>(frameLength / 2), {0.0f, 0.0f});
  current_ = 0;
}

// Turns each bin's delay and gain into two complex weights, for the frames just younger and just
// older than the wanted delay. The phases are chosen so that the two frames add up in step and
// neighbouring bins join into a smooth response.
void Convolver::synthesizeImpulse(const float* delays, const float* gains, int count) {
  assert(count <= frameLength_ / 2);
  const float hopPerFrame = static_cast<float>(hop_) / static_cast<float>(frameLength_);
  float ph = 0.0f;  // cycles
  for (int k = 0; k < count; ++k) {
    const float d = delays[k];
    const int i = static_cast<int>(d);
    const float fr = d - static_cast<float>(i);
    // A delay beyond the history is held at its oldest frame.
    frameIndex_[static_cast<size_t>(k)] = std::clamp(i, 0, partitionCount_ - 1);
    std::complex<float> weight[2];
    for (int j = 0; j < 2; ++j) {
      const float t = static_cast<float>(j) - fr;
      // The smoothstep of w makes the two amplitudes sum to the gain: a delay of 2.25 frames gives
      // w = 0.75 and 0.25, hence 0.844 and 0.156.
      const float w = std::max(1.0f - std::fabs(t), 0.0f);
      const float amplitude = (3.0f - 2.0f * w) * w * w * gains[k];
      // A tone at bin k turns k / 4 cycles per hop. Turning each frame by its distance t from the
      // wanted delay lines both up at that delay; otherwise they would partly cancel.
      const float phase = static_cast<float>(k) * t * hopPerFrame + ph;
      // The polynomials below hold only for one cycle, 0..1; floor also brings negative phases
      // there.
      const float p = phase - std::floor(phase);
      const float q = 4.0f * (1.0f - p) * p;
      // amplitude x (cos 2 pi p, sin 2 pi p)
      const float re = (1.0f - (0.5268947f * q * q + 1.4731053f) * q * q) * amplitude;
      const float im = ((1.2080399f * q + 1.7851804f) * q + 3.320247f) * (0.5f - p) * q * amplitude;
      weight[j] = {re, im};
    }
    near_[static_cast<size_t>(k)] = weight[0];
    far_[static_cast<size_t>(k)] = weight[1];
    // This step makes the phase difference between bins k and k + 1 equal to minus the mean of
    // their delays times hop / N, so the group delay follows the delay curve. Delays of 4 and 4.4
    // frames give -4.2 / 4 = -1.05 cycles. The last bin has no successor to read.
    if (k + 1 < count)
      ph = ph - std::floor(ph) + (delays[k + 1] - d) * (static_cast<float>(k) + 0.5f) * hopPerFrame;
  }
}

void Convolver::clear() { std::fill(partitions_.begin(), partitions_.end(), 0.0f); }

void Convolver::clearRings() {
  std::fill(inputRing_.begin(), inputRing_.end(), 0.0f);
  std::fill(outputRing_.begin(), outputRing_.end(), 0.0f);
}

void Convolver::processFrame() {
  const int n = frameLength_;
  const int mask = partitionCount_ - 1;
  // At a boundary position_ points at the oldest sample, so the frame runs from oldest to newest.
  for (int j = 0; j < n; ++j)
    time_[static_cast<size_t>(j)] =
        analysis_[static_cast<size_t>(j)] * inputRing_[static_cast<size_t>((position_ + j) % n)];
  if (rotate_) std::rotate(time_.begin(), time_.begin() + n / 2, time_.end());
  float* now = &partitions_[static_cast<size_t>(current_ * n)];
  fft_->forward(time_.data(), now, n);
  auto* spectrum = reinterpret_cast<std::complex<float>*>(spectrum_.data());
  for (int k = 0; k < n / 2; ++k) {
    // m may be negative; the mask wraps it. With current_ = 1, an index of 3 and 64 partitions, -2
    // & 63 = 62.
    const int m = current_ - frameIndex_[static_cast<size_t>(k)];
    const auto* x0 = reinterpret_cast<const std::complex<float>*>(
        &partitions_[static_cast<size_t>((m & mask) * n)]);
    const auto* x1 = reinterpret_cast<const std::complex<float>*>(
        &partitions_[static_cast<size_t>(((m - 1) & mask) * n)]);
    spectrum[k] = near_[static_cast<size_t>(k)] * x0[k] + far_[static_cast<size_t>(k)] * x1[k];
  }
  // Bin 0's weights are real, as its phase is 0, so this value has not leaked into DC.
  spectrum_[1] = 0.0f;  // the Nyquist value, packed beside bin 0
  fft_->inversePacked(spectrum_.data(), time_.data());
  const int overlap = n - hop_;
  for (int j = 0; j < n; ++j) {
    const float v = synthesis_[static_cast<size_t>(j)] * time_[static_cast<size_t>(j)];
    float& slot = outputRing_[static_cast<size_t>((boundary_ + j) % n)];
    // The last hop of the frame lands on slots that have already been played, so it overwrites
    // them; adding would repeat old output. With N = 256, samples 0 to 191 add and 192 to 255
    // replace.
    slot = j < overlap ? slot + v : v;
  }
  boundary_ = (boundary_ + hop_) % n;
  current_ = (current_ + 1) % partitionCount_;
}

void Convolver::process(const float* in, float* out, int n) {
  const int length = frameLength_;
  while (n > 0) {
    if (position_ == boundary_) processFrame();  // at once at the very start
    int run = boundary_ - position_;
    if (run <= 0) run += length;
    // A run stops at the next hop, the end of the block or the end of the ring, so the inner loop
    // needs no wrap. At position 192 with boundary 0 and N = 256, -192 becomes 64.
    run = std::min({run, n, length - position_});
    for (int j = 0; j < run; ++j) {
      // Read before out is written, because both may be the same buffer.
      const float x = in[j];
      inputRing_[static_cast<size_t>(position_ + j)] = x;
      out[j] = outputRing_[static_cast<size_t>(position_ + j)];
    }
    position_ = (position_ + run) % length;
    in += run;
    out += run;
    n -= run;
  }
}

void Convolver::skip(int n) {
  const int length = frameLength_;
  while (n > 0) {
    // The same steps as at the end of processFrame, without the transforms. Leaving them out would
    // shift the hop grid and stop the stored spectra from ageing.
    if (position_ == boundary_) {
      boundary_ = (boundary_ + hop_) % length;
      current_ = (current_ + 1) % partitionCount_;
    }
    int run = boundary_ - position_;
    if (run <= 0) run += length;
    run = std::min({run, n, length - position_});
    position_ = (position_ + run) % length;
    n -= run;
  }
}

// ---- ReverbSpring --------------------------------------------------------------------------

void ReverbSpring::prepare(float sampleRate) {
  sampleRate_ = sampleRate;
  constexpr int kBins = kFrameLength / 2;
  float delays[kBins], gains[kBins];
  float s1 = 0.0f, s2 = 0.0f, maxGain = 0.0f, maxDelay = 0.0f;
  for (int i = 0; i < kBins; ++i) {
    const float f = static_cast<float>(i) * sampleRate / kFrameLength;  // Hz
    // The delay rises from about 20 ms at low frequencies towards 80 ms just below 6 kHz, drops to
    // 29 ms there and falls further above.
    const float delayMs = f >= 6000.0f
                              ? 50.0f / ((f - 4000.0f) / 2000.0f + 1.0f) + 4.0f
                              : 60.0f * std::exp(-std::fabs(6000.0f - f) / 1200.0f) + 20.0f;
    // 64 is the hop, kFrameLength / 4, so this changes if the frame length does. At 48 kHz, 29 ms
    // is 21.75 frames.
    delays[i] = sampleRate * (1.0f / 64.0f) * 0.001f * delayMs;  // frames
    const float cube = (f / 8000.0f) * (f / 8000.0f) * (f / 8000.0f);
    // The last factor is a notch reaching zero at 6 kHz, where the delay curve jumps; the cube
    // term halves the gain at 8 kHz.
    gains[i] =
        (f + 6.0f) / ((1.0f + cube) * (f + 8.0f)) * std::min(std::fabs(f - 6000.0f) / 400.0f, 1.0f);
    s1 += gains[i] * delays[i];
    s2 += gains[i];
    maxGain = std::max(maxGain, gains[i]);
    maxDelay = std::max(maxDelay, delays[i]);
  }
  for (float& g : gains) g /= maxGain;
  // The result is a power of two above maxDelay + 4, so the frame after the longest delay is still
  // in the history. At 48 kHz the longest delay is about 53.5 frames, which gives 64.
  const int partitions = 1 << static_cast<int>(std::log2(maxDelay + 4.0f) + 1.0f);
  convolver_.setup(kFrameLength, partitions);
  convolver_.synthesizeImpulse(delays, gains, kBins);
  // The gain-weighted mean delay in samples; stepWobble counts it as part of the loop's length.
  meanDelay_ = s1 * 64.0f / s2;
  const int tenth = static_cast<int>(0.1 * sampleRate);
  // Rounded down to a multiple of 8: 4410 becomes 4408.
  loop_.prepare(std::max(tenth / 8 * 8, 256));
  for (DelayLine& line : allpassLines_) line.prepare(tenth);
  // The impulse response spans the partitions; the loop and the allpasses follow it.
  tailSeconds_ = static_cast<float>(partitions) * kFrameLength / sampleRate +
                 delaySeconds(allpassLines_, sampleRate) + float(loop_.capacity()) / sampleRate;
  for (int k = 0; k < 2; ++k) {
    const double exponent = (k == 0 ? 0 : 5) / 7.0;
    // About 17 ms and 27.9 ms, both well inside the 100 ms lines.
    allpassDelays_[k] = static_cast<int>(sampleRate * 0.001 * 17.0 * std::exp2(exponent));
  }
  chunkFrame_ = 0;
  use_.markCleared();
}

void ReverbSpring::reset() {
  // process marks the buffers as used; advance does not, since it only feeds silence. An unused
  // reverb thus skips the clearing.
  if (use_.used()) {
    convolver_.clear();
    convolver_.clearRings();
    loop_.clear();
    for (DelayLine& line : allpassLines_) line.clear();
  }
  tone_.zL = tone_.zR = tone_.vL = tone_.vR = 0.0f;
  if (chunkFrame_ != 0) {
    // The loop's head has read the whole chunk: the line takes its (now silent) write too.
    std::fill_n(toLoop_, kChunkFrames, 0.0f);
    loop_.write(toLoop_, kChunkFrames);
  }
  chunkFrame_ = 0;
  use_.markCleared();
}

float ReverbSpring::stepWobble(float rate, float* readRate) {
  const float sr = sampleRate_;
  // At 48 kHz a chunk adds 1 / 300 cycle, so one wobble lasts 300 chunks, or 0.4 s.
  wobblePhase_ =
      wobblePhase_ - std::floor(wobblePhase_) + static_cast<float>(kChunkFrames) / sr * 2.5f;
  // 5 ms +- 0.25 ms: at the rates hosts run (22.05 kHz and up) more than a chunk, so the whole
  // chunk's loop output lies in the past when the chunk begins.
  const float dl = std::max(
      (fastSine(wobblePhase_ - std::floor(wobblePhase_)) * 0.25f + 5.0f) * sr * 0.001f, 2.0f);
  // One pass through the whole loop is attenuated as for its full length.
  *readRate = rate * (dl + meanDelay_) / dl;
  return dl;
}

void ReverbSpring::startChunk(float rate) {
  float readRate = 0.0f;
  const float dl = stepWobble(rate, &readRate);
  loop_.readCubic(loopOut_, kChunkFrames, dl, nullptr, readRate);
  // Soft saturation keeps what re-enters the loop below 5 in magnitude: 1 becomes 0.83 and 5
  // becomes 2.5.
  for (float& x : loopOut_) x = x / (std::fabs(x) * 0.2f + 1.0f);
}

ReverbSpring::Settings ReverbSpring::settings() const {
  const float sr = sampleRate_;
  const float l = std::max(normalized(0), 0.0f);
  const float c = normalized(1);
  Settings s;
  // l = 0, 0.5 and 1 give 12 / sr, 1.5 / sr and 0.1875 / sr: each sixth of the range halves the
  // decay rate.
  s.rate = std::exp2((l - 0.5f) * -6.0f) * 1.5f / sr;  // decay per sample
  // Falls from 1 to 0.25 as the decay slows, against the greater build-up in the loop.
  s.inputGain = 1.0f - 0.75f * l;
  // 100 Hz to 8.1 kHz as a fraction of the sample rate; the upper clamp keeps it below Nyquist at
  // low rates.
  s.toneF = std::clamp((8000.0f * c * c * c + 100.0f) / sr, 0.001f, 0.45f);
  const float centred = (c - 0.66f) / 0.66f;
  // Lowest, 0.2, at c = 0.66; it rises to 0.95 at c = 0 and to about 0.4 at c = 1.
  s.toneDamping = std::clamp(centred * centred * 0.75f + 0.2f, 0.0f, 0.99f);
  return s;
}

void ReverbSpring::process(float* const in[2], float* const out[2], int frames) {
  use_.markUsed();
  const Settings s = settings();
  float buf[kChunkFrames];
  for (int done = 0; done < frames;) {
    if (chunkFrame_ == 0) startChunk(s.rate);
    const int m = std::min(kChunkFrames - chunkFrame_, frames - done);
    const int at = chunkFrame_;
    for (int j = 0; j < m; ++j) {
      // Both inputs are mixed into buf before this piece's output is written, so in and out may
      // share buffers.
      float x = loopOut_[at + j];
      x += s.inputGain * in[0][done + j];  // the input enters in mono
      x += s.inputGain * in[1][done + j];
      buf[j] = x;
    }
    convolver_.process(buf, buf, m);
    float* const pair[2] = {out[0] + done, out[1] + done};
    // Left is tapped before the first allpass and right after it, which makes stereo from the mono
    // loop.
    std::copy_n(buf, m, pair[0]);
    allpassLines_[0].allpass(buf, m, allpassDelays_[0], -0.61f, s.rate);
    std::copy_n(buf, m, pair[1]);
    allpassLines_[1].allpass(buf, m, allpassDelays_[1], -0.61f, s.rate);
    // Only the output pair is filtered; buf goes back to the loop without the tone filter.
    twoPoleFilter(tone_, pair, pair, m, s.toneF, s.toneDamping);
    std::copy_n(buf, m, toLoop_ + at);
    done += m;
    chunkFrame_ = (chunkFrame_ + m) % kChunkFrames;
    // The line is written once per whole chunk, matching the whole-chunk read in startChunk, so
    // the result does not depend on how calls cut the stream.
    if (chunkFrame_ == 0) loop_.write(toLoop_, kChunkFrames);
  }
}

// The tone filter's states keep what they hold, a remnant of the signal like the lines'. The
// skipped frames of a chunk feed silence back into the loop, and a chunk begun here has a silent
// loop output.
void ReverbSpring::advance(int frames) {
  const Settings s = settings();
  for (int done = 0; done < frames;) {
    // The wobble and the read still step once per chunk, so a later process resumes at the right
    // phase.
    if (chunkFrame_ == 0) {
      float readRate = 0.0f;
      const float dl = stepWobble(s.rate, &readRate);
      loop_.skipRead(kChunkFrames, dl, nullptr, readRate);
      std::fill_n(loopOut_, kChunkFrames, 0.0f);
    }
    const int m = std::min(kChunkFrames - chunkFrame_, frames - done);
    const int at = chunkFrame_;
    convolver_.skip(m);
    allpassLines_[0].skipAllpass(m, allpassDelays_[0], s.rate);
    allpassLines_[1].skipAllpass(m, allpassDelays_[1], s.rate);
    skipTwoPoleFilter(tone_, true, m, s.toneF, s.toneDamping);
    // If process began this chunk, its earlier frames stay in toLoop_ and are written along with
    // the silence.
    std::fill_n(toLoop_ + at, m, 0.0f);
    done += m;
    chunkFrame_ = (chunkFrame_ + m) % kChunkFrames;
    if (chunkFrame_ == 0) loop_.write(toLoop_, kChunkFrames);
  }
}
