// The wave and envelope editors on the framework's surface: presses, drags and double clicks
// through the dispatch, pictures of an LFO shape, a velocity curve and an envelope with handles
// and voice dots, and editors too small to draw.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "EditorTestScreen.h"  // beside this file
#include "engine/BandSynth.h"
#include "model/EngineParams.h"
#include "ui/editor/EnvEditor.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/ColorHelpers.h"

namespace editor_test {
namespace {

// An LFO shape with four points and bends.
void fillLfo(WaveShape& s) {
  s.loop = 1;
  s.count = 4;
  s.setPoint(0, 0.0f, 0.2f, 0.6f);
  s.setPoint(1, 0.3f, 0.9f, -0.4f);
  s.setPoint(2, 0.55f, 0.35f, 0.0f);
  s.setPoint(3, 0.8f, 0.7f, 0.8f);
  s.closeLoop();
}

bool transparent(const Screen& s, const IRECT& r) {
  for (float y = r.T; y < r.B; y += 1)
    for (float x = r.L; x < r.R; x += 1)
      if (s.pixel(x, y).A != 0) return false;
  return true;
}

TEST(WaveEditorWidget, DragsAndDoubleClicksThroughTheDispatch) {
  Screen s;
  WaveShape shape(64);
  fillLfo(shape);
  auto* editor = static_cast<WaveEditor*>(s.g.AttachControl(new WaveEditor(470, 308, 314, 178, &shape, "envEditor")));
  int actions = 0;
  editor->SetActionFunction([&](IControl*) { ++actions; });
  const CurveArea a = waveCurveArea({470, 308, 784, 486});
  // Drag point 1 up by 50 px and right by 10, in two movements: before any drawing.
  const EditorPoint p1 = a.toPixels(0.3f, 0.9f);
  s.press(p1.x, p1.y);
  s.dragTo(p1.x + 5, p1.y - 25);
  s.dragTo(p1.x + 10, p1.y - 50);
  s.release(p1.x + 10, p1.y - 50);
  EXPECT_NEAR(shape.points[1].x, 0.3f + 10 / a.width, 1e-4f);
  EXPECT_FLOAT_EQ(shape.points[1].y, 1.0f);  // clamped at the top
  EXPECT_EQ(actions, 2);
  s.advance(1.0);
  // A double click on an empty spot inserts a point with curvature 0; again, deletes it.
  const EditorPoint empty = a.toPixels(0.45f, 0.1f);
  for (int k = 0; k < 2; ++k) {
    s.press(empty.x, empty.y);
    s.release(empty.x, empty.y);
  }
  ASSERT_EQ(shape.count, 5);
  EXPECT_NEAR(shape.points[2].x, 0.45f, 1e-4f);
  EXPECT_FLOAT_EQ(shape.points[2].curve, 0.0f);
  s.advance(1.0);
  for (int k = 0; k < 2; ++k) {
    s.press(empty.x, empty.y);
    s.release(empty.x, empty.y);
  }
  EXPECT_EQ(shape.count, 4);
  // The velocity editor is not editable: double clicks change nothing.
  WaveShape velocity(2);
  auto* vel = static_cast<WaveEditor*>(s.g.AttachControl(new WaveEditor(652, 430, 132, 102, &velocity, "velocityEditor")));
  vel->editable = false;
  s.advance(1.0);
  for (int k = 0; k < 2; ++k) {
    s.press(700, 480);
    s.release(700, 480);
  }
  EXPECT_EQ(velocity.count, 2);
}

TEST(WaveEditorWidget, PicturesOfAnLfoShapeAndAVelocityCurve) {
  Screen s;
  WaveShape lfo(64), velocity(2);
  fillLfo(lfo);
  velocity.setPoint(0, 0.0f, 0.0f, 0.35f);
  velocity.setPoint(1, 1.0f, 1.0f, 0.0f);
  auto* lfoEditor = static_cast<WaveEditor*>(s.g.AttachControl(new WaveEditor(470, 308, 314, 178, &lfo, "envEditor")));
  lfoEditor->verticalDivisions = 4;
  lfoEditor->horizontalDivisions = 2;
  lfoEditor->fillBase = 0.5f;
  lfoEditor->voiceDots = {{0.2f, 0.75f}, {0.62f, 0.45f}};
  auto* velEditor = static_cast<WaveEditor*>(s.g.AttachControl(new WaveEditor(300, 100, 132, 102, &velocity, "velocityEditor")));
  velEditor->verticalDivisions = 2;
  velEditor->horizontalDivisions = 2;
  velEditor->editable = false;
  auto* tiny = static_cast<WaveEditor*>(s.g.AttachControl(new WaveEditor(20, 20, 4, 60, &lfo, "envEditor")));
  auto* none = static_cast<WaveEditor*>(s.g.AttachControl(new WaveEditor(40, 20, 60, 60, nullptr, "velocityEditor")));
  (void)tiny;
  (void)none;
  const CurveArea a = waveCurveArea({470, 308, 784, 486});
  const EditorPoint p2 = a.toPixels(0.55f, 0.35f);
  s.hover(p2.x + 2, p2.y);  // over point 2: handles shown, point 2 ringed
  s.g.OnFrame();
  s.writePicture("wave_editors");

  const StyleOwner& style = s.delegate;
  // An editor narrower than 5 px draws nothing; one without a shape only its box (opaque bg).
  EXPECT_TRUE(transparent(s, IRECT(20, 20, 24, 80)));
  EXPECT_TRUE(near(s.pixel(70, 50), style.getColor("velocityEditor_bg")));
  // The velocity curve's line colour (dimmed: the mouse is elsewhere) on the curve at x = 1.
  EXPECT_GT(s.pixel(432 - 7, 106).R, 100);
  EXPECT_TRUE(near(s.pixel(420, 185), style.getColor("velocityEditor_bg"), 3));  // below the curve
  // Point 2's square shows the line colour around the "_bg" inside.
  EXPECT_TRUE(near(s.pixel(p2.x, p2.y), style.getColor("envEditor_bg"), 3));
  EXPECT_TRUE(near(s.pixel(p2.x - 2.5f, p2.y), style.getColor("envEditor_line"), 30));
  // A voice dot in the mark colour (the line colour without "_mark").
  const EditorPoint dot = a.toPixels(0.2f, 0.75f);
  EXPECT_TRUE(near(s.pixel(dot.x, dot.y), style.getColor("envEditor_line"), 3));
}

struct Envelope {
  std::unique_ptr<BandSynth> synth = std::make_unique<BandSynth>();
  Param* p = &synth->params[envelopeParamIndex(1, 0)];
};

TEST(EnvEditorWidget, DragsThroughTheDispatchAndTheTrailBeforeTheFirstDraw) {
  using E = EnvelopeParam;
  Screen s;
  Envelope env;
  for (int t : {E::kAttack, E::kDecay, E::kRelease}) env.p[t].setNormalized(0.5f);
  auto* editor = static_cast<EnvEditor*>(s.g.AttachControl(new EnvEditor(IRECT(144, 308, 458, 486), "envEditor")));
  editor->setParams(env.p);
  // No drawing yet: the trail and the press meet the points where the Params put them.
  const EnvLayout l = layoutEnvelope({144, 308, 458, 486}, env.p);
  editor->addTrailPoint(3.5f);
  ASSERT_EQ(editor->trail.size(), 1u);
  EXPECT_FLOAT_EQ(editor->trail[0].x, 0.5f * (l.points[2].x + l.points[3].x));
  const float sustain = env.p[E::kSustain].value, attack = env.p[E::kAttack].value;
  s.hover(l.points[2].x, l.points[2].y);
  EXPECT_EQ(editor->shownHandle, 2);
  s.press(l.points[2].x, l.points[2].y);
  s.dragTo(l.points[2].x + 20, l.points[2].y - 33.2f);
  s.release(l.points[2].x + 20, l.points[2].y - 33.2f);
  EXPECT_NEAR(env.p[E::kSustain].value, sustain + 0.2f, 1e-4f);
  EXPECT_FLOAT_EQ(env.p[E::kAttack].value, attack);
  EXPECT_NEAR(env.p[E::kDecay].toNormalized(env.p[E::kDecay].value), 0.5f + 60.0f / 302.0f, 1e-4f);
  EXPECT_FALSE(editor->dragging);
  s.g.OnMouseOut();
  EXPECT_EQ(editor->shownHandle, -1);
}

TEST(EnvEditorWidget, PictureOfAnEnvelopeWithItsTrailAndShownHandle) {
  using E = EnvelopeParam;
  Screen s;
  Envelope env;
  env.p[E::kAttack].setNormalized(0.35f);
  env.p[E::kDecay].setNormalized(0.55f);
  env.p[E::kRelease].setNormalized(0.6f);
  env.p[E::kSustain].setValue(0.45f);
  env.p[E::kInitial].setValue(0.1f);
  auto* editor = static_cast<EnvEditor*>(s.g.AttachControl(new EnvEditor(IRECT(144, 308, 458, 486), "envEditor")));
  editor->setParams(env.p);
  auto* tiny = static_cast<EnvEditor*>(s.g.AttachControl(new EnvEditor(IRECT(20, 20, 49, 80), "envEditor")));
  tiny->setParams(env.p);
  for (float p : {0.4f, 1.3f, 2.0f, 3.5f}) editor->addTrailPoint(p);
  const EnvLayout l = layoutEnvelope({144, 308, 458, 486}, env.p);
  s.hover(l.handles[1].x, l.handles[1].y);  // the decay's curvature handle: "Decay Shape"
  EXPECT_EQ(editor->shownHandle, 6);
  s.g.OnFrame();
  s.writePicture("env_editor");
  EXPECT_TRUE(transparent(s, IRECT(20, 20, 49, 80)));  // narrower than 30 px: nothing
  const StyleOwner& style = s.delegate;
  // The trail dots in the line colour; the shown handle's name in the top right corner.
  EXPECT_TRUE(near(s.pixel(editor->trail[3].x, editor->trail[3].y), style.getColor("envEditor_line"), 3));
  int lit = 0;
  for (float y = 308; y < 328; ++y)
    for (float x = 358; x < 458; ++x) lit += s.pixel(x, y) != style.getColor("envEditor_bg");
  EXPECT_GT(lit, 20);
}

}  // namespace
}  // namespace editor_test
