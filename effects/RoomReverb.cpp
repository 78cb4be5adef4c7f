// ReverbDiffuser, HallEngine and ReverbHall.
#include "effects/RoomReverb.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>

#include "effects/FxMath.h"

namespace {

// Holds two stereo reverbs that work in chunks counted across calls. The diffuser sends the input
// through a pre-delay and eight delay lines in series, with no feedback around them. HallEngine
// closes a loop: two modulated taps are damped, joined by the input, diffused and written back to
// the tap lines, and the output is filtered off to the side. ReverbHall turns its two parameters
// into the engine's public settings, which have to be in place before the engine's process or
// advance runs. In both reverbs advance keeps positions, glides and modulation in step without
// computing signal.
float fraction(float x) { return x - std::floor(x); }

}  // namespace

// ---- ReverbDiffuser ------------------------------------------------------------------------

void ReverbDiffuser::prepare(float sampleRate) {
  sampleRate_ = sampleRate;
  // The lines run from the longest to the shortest: 200 ms for k = 0 down to about 12 ms for k =
  // 7.
  for (int k = 0; k < kLines; ++k)
    lines_[k].prepare(static_cast<int>(std::exp2(-0.584 * k) * 0.2 * sampleRate));
  // Without attached parameters the declared maximum of 300 ms sizes the buffer.
  const float longestMs = params_ != nullptr ? params_[1].fromNormalized(1.0f) : kParams[1].maximum;
  const int samples = static_cast<int>(0.001 * sampleRate * longestMs);
  // Rounding down to a multiple of 16 loses at most 15 samples, which the added 256 more than
  // covers: 14400 samples give 14656.
  preDelay_.init(16 * (samples / 16) + 256, 2, 64);
  tailSeconds_ = delaySeconds(lines_, sampleRate) + float(preDelay_.length()) / sampleRate;
  chunkFrame_ = 0;
  use_.markCleared();
}

void ReverbDiffuser::reset() {
  if (use_.used()) {
    preDelay_.clear();
    for (DelayLine& line : lines_) line.clear();
  }
  // delays_ is left alone, so the line delays glide on from where they were.
  chunkFrame_ = 0;
  use_.markCleared();
}

float ReverbDiffuser::lineScale() const {
  // The scale runs from 0.1 to 1, so a line's delay target stays within its capacity; a normalized
  // 0.5 gives 0.55.
  return 0.9f * std::clamp(normalized(0), 0.0f, 1.0f) + 0.1f;
}

int ReverbDiffuser::preDelaySamples() const {
  // The clamp comes before the rounding, so an oversized value cannot overflow the integer. The
  // result stays at least 33 samples short of the buffer's length.
  return static_cast<int>(std::lround(std::clamp(
      0.001f * sampleRate_ * value(1), 0.0f, static_cast<float>(preDelay_.length() - 33))));
}

void ReverbDiffuser::glideDelays(float scale) {
  for (int k = 0; k < kLines; ++k) {
    const int target = static_cast<int>(static_cast<float>(lines_[k].capacity()) * scale);
    const int d = delays_[k];
    // A target within one sample is taken directly, so the glide ends exactly on it. A change of
    // 100 samples takes 100 chunks, or 1600 frames.
    delays_[k] = target > d + 1 ? d + 1 : (target < d - 1 ? d - 1 : target);
  }
}

void ReverbDiffuser::process(float* const in[2], float* const out[2], int frames) {
  use_.markUsed();
  const float scale = lineScale();
  const float merge = std::min(343.0f / (0.17f * sampleRate_), 1.0f);
  const int pre = preDelaySamples();
  float scratch[2][kChunkFrames];
  for (int done = 0; done < frames;) {
    if (chunkFrame_ == 0) glideDelays(scale);
    const int m = std::min(kChunkFrames - chunkFrame_, frames - done);
    const float* const from[2] = {in[0] + done, in[1] + done};
    float* const pair[2] = {scratch[0], scratch[1]};
    // Storing the input before reading lets a pre-delay shorter than m return frames from this
    // same slice.
    preDelay_.write(from, m);
    preDelay_.read(pair, m, pre);
    // The lines work on the pair in place, each on the result of the one before. delays_ changes
    // at chunk starts only, so the split into calls does not alter it.
    for (int k = 0; k < kLines; ++k) lines_[k].delayAndRotate(pair, m, delays_[k], 0.0f);
    float* const to[2] = {out[0] + done, out[1] + done};
    mergeLowBand(merge_, pair, to, m, merge);
    done += m;
    chunkFrame_ = (chunkFrame_ + m) % kChunkFrames;
  }
}

