// Track output stage (adaptive clip, stereo spread) and filter primitives, subsonic high-pass too.
#include "engine/voice/TrackStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void adaptiveClip(ClipState& state, float* samples, int count, float amount) {
  float g = state.gain;
  // Both tests matter: when amount has just dropped to 0 but the gain is still away from 1, the
  // loop must keep running so the gain returns to 1 gradually instead of freezing where it was.
  if (amount < 1e-5f && std::fabs(g - 1.0f) < 1e-5f) return;

  // Below `floor` the level is ignored, so quiet material passes with the gain it already has.
  const float floor = (1.0f - 0.95f * amount) * 0.1f / (amount + 1e-9f);
  // A level at or below the floor gives the target 1 + 0.3 / floor. At amount 0 the floor is about
  // 1e8, so the target is 1; at amount 1 it is 0.005, so silence draws the gain towards 0.305 /
  // 0.005 = 61.
  const float numerator = floor + 0.3f;
  // Attack (falling gain) uses k1 + k2, release k1: about 0.694 and 0.531 per sample at 44.1 kHz.
  const float k1 = 1.0f / (state.sampleRate * 2e-5f + 1.0f);
  const float k2 = 1.0f / (state.sampleRate * 1e-5f + 1.0f) - k1;
  for (int i = 0; i < count; ++i) {
    const float x = samples[i];
    // Positive peaks count 1.5 times, so they are held lower than negative ones.
    const float level = x >= 0.0f ? 1.5f * x : -x;
    const float target = numerator / std::max(level, floor);
    // The gain moves before it is applied, so a peak is already reduced by its own level. At
    // amount 1 a steady 1.0 has level 1.5 and settles at gain 0.305 / 1.5, about 0.203.
    g += (k1 + (g > target ? k2 : 0.0f)) * (target - g);
    samples[i] = x * g;
  }
  state.gain = g;
}

