// CSS colour text (hex, named colours, the functional forms and color()) to sRGB and IColor.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "framework/igraphics/IColor.h"

namespace colorm {

// Colour space tags of a parsed colour.
enum Space : int32_t {
  kNone = 0,
  kSrgb255 = 1,  // hex, named colours, rgb(): channels 0..255
  kHsl = 2,
  kHwb = 3,
  kSrgbLinear = 4,
  kXyzD50 = 5,
  kLab = 6,
  kLch = 7,
  kXyzD65 = 8,
  kOklab = 9,
  kOklch = 10,
  kSrgb = 11,  // color(srgb ...): channels 0..1
  kDisplayP3 = 12,
  kA98Rgb = 13,
  kProphotoRgb = 14,
  kRec2020 = 15,
};

// Output of parse: channels in the units of the space (percentages and angles already scaled).
struct Color {
  int32_t space = kNone;
  double values[3] = {0, 0, 0};
  double alpha = 1.0;
};

// sRGB on the 0..255 scale and alpha on 0..1, neither clamped.
struct Rgb {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1.0;
};

// Malformed colour text; what() is the whole input.
class ParseError : public std::runtime_error {
 public:
  explicit ParseError(const char* text) : std::runtime_error(text) {}
};

// Throws ParseError on malformed text; a null text gives space kNone. Numbers follow the CSS
// number grammar and are read independently of the process locale.
Color parse(const char* text);
// kNone converts to opaque black.
Rgb toRgb(const Color& color);

}  // namespace colorm

// Never fails: malformed text (or a colour that does not convert to finite values) gives opaque
// black. Channels are rounded half away from zero and clamped to 0..255.
iplug::igraphics::IColor parseColor(const char* text);
