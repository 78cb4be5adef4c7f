// The parameter knob's behaviour through the framework's dispatch, with the clock seam and the
// headless platform: toggles, drags against the closed-form gain, steps, snaps, the slider,
// clicks, text entries, double clicks, the value-name menu, host edits and rebinding mid-drag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ToolkitTestUtil.h"
#include "ui/toolkit/KnobMath.h"
#include "ui/toolkit/KnobWidget.h"

namespace toolkit_test {
namespace {

Param makeParam(int curve, float minimum, float maximum, float defaultValue, int hostIndex = -1,
                const char* name = "Amp") {
  Param p;
  p.init(curve, minimum, maximum, 1.f, curve == Param::kStepped ? nullptr : "%.2f", name,
         defaultValue, 0, nullptr, 0);
  p.hostIndex = hostIndex;
  return p;
}

struct KnobFixture {
  explicit KnobFixture(Param* p, KnobWidget::Type type = KnobWidget::kRotary,
                       IRECT bounds = IRECT(10, 10, 110, 66)) {
    knob = s.attach(new KnobWidget(bounds, p, type, "k", [this](IControl*) { ++actions; }));
  }
  // A press at the knob's centre, then drags of (dx, dy) each `seconds` later, then the release.
  void drag(float dx, float dy, int steps, double seconds, bool release = true) {
    const IRECT r = knob->GetTargetRECT();
    float x = r.MW(), y = r.MH();
    s.g().OnMouseDown(x, y, IMouseMod(true));
    for (int i = 0; i < steps; ++i) {
      s.advance(seconds);
      x += dx;
      y += dy;
      s.g().OnMouseDrag(x, y, IMouseMod(true));
    }
    if (release) s.g().OnMouseUp(x, y, IMouseMod(true));
  }
  void tick() { knob->onDisplayTick(); }
  Surface s{300, 200};
  KnobWidget* knob = nullptr;
  int actions = 0;
};

TEST(KnobWidget, TogglesFlipOnEveryPressAndNeverDragOrOpenAnything) {
  Param p = makeParam(Param::kStepped, 0.f, 1.f, 0.f);
  KnobFixture f(&p);
  f.s.click(60, 38);
  EXPECT_EQ(p.value, 1.f);
  f.s.advance(0.1);  // inside the double-click time: still a press
  f.s.click(60, 38);
  EXPECT_EQ(p.value, 0.f);
  EXPECT_EQ(f.actions, 2);
  f.drag(0, -40, 4, 0.01);
  EXPECT_EQ(p.value, 1.f);  // the press toggled, the drag did nothing
  for (int i = 0; i < 10; ++i) {
    f.s.advance(0.1);
    f.tick();
  }
  EXPECT_TRUE(f.s.platform().RequestsOf("textEntry").empty());
  EXPECT_TRUE(f.s.platform().RequestsOf("menu").empty());
}

TEST(KnobWidget, DragGainAgainstTheClosedForm) {
  // 70 pixels up in 7 steps of 0.01 s (1000 px/s) and in 70 steps of 0.1 s (10 px/s).
  Param fast = makeParam(Param::kLinear, 0.f, 1.f, 0.f);
  KnobFixture f(&fast);
  f.drag(0, -10, 7, 0.01);
  EXPECT_NEAR(fast.value, 1000.f / 1050.f, 1e-4f);
  Param slow = makeParam(Param::kLinear, 0.f, 1.f, 0.f);
  KnobFixture g(&slow);
  g.drag(0, -1, 70, 0.1);
  EXPECT_NEAR(slow.value, 10.f / 60.f, 1e-4f);
  // Horizontal movement counts half: 20 px right = 10 px up.
  Param side = makeParam(Param::kLinear, 0.f, 1.f, 0.f);
  KnobFixture h(&side);
  h.drag(20, 0, 1, 0.01);
  EXPECT_NEAR(side.value, knobDragStep(10.f, 0.01, 70.f), 1e-5f);
}

TEST(KnobWidget, SlowDragsStepAStepppedParamThroughTheResidue) {
  Param p = makeParam(Param::kStepped, 0.f, 10.f, 0.f);
  KnobFixture f(&p);
  const IRECT r = f.knob->GetTargetRECT();
  f.s.g().OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
  float y = r.MH();
  std::vector<float> values;
  for (int i = 0; i < 150; ++i) {
    f.s.advance(0.1);
    y -= 1.f;
    f.s.g().OnMouseDrag(r.MW(), y, IMouseMod(true));
    values.push_back(p.value);
  }
  for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]) << i;
  EXPECT_GE(values.back(), 2.f);  // 1 px at 10 px/s moves 0.0024 of the range, yet it steps
  // Short of the next step: a release leaves the value.
  const float before = p.value;
  f.s.g().OnMouseUp(r.MW(), y, IMouseMod(true));
  EXPECT_EQ(p.value, before);
  // A bare press on the next Param (residue reset at the rebinding and at the press) moves nothing.
  Param next = makeParam(Param::kLinear, 0.f, 1.f, 0.5f);
  f.knob->setParam(&next);
  EXPECT_EQ(f.knob->dragResidue(), 0.f);
  f.s.advance(1.0);
  f.s.g().OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
  EXPECT_EQ(next.value, 0.5f);
  f.s.g().OnMouseUp(r.MW(), r.MH(), IMouseMod(true));
  EXPECT_EQ(next.value, 0.5f);
}

