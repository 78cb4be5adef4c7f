// Helpers for the toolkit's tests: a delegate that is a theme store and records what controls send
// to the plug-in, a graphics context on the headless platform with the clock seam, pixel probes
// and PNG artefacts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Param.h"
#include "core/ParamEditor.h"
#include "framework/igraphics/HeadlessPlatform.h"
#include "framework/igraphics/IGEditorDelegate.h"
#include "framework/igraphics/IGraphics.h"
#include "tests/support/TestSupport.h"
#include "ui/toolkit/StyleOwner.h"

namespace toolkit_test {

using namespace iplug::igraphics;

// The plug-in side as controls see it: a theme store, and the Param edit path a plug-in gives its
// controls, logging what would reach the host for an exported Param (a Param with a host index):
// "begin 3", "value 3 0.500" (the normalised value), "end 3". The framework's own host-edit calls
// are logged alike, so a control that still sent its value that way would show twice.
class ThemedDelegate : public IGEditorDelegate, public StyleOwner, public ParamEditor {
 public:
  void beginParamEdit(Param* param, Source) override {
    if (param != nullptr && param->hostIndex >= 0) log.push_back("begin " + std::to_string(param->hostIndex));
  }
  void setParamValue(Param& param, float value, Source) override {
    param.setValue(value);
    if (param.hostIndex >= 0) logValue(param.hostIndex, param.toNormalized(param.value));
  }
  void endParamEdit(Param* param, Source) override {
    if (param != nullptr && param->hostIndex >= 0) log.push_back("end " + std::to_string(param->hostIndex));
  }
  void SendParameterValueFromUI(int paramIdx, double value) override { logValue(paramIdx, value); }
  void BeginInformHostOfParamChangeFromUI(int paramIdx) override {
    log.push_back("begin " + std::to_string(paramIdx));
  }
  void EndInformHostOfParamChangeFromUI(int paramIdx) override {
    log.push_back("end " + std::to_string(paramIdx));
  }
  std::vector<std::string> log;

 private:
  void logValue(int paramIdx, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "value %d %.3f", paramIdx, value);
    log.push_back(text);
  }
};

// A graphics context of w x h editor pixels on a scripted headless platform, its clock and the
// program's clock both frozen at a time the test moves.
class Surface {
 public:
  Surface(int w, int h, float scale = 1.f) : graphics_(delegate, w, h, 60, scale) {
    auto platform = std::make_unique<HeadlessPlatform>();
    platform_ = platform.get();
    graphics_.SetPlatform(std::move(platform));
    graphics_.SetClock([this] { return now_; });
    setTime(10.0);
  }
  ~Surface() { setSecondsSinceStartForTesting(-1.0); }

  void setTime(double seconds) {
    now_ = seconds;
    setSecondsSinceStartForTesting(seconds);
  }
  void advance(double seconds) { setTime(now_ + seconds); }
  double now() const { return now_; }

  template <typename T>
  T* attach(T* control) {
    graphics_.AttachControl(control);
    return control;
  }
  // Draws everything again (not only what is dirty).
  void draw() { graphics_.DrawAll(); }

  // Event scripts, as a window delivers them.
  void click(float x, float y, IMouseMod mod = IMouseMod(true)) {
    graphics_.OnMouseDown(x, y, mod);
    graphics_.OnMouseUp(x, y, mod);
  }

  IColor pixel(float x, float y) const {
    const float s = graphics_.GetDrawScale() * graphics_.GetScreenScale();
    return graphics_.GetPixel(static_cast<int>(x * s), static_cast<int>(y * s));
  }
  std::string writePng(const std::string& name) const {
    const std::string path = testing_support::outputPath(name + ".png");
    EXPECT_TRUE(graphics_.WritePNG(path.c_str())) << path;
    return path;
  }

  IGraphics& g() { return graphics_; }
  HeadlessPlatform& platform() { return *platform_; }

  ThemedDelegate delegate;  // before the context: the context refers to it

 private:
  IGraphics graphics_;
  HeadlessPlatform* platform_ = nullptr;
  double now_ = 0.0;
};

inline ::testing::AssertionResult near(const IColor& actual, const IColor& expected, int tolerance = 1) {
  auto off = [&](int a, int b) { return a - b > tolerance || b - a > tolerance; };
  if (off(actual.A, expected.A) || off(actual.R, expected.R) || off(actual.G, expected.G) ||
      off(actual.B, expected.B)) {
    return ::testing::AssertionFailure()
           << "got (" << actual.A << ", " << actual.R << ", " << actual.G << ", " << actual.B
           << "), expected (" << expected.A << ", " << expected.R << ", " << expected.G << ", "
           << expected.B << ") within " << tolerance;
  }
  return ::testing::AssertionSuccess();
}

// A 10 x 10 (or w x h) SVG of one filled rectangle covering it.
inline std::string squareSvg(int w = 10, int h = 10) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
         std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) +
         "\"><rect width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
         "\" fill=\"#123456\"/></svg>";
}

}  // namespace toolkit_test
