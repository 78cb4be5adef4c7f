// Host parameter constraint, integer display texts and the I/O configuration parser.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/IParam.h"
#include "framework/IPlugVST3.h"

using iplug::IParam;

// Checks how a parameter turns raw input into a legal value, how it prints and how it maps to the
// host's 0 to 1 range, then how bus layout text is parsed. The parameter tests set up their own
// objects with InitInt or InitDouble before querying them, and compare with values worked out by
// hand.
TEST(IParam, ConstrainRoundsSteppedValuesThenClamps) {
  IParam integer;
  integer.InitInt("Oscillator", 3, 0, 11);
  IParam continuous;
  continuous.InitDouble("Amp", 0.5, 0.0, 2.0, 0.001);
  struct Case {
    const IParam* param;
    double in;
    double out;
  };
  // Rounding comes before clamping: 11.6 goes to 12, then to 11. The half in 4.5 goes up, NaN
  // gives the default, and the continuous parameter isn't snapped to its 0.001 step.
  const Case cases[] = {
      {&integer, 4.4, 4.0},  {&integer, 4.5, 5.0},   {&integer, -3.0, 0.0},
      {&integer, 11.6, 11.0}, {&integer, NAN, 3.0},  {&continuous, 0.12345, 0.12345},
      {&continuous, 2.5, 2.0}, {&continuous, -1.0, 0.0}, {&continuous, NAN, 0.5},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.param->Constrain(c.in), c.out) << c.in;
  EXPECT_DOUBLE_EQ(integer.FromNormalized(0.5), 6.0);  // 5.5 rounds up
  EXPECT_DOUBLE_EQ(integer.ToNormalized(11.0), 1.0);
}

TEST(IParam, IntegerDisplayTextsNameTheirValues) {
  IParam param;
  param.InitInt("Output", 0, 0, 2);
  param.SetDisplayText(0, "Main");
  param.SetDisplayText(1, "Bus 1");
  EXPECT_EQ(param.NDisplayTexts(), 2);
  EXPECT_EQ(param.GetDisplay(1.0), "Bus 1");
  EXPECT_EQ(param.GetDisplay(2.0), "2");  // no text: the number
  param.Set(0.0);
  EXPECT_EQ(param.GetDisplay(), "Main");
}

TEST(IParam, ExponentialShapeEndsAndMidpoint) {
  IParam param;
  param.InitDouble("Freq", 100.0, 20.0, 20000.0, 0.001, "Hz", 0, "", IParam::ShapeExp());
  EXPECT_NEAR(param.FromNormalized(0.0), 20.0, 1e-9);
  EXPECT_NEAR(param.FromNormalized(1.0), 20000.0, 1e-6);
  // Halfway lies at the geometric mean, about 632.5 Hz, not at the arithmetic 10010.
  EXPECT_NEAR(param.FromNormalized(0.5), std::sqrt(20.0 * 20000.0), 1e-6);
  EXPECT_NEAR(param.ToNormalized(param.FromNormalized(0.3)), 0.3, 1e-12);
}

TEST(ChannelIO, ParsesOneToNineStereoOutputBuses) {
  const auto configs = iplug::parseChannelIO(
      "0-2 0-2.2 0-2.2.2 0-2.2.2.2 0-2.2.2.2.2 0-2.2.2.2.2.2 0-2.2.2.2.2.2.2 0-2.2.2.2.2.2.2.2 "
      "0-2.2.2.2.2.2.2.2.2");
  ASSERT_EQ(configs.size(), 9u);
  for (size_t i = 0; i < configs.size(); ++i) {
    // A 0 before the hyphen means no input bus, not a bus without channels.
    EXPECT_TRUE(configs[i].inputBuses.empty());
    EXPECT_EQ(configs[i].outputBuses.size(), i + 1);
    EXPECT_EQ(configs[i].NOutputChannels(), 2 * static_cast<int>(i + 1));
  }
  // Malformed entries are skipped, good ones kept.
  const auto mixed = iplug::parseChannelIO("2-2 x-2 0- -2 0-2..2 1-a 0-1.2");
  // Five of the seven entries are dropped, among them one with an empty bus between dots.
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].inputBuses, std::vector<int>{2});
  EXPECT_EQ(mixed[1].outputBuses, (std::vector<int>{1, 2}));
}
