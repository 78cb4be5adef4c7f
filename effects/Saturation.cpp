// Tape, transformer drive and fuzz.
#include "effects/Saturation.h"

#include <algorithm>
#include <cmath>

#include "effects/FxMath.h"

// Three nonlinear stereo effects that keep filter or gain states between calls. CompTape filters
// with randomly wandering coefficients, shapes the signal, undoes the filter and levels the
// result; its random values come from this one generator, shared by its objects. Distorter divides
// by a smoothed, level-dependent term, and ParaDist shapes the output of a gliding filter
// asymmetrically. The advance methods move the gliding coefficients and leave the signal states as
// they are.
constinit SharedLcg tapeRandomState{12345u};

uint32_t nextTapeRandom() { return tapeRandomState.next(); }

// One shift of the random points is enough because startChunk limits the step to 1, so the phase
// stays below 2. The factor is about 2^-32 and brings the 32-bit draw to 0..1.
void CompTape::Wobble::advance(float by) {
  phase += by;
  if (phase >= 1.0f) {
    r0 = r1;
    r1 = r2;
    r2 = static_cast<float>(nextTapeRandom()) * 2.3283e-10f;
    phase -= std::floor(phase);
  }
}

// A quadratic spline whose three weights add up to 1. It gives (r0 + r1) / 2 at phase 0 and (r1 +
// r2) / 2 at phase 1, so shifting the points leaves no jump.
float CompTape::Wobble::value() const {
  const float ph = phase;
  return 0.5f *
         ((1.0f - ph) * (1.0f - ph) * r0 + (1.0f + 2.0f * ph - 2.0f * ph * ph) * r1 + ph * ph * r2);
}

void CompTape::startChunk(float w, float a) {
  constexpr float n = static_cast<float>(kChunkFrames);
  const float advance = std::min(n / sampleRate_ * 3.0f, 1.0f);  // a 3 Hz wobble
  for (Channel& ch : channels_) {
    ch.frequency.advance(advance);
    ch.mix.advance(advance);
  }
  for (Channel& ch : channels_) {
    // The wobble moves f by at most half of w either way; with a = 0, f stays at w.
    const float f = w + w * a * (ch.frequency.value() - 0.5f);
    const float damping = 1.0f / (4.0f * f + 1.0f);
    const float mix = 0.25f + 0.25f * a * (ch.mix.value() - 0.8f);
    // The slopes are set to reach the new targets after kChunkFrames frames.
    ch.dk = (f - ch.k) / n;
    ch.dm = (damping - ch.m) / n;
    ch.db = (mix - ch.b) / n;
  }
}

void CompTape::process(float* const in[2], float* const out[2], int frames) {
  const float d = std::clamp(normalized(0), 0.0f, 1.0f);
  const float a = std::clamp(normalized(1), 0.0f, 1.0f);
  const float w = std::min(5000.0f / sampleRate_, 1.0f);
  const float c0 = 1.0f - 0.9f * d;
  const float c1 = 2.0f * d + 0.5f;
  const float c2 = a * a * d;
  const float p = 1.0f / (w + 0.25f);
  const float q = 1.0f / (4.0f * w + 1.0f);
  bool gainsStill = true;
  for (int j = 0; j < frames; ++j) {
    if (chunkFrame_ == 0) startChunk(w, a);
    gainsStill = true;
    for (int c = 0; c < 2; ++c) {
      Channel& ch = channels_[c];
      const float x = in[c][j];
      ch.s = ch.m * ch.s + x - ch.z;
      ch.z = ch.z + ch.k * ch.s;
      const float y = ch.z + ch.b * ch.s;
      // c0 is at least 0.1, so the divisor cannot reach 0. With d = 0 it is 0.5 * |y| + 1.
      const float v = y / (c1 * std::fabs(y) + c0 + c2 * y * y);
      // Inverts the first filter at its resting values k = w, b = 0.25 and m = q: hNew recovers s
      // and u recovers z. The wobble and the shaping are what remain.
      const float hNew = (v - ch.u) * p;
      const float o = hNew + ch.u - q * ch.h;
      ch.u = v - 0.25f * hNew;
      ch.h = hNew;
      const float t = 1.0f / (c1 * std::fabs(o) + c0);
      const float g = ch.g;
      // The gain falls quickly, by 70% of the distance per frame, and recovers by 10%.
      ch.g += (ch.g > t ? 0.7f : 0.1f) * (t - ch.g);
      gainsStill = gainsStill && ch.g == g;
      out[c][j] = ch.g * o;
      ch.k += ch.dk;
      ch.m += ch.dm;
      ch.b += ch.db;
    }
    if (++chunkFrame_ == kChunkFrames) chunkFrame_ = 0;
  }
  // gainsStill restarts on each frame, so the last frame decides. An empty call has decided
  // nothing and keeps the old flag.
  if (frames > 0) settled_ = gainsStill;
}

