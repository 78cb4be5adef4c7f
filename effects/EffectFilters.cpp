// The effects' shared stereo filters.
#include "effects/EffectFilters.h"

#include <algorithm>

#include "effects/FxMath.h"

// Runs stereo filters over blocks, keeping their memory in caller-owned structs so that
// consecutive calls join up. The two-pole and first-order filters ramp their coefficients inside
// the block, and each has a skip twin that repeats the ramp alone, without touching audio.
// poleZeroCoefficients sets just the targets, which rampedFirstOrder and its twin then approach.
void twoPoleFilter(TwoPoleState& state, float* const in[2], float* const out[2], int n,
                   float frequency, float damping) {
  if (damping < 0.001f && in[0] == out[0] && in[1] == out[1]) return;
  if (n < 1) return;
  const float f2 = frequency * frequency;
  const float kTarget = 3.0f * f2 / (f2 + 0.077f);
  // Dividing by n brings k to its target at about the block's end, unless the clamp spreads the
  // glide over more blocks: with n = 64, k moves at most 0.64.
  const float dk = std::clamp((kTarget - state.k) / static_cast<float>(n), -0.01f, 0.01f);
  const float dr = std::clamp((damping - state.r) / static_cast<float>(n), -0.01f, 0.01f);
  float k = state.k, r = state.r;
  float zL = state.zL, zR = state.zR, vL = state.vL, vR = state.vR;
  for (int i = 0; i < n; ++i) {
    const float g = 1.0f - r * r;
    vL = g * in[0][i] + r * vL - zL;
    zL += k * vL;
    out[0][i] = vL;
    vR = g * in[1][i] + r * vR - zR;
    zR += k * vR;
    out[1][i] = vR;
    k += dk;
    r += dr;
  }
  state = {zL, zR, vL, vR, k, r};
}

void mergeLowBand(MergeLowState& state, float* const in[2], float* const out[2], int n,
                  float coefficient) {
  if (coefficient < 1e-5f && in[0] == out[0] && in[1] == out[1]) return;
  float lowL = state.lowL, lowR = state.lowR;
  // Width scales the shared low band: lows of 0.4 and 0.2 give m = 0.3 at width 1 and 0 at width
  // 0.
  const float half = state.width * 0.5f;
  for (int i = 0; i < n; ++i) {
    const float l = in[0][i], r = in[1][i];
    lowL += (l - lowL) * coefficient;
    lowR += (r - lowR) * coefficient;
    const float m = (lowL + lowR) * half;
    out[0][i] = l - lowL + m;
    out[1][i] = r - lowR + m;
  }
  state.lowL = lowL;
  state.lowR = lowR;
}

void poleZeroCoefficients(RampedFirstOrderState& state, float frequency, float lowGain,
                          float highGain) {
  const float p = 1.0f - 4.0f * std::clamp(frequency, 0.0001f, 0.495f);
  // For gains of 0 or more, the floor limits highGain / g to 1000 and keeps the division defined
  // when both are 0.
  const float g = std::max(lowGain, 0.001f * highGain + 1e-35f);
  const float a = 1.0f - p;
  const float b = (highGain / g) * (p + 1.0f);
  const float q = (b - a) / (b + a);
  // Gives gain g at DC and highGain at Nyquist: frequency 0.125 with gains 1 and 0.5 yields p =
  // 0.5, q = 0.2 and targets 0.625, -0.125, -0.5.
  const float b0 = a * g / (1.0f - q);
  state.target[0] = b0;
  state.target[1] = -b0 * q;
  state.target[2] = -p;
}

void rampedFirstOrder(RampedFirstOrderState& state, float* const channels[2], int n) {
  if (n < 1) return;
  float step[3];
  for (int c = 0; c < 3; ++c)
    step[c] =
        std::clamp((state.target[c] - state.current[c]) / static_cast<float>(n), -0.001f, 0.001f);
  float b0 = state.current[0], b1 = state.current[1], a1 = state.current[2];
  float z0 = state.z[0], z1 = state.z[1];
  float* x0 = channels[0];
  float* x1 = channels[1];
  for (int i = 0; i < n; ++i) {
    const float y0 = b0 * x0[i] + z0;
    // Needs the input sample, so it must run before y0 overwrites x0[i].
    z0 = b1 * x0[i] - a1 * y0;
    x0[i] = y0;
    const float y1 = b0 * x1[i] + z1;
    z1 = b1 * x1[i] - a1 * y1;
    x1[i] = y1;
    b0 += step[0];
    b1 += step[1];
    a1 += step[2];
  }
  state.current[0] = b0;
  state.current[1] = b1;
  state.current[2] = a1;
  state.z[0] = z0;
  state.z[1] = z1;
}

void skipTwoPoleFilter(TwoPoleState& state, bool inPlace, int n, float frequency, float damping) {
  if (damping < 0.001f && inPlace) return;
  if (n < 1) return;
  const float f2 = frequency * frequency;
  const float kTarget = 3.0f * f2 / (f2 + 0.077f);
  const float dk = std::clamp((kTarget - state.k) / static_cast<float>(n), -0.01f, 0.01f);
  const float dr = std::clamp((damping - state.r) / static_cast<float>(n), -0.01f, 0.01f);
  // Repeats the filter's additions with their rounding; k + n * dk could differ in the last bits.
  state.k = stepped(state.k, dk, n);
  state.r = stepped(state.r, dr, n);
}

void skipRampedFirstOrder(RampedFirstOrderState& state, int n) {
  if (n < 1) return;
  for (int c = 0; c < 3; ++c) {
    const float step =
        std::clamp((state.target[c] - state.current[c]) / static_cast<float>(n), -0.001f, 0.001f);
    state.current[c] = stepped(state.current[c], step, n);
  }
}
