// The parameter knob's drawing, by geometry and interior pixels, and a sheet of all ten types.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "ToolkitTestUtil.h"
#include "resources/Resources.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/Widget.h"

namespace toolkit_test {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
const IColor kClear(0, 0, 0, 0);
const IColor kBlue(255, 0, 0, 255);
// The track colour at 80 % (when not dragging) over opaque blue, and over nothing.
const IColor kOnOverBlue(255, 204, 0, 51);
const IColor kOnAlone(204, 255, 0, 0);

Param makeParam(float minimum, float maximum, float defaultValue, float value) {
  Param p;
  p.init(Param::kLinear, minimum, maximum, 1.f, "%.2f", "Amp", defaultValue, 0, nullptr, 0);
  p.setValue(value);
  return p;
}

// Strong colours for every key; texts transparent so probes see the shapes.
const char* kTheme =
    "color_k_track_on: #f00\ncolor_k_track_off: #00f\ncolor_k_value_bg: #00f\n"
    "color_k_value: #0000\ncolor_k_label: #0000\ncolor_k_notch: #f00\n"
    "color_k_line: #f00\ncolor_k_fill: #0f0\n";

KnobWidget* addKnob(Surface& s, IRECT r, Param* p, KnobWidget::Type type) {
  return s.attach(new KnobWidget(r, p, type, "k", nullptr));
}

TEST(KnobDraw, NothingWithoutParamHiddenOrThin) {
  Surface s(200, 60);
  s.delegate.loadStyle("color_k_bg: #f00\ncolor_k_label: #fff", true);
  Param p = makeParam(0, 1, 0, 0.5f);
  addKnob(s, IRECT(0, 0, 60, 60), nullptr, KnobWidget::kBox);
  addKnob(s, IRECT(60, 0, 120, 60), &p, KnobWidget::kBox)->setVisible(false);
  addKnob(s, IRECT(120, 0, 120.05f, 60), &p, KnobWidget::kBox);
  addKnob(s, IRECT(130, 0, 190, 0.05f), &p, KnobWidget::kBox);
  s.draw();
  for (float x = 0.5f; x < 200; x += 2.f) {
    for (float y = 0.5f; y < 60; y += 2.f) ASSERT_TRUE(near(s.pixel(x, y), kClear, 0)) << x << ", " << y;
  }
  EXPECT_FALSE(s.g().GetControl(1)->IsHit(90, 30));
}

// A point at radius r and angle `turns` (clockwise from 12 o'clock) around (cx, cy).
void polar(float cx, float cy, float r, float turns, float& x, float& y) {
  x = cx + r * std::sin(2.f * kPi * turns);
  y = cy - r * std::cos(2.f * kPi * turns);
}

TEST(KnobDraw, RotaryExampleFortyByFiftySix) {
  // 40 x 56, text size 14: r = 16, a = 40 > 20, span 0.75, thickness 1.5, R0 = 18; centre
  // (40, 38) for the knob at (20, 20); arc radius 17.25, body 13.75, pointer 6.03..12.06.
  for (const float v : {0.f, 0.5f, 1.f}) {
    Surface s(80, 80);
    s.delegate.loadStyle(kTheme, true);
    s.delegate.loadStyle("color_k_track_on: #0000\ncolor_k_fill: #0000", false);  // no value arc, no body
    Param p = makeParam(0, 1, 0, v);
    KnobWidget* knob = addKnob(s, IRECT(20, 20, 60, 76), &p, KnobWidget::kRotary);
    s.draw();
    s.writePng("knob_rotary_" + std::to_string(static_cast<int>(v * 100)));
    EXPECT_EQ(knob->valueRect(), IRECT(22, 60, 58, 76));  // the label's row at the bottom
    const float pointer = -0.375f + 0.75f * v;
    float x, y;
    polar(40, 38, 9.f, pointer, x, y);
    EXPECT_GT(s.pixel(x, y).A, 90) << v;  // on the pointer
    EXPECT_GT(s.pixel(x, y).R, 200) << v;
    polar(40, 38, 13.5f, pointer, x, y);
    EXPECT_TRUE(near(s.pixel(x, y), kClear, 0)) << v;  // beyond its end
    polar(40, 38, 4.f, pointer, x, y);
    EXPECT_TRUE(near(s.pixel(x, y), kClear, 0)) << v;  // before its start
  }
  // The off arc runs from -135 to +135 degrees.
  Surface s(80, 80);
  s.delegate.loadStyle(kTheme, true);
  s.delegate.loadStyle("color_k_track_on: #0000\ncolor_k_notch: #0000\ncolor_k_fill: #0000", false);
  Param p = makeParam(0, 1, 0, 0.f);
  addKnob(s, IRECT(20, 20, 60, 76), &p, KnobWidget::kRotary);
  s.draw();
  float x, y;
  for (const float degrees : {-130.f, -90.f, 0.f, 90.f, 130.f}) {
    polar(40, 38, 17.25f, degrees / 360.f, x, y);
    EXPECT_GT(s.pixel(x, y).A, 80) << degrees;
    EXPECT_GT(s.pixel(x, y).B, 200) << degrees;
  }
  for (const float degrees : {-142.f, 180.f, 142.f}) {
    polar(40, 38, 17.25f, degrees / 360.f, x, y);
    EXPECT_LT(s.pixel(x, y).A, 10) << degrees;
  }
}

TEST(KnobDraw, CentredParamsShowASliverAtTheDefaultAndAHalfAtTheMaximum) {
  Surface s(220, 80);
  s.delegate.loadStyle(kTheme, true);
  Param atDefault = makeParam(-1, 1, 0, 0);
  Param atMax = makeParam(-1, 1, 0, 1);
  // Value bars: the value row is the top half, the label (transparent here) the bottom half.
  addKnob(s, IRECT(10, 0, 210, 40), &atDefault, KnobWidget::kValueBar);
  addKnob(s, IRECT(10, 30, 210, 70), &atMax, KnobWidget::kValueBar);
  s.draw();
  s.writePng("knob_centred");
  // The value row is (12, 0, 208, 20), W = 196; the sliver 0.49..0.51 of it around x = 110.
  EXPECT_TRUE(near(s.pixel(110, 10), kOnOverBlue, 1));
  EXPECT_TRUE(near(s.pixel(105, 10), kBlue, 0));
  EXPECT_TRUE(near(s.pixel(115, 10), kBlue, 0));
  // At the maximum: from the middle to the end.
  EXPECT_TRUE(near(s.pixel(111, 40), kOnOverBlue, 1));
  EXPECT_TRUE(near(s.pixel(206, 40), kOnOverBlue, 1));
  EXPECT_TRUE(near(s.pixel(108, 40), kBlue, 0));
  EXPECT_TRUE(near(s.pixel(14, 40), kBlue, 0));
}

TEST(KnobDraw, SliderThumbVerticalBarAndLitBox) {
  Surface s(300, 140);
  s.delegate.loadStyle(kTheme, true);
  Param quarter = makeParam(0, 1, 0, 0.25f);
  Param bar = makeParam(0, 1, 0, 0.3f);
  Param lit = makeParam(0, 1, 0, 1.f);
  Param unlit = makeParam(0, 1, 0, 0.5f);
  KnobWidget* slider = addKnob(s, IRECT(10, 10, 210, 50), &quarter, KnobWidget::kSlider);
  addKnob(s, IRECT(220, 10, 240, 110), &bar, KnobWidget::kVerticalBar);
  addKnob(s, IRECT(10, 60, 110, 90), &lit, KnobWidget::kLitButton);
  addKnob(s, IRECT(10, 100, 110, 130), &unlit, KnobWidget::kLitButton);
  s.draw();
  s.writePng("knob_slider_bar_lit");
  // Slider: rt = 12, inset 16, x0 = 26, W = 168; y = 10 + 0.54 (40 - 16); thumb at x0 + W v.
  const float tx = 26.f + 168.f * 0.25f, ty = 10.f + 0.54f * 24.f;
  EXPECT_FLOAT_EQ(slider->sliderWidth(), 168.f);
  EXPECT_TRUE(near(s.pixel(tx, ty), IColor(255, 0, 255, 0), 0));        // the fill circle
  EXPECT_TRUE(near(s.pixel(tx + 11.25f, ty), IColor(255, 255, 0, 0), 40));  // its "_line" ring
  EXPECT_TRUE(near(s.pixel(tx + 13.f, ty - 3.f), kClear, 0));
  // Vertical bar: filled from the bottom up to B - h v = 80.
  EXPECT_TRUE(near(s.pixel(230, 81), kOnOverBlue, 1));
  EXPECT_TRUE(near(s.pixel(230, 108), kOnOverBlue, 1));
  EXPECT_TRUE(near(s.pixel(230, 79), kBlue, 0));
  // Lit box: above 0.5 the track colour, at 0.5 "_value_bg".
  EXPECT_TRUE(near(s.pixel(60, 75), kOnAlone, 1));
  EXPECT_TRUE(near(s.pixel(60, 115), kBlue, 0));
}

TEST(KnobDraw, TheShownValueFollowsAtFiveRangesPerSecond) {
  Surface s(220, 60);
  s.delegate.loadStyle(kTheme, true);
  Param p = makeParam(0, 1, 0, 0);
  KnobWidget* knob = addKnob(s, IRECT(10, 10, 210, 50), &p, KnobWidget::kSlider);
  s.draw();
  EXPECT_EQ(knob->shownValue(), 0.f);  // the first drawing shows the value at once
  p.setValue(1.f);
  s.advance(0.1);
  s.draw();
  EXPECT_NEAR(knob->shownValue(), 0.5f, 1e-6f);
  s.advance(0.05);
  s.draw();
  EXPECT_NEAR(knob->shownValue(), 0.75f, 1e-6f);
  s.advance(1.0);
  s.draw();
  EXPECT_EQ(knob->shownValue(), 1.f);
  // A quiet display tick restarts the clock: after a long pause the next step is short.
  knob->onDisplayTick();  // takes in the heard value
  s.advance(5.0);
  knob->onDisplayTick();
  p.setValue(0.f);
  s.advance(0.02);
  s.draw();
  EXPECT_NEAR(knob->shownValue(), 0.9f, 1e-6f);
}

TEST(KnobDraw, HoveredModulatedBarShowsTheHeardFillAndTheSetOutline) {
  Surface s(220, 50);
  s.delegate.loadStyle(kTheme, true);
  s.delegate.loadStyle("color_k_mod: #0f0", false);
  Param p = makeParam(0, 1, 0, 0.25f);
  p.heardValue = 0.75f;
  p.heardFlag = 1;
  KnobWidget* knob = addKnob(s, IRECT(10, 0, 210, 40), &p, KnobWidget::kValueBar);
  knob->SetMouseIsOver(true);
  s.draw();
  s.writePng("knob_hovered_modulated");
  // The value row (12, 0, 208, 20), W = 196: the heard fill to 0.75 at half of 80 % alpha
  // (scaleAlpha of 204 by 0.5 = 102) over blue; the set span 0..0.25 outlined 2 pixels wide.
  EXPECT_TRUE(near(s.pixel(150, 10), IColor(255, 102, 0, 153), 1));
  EXPECT_TRUE(near(s.pixel(170, 10), kBlue, 0));
  EXPECT_GT(s.pixel(61, 10).R, 180);  // the outline's right side at x0 + W / 4 = 61
  EXPECT_TRUE(near(s.pixel(40, 10), IColor(255, 102, 0, 153), 1));  // inside the outline: the fill
  EXPECT_TRUE(near(s.pixel(16, 4), IColor(255, 0, 255, 0), 1));   // the modulation dot
  knob->SetMouseIsOver(false);
  s.draw();
  EXPECT_TRUE(near(s.pixel(150, 10), kOnOverBlue, 1));  // not hovered: the heard fill at full
  EXPECT_TRUE(near(s.pixel(61, 10), kOnOverBlue, 1));
}

TEST(KnobDraw, AFlatRotaryIsABoxAndALabel) {
  Surface s(60, 30);
  s.delegate.loadStyle(kTheme, true);
  s.delegate.loadStyle("color_k_bg: #fff", false);
  Param p = makeParam(0, 1, 0, 0.5f);
  addKnob(s, IRECT(0, 0, 60, 19), &p, KnobWidget::kRotary);  // h = 19 <= 1.2 x 16
  s.draw();
  for (float x = 0.5f; x < 60; x += 1.f) {
    for (float y = 0.5f; y < 19; y += 1.f) ASSERT_TRUE(near(s.pixel(x, y), IColor(255, 255, 255, 255), 0));
  }
}

TEST(KnobDraw, SheetOfAllTenTypes) {
  // The built-in theme's knob styles, on the editor's own background.
  Surface s(760, 300);
  const ResourceEntry* theme = findResource("style_default.txt");
  ASSERT_NE(theme, nullptr);
  s.delegate.loadStyle(reinterpret_cast<const char*>(theme->data), static_cast<int>(theme->size), true);
  s.delegate.loadStyle("color_sheet_bg: #1b1c1e", false);
  s.attach(new SimpleRect(IRECT(0, 0, 760, 300), "sheet_bg"));
  const char* styles[10] = {"soundParam", "macroParam", "mixParam", "seqParam", "soundParam",
                            "seqParam",   "envParam",   "envParam", "mixParam", "fxParam"};
  static Param params[3][10];
  const float values[3] = {0.f, 0.5f, 1.f};
  for (int row = 0; row < 3; ++row) {
    for (int type = 0; type < 10; ++type) {
      Param& p = params[row][type];
      p = makeParam(type == 5 ? -1.f : 0.f, 1.f, 0.f, 0.f);
      p.setValue(p.fromNormalized(values[row]));
      const float x = 8.f + 75.f * static_cast<float>(type);
      const float y = 10.f + 95.f * static_cast<float>(row);
      const float h = type == 1 ? 80.f : type == 2 ? 80.f : type == 4 ? 40.f : 36.f;
      const float w = type == 1 ? 56.f : type == 2 ? 22.f : 70.f;
      KnobWidget* knob = s.attach(new KnobWidget(IRECT(x, y, x + w, y + h), &p,
                                                 static_cast<KnobWidget::Type>(type), styles[type], nullptr));
      knob->setTextSize(12.f);
      if (type == 8) knob->setTrackColorKey("track3");
    }
  }
  s.draw();
  const std::string path = s.writePng("knob_sheet");
  EXPECT_FALSE(path.empty());
}

}  // namespace
}  // namespace toolkit_test