void CompTape::advance(int frames) {
  const float a = std::clamp(normalized(1), 0.0f, 1.0f);
  const float w = std::min(5000.0f / sampleRate_, 1.0f);
  for (int j = 0; j < frames;) {
    // Chunks begin at the same frames as in process, so the wobbles step and draw random values
    // just as often.
    if (chunkFrame_ == 0) startChunk(w, a);
    const int n = std::min(kChunkFrames - chunkFrame_, frames - j);
    for (Channel& ch : channels_) {
      ch.k = stepped(ch.k, ch.dk, n);
      ch.m = stepped(ch.m, ch.dm, n);
      ch.b = stepped(ch.b, ch.db, n);
    }
    chunkFrame_ = (chunkFrame_ + n) % kChunkFrames;
    j += n;
  }
}

void Distorter::process(float* const in[2], float* const out[2], int frames) {
  const float gain = fastExp2(value(0) * log2PerDb);
  const float bias = value(1) / 100.0f;
  const float k0 = 0.5f * gain / (0.25f * gain + 1.0f) + 0.5f;
  const float hard = k0 / (1.05f - std::fabs(bias));
  const float soft = (1.0f - 0.6f * std::fabs(bias)) * k0;
  const float positiveSlope = bias >= 0.0f ? hard : soft;
  const float negativeSlope = bias >= 0.0f ? soft : hard;
  const float invGain = 1.0f / gain;
  bool still = true;
  for (int c = 0; c < 2; ++c) {
    float h = h_[c];
    float before = h;
    for (int i = 0; i < frames; ++i) {
      const float x = in[c][i];
      // invGain keeps the divisor above 0. For small x, 1 / den is close to gain; for large x the
      // slope takes over and limits the level.
      const float den = (x > 0.0f ? positiveSlope * x : negativeSlope * std::fabs(x)) + invGain;
      before = h;
      h += (1.0f / den - h) * 0.5f;
      out[c][i] = softClip(h * x);
    }
    h_[c] = h;
    still = still && h == before;
  }
  if (frames > 0) settled_ = still;
}

ParaDist::Settings ParaDist::settings(int frames) const {
  const float drive = value(0) / 100.0f;
  const float color = value(1) / 100.0f;
  const float fcRoot = 0.7f * color + 0.3f;
  const float fc = fcRoot * fcRoot * fcRoot * 3000.0f / sampleRate_;
  const float kq = 1.0f / (0.5f * color + 0.2f);
  const float dd = 1.0f - 0.92f * drive;
  Settings s;
  s.qq = 1.0f / (dd * dd + 0.1f);
  s.den = kq * dd * dd;
  // The coefficients glide over 10 ms or the block, whichever is longer.
  const float n = std::max(0.01f * sampleRate_, static_cast<float>(frames));
  s.da = (fc * fc / (0.5f * fc * fc + 0.025f) - a_) / n;
  s.db = (1.0f - fc / (fc + 0.1f) - b_) / n;
  return s;
}

void ParaDist::process(float* const in[2], float* const out[2], int frames) {
  const Settings st = settings(frames);
  const float qq = st.qq, den = st.den;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const float x = in[c][i];
      s_[c] = b_ * s_[c] + x - z_[c];
      z_[c] = z_[c] + a_ * s_[c];
      const float s = s_[c];
      // Both signs add to den, so the divisor stays positive. The output tends to 1 / (2 * qq)
      // above zero and to -1 / qq below.
      out[c][i] = s / ((s > 0.0f ? 2.0f * qq : -qq) * s + den);
    }
    a_ += st.da;
    b_ += st.db;
  }
}

void ParaDist::advance(int frames) {
  const Settings st = settings(frames);
  a_ = stepped(a_, st.da, frames);
  b_ = stepped(b_, st.db, frames);
}
