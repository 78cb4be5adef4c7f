// FxChorus and FxTempoDelay.
#include "effects/ChorusDelay.h"

#include <algorithm>
#include <cmath>

#include "effects/FxMath.h"

namespace {

// Two wet-only delay effects that share one scheme: process takes the settings once and lets
// chunk_ cut the stream into 32-frame chunks. At each chunk's start, startChunk moves the clocks,
// reads the delay lines into chunk_.wet, diffuses that and leaves the feedback in chunk_.toLine,
// to which the input is then added. During silence advance does the same through skipChunk, which
// moves clocks and positions without computing audio. prepare sizes the lines and must come before
// the rest, since settings and delays depend on the sample rate and the capacities.
float fraction(float x) { return x - std::floor(x); }

}  // namespace

// ---- FxChorus ------------------------------------------------------------------------------

void FxChorus::prepare(float sampleRate) {
  sampleRate_ = sampleRate;
  // Capacities in double, so that 10 ms at 44.1 kHz is 441 samples, not 440.
  const double sr = sampleRate;
  const int tapCapacity = std::max(static_cast<int>(sr / 4.0), 512);
  for (DelayLine& line : taps_) line.prepare(tapCapacity);
  for (int k = 0; k < 3; ++k)
    rotations_[k].prepare(static_cast<int>(std::exp2(-0.3 * k) * 0.01 * sr));
  for (int k = 0; k < 2; ++k)
    allpasses_[k].prepare(static_cast<int>(std::exp2(-k / 7.0) * 0.012 * sr));
  tailSeconds_ = delaySeconds(taps_, sampleRate) + delaySeconds(rotations_, sampleRate) +
                 delaySeconds(allpasses_, sampleRate);
  chunk_.frame = 0;
  use_.markCleared();
}

void FxChorus::reset() {
  // Only process brings signal into the lines, so with no call since the last clearing there is
  // nothing to erase. The LFO phase runs on across a reset.
  if (use_.used()) {
    for (DelayLine& line : taps_) line.clear();
    for (DelayLine& line : rotations_) line.clear();
    for (DelayLine& line : allpasses_) line.clear();
  }
  chunk_.finishSilently(taps_);
  use_.markCleared();
}

FxChorus::Settings FxChorus::settings() const {
  const float sr = sampleRate_;
  // Never below 36 samples: a whole 32-frame chunk is read before its own input is written, so a
  // shorter delay would reach into frames not yet there.
  const float minDelay = std::max(0.01f * sr, 36.0f);
  const float depth = std::max(value(0), 0.0f);
  const float rate = std::max(value(1), 0.0f);
  // Slower rates swing wider, and the 0.01 keeps rate 0 from dividing by zero. At 48 kHz, depth 5
  // and rate 1 give a span of about 44 samples. The cap keeps the longest tap, about 2.38 spans
  // plus minDelay for a sine of at most 1, inside the line.
  const float span = std::min((1.0f / (rate * 1.5f * 3.14f + 0.01f) + 0.1f) * sr * depth / 1700.0f,
                              static_cast<float>(taps_[0].capacity() / 3) - minDelay);
  return {span, minDelay, rate};
}

void FxChorus::stepLfo(float rate) {
  // Wrapped before the step, so phase_ may end a little past 1; tapDelay wraps it again.
  phase_ = fraction(phase_) + static_cast<float>(kChunkFrames) / sampleRate_ * rate;
}

float FxChorus::tapDelay(int tap, const Settings& s) const {
  const float ph = fraction(phase_ + 0.35f * static_cast<float>(tap));
  return (fastSine(ph) + 0.05f * static_cast<float>(tap) + 1.33f) * s.span + s.minDelay;
}

void FxChorus::startChunk(const Settings& s) {
  constexpr int m = kChunkFrames;
  stepLfo(s.rate);
  for (int i = 0; i < 2; ++i) taps_[i].readCubic(chunk_.wet[i], m, tapDelay(i, s), nullptr, 0.0f);
  for (int i = 0; i < 2; ++i)
    allpasses_[i].allpass(chunk_.wet[i], m, allpasses_[i].capacity(), -0.618f, 0.0f);
  float* const pair[2] = {chunk_.wet[0], chunk_.wet[1]};
  for (DelayLine& line : rotations_) line.delayAndRotate(pair, m, line.capacity(), 0.0f);
  // Crossed feedback of 0.15: the left tap line hears the right wet signal and vice versa.
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < m; ++j) chunk_.toLine[c][j] = 0.15f * chunk_.wet[1 - c][j];
}