TEST(KnobWidget, SnapValuesHoldUntilTheResidueLetsGo) {
  Param p = makeParam(Param::kLinear, 0.f, 1.f, 0.45f);
  p.setSnapPoints(0.5f);
  KnobFixture f(&p);
  const IRECT r = f.knob->GetTargetRECT();
  f.s.g().OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
  float y = r.MH();
  auto step = [&](float dy, double seconds) {
    f.s.advance(seconds);
    y += dy;
    f.s.g().OnMouseDrag(r.MW(), y, IMouseMod(true));
  };
  step(-6.f, 0.01);  // 0.45 + 0.078: passes 0.5 and lands on it
  EXPECT_EQ(p.value, 0.5f);
  int held = 0;
  while (p.value == 0.5f && held < 200) {
    step(-1.f, 0.1);  // 0.0024 a step
    ++held;
  }
  // Held while the residue, which starts at what the landing step overshot and then gathers each
  // step's d with a 0.99 decay, is below 0.05.
  const float d = (10.f / 60.f) / 70.f;
  float residue = (0.45f + 1000.f / 1050.f * 6.f / 70.f) - 0.5f;
  int expected = 1;
  while (residue < 0.05f) {
    residue = d + 0.99f * residue;
    ++expected;
  }
  EXPECT_NEAR(held, expected, 1);
  EXPECT_GT(p.value, 0.5f);
  EXPECT_LT(p.value, 0.51f);
  f.s.g().OnMouseUp(r.MW(), y, IMouseMod(true));
}

TEST(KnobWidget, SliderMovesByDxOverItsDrawnLine) {
  Param p = makeParam(Param::kLinear, 0.f, 1.f, 0.f);
  KnobFixture f(&p, KnobWidget::kSlider, IRECT(10, 10, 210, 50));
  f.s.draw();  // the drawing measures the line: w - 2 (int(0.3 h) + 4) = 200 - 32
  EXPECT_FLOAT_EQ(f.knob->sliderWidth(), 168.f);
  f.drag(0, -30, 3, 0.01);
  EXPECT_EQ(p.value, 0.f);  // vertical movement does nothing
  f.s.advance(1.0);
  f.drag(21, 0, 2, 0.5);  // slow or fast alike
  EXPECT_NEAR(p.value, 42.f / 168.f, 1e-5f);
  EXPECT_FALSE(f.s.platform().CursorHidden());  // the slider keeps the cursor
}

TEST(KnobWidget, AClickOpensATextEntryLaterAndADoubleClickResets) {
  Param p = makeParam(Param::kLinear, 0.f, 10.f, 2.f);
  p.setValue(5.f);
  KnobFixture f(&p, KnobWidget::kValueBar, IRECT(10, 10, 210, 50));
  f.s.draw();  // the value row: the top half, (12, 10, 208, 30)
  EXPECT_EQ(f.knob->valueRect(), IRECT(12, 10, 208, 30));
  f.s.g().OnMouseDown(100, 30, IMouseMod(true));
  f.s.advance(0.1);
  f.s.g().OnMouseUp(100, 30, IMouseMod(true));
  EXPECT_NEAR(f.knob->textEntryDue(), f.s.now() + 0.3, 1e-9);
  f.s.advance(0.2);
  f.tick();
  EXPECT_TRUE(f.s.platform().RequestsOf("textEntry").empty());
  f.s.advance(0.11);
  f.tick();
  const auto entries = f.s.platform().RequestsOf("textEntry");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "5.00");
  // 196 x 20 clamped to 100 x 20, centred on the value row.
  EXPECT_EQ(entries[0].bounds, IRECT(60, 10, 160, 30));
  EXPECT_TRUE(f.knob->textEntryOpen());

  // A double click inside the pending time: back to the default, nothing opens.
  f.s.g().CancelTextEntry();
  f.s.advance(1.0);
  f.s.click(100, 30);
  f.s.advance(0.1);
  f.s.click(100, 30);
  EXPECT_EQ(p.value, 2.f);
  EXPECT_LT(f.knob->textEntryDue(), 0.0);
  f.s.advance(1.0);
  f.tick();
  EXPECT_EQ(f.s.platform().RequestsOf("textEntry").size(), 1u);
}