// The bass merge's states keep what they hold, a remnant of the signal like the lines'.
void ReverbDiffuser::advance(int frames) {
  const float scale = lineScale();
  const int pre = preDelaySamples();
  if (frames > 0 && preDelay_.steadyAt(pre)) {
    // The lines' skips move their positions only (their gains stay at 1 at every delay), so the
    // call's chunks come to: each delay's one-sample steps, then every position moved once.
    const int firstStart = (kChunkFrames - chunkFrame_) % kChunkFrames;
    // Counts the chunk starts inside the call, rounding up. With chunkFrame_ = 5 and 40 frames,
    // chunks start at 11 and 27, so (40 - 11 + 15) / 16 = 2.
    const int starts =
        frames > firstStart ? (frames - firstStart + kChunkFrames - 1) / kChunkFrames : 0;
    for (int k = 0; k < kLines; ++k) {
      const int target = static_cast<int>(static_cast<float>(lines_[k].capacity()) * scale);
      const int d = delays_[k];
      // Gives the same delay as that many calls of glideDelays: one sample per start, stopping at
      // the target.
      delays_[k] = target > d ? std::min(d + starts, target) : std::max(d - starts, target);
      lines_[k].skipDelayAndRotate(frames, delays_[k], 0.0f);
    }
    preDelay_.skip(frames, pre);
    chunkFrame_ = (chunkFrame_ + frames) % kChunkFrames;
    return;
  }
  // While the pre-delay is not steady at pre, the skip goes slice by slice, cut as process cuts
  // them.
  for (int done = 0; done < frames;) {
    if (chunkFrame_ == 0) glideDelays(scale);
    const int m = std::min(kChunkFrames - chunkFrame_, frames - done);
    preDelay_.skip(m, pre);
    for (int k = 0; k < kLines; ++k) lines_[k].skipDelayAndRotate(m, delays_[k], 0.0f);
    done += m;
    chunkFrame_ = (chunkFrame_ + m) % kChunkFrames;
  }
}

// ---- HallEngine ----------------------------------------------------------------------------

void HallEngine::prepare(float sampleRate, int channels, float baseSeconds, float ratio) {
  assert(channels >= 1 && channels <= 2);
  sampleRate_ = sampleRate;
  channels_ = channels;
  // Holds the 300 ms that settings allows as the longest pre-delay, plus 16 samples.
  preDelay_.init(static_cast<int>(sampleRate * 0.001 * 300.0 + 16.0), channels, 64);
  for (DelayLine& tap : taps_) tap.prepare(kTapCapacity);
  double lineSum = 0.0;
  for (int k = 0; k < 12; ++k) {
    // The lengths form one geometric series over both sets. With ReverbHall's values at 48 kHz it
    // starts at 76 samples, and k = 6 continues it in allpasses_[0].
    const double length = std::pow(static_cast<double>(ratio), k) * baseSeconds * sampleRate;
    (k < 6 ? diffusion_[k] : allpasses_[k - 6]).prepare(static_cast<int>(length));
    lineSum += length;
  }
  lineSum_ = static_cast<float>(lineSum);
  totalDelay_ = static_cast<float>(0.1 * sampleRate + lineSum);
  tailSeconds_ = float(preDelay_.length()) / sampleRate + delaySeconds(taps_, sampleRate) +
                 delaySeconds(diffusion_, sampleRate) + delaySeconds(allpasses_, sampleRate);
  // Comes last because reset clears, and may write to, lines that must already be prepared.
  reset();
}

void HallEngine::reset() {
  lfoPhase_ = 0.0f;
  preDelay_.clear();
  for (DelayLine& line : taps_) line.clear();
  for (DelayLine& line : diffusion_) line.clear();
  for (DelayLine& line : allpasses_) line.clear();
  // The filters' signal states would ring on with the old tail; their gliding coefficients stay.
  tone_.zL = tone_.zR = tone_.vL = tone_.vR = 0.0f;
  damping_.z[0] = damping_.z[1] = 0.0f;
  merge_.lowL = merge_.lowR = 0.0f;
  if (chunkFrame_ != 0) {
    // The taps have read the whole chunk: the tap lines take the rest of its writes (silent) too.
    const float silence[kChunkFrames] = {};
    for (DelayLine& tap : taps_) tap.write(silence, kChunkFrames - chunkFrame_);
  }
  chunkFrame_ = 0;  // the taps of a chunk begun before would replay the old lines
}

