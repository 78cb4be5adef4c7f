// Colour arithmetic shared by the drawing code.
#include "ui/toolkit/ColorHelpers.h"

#include <algorithm>
#include <cstdint>

using iplug::igraphics::IColor;

namespace {

// Truncation toward zero that stays defined for NaN (0) and for values beyond the int range.
int truncateToInt(float value) {
  // NaN is the one float that does not equal itself, and casting it to int would be undefined.
  if (!(value == value)) return 0;
  if (value >= 2147483520.0f) return 2147483520;  // largest float below 2^31
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int>(value);
}

int clampByte(int value) { return std::clamp(value, 0, 255); }

}  // namespace

IColor shiftColor(IColor color, int d) {
  const auto shift = [d](int channel) {
    // The sum is taken in 64 bits, so a d near the int limits saturates at 0 or 255 instead of
    // overflowing.
    return static_cast<int>(std::clamp<int64_t>(int64_t{channel} + d, 0, 255));
  };
  return IColor(color.A, shift(color.R), shift(color.G), shift(color.B));
}

IColor scaleRgb(IColor color, float f) {
  const auto scale = [f](int channel) {
    // 200 scaled by 1.5 gives 300.5, truncates to 300 and is limited to 255; a negative f ends at
    // 0.
    return clampByte(truncateToInt(static_cast<float>(channel) * f + 0.5f));
  };
  return IColor(color.A, scale(color.R), scale(color.G), scale(color.B));
}

IColor scaleAlpha(IColor color, float f) {
  // Keeps a visible colour from vanishing: alpha 1 at f = 0.1 gives 0.8, which truncates to 0 and
  // is raised to 1.
  const int floor = color.A > 0 && f > 0 ? 1 : 0;
  const int alpha = truncateToInt(static_cast<float>(color.A) * f + 0.7f);
  return IColor(std::clamp(alpha, floor, 255), color.R, color.G, color.B);
}

IColor lerpColor(IColor a, IColor b, float t) {
  const auto mix = [t](int x, int y) {
    return truncateToInt(static_cast<float>(x) * (1 - t) + static_cast<float>(y) * t + 0.5f);
  };
  return IColor(mix(a.A, b.A), mix(a.R, b.R), mix(a.G, b.G), mix(a.B, b.B));
}

IColor blendOver(IColor under, IColor over) {
  const float u = static_cast<float>(under.A) / 255;
  const float o = static_cast<float>(over.A) / 255;
  // The part of under that still shows through over; an opaque over makes it 0.
  const float w = (1 - o) * u;
  const auto mix = [&](int overChannel, int underChannel) {
    const float weighted =
        static_cast<float>(overChannel) * o + static_cast<float>(underChannel) * w;
    // Channels are not premultiplied by alpha, so the weighted sum is divided by the total
    // coverage.
    return truncateToInt(weighted / (w + o + 1e-19f) + 0.5f);  // 1e-19: no 0 / 0 when both clear
  };
  const int alpha = truncateToInt((1 - (1 - u) * (1 - o)) * 255 + 0.5f);
  return IColor(alpha, mix(over.R, under.R), mix(over.G, under.G), mix(over.B, under.B));
}