TEST(KnobWidget, AFieldClosedWithoutATextClosesTheKnobsEntryToo) {
  // Escape, or another knob's field taking the place of this one's, closes the field without a
  // text; the knob must know, or its next double click removes whatever field is open then.
  Param a = makeParam(Param::kLinear, 0.f, 10.f, 2.f);
  Param b = makeParam(Param::kLinear, 0.f, 10.f, 3.f, -1, "Pan");
  a.setValue(5.f);
  b.setValue(7.f);
  Surface s{300, 200};
  KnobWidget* knobA = s.attach(new KnobWidget(IRECT(10, 10, 210, 50), &a, KnobWidget::kValueBar, "k", nullptr));
  KnobWidget* knobB = s.attach(new KnobWidget(IRECT(10, 100, 210, 140), &b, KnobWidget::kValueBar, "k", nullptr));
  s.draw();
  const auto openEntry = [&](KnobWidget* knob, float y) {  // a click on the value row, then 0.31 s
    s.advance(1.0);
    s.click(100, y);
    s.advance(0.31);
    knob->onDisplayTick();
  };
  openEntry(knobA, 20);
  ASSERT_TRUE(knobA->textEntryOpen());
  ASSERT_TRUE(s.platform().CancelTextEntry());  // Escape
  EXPECT_FALSE(knobA->textEntryOpen());

  openEntry(knobA, 20);
  openEntry(knobB, 110);
  EXPECT_FALSE(knobA->textEntryOpen());
  EXPECT_TRUE(knobB->textEntryOpen());
  // A double click on the first knob resets it; the field open on the second stays, and what the
  // user types there reaches the second knob.
  s.advance(1.0);
  s.click(100, 20);
  s.advance(0.1);
  s.click(100, 20);
  EXPECT_EQ(a.value, 2.f);
  ASSERT_TRUE(s.platform().TextEntryOpen());
  EXPECT_TRUE(s.platform().CompleteTextEntry("4"));
  EXPECT_EQ(b.value, 4.f);
  EXPECT_FALSE(knobB->textEntryOpen());
}

TEST(KnobWidget, TypedValuesThroughTheValueFunction) {
  Param p = makeParam(Param::kLinear, 0.f, 8.f, 1.f);
  p.valueFunction = [](float db) { return std::pow(10.f, db / 20.f); };
  KnobFixture f(&p, KnobWidget::kValueBar, IRECT(10, 10, 210, 50));
  auto type = [&](const char* text) {
    f.s.advance(1.0);
    f.s.click(100, 30);
    f.s.advance(0.31);
    f.tick();
    ASSERT_TRUE(f.s.platform().TextEntryOpen());
    f.s.platform().CompleteTextEntry(text);
    EXPECT_FALSE(f.knob->textEntryOpen());
  };
  type("12");
  EXPECT_NEAR(p.value, std::pow(10.f, 12.f / 20.f), 1e-5f);
  const float stored = p.value;
  for (const char* text : {"abc", "nan", "inf", "-inf", "", "1e99"}) {
    type(text);
    EXPECT_EQ(p.value, stored) << text;
  }
  type(" 3.5 dB");
  EXPECT_NEAR(p.value, std::pow(10.f, 3.5f / 20.f), 1e-5f);
  // Within 0.5 s of a completed entry a click opens none.
  f.s.advance(0.1);
  f.s.click(100, 30);
  EXPECT_LT(f.knob->textEntryDue(), 0.0);
}