void HallEngine::stepLfo() {
  // At 48 kHz a chunk adds 64 / 48000 * 0.5 = 0.00067 cycles, so a full cycle takes 1500 chunks,
  // or two seconds.
  lfoPhase_ = fraction(lfoPhase_ + static_cast<float>(kChunkFrames) / sampleRate_ * 0.5f);
}

float HallEngine::tapDelay(int tap, float depth) const {
  // The second tap runs about a third of a cycle ahead of the first, so the two do not swing
  // together.
  const float p = fraction(0.33f * static_cast<float>(tap) + lfoPhase_);
  return fastSine(p) * depth + 700.0f + 5000.0f * static_cast<float>(tap);
}

void HallEngine::startChunk(float depth, float rate) {
  stepLfo();
  for (int i = 0; i < 2; ++i)
    taps_[i].readCubic(tapOut_[i], kChunkFrames, tapDelay(i, depth), nullptr, rate);
}

HallEngine::Settings HallEngine::settings() {
  const float sr = sampleRate_;
  Settings s;
  // decaySeconds must be above 0. A fall of 3.45 nepers is about 30 dB; one second at 48 kHz gives
  // 0.000072 per sample.
  s.rate = 3.45f / (sr * decaySeconds);
  s.depth = tapDepth * 1.28f;
  const float damping = highDamping * 0.01f;
  const float g1 = decayGain(damping * damping * 2.0f * (s.rate + 0.0001f) * totalDelay_ * 0.5f);
  // This changes damping_, so process and advance both have to call settings before they run or
  // skip that filter.
  poleZeroCoefficients(damping_, 0.5f * g1, 1.0f, g1 * g1);
  const float gT = decayGain(totalDelay_ * 0.5f * s.rate);
  const float e = 1.0f / (lineSum_ * 0.5f * s.rate);
  // A longer decay brings gT closer to 1 and shrinks the root, so a loop that holds its energy
  // longer takes in less input.
  s.feed = std::sqrt(1.0f - gT * gT) * 1.3f * (e + 0.3f) / (e + 0.0001f);
  s.pre = static_cast<int>(std::min(preDelayMs, 300.0f) * sr * 0.001f + 0.5f);
  s.toneF = std::min(toneKHz * 1000.0f / sr, 0.45f);
  s.toneDamping = (1.0f - toneResonance * 0.01f) * 0.995f;
  // A width of 100 gives 0; a width of 0 gives 0.52 at 48 kHz.
  s.merge = std::min((1.0f - bassWidth / 100.0f) * 25000.0f / sr, 1.0f);
  return s;
}

void HallEngine::process(float* const in[], float* const out[], int n) {
  const Settings s = settings();
  float work[2][kChunkFrames];
  float y[2][kChunkFrames];
  for (int done = 0; done < n;) {
    // The taps lie at least 690 samples back: the whole chunk's taps are read when it begins.
    if (chunkFrame_ == 0) startChunk(s.depth, s.rate);
    const int m = std::min(kChunkFrames - chunkFrame_, n - done);
    // With one channel both pointers name in[0], so the stereo loop still gets two inputs.
    const float* w[2] = {in[0] + done, in[channels_ - 1] + done};
    if (s.pre > 0) {
      float* const scratch[2] = {work[0], work[1]};
      preDelay_.write(w, m);
      preDelay_.read(scratch, m, s.pre);
      w[0] = work[0];
      w[1] = work[1];
    }
    for (int c = 0; c < 2; ++c) std::copy_n(tapOut_[c] + chunkFrame_, m, y[c]);
    float* const pair[2] = {y[0], y[1]};
    // The damping sits ahead of the input feed, so new input is first damped when it comes back
    // through the taps.
    rampedFirstOrder(damping_, pair, m);
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < m; ++j) y[c][j] += s.feed * w[c][j];
    for (int k = 0; k < 3; ++k)
      diffusion_[k].delayAndRotate(pair, m, diffusion_[k].capacity(), s.rate);
    // Even k filters the left signal and odd k the right, three allpasses each.
    for (int k = 0; k < 6; ++k)
      allpasses_[k].allpass(y[k % 2], m, allpasses_[k].capacity(), -0.618f, s.rate);
    for (int k = 3; k < 6; ++k)
      diffusion_[k].delayAndRotate(pair, m, diffusion_[k].capacity(), s.rate);
    // The loop is closed here, before the tone filter and the bass merge, so those two shape the
    // output and leave the decay alone.
    taps_[0].write(y[0], m);
    taps_[1].write(y[1], m);
    twoPoleFilter(tone_, pair, pair, m, s.toneF, s.toneDamping);
    mergeLowBand(merge_, pair, pair, m, s.merge);
    for (int c = 0; c < channels_; ++c) std::copy_n(y[c], m, out[c] + done);
    done += m;
    chunkFrame_ = (chunkFrame_ + m) % kChunkFrames;
  }
}

