// Fade boxes, level meters and the tool-size overlay on the surface, with the clock injected.
#include <gtest/gtest.h>

#include <cmath>

#include "ToolkitTestUtil.h"
#include "ui/toolkit/Meters.h"

namespace toolkit_test {
namespace {

const IColor kRed(255, 255, 0, 0), kBlue(255, 0, 0, 255), kClear(0, 0, 0, 0);

TEST(FadeBox, GradientsAndEdgeLines) {
  Surface s(100, 60);
  s.delegate.loadStyle(
      "color_panel_bg: #000\nvalue_panel_fade: 200\nvalue_panel_fade_size: 20\n"
      "value_panel_border: 2\ncolor_panel_border: #f00\n"
      "color_dark_bg: #fff\nvalue_dark_fade: -200\nvalue_dark_fade_size: 20\n",
      true);
  s.attach(new FadeBox(IRECT(0, 0, 100, 60), "panel", FadeBox::kTop | FadeBox::kLeft));
  s.draw();
  s.writePng("fade_box");
  // White from alpha 200 at T + 1 to 0 at T + 20 over black: at y 10.5 half of it.
  EXPECT_TRUE(near(s.pixel(50, 10), IColor(255, 100, 100, 100), 2));
  EXPECT_TRUE(near(s.pixel(60, 40), IColor(255, 0, 0, 0), 0));  // beyond both gradients
  EXPECT_TRUE(near(s.pixel(50, 0.5f), kRed, 0));                 // top line
  EXPECT_TRUE(near(s.pixel(0.5f, 40), kRed, 0));                 // left line
  EXPECT_TRUE(near(s.pixel(99.5f, 40), IColor(255, 0, 0, 0), 0));  // no right edge

  Surface d(100, 60);
  d.delegate.loadStyle("color_dark_bg: #fff\nvalue_dark_fade: -200\nvalue_dark_fade_size: 20", true);
  d.attach(new FadeBox(IRECT(0, 0, 100, 60), "dark", FadeBox::kBottom));
  d.draw();
  // Black from alpha 200 at the bottom edge to 0 at 20 above it, over white: at y 49.5 the alpha
  // is 200 x (1 - 10.5 / 20) = 95.
  EXPECT_TRUE(near(d.pixel(50, 49.5f), IColor(255, 160, 160, 160), 2));
  EXPECT_TRUE(near(d.pixel(50, 20), IColor(255, 255, 255, 255), 0));
  EXPECT_FALSE(d.g().GetControl(0)->IsHit(50, 50));
}

struct MeterFixture {
  explicit MeterFixture(IRECT r) : s(static_cast<int>(r.R) + 2, static_cast<int>(r.B) + 2) {
    s.delegate.loadStyle("color_m_bg: #00f\ncolor_m_on: #f00", true);
    meter = s.attach(new LevelMeterUI(r, levels, 1, "m"));
  }
  Surface s;
  Relaxed<float> levels[2];  // as the engine's meters
  LevelMeterUI* meter;
};

TEST(LevelMeter, HorizontalAndVerticalEdgesFollowTheSquareRoot) {
  MeterFixture h(IRECT(0, 0, 228, 64));  // horizontal; s = floor(0.8 x 228) = 182
  h.levels[0] = 0.25f;                     // sqrt: half of s, x = 91
  h.s.draw();
  h.s.advance(1.0 / 60);
  h.s.draw();  // the rise shows at once; now shown = input and the edge is sharp
  EXPECT_TRUE(near(h.s.pixel(89.5f, 32), kRed, 2));
  EXPECT_TRUE(near(h.s.pixel(92.5f, 32), kBlue, 2));
  EXPECT_TRUE(near(h.s.pixel(182.5f, 32), kClear, 0));  // the gap between the two segments
  EXPECT_TRUE(near(h.s.pixel(200, 32), kBlue, 0));
  h.s.writePng("meter_horizontal");

  MeterFixture v(IRECT(0, 0, 6, 100));  // vertical, s = 80; a level of 1.5625 reaches the top
  v.levels[0] = 1.5625f;
  v.s.draw();
  v.s.advance(1.0 / 60);
  v.s.draw();
  EXPECT_TRUE(near(v.s.pixel(3, 0.5f), kRed, 0));
  EXPECT_TRUE(near(v.s.pixel(3, 99.5f), kRed, 0));
  EXPECT_TRUE(near(v.s.pixel(3, 19.5f), kClear, 0));  // the gap at 80 % from the bottom
  v.levels[0] = 0.25f;                                 // falls: decays, not at once
  v.s.advance(1.0 / 60);
  v.s.draw();
  EXPECT_GT(v.meter->shown(0), 1.5f);
  v.s.writePng("meter_vertical");
}

TEST(LevelMeter, DecaysUnderTheClockAndRedrawsOnlyWhileMoving) {
  MeterFixture m(IRECT(0, 0, 100, 10));
  m.levels[0] = 1.f;
  m.s.draw();
  EXPECT_FLOAT_EQ(m.meter->shown(0), 1.f);  // a rise is shown at once
  m.levels[0] = 0.f;
  float expected = 1.f;
  int frames = 0;
  for (; frames < 2000; ++frames) {
    m.meter->SetClean();
    m.meter->onDisplayTick();
    if (!m.meter->IsDirty()) break;
    m.s.advance(1.0 / 60);
    m.s.draw();
    expected = meterFollow(expected, 0.f, 1.f / 60.f);
    EXPECT_NEAR(m.meter->shown(0), expected, 1e-6f) << frames;
  }
  // (59/60)^k falls below 0.001 after 411 draws; one more draw sees the settled value.
  EXPECT_GE(frames, 400);
  EXPECT_LE(frames, 420);
  m.meter->onDisplayTick();
  EXPECT_FALSE(m.meter->IsDirty());
  EXPECT_FLOAT_EQ(m.meter->shown(0), 0.f);  // settled within 0.001, then set equal
  EXPECT_NEAR(meterFollow(1.f, 0.f, 1.f / 60.f), 1.f - 1.f / 60.f, 1e-7f);
  EXPECT_FLOAT_EQ(meterFollow(0.2f, 0.5f, 0.01f), 0.5f);
  // A long pause counts as one second at most.
  m.levels[0] = 0.5f;
  m.s.draw();
  m.levels[0] = 0.f;
  m.s.advance(100.0);
  m.s.draw();
  EXPECT_FLOAT_EQ(m.meter->shown(0), 0.f);
}

TEST(ToolSizeOverlay, HiddenUntilARadiusThenTwoRings) {
  Surface s(100, 100);
  s.delegate.loadStyle("color_toolBrush_on: #f00", true);
  ToolSizeOverlay* overlay = s.attach(new ToolSizeOverlay(IRECT(0, 0, 100, 100)));
  EXPECT_TRUE(overlay->IsHidden());
  overlay->setCircle(50, 50, 20);
  EXPECT_FALSE(overlay->IsHidden());
  s.draw();
  s.writePng("tool_size_overlay");
  EXPECT_TRUE(near(s.pixel(70, 50), kRed, 1));                   // the coloured ring at r
  EXPECT_TRUE(near(s.pixel(72.5f, 50), IColor(100, 0, 0, 0), 4)); // the black ring beyond it
  EXPECT_TRUE(near(s.pixel(50, 50), kClear, 0));
  EXPECT_FALSE(overlay->IsHit(70, 50));
  overlay->setCircle(50, 50, 0);
  EXPECT_TRUE(overlay->IsHidden());
}

}  // namespace
}  // namespace toolkit_test