TEST(KnobWidget, ValueNameMenuWithGroups) {
  static const char* const kNames[] = {"A|x", "A|y", "B|z"};
  Param p = makeParam(Param::kStepped, 0.f, 2.f, 0.f);
  p.setEnumNames(kNames, 3);
  KnobFixture f(&p);
  f.s.platform().ChooseMenuItem({0, 1});  // A, y
  f.s.click(60, 38);
  const IPopupMenu& menu = f.knob->menu();
  ASSERT_EQ(menu.NItems(), 2);
  EXPECT_STREQ(menu.GetItem(0)->GetText(), "A");
  EXPECT_STREQ(menu.GetItem(1)->GetText(), "B");
  ASSERT_EQ(menu.GetItem(0)->GetSubmenu()->NItems(), 2);
  EXPECT_STREQ(menu.GetItem(0)->GetSubmenu()->GetItem(1)->GetText(), "y");
  EXPECT_EQ(menu.GetItem(1)->GetSubmenu()->GetItem(0)->GetTag(), 2);
  EXPECT_EQ(p.value, 1.f);  // the minimum + 1
  EXPECT_EQ(f.s.platform().RequestsOf("menu")[0].bounds, f.knob->GetRECT());
  // Dismissed: nothing changes; no text entry either.
  f.s.advance(1.0);
  f.s.click(60, 38);
  f.s.advance(1.0);
  f.tick();
  EXPECT_EQ(p.value, 1.f);
  EXPECT_TRUE(f.s.platform().RequestsOf("textEntry").empty());
}

TEST(KnobWidget, HostEditsInsideGesturesOnlyForExportedParams) {
  Param exported = makeParam(Param::kLinear, 0.f, 1.f, 0.f, 3);
  KnobFixture f(&exported);
  f.drag(0, -10, 2, 0.01);
  ASSERT_GE(f.s.delegate.log.size(), 4u);
  EXPECT_EQ(f.s.delegate.log.front(), "begin 3");
  EXPECT_EQ(f.s.delegate.log.back(), "end 3");
  char last[64];
  std::snprintf(last, sizeof(last), "value 3 %.3f", exported.toNormalized(exported.value));
  EXPECT_NE(std::find(f.s.delegate.log.begin(), f.s.delegate.log.end(), std::string(last)),
            f.s.delegate.log.end());
  for (size_t i = 1; i + 1 < f.s.delegate.log.size(); ++i) {
    EXPECT_EQ(f.s.delegate.log[i].rfind("value 3 ", 0), 0u) << f.s.delegate.log[i];
  }
  // Rebound to a Param without host index: nothing reaches the host, not even the old index.
  Param local = makeParam(Param::kLinear, 0.f, 1.f, 0.f);
  f.knob->setParam(&local);
  f.s.delegate.log.clear();
  f.s.advance(1.0);
  f.drag(0, -10, 2, 0.01);
  f.s.advance(1.0);
  f.s.click(60, 30);
  f.s.advance(0.1);
  f.s.click(60, 30);  // a double click resets, with its action
  EXPECT_TRUE(f.s.delegate.log.empty());
  EXPECT_GT(f.actions, 2);
}

// Hosts take any edit inside a gesture as a change of the project: a click that moves nothing
// must send nothing, a click that changes the value exactly one gesture with one edit.
TEST(KnobWidget, OnlyClicksThatChangeTheValueReachTheHost) {
  struct Case {
    const char* name;
    int curve;
    float value;  // before the clicks (the default is 0.25 for the continuous Param)
    int clicks;   // quick presses at one spot
    std::vector<std::string> expected;
  } cases[] = {
      {"a bare click", Param::kLinear, 0.6f, 1, {}},
      {"two bare clicks far apart in time", Param::kLinear, 0.6f, -2, {}},
      {"a double click away from the default resets it", Param::kLinear, 0.6f, 2, {"begin 3", "value 3 0.250", "end 3"}},
      {"a double click on the default", Param::kLinear, 0.25f, 2, {}},
      {"a click on a toggle", Param::kStepped, 0.f, 1, {"begin 3", "value 3 1.000", "end 3"}},
  };
  for (const Case& c : cases) {
    Param p = c.curve == Param::kStepped ? makeParam(Param::kStepped, 0.f, 1.f, 0.f, 3)
                                         : makeParam(Param::kLinear, 0.f, 1.f, 0.25f, 3);
    p.setValue(c.value);
    KnobFixture f(&p);
    f.s.delegate.log.clear();
    for (int i = 0; i < std::abs(c.clicks); ++i) {
      f.s.advance(c.clicks < 0 ? 1.0 : 0.05);
      f.s.click(60, 38);
    }
    EXPECT_EQ(f.s.delegate.log, c.expected) << c.name;
    EXPECT_EQ(f.s.g().GetCapturedControl(), nullptr) << c.name;
  }
}