void stereoSpread(StereoSpreadState& state, const float* in, float* const out[2], int count,
                  float gain, float pan, float width) {
  const float w = std::clamp(width, 0.0f, 1.0f) * 5.0f;
  // Width 1 gives w = 5; holding row at 4 makes f = 1, which selects row 5 entirely and keeps row
  // + 1 inside the table. Width 0.5 gives row 2 and f = 0.5.
  const int row = std::min(static_cast<int>(w), kStereoSpreadRows - 2);
  const float f = w - static_cast<float>(row);
  float targets[2][2];
  for (int ch = 0; ch < 2; ++ch) {
    for (int s = 0; s < 2; ++s) {
      const int column = 2 * ch + s;
      targets[ch][s] = (1.0f - f) * kStereoSpreadTable[row][column] +
                       f * kStereoSpreadTable[row + 1][column];
    }
  }
  // A balance law: the centre leaves both sides at full gain and panning only lowers the far side.
  // Pan 0.5 gives 0.5 x gain left and 1 x gain right.
  const float targetGain[2] = {std::min(1.0f - pan, 1.0f) * gain,
                               std::min(1.0f + pan, 1.0f) * gain};

  float channelGain[2] = {state.leftGain, state.rightGain};
  // The chunk may be part-way through, so the old increments must be zeroed too; otherwise they
  // would carry the values past the targets. The allpass states are kept.
  if (state.jump) {
    for (int ch = 0; ch < 2; ++ch) {
      channelGain[ch] = targetGain[ch];
      state.gainIncrement[ch] = 0.0f;
      for (int s = 0; s < 2; ++s) {
        state.sections[ch][s].coefficient = targets[ch][s];
        state.sections[ch][s].increment = 0.0f;  // at the targets for the rest of the chunk
      }
    }
    state.jump = false;
  }

  for (int start = 0; start < count;) {
    // Targets are read only here, so a change made inside a chunk takes effect at the next grid
    // point. A gain going from 0 to 1 reaches 0.25 after one chunk and 0.4375 after two.
    if (state.chunkLeft <= 0) {
      // A quarter of the remaining distance per chunk: the glide is exponential over chunks.
      constexpr float kGlide = 1.0f / (4.0f * kStereoSpreadChunk);
      for (int ch = 0; ch < 2; ++ch) {
        for (int s = 0; s < 2; ++s) {
          AllpassSection& section = state.sections[ch][s];
          section.increment = (targets[ch][s] - section.coefficient) * kGlide;
        }
        state.gainIncrement[ch] = (targetGain[ch] - channelGain[ch]) * kGlide;
      }
      state.chunkLeft = kStereoSpreadChunk;
    }
    // A call may end inside a chunk: 100 samples from a fresh grid run as 64 + 36 and leave
    // chunkLeft at 28, which the next call finishes with the same increments.
    const int n = std::min(state.chunkLeft, count - start);
    // Both channels in one loop: each channel's two sections are a chain of dependent
    // multiply-adds per sample, and interleaving the channels lets one chain run while the other
    // waits. Each channel's arithmetic is unchanged.
    float ka[2], kb[2], sa[2], sb[2], g[2], incA[2], incB[2], incGain[2];
    for (int ch = 0; ch < 2; ++ch) {
      const AllpassSection& a = state.sections[ch][0];
      const AllpassSection& b = state.sections[ch][1];
      incA[ch] = a.increment;
      incB[ch] = b.increment;
      incGain[ch] = state.gainIncrement[ch];
      ka[ch] = a.coefficient;
      kb[ch] = b.coefficient;
      sa[ch] = a.state;
      sb[ch] = b.state;
      g[ch] = channelGain[ch];
    }
    const float* x = in + start;
    float* y0 = out[0] + start;
    float* y1 = out[1] + start;
    for (int i = 0; i < n; ++i) {
      const float xi = x[i];
      for (int ch = 0; ch < 2; ++ch) {
        // With coefficient 0 a section is a plain one-sample delay, so at width 0 both channels
        // carry the input two samples late and stay identical.
        const float v = xi - ka[ch] * sa[ch];
        const float u = ka[ch] * v + sa[ch];
        sa[ch] = v;
        const float v2 = u - kb[ch] * sb[ch];
        const float u2 = kb[ch] * v2 + sb[ch];
        sb[ch] = v2;
        (ch == 0 ? y0 : y1)[i] = u2 * g[ch];
        ka[ch] += incA[ch];
        kb[ch] += incB[ch];
        g[ch] += incGain[ch];
      }
    }
    for (int ch = 0; ch < 2; ++ch) {
      state.sections[ch][0].coefficient = ka[ch];
      state.sections[ch][1].coefficient = kb[ch];
      state.sections[ch][0].state = sa[ch];
      state.sections[ch][1].state = sb[ch];
      channelGain[ch] = g[ch];
    }
    state.chunkLeft -= n;
    start += n;
  }
  state.leftGain = channelGain[0];
  state.rightGain = channelGain[1];
}

void tiltFilterCoefficients(float c[3], float frequency, float gain) {
  // Written as negated comparisons so that NaN also ends in the identity filter.
  if (!(frequency > 0.0f) || !(gain > 0.0f)) {
    c[0] = 0.0f;
    c[1] = 1.0f;
    c[2] = 0.0f;
    return;
  }
  // (P(x) - 1) x 1.25 + 1 with P(x) = 1 / (1 - 0.75 x + 0.375 x^2) approximates e^x for x <= 0.
  const auto approxExp = [](float x) {
    const float p = 1.0f / (1.0f - 0.75f * x + 0.375f * x * x);
    return (p - 1.0f) * 1.25f + 1.0f;
  };
  // Pole and zero lie at frequency / (2 sqrt(gain)) and frequency x sqrt(gain) / 2, evenly placed
  // around frequency / 2 on a log scale. For frequency 0.02 and gain 4 they are nominally 0.005
  // and 0.02.
  const float a = -std::numbers::pi_v<float> * frequency / std::sqrt(gain);
  const float b = a * gain;
  const float p1 = approxExp(a);
  const float p2 = approxExp(b);
  c[0] = -p1;
  // Scales the shelf so that its response at 0 Hz, c1 (1 - p2) / (1 - p1), equals gain exactly,
  // whatever the error of approxExp.
  c[1] = (1.0f - p1) * gain / (1.0f - p2);
  c[2] = -p2 * c[1];
}

