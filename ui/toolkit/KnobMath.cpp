// The parameter knob's drag arithmetic and typed-value reader.
#include "ui/toolkit/KnobMath.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Pixels per second at which the gain is one half.
constexpr float kHalfGainSpeed = 50.f;
constexpr double kMinStepSeconds = 0.01;
constexpr float kOnSnap = 0.0001f;
constexpr float kResidueAfterRelease = 0.001f;

float clamp01(float x) { return std::clamp(x, 0.f, 1.f); }

}  // namespace

float knobDragStep(float deltaPixels, double secondsSinceLastStep, float sensitivity) {
  const float speed =
      std::fabs(deltaPixels) / static_cast<float>(std::max(secondsSinceLastStep, kMinStepSeconds));
  // Gain rises with speed: 10 pixels in 0.1 s is 100 pixels per second, so the gain is 2/3 and a
  // sensitivity of 70 gives a step of about 0.095.
  return speed / (speed + kHalfGainSpeed) * deltaPixels / sensitivity;
}

float sliderDragStep(float deltaPixels, float sliderWidthPixels) {
  return sliderWidthPixels > 0.f ? deltaPixels / sliderWidthPixels : 0.f;
}

float snapDragValue(float oldValue, float target, float& residue, const float* snaps, int snapCount) {
  float v = clamp01(target + residue);
  for (int k = 0; k < snapCount; ++k) {
    const float s = snaps[k];
    // With old 0.4, v 0.48 and a snap at 0.5, 0.08 exceeds 0.02 and v becomes 0.5. Later snaps are
    // tested against the v already changed here.
    if (std::fabs(v - oldValue) > std::fabs(v - s)) {
      v = s;
    } else if (std::fabs(oldValue - s) < kOnSnap) {
      if (std::fabs(residue) < kSnapRelease) {
        v = s;  // sticks
      } else {
        residue = std::copysign(kResidueAfterRelease, residue);
        v = clamp01(target + residue);
      }
    }
  }
  return v;
}

float nextDragResidue(float target, float newValue, float residue) {
  // Clamping the target keeps movement past either end out of the residue. Held on a snap at 0.5,
  // steps of 0.01 build 0.01, 0.0199, 0.0297 and so on, passing kSnapRelease after six.
  return clamp01(target) - newValue + 0.99f * residue;
}

bool parseTypedValue(const char* text, float& value) {
  if (text == nullptr) return false;
  while (*text == ' ') ++text;
  char* end = nullptr;
  errno = 0;
  const float number = std::strtof(text, &end);
  if (end == text || !std::isfinite(number)) return false;
  value = number;
  return true;
}
