// Compressors and limiter. Coefficients once per call, gains per frame; every frame's output is
// computed from its input before it is written, so in and out may alias.
#include "effects/Dynamics.h"

#include <algorithm>
#include <cmath>

#include "effects/FxMath.h"

namespace {

// Computes one gain per frame from both channels and applies it to left and right alike, so the
// stereo image does not shift. Each process turns its parameters into thresholds and smoothing
// factors, copies the gain state into locals, runs the frame loop and stores the state back. The
// settled flag compares the state around the last frame only, by exact equality, and a call with
// no frames leaves it as it was. Levels are floored near 0.0001, which keeps logarithms and
// divisions finite in silence.
float peakOf(float l, float r) { return std::max({std::fabs(l), std::fabs(r), 0.0001f}); }

// 1 / (1 + x + x^2/2 + 0.17 x^4), the limiter's e^-x.
float limiterExp(float x) { return 1.0f / (1.0f + x + x * x * 0.5f + 0.17f * x * x * x * x); }

}  // namespace

void CompGlue::process(float* const in[2], float* const out[2], int frames) {
  const float gainDb = value(0);
  const float s = normalized(1);
  // Squaring spreads the Speed range: attack runs from 20.5 ms down to about 0.5 ms, release from
  // about 200 ms to 0.6 ms.
  const float a = (1.0f - 0.98f * s) * (1.0f - 0.98f * s);
  const float cA = smoothingCoefficient(sampleRate_ * (0.0005f + 0.02f * a));
  const float cR = smoothingCoefficient(sampleRate_ * (0.0005f + 0.2f * a));
  const float threshold = (-10.0f - 1.333f * gainDb) * log2PerDb;
  const float makeup = gainDb * log2PerDb;
  float g = g_;
  float before = g;
  for (int i = 0; i < frames; ++i) {
    const float l = in[0][i];
    const float r = in[1][i];
    // The slope of 2/3 gives ratio 3. At Gain 6 dB the threshold is about -18 dB, so a 0 dB peak
    // is cut by 12 and made up by 6, ending near -6 dB.
    const float x = std::min(threshold - fastLog2(peakOf(l, r)), 0.0f) * 0.6666666f + makeup;
    before = g;
    g += (g > x ? 1.0f - cA : 1.0f - cR) * (x - g);
    const float gain = fastExp2(g);
    out[0][i] = softClip(gain * l);
    out[1][i] = softClip(gain * r);
  }
  g_ = g;
  if (frames > 0) settled_ = g == before;
}

float CompLimiter::ceiling() { return limiterExp(0.2f * lnPerDb); }

void CompLimiter::process(float* const in[2], float* const out[2], int frames) {
  // Inputs beyond this (after the input gain) are held there: the gain for them is already far
  // below any audible level, and the peak arithmetic stays finite for every finite input.
  constexpr float kLargest = 1e18f;
  const float inputGain = fastExp2(value(0) * log2PerDb);
  const float s = normalized(1);
  // The 1.2 here and the 1.1 below keep both times above zero at full Speed.
  const float tA = sampleRate_ * 0.003f * (1.2f - s);
  const float tR = sampleRate_ * 0.12f * (1.1f - s);
  const float a1 = 1.0f / (tA + 1.0f);
  const float r1 = 1.0f / (tR + 1.0f);
  const float a2 = 1.0f / (0.5f * tA + 1.0f);
  const float r2 = 1.0f / (0.5f * tR + 1.0f);
  const float c = ceiling();
  const float k = limiterExp(5.0f * lnPerDb);
  float g1 = g1_;
  float g2 = g2_;
  float before1 = g1, before2 = g2;
  for (int i = 0; i < frames; ++i) {
    const float l = std::clamp(inputGain * in[0][i], -kLargest, kLargest);
    const float r = std::clamp(inputGain * in[1][i], -kLargest, kLargest);
    // The gain that puts this very frame just under the ceiling; the added 0.001 avoids a division
    // by zero and keeps the result below it. A peak of 2 gives about 0.488, so the output is about
    // 0.977.
    const float t = c / (std::max(std::fabs(l), std::fabs(r)) + 0.001f);
    // The smoothed gains aim 5 dB lower than t, so sustained loud passages are held by g2 and t
    // catches only sudden peaks.
    const float u = std::min(t * k, 1.0f);
    before1 = g1;
    before2 = g2;
    g1 += (g1 > u ? a1 : r1) * (u - g1);
    g2 += (g2 > g1 ? a2 : r2) * (g1 - g2);
    // A smooth minimum of t and g2: where they lie within knee of each other the gain is lowered
    // further, by knee / 4 when they are equal. The test on d also avoids dividing by a zero knee.
    const float knee = g2 * (1.0f - k);
    const float d = std::max(knee - std::fabs(g2 - t), 0.0f);
    const float gain = std::min(t, g2) - (d > 0.0f ? d * d * 0.25f / knee : 0.0f);
    out[0][i] = l * gain;
    out[1][i] = r * gain;
  }
  g1_ = g1;
  g2_ = g2;
  if (frames > 0) settled_ = g1 == before1 && g2 == before2;
}

