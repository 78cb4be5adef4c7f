// On/off, tab and text buttons through the framework's dispatch, and their looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ToolkitTestUtil.h"
#include "ui/toolkit/Buttons.h"

namespace toolkit_test {
namespace {

Param makeParam(float value) {
  Param p;
  p.init(Param::kLinear, 0.f, 1.f, 1.f, nullptr, "Enable", 0.f, 0, nullptr, 0);
  p.setValue(value);
  return p;
}

TEST(OnButton, ClicksSwitchAndDoubleClicksCountTwice) {
  Surface s(100, 100);
  Param p = makeParam(0.3f);
  s.attach(new OnButton(IRECT(0, 0, 40, 40), &p, "fxToggle"));
  s.click(20, 20);
  EXPECT_EQ(p.value, 0.f);  // 0.3 is not 0: off
  s.advance(1.0);
  s.click(20, 20);
  EXPECT_EQ(p.value, 1.f);
  s.advance(0.05);  // inside the double-click time: still a click
  s.click(20, 20);
  EXPECT_EQ(p.value, 0.f);
}

TEST(OnButton, RingAndBarInTheStateColour) {
  Surface s(100, 50);
  s.delegate.loadStyle("color_t_on: #f00\ncolor_t_off: #00f", true);
  Param on = makeParam(1.f), half = makeParam(0.5f);
  s.attach(new OnButton(IRECT(0, 0, 40, 40), &on, "t"));
  s.attach(new OnButton(IRECT(50, 0, 90, 40), &half, "t"));
  s.draw();
  s.writePng("on_button");
  // w 40: t = 3.5, r = 20 - 0.7 t = 17.55: the ring covers 15.8..19.3 from the centre.
  const IColor red(255, 255, 0, 0), blue(255, 0, 0, 255), clear(0, 0, 0, 0);
  EXPECT_TRUE(near(s.pixel(20 + 17.5f, 20), red, 2));
  EXPECT_TRUE(near(s.pixel(20, 20 - 17.5f), red, 2));
  EXPECT_TRUE(near(s.pixel(20, 20), red, 0));       // the bar through the centre
  EXPECT_TRUE(near(s.pixel(20, 27.f), red, 0));  // it reaches r / 2 = 8.8 down
  EXPECT_TRUE(near(s.pixel(20 + 10.f, 20), clear, 0));
  EXPECT_TRUE(near(s.pixel(20 + 17.5f, 20 + 17.5f), clear, 0));
  EXPECT_TRUE(near(s.pixel(70, 20), blue, 0));  // exactly 0.5 is off
}

struct TextButtonFixture {
  Surface s{100, 60};
  int clicks = 0;
  TextButton* button = s.attach(new TextButton(IRECT(0, 0, 100, 60), "MUTE", "mute",
                                               [this](IControl*) { ++clicks; }, 1));
};

TEST(TextButton, TogglesOnEveryPressAndFiresItsClickFunction) {
  TextButtonFixture f;
  f.s.click(50, 30);
  EXPECT_EQ(f.button->GetValue(), 1.0);
  f.s.advance(0.05);
  f.s.click(50, 30);  // a double click is two clicks
  EXPECT_EQ(f.button->GetValue(), 0.0);
  EXPECT_EQ(f.clicks, 2);
  f.button->SetValue(0.6);  // integer part 0: drawn off, but not 0: a click sets 0
  f.s.advance(1.0);
  f.s.click(50, 30);
  EXPECT_EQ(f.button->GetValue(), 0.0);
}

TEST(TextButton, PressedLookIsSeventyPercent) {
  TextButtonFixture f;
  f.s.delegate.loadStyle(
      "color_mute_off_bg: #c86432\ncolor_mute_on_bg: #0f0\ncolor_mute_off_text: #c86432\n"
      "color_mute_on_text: #0f0\n",
      true);
  f.button->SetValue(0.6);
  f.s.draw();
  EXPECT_TRUE(near(f.s.pixel(2, 2), IColor(255, 200, 100, 50), 0));  // "_off" for 0.6
  f.s.g().OnMouseDown(50, 30, IMouseMod(true));  // toggles to 0 (it was not 0), pressed
  EXPECT_TRUE(f.button->pressed());
  f.s.draw();
  EXPECT_TRUE(near(f.s.pixel(2, 2), IColor(255, 140, 70, 35), 0));  // x 0.7, rounded
  f.s.writePng("text_button_pressed");
  f.s.g().OnMouseUp(50, 30, IMouseMod(true));
  EXPECT_FALSE(f.button->pressed());
  f.s.draw();
  EXPECT_TRUE(near(f.s.pixel(2, 2), IColor(255, 200, 100, 50), 0));
  f.s.advance(1.0);
  f.s.click(50, 30);  // now on
  f.s.draw();
  EXPECT_TRUE(near(f.s.pixel(2, 2), IColor(255, 0, 255, 0), 0));
}

// Columns (or rows) of the button holding text pixels (red, over a black background).
std::vector<bool> inkAlong(Surface& s, IRECT r, bool columns) {
  std::vector<bool> ink;
  const float n = columns ? r.W() : r.H();
  for (float i = 0.5f; i < n; i += 1.f) {
    bool any = false;
    const float m = columns ? r.H() : r.W();
    for (float j = 0.5f; j < m && !any; j += 1.f) {
      const IColor c = columns ? s.pixel(r.L + i, r.T + j) : s.pixel(r.L + j, r.T + i);
      any = c.R > 60;
    }
    ink.push_back(any);
  }
  return ink;
}

TEST(TextButton, LinesShareTheHeightAndWideTextShrinks) {
  Surface s(200, 60);
  s.delegate.loadStyle("color_b_bg: #000\ncolor_b_text: #f00", true);
  s.attach(new TextButton(IRECT(0, 0, 60, 40), "A\nB", "b", nullptr, 0));
  s.attach(new TextButton(IRECT(80, 0, 140, 20), "WWWWWWWWWWWWWWWW", "b", nullptr, 0));
  s.draw();
  s.writePng("text_button_lines");
  // Two lines: ink in both halves, none on the line between the two slots' text.
  const std::vector<bool> rows = inkAlong(s, IRECT(0, 0, 60, 40), false);
  const auto inkIn = [](const std::vector<bool>& v, size_t from, size_t to) {
    return std::find(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to), true) !=
           v.begin() + static_cast<long>(to);
  };
  EXPECT_TRUE(inkIn(rows, 2, 18));
  EXPECT_TRUE(inkIn(rows, 22, 38));
  EXPECT_FALSE(rows[20]);
  // Too wide: shrunk to width - 2, centred, so the outer columns stay clean and text reaches near both.
  const std::vector<bool> columns = inkAlong(s, IRECT(80, 0, 140, 20), true);
  EXPECT_FALSE(columns.front());
  EXPECT_FALSE(columns.back());
  EXPECT_TRUE(inkIn(columns, 1, 6));
  EXPECT_TRUE(inkIn(columns, 54, 59));
}

TEST(TabButton, FiresOnPressAndFillsItsBackground) {
  Surface s(80, 30);
  s.delegate.loadStyle("color_topTab_on_bg: #123", true);
  int fired = 0;
  TabButton* tab = s.attach(new TabButton(IRECT(0, 0, 80, 30), "SOUND", "mainFont",
                                          [&](IControl*) { ++fired; }));
  tab->setStyleName("topTab_on");
  s.g().OnMouseDown(40, 15, IMouseMod(true));
  EXPECT_EQ(fired, 1);
  s.g().OnMouseUp(40, 15, IMouseMod(true));
  EXPECT_EQ(fired, 1);
  s.draw();
  EXPECT_TRUE(near(s.pixel(1, 1), IColor(255, 0x11, 0x22, 0x33), 0));
  s.writePng("tab_button");
}

}  // namespace
}  // namespace toolkit_test
