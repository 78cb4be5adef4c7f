// Styled labels and boxes: hits with half-open edges, triggers on press or release, the box
// under the text, the shadow's room, the on style.
#include <gtest/gtest.h>

#include "ToolkitTestUtil.h"
#include "ui/toolkit/StyledLabel.h"

namespace toolkit_test {
namespace {

TEST(StyledHits, HalfOpenEdgesAndNothingUntilEnabled) {
  const IRECT r(10, 20, 30, 40);
  struct Case {
    float x, y;
    bool hit;
  } cases[] = {{10, 20, true}, {29.99f, 39.99f, true}, {30, 25, false}, {15, 40, false},
               {9.99f, 25, false}, {15, 19.99f, false}};
  for (const Case& c : cases) EXPECT_EQ(hitsTarget(r, c.x, c.y), c.hit) << c.x << ", " << c.y;
  EXPECT_FALSE(hitsTarget(IRECT(), 0, 0));

  Surface s(100, 60);
  int fired = 0;
  StyledLabel* label = s.attach(new StyledLabel(r, "BPM", "label", 0, 1, 1, 2, ""));
  label->SetActionFunction([&](IControl*) { ++fired; });
  s.click(15, 25);
  EXPECT_EQ(fired, 0);  // hits not enabled: the click went nowhere
  label->enableHits(true);
  s.advance(1.0);
  s.click(15, 25);
  EXPECT_EQ(fired, 1);  // on the press
  label->setTriggers(false, true);
  s.advance(1.0);
  s.g().OnMouseDown(15, 25, IMouseMod(true));
  EXPECT_EQ(fired, 1);
  s.g().OnMouseUp(15, 25, IMouseMod(true));
  EXPECT_EQ(fired, 2);  // on the release
}

TEST(StyledLabel, BoxWithoutTextAndTextOnlyWithItsColour) {
  Surface s(120, 40);
  s.delegate.loadStyle("color_label_bg: #333\ncolor_shown_bg: #333\ncolor_shown_text: #fff", true);
  s.attach(new StyledLabel(IRECT(0, 0, 60, 40), "", "label", 30, 1, 1, 0, ""));       // empty
  s.attach(new StyledLabel(IRECT(60, 0, 120, 40), "MMMM", "shown", 30, 1, 1, 0, ""));
  StyledLabel* hidden = s.attach(new StyledLabel(IRECT(0, 0, 60, 40), "MMMM", "label", 30, 1, 1, 0, ""));
  s.draw();
  s.writePng("styled_label");
  // The label without "_text" draws its box only: every pixel stays the box colour.
  int textPixels = 0, shownPixels = 0;
  for (float x = 0.5f; x < 60; x += 1.f) {
    for (float y = 0.5f; y < 40; y += 1.f) {
      if (!near(s.pixel(x, y), IColor(255, 0x33, 0x33, 0x33), 0)) ++textPixels;
      if (!near(s.pixel(x + 60, y), IColor(255, 0x33, 0x33, 0x33), 0)) ++shownPixels;
    }
  }
  EXPECT_EQ(textPixels, 0);
  EXPECT_GT(shownPixels, 100);
  hidden->setOpacity(0.5f);
  EXPECT_EQ(hidden->text(), "MMMM");
}

TEST(StyledRect, RoomForTheShadowAndTheOnStyle) {
  Surface s(100, 80);
  s.delegate.loadStyle("color_panel_bg: #00f\ncolor_lit_bg: #f00\nvalue_panel_shadow: 1", true);
  StyledRect* box = s.attach(new StyledRect(IRECT(10, 10, 60, 40), "panel", 2.f, 0.f));
  EXPECT_EQ(box->GetRECT(), IRECT(10, 10, 60, 42));  // 2 pixels taller at the bottom
  EXPECT_EQ(box->GetTargetRECT(), IRECT(10, 10, 60, 40));
  s.draw();
  EXPECT_TRUE(near(s.pixel(30, 20), IColor(255, 0, 0, 255), 0));
  EXPECT_TRUE(near(s.pixel(30, 40.5f), IColor(255, 0, 0, 0), 2));  // the shadow below the box
  box->setOnStyleName("lit");
  box->SetValue(1.0);
  s.draw();
  EXPECT_TRUE(near(s.pixel(30, 20), IColor(255, 255, 0, 0), 0));
  box->setOnStyleName("");
  s.draw();
  EXPECT_TRUE(near(s.pixel(30, 20), IColor(255, 0, 0, 255), 0));  // no on style: the normal one

  int fired = 0;
  box->SetActionFunction([&](IControl*) { ++fired; });
  s.click(30, 20);
  EXPECT_EQ(fired, 0);
  box->enableHits(true);
  s.advance(1.0);
  s.click(30, 41);  // the shadow is not the hit area
  EXPECT_EQ(fired, 0);
  s.advance(1.0);
  s.click(30, 20);
  EXPECT_EQ(fired, 1);
  s.writePng("styled_rect");
}

}  // namespace
}  // namespace toolkit_test