// Mirrors startChunk step by step: a line or clock moved there must move here too, or the effect
// would resume out of step after silence.
void FxChorus::skipChunk(const Settings& s) {
  constexpr int m = kChunkFrames;
  stepLfo(s.rate);
  for (int i = 0; i < 2; ++i) taps_[i].skipRead(m, tapDelay(i, s), nullptr, 0.0f);
  for (int i = 0; i < 2; ++i) allpasses_[i].skipAllpass(m, allpasses_[i].capacity(), 0.0f);
  for (DelayLine& line : rotations_) line.skipDelayAndRotate(m, line.capacity(), 0.0f);
}

void FxChorus::process(float* const in[2], float* const out[2], int frames) {
  use_.markUsed();
  const Settings s = settings();
  // Settings reach the sound only where a chunk begins. A 48-frame call from a chunk boundary
  // plays one chunk and 16 frames of the next, whose wet signal is then already fixed.
  chunk_.run(in, out, frames, taps_, [&] { startChunk(s); });
}

void FxChorus::advance(int frames) {
  const Settings s = settings();
  chunk_.skip(frames, taps_, [&] { skipChunk(s); });
}

// ---- FxTempoDelay --------------------------------------------------------------------------

void FxTempoDelay::prepare(float sampleRate) {
  sampleRate_ = sampleRate;
  const double sr = sampleRate;  // capacities in double: whole samples of exact durations
  for (DelayLine& line : lines_) line.prepare(static_cast<int>(4.1 * sr));
  for (int k = 0; k < 2; ++k)
    diffusers_[k].prepare(static_cast<int>(std::exp2(-0.3 * k) * 0.02 * sr));
  tailSeconds_ = delaySeconds(lines_, sampleRate) + delaySeconds(diffusers_, sampleRate);
  chunk_.frame = 0;
  for (auto& pair : heads_)
    for (ReadHead& head : pair) head.unplace();
  use_.markCleared();
}

void FxTempoDelay::reset() {
  if (use_.used()) {
    for (DelayLine& line : lines_) line.clear();
    for (DelayLine& line : diffusers_) line.clear();
  }
  // The feedback filter's states would carry a trace of the earlier audio back into the lines.
  for (int c = 0; c < 2; ++c) low_[c] = fast_[c] = 0.0f;
  chunk_.finishSilently(lines_);
  use_.markCleared();
}

void FxTempoDelay::setTempo(float bpm) {
  if (bpm > 0.0f && std::isfinite(bpm)) tempo_ = bpm;  // a host without a tempo may send 0
}

FxTempoDelay::Settings FxTempoDelay::settings() const {
  // setTempo keeps tempo_ above zero, so this division holds. 120 BPM at 48 kHz gives 6000
  // samples, and maxLength is then 8 sixteenths, one second.
  const float sixteenth = sampleRate_ * 60.0f / (tempo_ * 4.0f);  // samples
  // About one second at most; at least one sixteenth even below 15 BPM.
  const float maxLength = std::max(std::floor(tempo_ * 4.0f / 60.0f), 1.0f);
  const float length = std::min(std::max(value(0), 1.0f), maxLength);
  const float feedback = std::clamp(value(1) / 100.0f, 0.0f, 1.0f);
  return {sixteenth, length, feedback};
}