// The filters' signal states keep what they hold, a remnant of the signal like the lines'; a
// chunk begun here has silent taps.
void HallEngine::advance(int n) {
  const Settings s = settings();
  for (int done = 0; done < n;) {
    if (chunkFrame_ == 0) {
      // The phase moves as in startChunk, so the modulation is where process would have brought
      // it.
      stepLfo();
      for (int i = 0; i < 2; ++i) {
        taps_[i].skipRead(kChunkFrames, tapDelay(i, s.depth), nullptr, s.rate);
        std::fill_n(tapOut_[i], kChunkFrames, 0.0f);
      }
    }
    const int m = std::min(kChunkFrames - chunkFrame_, n - done);
    if (s.pre > 0) preDelay_.skip(m, s.pre);
    skipRampedFirstOrder(damping_, m);
    for (int k = 0; k < 3; ++k)
      diffusion_[k].skipDelayAndRotate(m, diffusion_[k].capacity(), s.rate);
    for (int k = 0; k < 6; ++k) allpasses_[k].skipAllpass(m, allpasses_[k].capacity(), s.rate);
    for (int k = 3; k < 6; ++k)
      diffusion_[k].skipDelayAndRotate(m, diffusion_[k].capacity(), s.rate);
    taps_[0].skipWrite(m);
    taps_[1].skipWrite(m);
    skipTwoPoleFilter(tone_, true, m, s.toneF, s.toneDamping);
    done += m;
    chunkFrame_ = (chunkFrame_ + m) % kChunkFrames;
  }
}

// ---- ReverbHall ----------------------------------------------------------------------------

constinit std::atomic<uint32_t> roomReverbSeeds{12345u};

// fetch_add returns the value before the addition: the first object gets 12345. The step is odd,
// so no seed repeats before all 2^32 values have been used. Relaxed order is enough, as no other
// data depends on the counter.
uint32_t ReverbHall::nextSeed() {
  return roomReverbSeeds.fetch_add(0x9E3779B9u, std::memory_order_relaxed);
}

void ReverbHall::prepare(float sampleRate) {
  engine_.prepare(sampleRate, 2, 0.0016f, 1.49f);
  tailSeconds_ = engine_.tailSeconds();
  use_.markCleared();
}

void ReverbHall::reset() {
  if (use_.used()) engine_.reset();
  use_.markCleared();
  // 15 bits, 0..32767, as the C library's generator would give.
  engine_.setLfoPhase(static_cast<float>(random_.next() >> 17) / 32767.0f);
}

void ReverbHall::applySettings() {
  const float len = std::max(value(0) / 100.0f, 0.0f) + 0.5f;
  const float c = std::clamp(value(1) / 100.0f, 0.0f, 1.0f);
  // The fourth power spreads the range: Length 0 gives 0.0375 s, 50 gives 0.6 s and 100 about 3.04
  // s.
  engine_.decaySeconds = 0.6f * len * len * len * len;
  // Full damping up to c = 0.375, none from 0.625 on; c = 0.5 gives 50.
  engine_.highDamping = std::clamp(2.5f - 4.0f * c, 0.0f, 1.0f) * 100.0f;
  const float bright = std::max(4.0f * c - 3.0f, 0.0f);
  // The frequency is 0.3 kHz for c from 0.25 to 0.75, falls to 0.05 at c = 0 and rises to 4.3 at c
  // = 1.
  engine_.toneKHz = bright * bright * 4.0f + 0.3f - std::max(1.0f - 4.0f * c, 0.0f) * 0.25f;
  engine_.toneResonance = (2.0f * std::fabs(c - 0.5f) + 1.0f) * 60.0f + 20.0f;
}

void ReverbHall::process(float* const in[2], float* const out[2], int frames) {
  use_.markUsed();
  applySettings();
  engine_.process(in, out, frames);
}

void ReverbHall::advance(int frames) {
  applySettings();
  engine_.advance(frames);
}
