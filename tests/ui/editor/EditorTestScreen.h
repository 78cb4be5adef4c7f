// The editor widgets' test screen: a graphics context over a delegate that is also the theme
// store (the built-in theme, plus lines a test adds), with the editor's fonts, pixel probes and
// PNG artefacts for review by eye.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Clock.h"
#include "framework/IMidi.h"
#include "framework/igraphics/HeadlessPlatform.h"
#include "framework/igraphics/IGEditorDelegate.h"
#include "framework/igraphics/IGraphics.h"
#include "resources/Resources.h"
#include "tests/support/TestSupport.h"
#include "ui/toolkit/StyleOwner.h"

namespace editor_test {

using namespace iplug::igraphics;

class ThemeDelegate : public IGEditorDelegate, public StyleOwner {
 public:
  bool SendMidiMsgFromUI(const iplug::IMidiMsg& msg) override {
    midi.push_back(msg);
    return true;
  }
  std::vector<iplug::IMidiMsg> midi;
};

inline const ResourceEntry& resource(const char* name) {
  const ResourceEntry* entry = findResource(name);
  EXPECT_NE(entry, nullptr) << name;
  static const ResourceEntry none{0, "", reinterpret_cast<const unsigned char*>("")};
  return entry != nullptr ? *entry : none;
}

// A 792 x 602 editor surface at scale 1 with the built-in theme and the fonts "mainFont" and
// "bigFont"; the program clock and the context's clock frozen at `now`.
struct Screen {
  ThemeDelegate delegate;
  IGraphics g{delegate, 792, 602, 60, 1.f};
  double now = 100.0;

  explicit Screen(const std::string& extraTheme = "") {
    const ResourceEntry& theme = resource("style_default.txt");
    delegate.loadStyle(reinterpret_cast<const char*>(theme.data), static_cast<int32_t>(theme.size), true);
    if (!extraTheme.empty()) delegate.loadStyle(extraTheme, false);
    const ResourceEntry& main = resource("Barlow-500.ttf");
    const ResourceEntry& big = resource("orvek600.ttf");
    g.LoadFont("mainFont", main.data, static_cast<int>(main.size));
    g.LoadFont("bigFont", big.data, static_cast<int>(big.size));
    g.EnableMouseOver(true);
    g.SetClock([this] { return now; });
    setSecondsSinceStartForTesting(now);
  }
  ~Screen() { setSecondsSinceStartForTesting(-1.0); }

  void advance(double seconds) {
    now += seconds;
    setSecondsSinceStartForTesting(now);
  }
  HeadlessPlatform& platform() { return static_cast<HeadlessPlatform&>(g.GetPlatform()); }
  void press(float x, float y, bool right = false) { g.OnMouseDown(x, y, IMouseMod(!right, right)); }
  void dragTo(float x, float y) { g.OnMouseDrag(x, y, IMouseMod(true)); }
  void release(float x, float y) { g.OnMouseUp(x, y, IMouseMod(true)); }
  void hover(float x, float y) { g.OnMouseOver(x, y, IMouseMod()); }
  IColor pixel(float x, float y) const { return g.GetPixel(static_cast<int>(x), static_cast<int>(y)); }
  std::string writePicture(const std::string& name) const {
    const std::string path = testing_support::outputPath(name + ".png");
    EXPECT_TRUE(g.WritePNG(path.c_str())) << path;
    return path;
  }
};

inline ::testing::AssertionResult near(const IColor& actual, const IColor& expected, int tolerance = 2) {
  auto off = [&](int a, int b) { return a - b > tolerance || b - a > tolerance; };
  if (off(actual.A, expected.A) || off(actual.R, expected.R) || off(actual.G, expected.G) ||
      off(actual.B, expected.B))
    return ::testing::AssertionFailure()
           << "got (" << actual.A << ", " << actual.R << ", " << actual.G << ", " << actual.B
           << "), expected (" << expected.A << ", " << expected.R << ", " << expected.G << ", "
           << expected.B << ") within " << tolerance;
  return ::testing::AssertionSuccess();
}

}  // namespace editor_test
