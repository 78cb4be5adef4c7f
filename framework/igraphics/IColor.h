// IColor: an 8-bit-per-channel colour value (alpha, red, green, blue), as the drawing code uses it.
#pragma once

namespace iplug {
namespace igraphics {

// Each channel is meant to lie in 0..255; arithmetic on colours clamps where it can leave that.
struct IColor {
  int A = 255;  // alpha: 0 transparent, 255 opaque
  int R = 0;
  int G = 0;
  int B = 0;

  constexpr IColor() = default;
  constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}

  friend constexpr bool operator==(const IColor&, const IColor&) = default;
};

}  // namespace igraphics
}  // namespace iplug