void FxTempoDelay::moveHeads(const Settings& s, float* const wet[2]) {
  constexpr int m = kChunkFrames;
  const float sr = sampleRate_;
  // A sixteenth longer than the line (a few BPM) is heard at the line's length.
  const float longestDelay = static_cast<float>(lines_[0].capacity() - kChunkFrames - 1);
  auto shape = [](float w) { return ((1.0f - w) * 0.83f + 1.0f) * w; };
  float read[m];
  wowPhase_ = fraction(wowPhase_) + static_cast<float>(m) / sr * 0.66f;
  // At most 0.05 sixteenths per chunk, so going from 2 to 3 takes about 20 chunks. A multiple is
  // silent beyond 1/1.2 = 0.83 from the length, so a step this small cannot wake a third one when
  // it crosses a whole number.
  const float next = length_ + std::clamp(s.length - length_, -0.05f, 0.05f);
  const int first = static_cast<int>(length_);
  for (int j = first; j <= first + 1; ++j) {
    // Neighbouring multiples differ in parity, so each keeps its own head while the length glides
    // past it; a head is unplaced in the silent stretch before it takes on another multiple.
    const int parity = j % 2;
    const float jf = static_cast<float>(j);
    // A length resting at 2.7 sounds both neighbours: multiple 2 has a raw weight of 0.16, shaped
    // to about 0.27, and multiple 3 has 0.64, shaped to about 0.83.
    const float wA = shape(std::max(1.0f - 1.2f * std::fabs(length_ - jf), 0.0f));
    const float wB = shape(std::max(1.0f - 1.2f * std::fabs(next - jf), 0.0f));
    if (wA == 0.0f && wB == 0.0f) {
      heads_[0][parity].unplace();
      heads_[1][parity].unplace();
      continue;
    }
    // The ramp ends where the next chunk's wA starts, so the crossfade has no steps at chunk
    // borders.
    const float dw = (wB - wA) / static_cast<float>(m);
    for (int i = 0; i < 2; ++i) {
      const float ph =
          fraction(0.25f * static_cast<float>(i) + wowPhase_ + 0.5f * static_cast<float>(parity));
      const float delay = std::min(fastSine(ph) * sr * 0.003f + jf * s.sixteenth, longestDelay);
      if (wet == nullptr) {
        lines_[i].skipRead(m, delay, &heads_[i][parity], 0.0f);
        continue;
      }
      lines_[i].readCubic(read, m, delay, &heads_[i][parity], 0.0f);
      for (int k = 0; k < m; ++k) wet[i][k] += (wA + static_cast<float>(k) * dw) * read[k];
    }
  }
  length_ = next;
}

void FxTempoDelay::startChunk(const Settings& s) {
  constexpr int m = kChunkFrames;
  float* wet[2] = {chunk_.wet[0], chunk_.wet[1]};
  // moveHeads adds to wet, so the previous chunk's signal must go first.
  std::fill_n(wet[0], m, 0.0f);
  std::fill_n(wet[1], m, 0.0f);
  moveHeads(s, wet);
  for (DelayLine& line : diffusers_) line.delayAndRotate(wet, m, line.capacity(), 0.0f);
  // The gain moves at most 0.32 per chunk: from 0 to 0.5 it reaches 0.32 in the first chunk and
  // 0.5 in the second.
  const float fbStep =
      std::clamp((s.feedback - feedbackGain_) / static_cast<float>(m), -0.01f, 0.01f);
  for (int c = 0; c < 2; ++c) {
    float gain = feedbackGain_;
    float low = low_[c], fast = fast_[c];
    for (int k = 0; k < m; ++k) {
      float x = wet[c][k];
      low += (x - low) * 0.01f;
      // low follows the slow part of the signal and fast mostly its highest frequencies;
      // subtracting both leaves the middle band. The filtered signal is also what is heard, while
      // gain and softClip touch only the feedback.
      fast = 0.2f * x - 0.8f * fast;
      x -= fast + low;
      wet[c][k] = x;
      chunk_.toLine[c][k] = softClip(x * gain);
      gain += fbStep;
    }
    low_[c] = low;
    fast_[c] = fast;
  }
  // Stepped only after both channels, which must start from the same gain.
  feedbackGain_ += static_cast<float>(m) * fbStep;
}

// The feedback filter's states keep what they hold, a remnant of the signal like the lines'.
void FxTempoDelay::skipChunk(const Settings& s) {
  constexpr int m = kChunkFrames;
  // Length, wow and feedback gain glide on as in startChunk, so sound returning after silence
  // meets settled values.
  moveHeads(s, nullptr);
  for (DelayLine& line : diffusers_) line.skipDelayAndRotate(m, line.capacity(), 0.0f);
  const float fbStep =
      std::clamp((s.feedback - feedbackGain_) / static_cast<float>(m), -0.01f, 0.01f);
  feedbackGain_ += static_cast<float>(m) * fbStep;
}

void FxTempoDelay::process(float* const in[2], float* const out[2], int frames) {
  use_.markUsed();
  const Settings s = settings();
  chunk_.run(in, out, frames, lines_, [&] { startChunk(s); });
}

void FxTempoDelay::advance(int frames) {
  const Settings s = settings();
  // A chunk that process left half played is finished first, and its gathered input still goes
  // into the lines.
  chunk_.skip(frames, lines_, [&] { skipChunk(s); });
}
