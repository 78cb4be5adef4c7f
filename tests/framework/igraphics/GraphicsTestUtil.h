// Helpers for the graphics tests: a delegate that records host gestures and edits, a control
// that draws with a function, pixel probes in editor coordinates, PNG artefacts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/igraphics/HeadlessPlatform.h"
#include "framework/igraphics/IGEditorDelegate.h"
#include "framework/igraphics/IGraphics.h"
#include "tests/support/TestSupport.h"

namespace graphics_test {

using namespace iplug::igraphics;
using iplug::IKeyPress;

// Records what the controls send to the plug-in, in order ("begin 3", "value 3 0.5", "end 3").
class RecordingDelegate : public IGEditorDelegate {
 public:
  void SendParameterValueFromUI(int paramIdx, double value) override {
    log.push_back("value " + std::to_string(paramIdx) + " " + std::to_string(value).substr(0, 4));
  }
  void BeginInformHostOfParamChangeFromUI(int paramIdx) override {
    log.push_back("begin " + std::to_string(paramIdx));
  }
  void EndInformHostOfParamChangeFromUI(int paramIdx) override {
    log.push_back("end " + std::to_string(paramIdx));
  }
  std::vector<std::string> log;
};

// A control whose Draw runs a function.
class DrawControl : public IControl {
 public:
  DrawControl(const IRECT& r, std::function<void(IGraphics&, const IRECT&)> draw)
      : IControl(r), draw_(std::move(draw)) {}
  void Draw(IGraphics& g) override { draw_(g, mRECT); }

 private:
  std::function<void(IGraphics&, const IRECT&)> draw_;
};

// The pixel at editor position (x, y) (the pixel whose area holds that point at the total scale).
inline IColor probe(const IGraphics& g, float x, float y) {
  const float s = g.GetDrawScale() * g.GetScreenScale();
  return g.GetPixel(static_cast<int>(x * s), static_cast<int>(y * s));
}

inline ::testing::AssertionResult near(const IColor& actual, const IColor& expected, int tolerance = 1) {
  auto off = [&](int a, int b) { return a - b > tolerance || b - a > tolerance; };
  if (off(actual.A, expected.A) || off(actual.R, expected.R) || off(actual.G, expected.G) || off(actual.B, expected.B))
    return ::testing::AssertionFailure() << "got (" << actual.A << ", " << actual.R << ", " << actual.G << ", "
                                         << actual.B << "), expected (" << expected.A << ", " << expected.R << ", "
                                         << expected.G << ", " << expected.B << ") within " << tolerance;
  return ::testing::AssertionSuccess();
}

// Writes the frame to the test artefact folder; returns the path.
inline std::string writeArtefact(const IGraphics& g, const std::string& name) {
  const std::string path = testing_support::outputPath(name + ".png");
  EXPECT_TRUE(g.WritePNG(path.c_str())) << path;
  return path;
}

}  // namespace graphics_test