// A value whose trip through its normalised position does not come back exactly (most do not,
// in floats) must survive a bare press and release bit for bit: the press edits nothing.
TEST(KnobWidget, ABarePressLeavesAValueBitForBit) {
  int inexact = 0;
  for (const float value : {33.3f, -71.9f, 0.1f, 99.99f, 12.345f}) {
    Param p = makeParam(Param::kLinear, -100.f, 100.f, 0.f, 4);
    p.setValue(value);
    inexact += p.fromNormalized(p.toNormalized(value)) != value;
    KnobFixture f(&p);
    f.s.delegate.log.clear();
    f.s.click(60, 38);
    EXPECT_EQ(p.value, value);
    EXPECT_TRUE(f.s.delegate.log.empty()) << value;
  }
  ASSERT_GT(inexact, 0);  // the table holds values that would show the fault
}

TEST(KnobWidget, RebindingWhileDraggingEndsTheDragFirst) {
  struct Case {
    int oldHost, newHost;
  } cases[] = {{5, 6}, {5, -1}, {-1, 6}, {-1, -1}};
  for (const Case& c : cases) {
    Param old = makeParam(Param::kLinear, 0.f, 1.f, 0.f, c.oldHost);
    Param fresh = makeParam(Param::kLinear, 0.f, 1.f, 0.25f, c.newHost);
    KnobFixture f(&old);
    f.drag(0, -3, 2, 0.01, false);  // still held
    ASSERT_TRUE(f.knob->dragging());
    ASSERT_TRUE(f.s.platform().CursorHidden());
    f.knob->setParam(&fresh);
    const std::string name = std::to_string(c.oldHost) + " to " + std::to_string(c.newHost);
    EXPECT_FALSE(f.knob->dragging()) << name;
    EXPECT_FALSE(f.s.platform().CursorHidden()) << name;
    EXPECT_EQ(f.s.g().GetCapturedControl(), nullptr) << name;
    if (c.oldHost >= 0) {
      EXPECT_EQ(f.s.delegate.log.back(), "end " + std::to_string(c.oldHost)) << name;
    }
    // What the mouse does next no longer reaches the knob, and no text entry follows.
    f.s.g().OnMouseDrag(60, 0, IMouseMod(true));
    f.s.g().OnMouseUp(60, 0, IMouseMod(true));
    f.s.advance(1.0);
    f.tick();
    EXPECT_EQ(fresh.value, 0.25f) << name;
    EXPECT_TRUE(f.s.platform().RequestsOf("textEntry").empty()) << name;
    EXPECT_EQ(f.knob->param(), &fresh);
    if (c.newHost >= 0) {
      EXPECT_EQ(f.knob->GetParamIdx(), c.newHost) << name;
      EXPECT_DOUBLE_EQ(f.knob->GetValue(), 0.25) << name;
    } else {
      EXPECT_EQ(f.knob->GetParamIdx(), kNoParameter) << name;
    }
  }
}

TEST(KnobWidget, DisplayTickFollowsOutsideChangesAndHeardValues) {
  Param p = makeParam(Param::kLinear, 0.f, 1.f, 0.f, 2, "Amp");
  KnobFixture f(&p);
  f.s.draw();
  f.tick();
  f.knob->SetClean();
  f.tick();
  EXPECT_FALSE(f.knob->IsDirty());  // nothing moved
  p.setValue(0.5f);  // from the host
  f.tick();
  EXPECT_TRUE(f.knob->IsDirty());
  f.s.advance(0.2);  // the drawing follows at 5 ranges per second: there in 0.1 s
  f.s.draw();
  EXPECT_FLOAT_EQ(f.knob->shownValue(), 0.5f);
  f.knob->SetClean();
  p.heardValue = 0.7f;
  p.heardFlag = 1;  // the engine heard a modulated value
  f.tick();
  EXPECT_TRUE(f.knob->IsDirty());
  f.knob->SetClean();
  f.tick();
  EXPECT_FALSE(f.knob->IsDirty());
  // A stamp redraws at once and once more after half a second.
  f.knob->stampChange();
  EXPECT_TRUE(f.knob->IsDirty());
  f.knob->SetClean();
  f.s.advance(0.4);
  f.tick();
  EXPECT_FALSE(f.knob->IsDirty());
  f.s.advance(0.2);
  f.tick();
  EXPECT_TRUE(f.knob->IsDirty());
  EXPECT_EQ(f.knob->getHelpKey(), "Amp");
  f.knob->setHelpKey("Track Amp");
  EXPECT_EQ(f.knob->getHelpKey(), "Track Amp");
}

}  // namespace
}  // namespace toolkit_test
