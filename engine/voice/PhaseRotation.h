// Polynomial cosine and sine of a phase given in cycles, as the engine's oscillators use them.
#pragma once

#include <cmath>

struct Rotation {
  float re;
  float im;
};

// p in [0, 1): cos(2 pi p) and sin(2 pi p) within 0.009, from u = 4p(1 - p); cheap enough to
// run per bin and hop.
inline Rotation phaseRotation(float p) {
  const float u = 4.0f * p * (1.0f - p);
  const float c = 1.0f - (0.5268947f * u * u + 1.4731053f) * u * u;
  const float s = ((1.2080399f * u + 1.7851804f) * u + 3.320247f) * (0.5f - p) * u;
  return {c, s};
}

// The same for any phase: only its fractional part counts.
inline Rotation phaseRotationWrapped(float p) { return phaseRotation(p - std::floor(p)); }
