// Fast polynomial maths shared by the effects: base-2 logarithm and exponential, the soft clipper,
// one-pole smoothing, the per-pass decay gain and a sine. Exact forms matter: decays and curves
// throughout the effects are tuned to these approximations, not to the library functions.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

inline constexpr float log2PerDb = 0.16609640474436813f;  // 1 / (20 log10 2): dB to log2 units
inline constexpr float lnPerDb = 0.11512925464970229f;    // ln 10 / 20: dB to natural-log units

// Entry k is the float with bit pattern k << 23: 0, then 2^(k - 127), then +infinity at 255.
inline constexpr std::array<float, 256> fastExp2Table = [] {
  std::array<float, 256> table{};
  for (uint32_t k = 0; k < 256; ++k) table[k] = std::bit_cast<float>(k << 23);
  return table;
}();

// x > 0; within about 1e-4 of log2 x.
inline float fastLog2(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const float e = static_cast<float>(static_cast<int>((bits >> 23) & 0xFF) - 127);
  const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);  // 1 <= m < 2
  return (((0.64802337f - 0.08193954f * m) * m - 2.1291816f) * m + 4.080474f) * m - 2.5173764f + e;
}

// 2^y for y in -127 .. 128 (clamped outside; a NaN gives 0).
inline float fastExp2(float y) {
  float z = y + 127.0f;
  z = z > 0.0f ? z : 0.0f;
  z = z < 255.0f ? z : 255.0f;
  const int i = static_cast<int>(z);
  const float f = z - static_cast<float>(i);
  return ((((0.013686472f * f + 0.051752277f) * f + 0.2415656f) * f + 0.69299567f) * f + 1.0f) *
         fastExp2Table[static_cast<size_t>(i)];
}

// Odd, about y for small |y|, tending to +-1.
inline float softClip(float y) {
  const float a = std::fabs(y);
  const float s = y * y + a + 1.0f;
  return y * s / (s * a + 1.0f);
}

// One-pole coefficient close to e^(-1/T) for a time constant of T frames.
inline float smoothingCoefficient(float t) { return t * t / (t + 1.0f + t * t); }

// Close to e^(-x): a pass through d samples at a decay of r per sample has the gain decayGain(d r).
inline float decayGain(float x) {
  return 1.0f / ((((0.1666f * x) * x + 0.5f) * x + 1.0f) * x + 1.0f);
}

// p in 0..1; close to sin(2 pi p).
inline float fastSine(float p) {
  const float q = (1.0f - p) * p;
  return ((q * 56.164032f + 35.870132f) * q + 12.638167f) * (0.5f - p) * q;
}

// x after n steps of x += step, one by one as a per-frame glide or a read head takes them (a
// product rounds otherwise). Inside one binade [2^e, 2^(e+1)) the floats are the multiples of its
// ulp u, so a step from any of them lands step rounded to the nearest multiple of u further on:
// n steps that stay inside the binade add n times that, exactly. A tie (step an odd multiple of
// u / 2, whose rounding depends on the parity of x), a run that nears the binade's ends and x
// outside the binades handled here take the steps one by one.
inline float stepped(float x, float step, int n) {
  if (n <= 0 || x + step == x) return x;
  if (x >= 0x1p-100f && x < 0x1p100f) {
    const float lo = std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0xFF800000u);  // 2^e
    const float u = lo * 0x1p-23f;
    const float q = step / u;  // exact: u is a power of two
    if (std::fabs(q) < 0x1p22f) {
      const float whole = std::floor(q);
      const float part = q - whole;  // 0.5 exactly only at a tie
      if (part != 0.5f) {
        const float total = static_cast<float>(n) * (part < 0.5f ? whole : whole + 1.0f);
        if (std::fabs(total) < 0x1p23f) {
          const float end = x + total * u;  // a multiple of u: exact inside the binade
          if (end - u >= lo && end + u < 2.0f * lo) return end;
        }
      }
    }
  }
  for (int j = 0; j < n; ++j) x += step;
  return x;
}
