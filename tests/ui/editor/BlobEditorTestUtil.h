// The blob editor's test screen: a real plug-in (in a temporary data root) as the graphics
// context's delegate, carrying the theme store that the editor window would own, a SpectraBlob
// bound to the selected track's live pair, the program clock frozen, and mouse helpers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "framework/igraphics/HeadlessPlatform.h"
#include "framework/igraphics/IGraphics.h"
#include "plugin/Tambrel.h"
#include "resources/Resources.h"
#include "tests/support/TestSupport.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/toolkit/StyleOwner.h"

namespace blob_test {

using namespace iplug::igraphics;

// The editor layout's blob view: the control, and its canvas inset so that presses below and to
// the right of the canvas still land on the control.
constexpr IRECT kControlRect(170.f, 70.f, 640.f, 540.f);
constexpr IRECT kCanvasRect(180.f, 80.f, 612.f, 510.f);  // 432 x 430

// GL tests skip, saying why, where no context can be made (the GL driver is their oracle).
#define SKIP_WITHOUT_GL(graphics)                                                          \
  do {                                                                                     \
    if (!(graphics).HasGLContext())                                                        \
      GTEST_SKIP() << "no OpenGL context on this machine: " << (graphics).GLContextError(); \
  } while (0)

// Bends a family's interior points by a power curve, so a reset or a paste is visible.
inline void bend(CurveFamily& family, float end, float power) {
  for (Curve& x : family) {
    const size_t n = x.size();
    for (size_t i = 1; i + 1 < n; ++i) x[i] = end * std::pow(static_cast<float>(i) / (n - 1), power);
  }
}

inline ::testing::AssertionResult near(const IColor& actual, const IColor& expected, int tolerance = 3) {
  auto off = [&](int a, int b) { return a - b > tolerance || b - a > tolerance; };
  if (off(actual.A, expected.A) || off(actual.R, expected.R) || off(actual.G, expected.G) ||
      off(actual.B, expected.B))
    return ::testing::AssertionFailure()
           << "got (" << actual.A << ", " << actual.R << ", " << actual.G << ", " << actual.B << "), expected ("
           << expected.A << ", " << expected.R << ", " << expected.G << ", " << expected.B << ")";
  return ::testing::AssertionSuccess();
}

// Without the editor window, the delegate itself is where the controls find their theme store.
struct ThemedPlugin : Tambrel, StyleOwner {};

struct BlobScreen {
  testing_support::TempDataRoot root;
  ThemedPlugin plugin;
  std::unique_ptr<IGraphics> g;
  SpectraBlob* blob = nullptr;
  double now = 100.0;

  explicit BlobScreen(float drawScale = 1.f, float screenScale = 1.f, bool withoutGL = false) {
    const ResourceEntry* theme = findResource("style_default.txt");
    plugin.loadStyle(reinterpret_cast<const char*>(theme->data), static_cast<int32_t>(theme->size), true);
    setSecondsSinceStartForTesting(now);
    g = std::make_unique<IGraphics>(plugin, 792, 602, 60, drawScale);
    g->SetPlatform(std::make_unique<HeadlessPlatform>(screenScale));
    g->SetClock([this] { return now; });
    if (withoutGL) g->SetGLContextRequest(99, 0);  // a version no driver offers
    const ResourceEntry* font = findResource("Barlow-500.ttf");
    g->LoadFont("mainFont", font->data, static_cast<int>(font->size));
    g->EnableMouseOver(true);
    blob = static_cast<SpectraBlob*>(g->AttachControl(new SpectraBlob(kControlRect, &plugin.editorPort())));
    blob->canvasRect = kCanvasRect;
    plugin.setSelectedTrack(0);
    plugin.saveUndoSnapshot(true);
    blob->setBlobMix(&sounds());
  }
  ~BlobScreen() {
    g.reset();  // the controls and their GL objects go before the plug-in
    setSecondsSinceStartForTesting(-1.0);
  }

  BlobMix& sounds(int track = 0) { return plugin.engine().tracks[track].sounds; }
  HeadlessPlatform& platform() { return static_cast<HeadlessPlatform&>(g->GetPlatform()); }
  void advance(double seconds) {
    now += seconds;
    setSecondsSinceStartForTesting(now);
  }
  // The canvas point at normalised (band, time) positions.
  static float canvasX(float band) { return kCanvasRect.L + band * kCanvasRect.W(); }
  static float canvasY(float time) { return kCanvasRect.B - time * kCanvasRect.H(); }
  void press(float x, float y) { g->OnMouseDown(x, y, IMouseMod(true)); }
  void rightPress(float x, float y) { g->OnMouseDown(x, y, IMouseMod(false, true)); }
  void dragTo(float x, float y) { g->OnMouseDrag(x, y, IMouseMod(true)); }
  void release(float x, float y) { g->OnMouseUp(x, y, IMouseMod(true)); }
  void chooseMenu(const std::string& text) {
    platform().ChooseMenuText({text});
    rightPress(300.f, 300.f);
  }
  // One display refresh: the tick, then the dirty controls drawn.
  void frame() { g->OnFrame(); }
  std::string writePicture(const std::string& name) const {
    const std::string path = testing_support::outputPath(name + ".png");
    EXPECT_TRUE(g->WritePNG(path.c_str())) << path;
    return path;
  }
};

}  // namespace blob_test
