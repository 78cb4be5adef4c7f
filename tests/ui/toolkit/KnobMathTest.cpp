// The knob's drag arithmetic: gain against speed, snap stick and release, typed values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/toolkit/KnobMath.h"

namespace {

TEST(KnobMath, GainFollowsSpeed) {
  // 10 pixels in 0.01 s is 1000 px/s: gain 1000 / 1050. 1 pixel in 0.1 s is 10 px/s: 10 / 60.
  EXPECT_FLOAT_EQ(knobDragStep(10.f, 0.01, 70.f), 1000.f / 1050.f * 10.f / 70.f);
  EXPECT_FLOAT_EQ(knobDragStep(-1.f, 0.1, 70.f), -10.f / 60.f / 70.f);
  // The time step is floored at 0.01 s: a zero interval does not divide by zero.
  EXPECT_FLOAT_EQ(knobDragStep(5.f, 0.0, 70.f), knobDragStep(5.f, 0.01, 70.f));
  EXPECT_FLOAT_EQ(knobDragStep(0.f, 0.0, 70.f), 0.f);
  EXPECT_FLOAT_EQ(sliderDragStep(20.f, 200.f), 0.1f);
  EXPECT_FLOAT_EQ(sliderDragStep(20.f, 0.f), 0.f);
}

TEST(KnobMath, SnapValuesCatchAndHold) {
  const float snaps[] = {0.5f};
  float residue = 0.f;
  // Passing the snap: 0.45 to 0.52 lands on 0.5.
  EXPECT_FLOAT_EQ(snapDragValue(0.45f, 0.52f, residue, snaps, 1), 0.5f);
  // Sitting on it: held while the residue is below 0.05 ...
  residue = 0.049f;
  EXPECT_FLOAT_EQ(snapDragValue(0.5f, 0.5001f, residue, snaps, 1), 0.5f);
  EXPECT_FLOAT_EQ(residue, 0.049f);
  // ... and released with a fresh residue of 0.001 of the same sign once it reaches it.
  residue = -0.05f;
  EXPECT_FLOAT_EQ(snapDragValue(0.5f, 0.49f, residue, snaps, 1), 0.489f);
  EXPECT_FLOAT_EQ(residue, -0.001f);
  // Clamped to the range.
  residue = 0.f;
  EXPECT_FLOAT_EQ(snapDragValue(0.9f, 1.3f, residue, nullptr, 0), 1.f);
  EXPECT_FLOAT_EQ(nextDragResidue(1.3f, 1.f, 0.1f), 0.099f);
}

TEST(KnobMath, TypedValues) {
  struct Case {
    const char* text;
    bool ok;
    float value;
  } cases[] = {
      {"12", true, 12.f},       {"  3.5 dB", true, 3.5f}, {"-6", true, -6.f},
      {"1e2", true, 100.f},     {"abc", false, 0.f},      {"", false, 0.f},
      {"nan", false, 0.f},      {"inf", false, 0.f},      {"-Infinity", false, 0.f},
      {"1e60", false, 0.f},     {"NAN(1)", false, 0.f},
  };
  for (const Case& c : cases) {
    float value = 42.f;
    EXPECT_EQ(parseTypedValue(c.text, value), c.ok) << c.text;
    EXPECT_FLOAT_EQ(value, c.ok ? c.value : 42.f) << c.text;
  }
  float value = 1.f;
  EXPECT_FALSE(parseTypedValue(nullptr, value));
}

}  // namespace
