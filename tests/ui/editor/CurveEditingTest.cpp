// Wave and envelope editor behaviour: hit tests, drags and their clamps, double clicks, envelope
// point positions and the voice trail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/BandSynth.h"
#include "model/EngineParams.h"
#include "engine/modulation/Modulation.h"
#include "ui/editor/CurveEditing.h"

namespace {

// The LFO editor's bounds: curve area 302 x 166 from (476, 480) upward.
constexpr EditorRect kLfoBounds{470, 308, 784, 486};

// A three-point rising-falling shape: (0, 0), (0.5, 1), (0.75, 0.5), closing at (1, 0.5).
std::unique_ptr<WaveShape> threePoints(bool loop = false) {
  auto s = std::make_unique<WaveShape>(64);
  s->loop = loop ? 1 : 0;
  s->count = 3;
  s->setPoint(0, 0.0f, 0.0f, 0.0f);
  s->setPoint(1, 0.5f, 1.0f, 0.0f);
  s->setPoint(2, 0.75f, 0.5f, 0.0f);
  s->closeLoop();
  return s;
}

}  // namespace

TEST(WaveEditorHitTest, PointsAndCurvatureHandlesTable) {
  auto shape = threePoints();
  const WaveLayout l = layoutWave(*shape, kLfoBounds);
  ASSERT_EQ(grabbableCurvatureHandles(l), 2);  // not looping: the closing segment has none
  const EditorPoint h0 = l.handles[0];  // straight segment (0,0)-(0.5,1): its middle
  const EditorPoint p1 = l.points[1];
  struct Case {
    std::string name;
    float x, y;
    int expected;
  };
  // The handle of segment 0 is far from every point (about 92 px), so only it is near.
  const std::vector<Case> cases = {
      {"on the handle", h0.x, h0.y, kCurvatureHandleBase},
      {"6.5 px from a curvature handle selects it", h0.x + 6.5f, h0.y, kCurvatureHandleBase},
      {"7.5 px from a curvature handle selects nothing", h0.x + 7.5f, h0.y, -1},
      {"7.9 px from a point selects it", p1.x, p1.y + 7.9f, 1},
      {"8.1 px from a point selects nothing", p1.x, p1.y + 8.1f, -1},
      {"the closing point of a shape that does not loop is no handle", l.points[3].x, l.points[3].y,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(waveHitTest(l, c.x, c.y), c.expected);
  }
}

TEST(WaveEditorHitTest, APointSevenPixelsAwayBeatsAHandleAtSixAndAHalf) {
  // A hand-made layout: point 1 and the handle of segment 0 both near the mouse at (300, 400).
  WaveLayout l;
  l.count = 2;
  l.points = {{100, 450}, {307, 400}, {500, 450}};
  l.handles = {{300, 406.5f}, {400, 420}};
  EXPECT_EQ(waveHitTest(l, 300, 400), 1);  // point at 7 px < handle at 6.5 + 1
  l.handles[0] = {300, 405.9f};
  EXPECT_EQ(waveHitTest(l, 300, 400), kCurvatureHandleBase);  // 5.9 + 1 < 7
  l.points[1] = {307.5f, 400};
  l.handles[0] = {300, 407.5f};
  EXPECT_EQ(waveHitTest(l, 300, 400), 1);  // the point at 7.5 px still counts
}

TEST(WaveEditorHitTest, TheClosingPointOfALoopIsPointZero) {
  auto shape = threePoints(true);
  const WaveLayout l = layoutWave(*shape, kLfoBounds);
  EXPECT_EQ(grabbableCurvatureHandles(l), 3);
  EXPECT_EQ(waveHitTest(l, l.points[3].x - 1, l.points[3].y), 0);
  EXPECT_EQ(waveHitTest(l, l.handles[2].x, l.handles[2].y), kCurvatureHandleBase + 2);
  WaveShape empty(4);
  empty.count = 0;
  empty.closeLoop();
  const WaveLayout none = layoutWave(empty, kLfoBounds);
  EXPECT_EQ(waveHitTest(none, none.points[0].x, none.points[0].y), -1);
  ASSERT_EQ(none.curve.size(), 2u);  // a flat line to the right edge
  EXPECT_FLOAT_EQ(none.curve[1].x, kLfoBounds.R - 6);
  EXPECT_FLOAT_EQ(none.curve[1].y, none.curve[0].y);
}

TEST(WaveEditorDrag, PointsAreClampedAndCurvatureFollowsTheSegmentsDirection) {
  // The velocity curve: (0, 0) to (1, 1)... a two-point line with point 1 at the right end.
  WaveShape velocity(2);
  velocity.setPoint(1, 1.0f, 0.6f, 0.0f);
  const EditorRect bounds{652, 430, 784, 532};
  WaveLayout l = layoutWave(velocity, bounds);
  EXPECT_TRUE(dragWaveHandle(velocity, l, 1, 0.0f, -500.0f));  // far above the top
  EXPECT_FLOAT_EQ(velocity.points[1].y, 1.0f);
  EXPECT_TRUE(dragWaveHandle(velocity, l, 0, -50.0f, 500.0f));  // point 0 below the bottom
  EXPECT_FLOAT_EQ(velocity.points[0].y, 0.0f);
  EXPECT_FLOAT_EQ(velocity.points[0].x, 0.0f);
  EXPECT_FALSE(dragWaveHandle(velocity, l, -1, 5.0f, 5.0f));

  auto shape = threePoints();
  l = layoutWave(*shape, kLfoBounds);
  // Segment 0 rises, segment 1 falls: moving up bulges the first up (+), the second down (-).
  EXPECT_TRUE(dragWaveHandle(*shape, l, kCurvatureHandleBase + 0, 0.0f, -20.0f));
  EXPECT_NEAR(shape->points[0].curve, 0.2f, 1e-6f);
  EXPECT_TRUE(dragWaveHandle(*shape, l, kCurvatureHandleBase + 1, 0.0f, -20.0f));
  EXPECT_NEAR(shape->points[1].curve, -0.2f, 1e-6f);
  EXPECT_TRUE(dragWaveHandle(*shape, l, kCurvatureHandleBase + 1, 0.0f, 1000.0f));
  EXPECT_FLOAT_EQ(shape->points[1].curve, 1.0f);
  EXPECT_FALSE(dragWaveHandle(*shape, l, kCurvatureHandleBase + 2, 0.0f, 10.0f));  // no handle
  // The bulge is where the handle is drawn: above the chord's middle for a positive curvature.
  l = layoutWave(*shape, kLfoBounds);
  EXPECT_LT(l.handles[0].y, 0.5f * (l.points[0].y + l.points[1].y));
}

TEST(WaveEditorDoubleClick, InsertsAndDeletesButKeepsPointZero) {
  auto shape = threePoints();
  WaveLayout l = layoutWave(*shape, kLfoBounds);
  const EditorPoint at = l.area.toPixels(0.3f, 0.4f);
  EXPECT_EQ(waveHitTest(l, at.x, at.y), -1);
  EXPECT_TRUE(doubleClickWave(*shape, l, -1, at.x, at.y));
  ASSERT_EQ(shape->count, 4);
  EXPECT_NEAR(shape->points[1].x, 0.3f, 1e-5f);
  EXPECT_NEAR(shape->points[1].y, 0.4f, 1e-5f);
  EXPECT_FLOAT_EQ(shape->points[1].curve, 0.0f);
  // Double clicking it again deletes it.
  l = layoutWave(*shape, kLfoBounds);
  const int hit = waveHitTest(l, at.x, at.y);
  EXPECT_EQ(hit, 1);
  EXPECT_TRUE(doubleClickWave(*shape, l, hit, at.x, at.y));
  EXPECT_EQ(shape->count, 3);
  EXPECT_FLOAT_EQ(shape->points[1].x, 0.5f);
  // Point 0 of a longer shape stays; the only point goes.
  l = layoutWave(*shape, kLfoBounds);
  EXPECT_FALSE(doubleClickWave(*shape, l, 0, l.points[0].x, l.points[0].y));
  EXPECT_EQ(shape->count, 3);
  WaveShape single(4);
  single.count = 1;
  single.closeLoop();
  l = layoutWave(single, kLfoBounds);
  EXPECT_TRUE(doubleClickWave(single, l, 0, l.points[0].x, l.points[0].y));
  EXPECT_EQ(single.count, 0);
}

namespace {

struct Envelope {
  std::unique_ptr<BandSynth> synth = std::make_unique<BandSynth>();
  Param* p = &synth->params[envelopeParamIndex(0, 0)];
  Param& operator[](int i) { return p[i]; }
};

// The envelope editor's bounds (Modulate View): area x 150..452, y 480 (bottom) .. 314 (top).
constexpr EditorRect kEnvBounds{144, 308, 458, 486};

}  // namespace

TEST(EnvEditor, PointsAtTheTimesMinimumAndMaximum) {
  using E = EnvelopeParam;
  Envelope env;
  env[E::kInitial].setValue(0.25f);
  env[E::kSustain].setValue(0.5f);
  for (int t : {E::kAttack, E::kDecay, E::kRelease}) env[t].setNormalized(0.0f);
  EnvLayout l = layoutEnvelope(kEnvBounds, env.p);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(l.points[i].x, 150.0f) << i;
  EXPECT_FLOAT_EQ(l.points[0].y, 480.0f - 0.25f * 166.0f);
  EXPECT_FLOAT_EQ(l.points[1].y, 314.0f);
  EXPECT_FLOAT_EQ(l.points[2].y, 480.0f - 0.5f * 166.0f);
  EXPECT_FLOAT_EQ(l.points[3].y, 480.0f);
  for (int t : {E::kAttack, E::kDecay, E::kRelease}) env[t].setNormalized(1.0f);
  l = layoutEnvelope(kEnvBounds, env.p);
  EXPECT_FLOAT_EQ(l.points[1].x, 150.0f + 302.0f / 3);
  EXPECT_FLOAT_EQ(l.points[2].x, 150.0f + 2 * 302.0f / 3);
  EXPECT_FLOAT_EQ(l.points[3].x, 452.0f);
}

TEST(EnvEditor, HitTestTable) {
  Envelope env;
  const EnvLayout l = layoutEnvelope(kEnvBounds, env.p);
  struct Case {
    std::string name;
    EditorPoint from;
    float dx, dy;
    int expected;
  };
  // Default envelope 1: the attack is short, so P0 and P1 are 0.6 px apart; the decay handle is
  // far from every point.
  const std::vector<Case> cases = {
      {"7.9 px from a curvature handle selects it", l.handles[1], 0, 7.9f, 6},
      {"8.1 px from a curvature handle selects nothing", l.handles[1], 0, 8.1f, -1},
      // The end point is the fourth: it counts within 9 + 3 x 0.1 px.
      {"9.25 px below the end point selects it", l.points[3], 0, 9.25f, 3},
      {"9.35 px below the end point selects nothing", l.points[3], 0, 9.35f, -1},
      {"on the sustain point", l.points[2], 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(envHitTest(l, c.from.x + c.dx, c.from.y + c.dy), c.expected);
  }
  // A later point wins over an earlier one up to 0.1 px farther.
  EnvLayout near = l;
  near.points[0] = {300, 400};
  near.points[1] = {300.05f, 400};
  EXPECT_EQ(envHitTest(near, 300 - 3, 400), 1);
  near.points[1] = {300.2f, 400};
  EXPECT_EQ(envHitTest(near, 300 - 3, 400), 0);
}

TEST(EnvEditor, DecayDragSetsSustainAndDecayOnly) {
  using E = EnvelopeParam;
  Envelope env;
  EnvLayout l = layoutEnvelope(kEnvBounds, env.p);
  float before[8];
  for (int i = 0; i < 8; ++i) before[i] = env[i].value;
  const float decayNorm = env[E::kDecay].toNormalized(env[E::kDecay].value);
  dragEnvelopeHandle(env.p, l, 2, 10.0f, -16.6f);  // right 10 px, up a tenth of the height
  for (int i = 0; i < 8; ++i) {
    if (i == E::kDecay || i == E::kSustain) continue;
    EXPECT_FLOAT_EQ(env[i].value, before[i]) << i;
  }
  EXPECT_NEAR(env[E::kSustain].value, before[E::kSustain] + 0.1f, 1e-4f);
  EXPECT_NEAR(env[E::kDecay].toNormalized(env[E::kDecay].value), decayNorm + 30.0f / 302.0f, 1e-4f);
  EXPECT_GT(env[E::kDecay].value, before[E::kDecay]);
  // Beyond the area the point stops at its edge and the time at its maximum.
  dragEnvelopeHandle(env.p, l, 3, 1000.0f, 0.0f);
  EXPECT_FLOAT_EQ(l.points[3].x, 452.0f);
  dragEnvelopeHandle(env.p, l, 2, 0.0f, -1000.0f);
  EXPECT_FLOAT_EQ(env[E::kSustain].value, 1.0f);
  // Curvature handles: the attack's rises when moved up, the decay's and release's fall.
  const float attackShape = env[E::kAttackShape].value, decayShape = env[E::kDecayShape].value;
  dragEnvelopeHandle(env.p, l, 5, 0.0f, -10.0f);
  dragEnvelopeHandle(env.p, l, 6, 0.0f, -10.0f);
  EXPECT_NEAR(env[E::kAttackShape].value, attackShape + 0.1f, 1e-5f);
  EXPECT_NEAR(env[E::kDecayShape].value, decayShape - 0.1f, 1e-5f);
  dragEnvelopeHandle(env.p, l, 7, 0.0f, 1000.0f);
  EXPECT_FLOAT_EQ(env[E::kReleaseShape].value, 1.0f);
}

TEST(EnvEditor, TrailPointsLieOnTheCurve) {
  using E = EnvelopeParam;
  Envelope env;
  for (int t : {E::kAttack, E::kDecay, E::kRelease}) env[t].setNormalized(0.5f);
  env[E::kSustain].setValue(0.6f);
  // No draw has run: the trail is placed from the parameters themselves.
  const EnvLayout l = layoutEnvelope(kEnvBounds, env.p);
  EditorPoint p;
  ASSERT_TRUE(envTrailPoint(l, env.p, 3.5f, p));  // halfway through the release
  EXPECT_FLOAT_EQ(p.x, 0.5f * (l.points[2].x + l.points[3].x));
  EXPECT_FLOAT_EQ(p.y, 480.0f - evalEnvelopeShape(3.5f, env.p) * 166.0f);
  ASSERT_TRUE(envTrailPoint(l, env.p, 2.0f, p));  // sustaining: at the decay point
  EXPECT_FLOAT_EQ(p.x, l.points[2].x);
  EXPECT_FLOAT_EQ(p.y, l.points[2].y);
  ASSERT_TRUE(envTrailPoint(l, env.p, 0.25f, p));
  EXPECT_FLOAT_EQ(p.x, l.points[0].x + 0.25f * (l.points[1].x - l.points[0].x));
  EXPECT_FALSE(envTrailPoint(l, env.p, 4.0f, p));  // finished
  EXPECT_FALSE(envTrailPoint(l, env.p, -0.5f, p));
  EXPECT_EQ(envHandleParam(3), E::kRelease);
  EXPECT_EQ(envHandleParam(6), E::kDecayShape);
}