void CompOptical::process(float* const in[2], float* const out[2], int frames) {
  const float gainDb = value(0);
  const float s = normalized(1);
  const float releaseT = (400.0f - 395.0f * s) * 0.001f * sampleRate_;
  const float attackT = (8.0f - 6.0f * s) * 0.001f * sampleRate_;
  const float rc = 1.0f / (releaseT + 1.0f);
  const float ac = 1.0f / (attackT + 1.0f);
  const float a = fastExp2(-0.25f * gainDb * log2PerDb);
  const float b = fastExp2(gainDb * log2PerDb);
  const float offset = a / b;
  float e = e_;
  float g = g_;
  float beforeE = e, beforeG = g;
  for (int i = 0; i < frames; ++i) {
    const float l = in[0][i];
    const float r = in[1][i];
    beforeE = e;
    beforeG = g;
    const float rectL = l >= 0.0f ? l : -0.8f * l;
    const float rectR = r >= 0.0f ? r : -0.8f * r;
    const float d = std::max(rectR, rectL) + 0.0001f;
    e += (d > e ? 0.11f : 0.01f) * (d - e);
    // The target gain is b when the envelope is near zero and approaches a / e for loud input. At
    // Gain 12 dB that is about 3.98 in silence and 0.6 at an envelope of 1.
    const float delta = a / (e + offset) - g;
    // The step grows with the distance; held at the whole distance so the gain never passes its
    // target (a full-scale step after silence would otherwise throw it far below zero).
    const float step = std::min((std::fabs(delta) + 0.1f) * (delta < 0.0f ? ac : rc), 1.0f);
    g += step * delta;
    out[0][i] = l * g;
    out[1][i] = r * g;
  }
  e_ = e;
  g_ = g;
  if (frames > 0) settled_ = e == beforeE && g == beforeG;
}

void CompVinyl::process(float* const in[2], float* const out[2], int frames) {
  const float ratio = value(0);
  const float s = normalized(1);
  const float slope = 1.0f - 1.0f / ratio;
  const float t = (1.0f - s) * 0.2f * sampleRate_;
  // Whichever direction answers a louder signal gets the tenfold shorter time: falling gain for
  // ratios from 1 up, rising gain below 1. The 3 samples keep the time above zero at full Speed.
  const float cF = smoothingCoefficient((slope < 0.0f ? 1.0f : 0.1f) * t + 3.0f);
  const float cU = smoothingCoefficient((slope >= 0.0f ? 1.0f : 0.1f) * t + 3.0f);
  const float lift = std::max(1.0f - ratio, 0.0f);
  // At ratio 2 the threshold is -17 dB, so a peak at -37 dB is raised by 10 dB.
  const float threshold = (std::min(-10.0f * slope, 0.0f) - 12.0f) * log2PerDb - lift;
  float g = g_;
  float p = p_;
  float beforeG = g, beforeP = p;
  for (int i = 0; i < frames; ++i) {
    const float l = in[0][i];
    const float r = in[1][i];
    beforeG = g;
    beforeP = p;
    p = std::max({0.99f * p, std::fabs(l), std::fabs(r), 0.0001f});
    const float lp = fastLog2(p);
    const float x = std::max(threshold - lp, 0.0f) * slope + lift;
    // Capping g at -lp keeps gain times peak at about 1 or less, so a gain raised in a quiet
    // passage drops at once when a loud peak arrives.
    g = std::min(-lp, g + (g > x ? 1.0f - cF : 1.0f - cU) * (x - g));
    const float gain = fastExp2(g);
    out[0][i] = l * gain;
    out[1][i] = r * gain;
  }
  g_ = g;
  p_ = p;
  if (frames > 0) settled_ = g == beforeG && p == beforeP;
}

void ParaCompress::process(float* const in[2], float* const out[2], int frames) {
  const float ratio = value(0);
  // Runs from 1 to 0.1 and is squared below, so release goes from 200 ms to 2 ms.
  const float v = 1.0f - 0.9f * (value(1) / 100.0f);
  const float releaseT = v * v * 0.2f * sampleRate_;
  const float attackT = 0.05f * releaseT + 0.0005f * sampleRate_;
  const float cR = smoothingCoefficient(releaseT);
  const float cA = smoothingCoefficient(attackT);
  const float threshold = -15.0f * log2PerDb;
  const float slope = 1.0f - 1.0f / ratio;
  float g = g_;
  float before = g;
  for (int i = 0; i < frames; ++i) {
    const float l = in[0][i];
    const float r = in[1][i];
    const float lp = fastLog2(peakOf(l, r));
    // Without a clamp at zero the gain works both ways: at ratio 3 a -30 dB peak is raised by 10
    // dB and a 0 dB peak lowered by 10 dB. Ratios below 1 make the slope negative and reverse
    // this.
    const float x = (threshold - lp) * slope;
    before = g;
    // The cap matters for ratios below 1, where loud peaks would otherwise be boosted past full
    // scale, and after silence, when g has risen high.
    g = std::min(-lp, g + (g > x ? 1.0f - cA : 1.0f - cR) * (x - g));
    const float gain = fastExp2(g);
    out[0][i] = softClip(gain * l);
    out[1][i] = softClip(gain * r);
  }
  g_ = g;
  if (frames > 0) settled_ = g == before;
}
