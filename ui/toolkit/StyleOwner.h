// StyleOwner: the theme store (colours, numbers and variables read from theme text).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "framework/igraphics/IColor.h"

namespace iplug {
namespace igraphics {
class IGraphics;
struct IRECT;
}  // namespace igraphics
}  // namespace iplug

// A theme text is lines of "key: value". "color_" keys hold CSS colours, "value_" keys numbers
// (parseFloat), "var_" keys texts that later values may name. The editor window owns the store it
// draws with (StyleHolder below); controls find it through getStyleOwner (ui/toolkit/Widget.h).
// UI thread only.
//
// Lookups take the key without its "color_" or "value_" prefix ("preset_bg"), never insert and
// never fail.
class StyleOwner {
 public:
  template <typename T>
  using Map = std::map<std::string, T, std::less<>>;  // byte-wise, case-sensitive keys

  // UI thread. Never fails: malformed lines are skipped, malformed colours are opaque black.
  // With clear, colours and numbers are emptied first; variables are never emptied.
  void loadStyle(const char* text, int32_t length, bool clear);
  void loadStyle(const std::string& text, bool clear);

  // Opaque grey (255, 150, 150, 150) when missing.
  iplug::igraphics::IColor getColor(std::string_view key) const;
  iplug::igraphics::IColor getColorOr(std::string_view key,
                                      iplug::igraphics::IColor fallback) const;
  float getValue(std::string_view key, float fallback) const;

  // The themed box of style: shadow, background, border, shine and shade from the keys "_shadow",
  // "_bg", "_border", "_shine", "_shade" and "_corner" (cornerFallback without it). The shadow is
  // moved down by shadowOffset with feather shadowBlur (-1: twice the offset). UI thread, inside
  // a control's Draw.
  void drawStyledRect(iplug::igraphics::IGraphics& g, std::string style,
                      const iplug::igraphics::IRECT& rect, float cornerFallback, float shadowOffset,
                      float shadowBlur) const;

  // Red, green and blue become 255 minus themselves; alpha stays.
  void invertColors();
  // In key order, four rand() draws per colour: blue, green and red 0..254, alpha 128..254.
  void randomizeColors();

  const Map<iplug::igraphics::IColor>& colors() const { return colors_; }
  const Map<float>& values() const { return values_; }
  const Map<std::string>& variables() const { return variables_; }  // keys keep "var_"

 private:
  void loadLine(const std::string& line);

  Map<iplug::igraphics::IColor> colors_;  // key without "color_"
  Map<float> values_;                     // key without "value_"
  Map<std::string> variables_;            // key with "var_"
};

// A control that owns the theme store of the controls drawn beside it: the editor window.
// Attached to its graphics context with kTag, it is where getStyleOwner looks when the context's
// delegate is no theme store itself (the plug-in is none).
class StyleHolder {
 public:
  static constexpr int kTag = 0;
  virtual StyleOwner& styleOwner() = 0;

 protected:
  ~StyleHolder() = default;
};
