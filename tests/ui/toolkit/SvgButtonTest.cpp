// The icon button: press and drag-mode actions through the framework's dispatch, the display-tick
// follow, the icon's place and scale on the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ToolkitTestUtil.h"
#include "ui/toolkit/SvgButton.h"

namespace toolkit_test {
namespace {

struct ButtonFixture {
  ButtonFixture() {
    const std::string svg = squareSvg(10, 10);
    icon = s.g().LoadSVG("square", svg.data(), static_cast<int>(svg.size()));
    button = s.attach(new SvgButton(IRECT(10, 10, 50, 50), icon, "tool", [this](IControl* c) {
      deltas.push_back(static_cast<SvgButton*>(c)->dragDelta());
    }));
  }
  Surface s{100, 100};
  ISVG icon;
  SvgButton* button = nullptr;
  std::vector<float> deltas;  // the drag delta at each action call
};

TEST(SvgButton, DragModeReportsEachStepAndTheRelease) {
  ButtonFixture f;
  f.button->setDragMode(true);
  f.s.g().OnMouseDown(30, 30, IMouseMod(true));
  EXPECT_TRUE(f.button->pressed());
  f.s.g().OnMouseDrag(30, 27, IMouseMod(true));
  f.s.g().OnMouseDrag(31, 22, IMouseMod(true));
  f.s.g().OnMouseUp(31, 22, IMouseMod(true));
  EXPECT_FALSE(f.button->pressed());
  EXPECT_EQ(f.deltas, (std::vector<float>{0.f, -3.f, -5.f, 0.f}));
}

TEST(SvgButton, ANormalButtonFiresOnPressOnly) {
  ButtonFixture f;
  f.s.g().OnMouseDown(30, 30, IMouseMod(true));
  f.s.g().OnMouseDrag(30, 20, IMouseMod(true));
  f.s.g().OnMouseUp(30, 20, IMouseMod(true));
  EXPECT_EQ(f.deltas, std::vector<float>{0.f});
}

// Undo, Redo and the arrows are pressed quickly in a row: every press acts, however quick.
TEST(SvgButton, QuickPressesEachFire) {
  ButtonFixture f;
  for (int i = 0; i < 3; ++i) {
    f.s.click(30, 30);
    f.s.advance(0.05);
  }
  EXPECT_EQ(f.deltas.size(), 3u);
  EXPECT_FALSE(f.button->pressed());
}

TEST(SvgButton, FollowsItsValueOnTheDisplayTick) {
  ButtonFixture f;
  f.s.draw();
  f.button->SetClean();
  f.button->onDisplayTick();
  EXPECT_FALSE(f.button->IsDirty());
  f.button->SetValue(1.0);  // set from the plug-in state, nothing marked it dirty
  f.button->onDisplayTick();
  EXPECT_TRUE(f.button->IsDirty());
}

TEST(SvgButton, IconCentredAtItsScaleOnTheThemedBox) {
  ButtonFixture f;
  f.s.delegate.loadStyle("color_tool_bg_off: #00f\ncolor_tool_icon_off: #f00\ncolor_tool_bg_on: #0f0",
                         true);
  f.s.draw();
  f.s.writePng("svg_button");
  // 40 x 40 at 0.8: a 32 x 32 icon from 14 to 46.
  EXPECT_EQ(f.button->iconRect(), IRECT(14, 14, 46, 46));
  const IColor red(255, 255, 0, 0), blue(255, 0, 0, 255);
  EXPECT_TRUE(near(f.s.pixel(14.5f, 30), red, 1));
  EXPECT_TRUE(near(f.s.pixel(13.5f, 30), blue, 1));
  EXPECT_TRUE(near(f.s.pixel(45.5f, 45.5f), red, 1));
  EXPECT_TRUE(near(f.s.pixel(46.5f, 30), blue, 1));
  // Pressed: background and icon at 70 %.
  f.s.g().OnMouseDown(30, 30, IMouseMod(true));
  f.s.draw();
  EXPECT_TRUE(near(f.s.pixel(30, 30), IColor(255, 179, 0, 0), 0));
  EXPECT_TRUE(near(f.s.pixel(12, 30), IColor(255, 0, 0, 179), 0));
  f.s.g().OnMouseUp(30, 30, IMouseMod(true));

  // Moved and resized: the icon follows at the same scale.
  f.button->fitIcon(0.5f);
  f.button->setBounds(IRECT(60, 10, 100, 90));  // 40 x 80: k = min(4, 8) x 0.5 = 2
  EXPECT_EQ(f.button->iconRect(), IRECT(70, 40, 90, 60));
}

TEST(SvgButton, RoundEndsAndNoThemeAndNoIcon) {
  Surface s(100, 50);
  const std::string svg = squareSvg();
  const ISVG icon = s.g().LoadSVG("square", svg.data(), static_cast<int>(svg.size()));
  s.delegate.loadStyle("color_pill_bg_off: #00f\nvalue_pill_corner: -1", true);
  s.attach(new SvgButton(IRECT(0, 0, 32, 32), icon, "pill", nullptr));
  s.attach(new SvgButton(IRECT(40, 0, 72, 32), icon, "bare", nullptr));
  SvgButton* broken = s.attach(new SvgButton(IRECT(80, 0, 100, 20), ISVG(), "pill", nullptr));
  s.draw();
  // "_corner" -1 on 32 x 32: radius 16, a circle.
  EXPECT_TRUE(near(s.pixel(1, 1), IColor(0, 0, 0, 0), 0));
  EXPECT_TRUE(near(s.pixel(16, 1), IColor(255, 0, 0, 255), 0));
  // No keys: only the icon, in opaque grey.
  EXPECT_TRUE(near(s.pixel(41, 16), IColor(0, 0, 0, 0), 0));
  EXPECT_TRUE(near(s.pixel(56, 16), IColor(255, 150, 150, 150), 0));
  // An icon that failed to load: a finite, empty icon rectangle and only the box.
  const IRECT r = broken->iconRect();
  EXPECT_TRUE(std::isfinite(r.L) && std::isfinite(r.T) && std::isfinite(r.R) && std::isfinite(r.B));
  EXPECT_TRUE(near(s.pixel(90, 10), IColor(255, 0, 0, 255), 0));
}

}  // namespace
}  // namespace toolkit_test