void onePoleBlock(float state[4], const float* in, float* out, int count) {
  const float c0 = state[0], c1 = state[1], c2 = state[2];
  float s = state[3];
  for (int i = 0; i < count; ++i) {
    // Pole and zero share the one memory s. c0 holds -p1, so subtracting it feeds back +p1.
    const float v = in[i] - c0 * s;
    out[i] = c1 * v + c2 * s;
    s = v;
  }
  state[3] = s;
}

void onePoleBlockStereo(float state[5], const float* const in[2], int inOffset,
                        float* const out[2], int outOffset, int count) {
  for (int ch = 0; ch < 2; ++ch) {
    float mono[4] = {state[0], state[1], state[2], state[3 + ch]};
    onePoleBlock(mono, in[ch] + inOffset, out[ch] + outOffset, count);
    // Only the memory is copied back; the coefficients are common to both channels.
    state[3 + ch] = mono[3];
  }
}

void subsonicHighPassDesign(SubsonicHighPass& filter, float sampleRate) {
  subsonicHighPassReset(filter);
  const double nyquist = 0.5 * double(sampleRate);
  for (int k = 0; k < SubsonicHighPass::kSections; ++k) {
    SubsonicHighPass::Section& s = filter.sections[k];
    // Rates up to 200 Hz get pass-through sections.
    if (!(nyquist > 4.0 * kSubsonicCutoffHz)) {
      s = {1.0, 0.0, 0.0, 0.0, 0.0};
      continue;
    }
    // Bilinear transform of the analogue Butterworth pole pairs (Q from the pole angles).
    const double q =
        1.0 / (2.0 * std::cos((2.0 * k + 1.0) * std::numbers::pi / (2.0 * kSubsonicOrder)));
    // Each section's Q follows from its pole pair: about 0.51, 0.60, 0.90 and 2.56, so the most
    // resonant section runs last.
    const double w = 2.0 * std::numbers::pi * double(kSubsonicCutoffHz) / double(sampleRate);
    const double alpha = std::sin(w) / (2.0 * q);
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    s.b0 = (1.0 + c) / (2.0 * a0);
    // b0 + b1 + b2 = 0 puts a double zero at 0 Hz, so each section removes a constant offset
    // completely.
    s.b1 = -(1.0 + c) / a0;
    s.b2 = s.b0;
    s.a1 = -2.0 * c / a0;
    s.a2 = (1.0 - alpha) / a0;
  }
}

void subsonicHighPassReset(SubsonicHighPass& filter) {
  for (auto& channel : filter.state) {
    for (auto& section : channel) section[0] = section[1] = 0.0;
  }
}

void subsonicHighPassBlock(SubsonicHighPass& filter, int ch, float* samples, int count) {
  double (*state)[2] = filter.state[ch];
  for (int i = 0; i < count; ++i) {
    double x = samples[i];
    for (int k = 0; k < SubsonicHighPass::kSections; ++k) {
      const SubsonicHighPass::Section& s = filter.sections[k];
      const double y = s.b0 * x + state[k][0];
      // The first state takes the old second state, so it must be updated before the next line
      // overwrites that.
      state[k][0] = s.b1 * x - s.a1 * y + state[k][1];
      state[k][1] = s.b2 * x - s.a2 * y;
      x = y;
    }
    samples[i] = float(x);
  }
}

double subsonicHighPassLevel(const SubsonicHighPass& filter) {
  double level = 0.0;
  for (const auto& channel : filter.state) {
    for (const auto& section : channel) {
      // Takes in both channels, so one that still rings keeps the level up for the pair; a channel
      // that was not run since the reset adds 0.
      level = std::max({level, std::fabs(section[0]), std::fabs(section[1])});
    }
  }
  return level;
}
