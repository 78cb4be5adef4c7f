// Host parameters made from engine Params: names, ranges, steps, value names, and the shapes that
// must map a host position to the same value as the Param's own curve.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/IParam.h"
#include "plugin/HostParams.h"
#include "core/Param.h"

namespace {

Param makeParam(int curve, float minimum, float maximum, float shape, const char* name,
                const char* group, float defaultValue) {
  Param p;
  p.init(curve, minimum, maximum, shape, "%.2f", name, defaultValue, 1, group, 0);
  return p;
}

}  // namespace

TEST(TambrelHostParams, ContinuousShapesFollowTheParamCurve) {
  struct Case {
    int curve;
    float minimum, maximum, shape;
    bool sameCurve;  // else the host is linear in value between the curve's ends
  };
  const Case cases[] = {
      {Param::kLinear, -100.0f, 100.0f, 1.0f, true},
      {Param::kSignedPower, 0.0f, 500.0f, 3.0f, true},
      {Param::kSignedPower, 0.01f, 5.0f, 4.0f, true},
      {Param::kPowerOfValue, 0.0f, 2.0f, 2.0f, false},
      {Param::kExponential, 20.0f, 20000.0f, 1.0f, true},
      {Param::kLogarithmic, 1.0f, 10.0f, 2.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "curve " << c.curve);
    Param param = makeParam(c.curve, c.minimum, c.maximum, c.shape, "Freq", "Track 1",
                            c.minimum);
    iplug::IParam host;
    initHostParam(host, param);
    EXPECT_EQ(host.Type(), iplug::IParam::kTypeDouble);
    EXPECT_STREQ(host.GetGroup(), "Track 1");
    EXPECT_DOUBLE_EQ(host.GetStep(), 0.001);
    const double lo = param.fromNormalized(0.0f);
    const double hi = param.fromNormalized(1.0f);
    for (int i = 0; i <= 20; ++i) {
      const float x = i / 20.0f;
      const double expected = c.sameCurve ? param.fromNormalized(x) : lo + x * (hi - lo);
      EXPECT_NEAR(host.FromNormalized(x), expected, 1e-4 * std::fmax(1.0, std::fabs(expected)))
          << "x " << x;
      // The host value handed to the Param lands at the same value.
      Param target = param;
      target.setValue(static_cast<float>(host.FromNormalized(x)));
      EXPECT_NEAR(target.value, host.FromNormalized(x), 1e-3 * std::fmax(1.0, std::fabs(expected)));
    }
  }
}

TEST(TambrelHostParams, NamesDefaultsAndSteppedValueNames) {
  static const char* const kOscillators[] = {"Saw",      "Square",   "Pulse1",    "Pulse2",
                                             "Octaves",  "Fibonacci", "Metallic", "RoundRobin",
                                             "DrawBar",  "Sevenths", "MajorChord", "MinorChord"};
  Param oscillator = makeParam(Param::kStepped, 0.0f, 11.0f, 1.0f, "Oscillator", "Synth", 3.0f);
  oscillator.setEnumNames(kOscillators, 12);
  iplug::IParam host;
  initHostParam(host, oscillator);
  EXPECT_STREQ(host.GetName(), "Synth Oscillator");
  EXPECT_EQ(host.Type(), iplug::IParam::kTypeInt);
  EXPECT_STREQ(host.GetGroup(), "");  // integer parameters carry no group
  EXPECT_DOUBLE_EQ(host.GetMin(), 0.0);
  EXPECT_DOUBLE_EQ(host.GetMax(), 11.0);
  EXPECT_DOUBLE_EQ(host.GetDefault(), 3.0);
  EXPECT_EQ(host.NDisplayTexts(), 12);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(host.GetDisplay(k), kOscillators[k]);

  // Value names count from the minimum.
  static const char* const kBend[] = {"down 2", "down 1", "none", "up 1", "up 2"};
  Param bend = makeParam(Param::kStepped, -2.0f, 2.0f, 1.0f, "Bend", nullptr, 0.0f);
  bend.setEnumNames(kBend, 5);
  iplug::IParam bendHost;
  initHostParam(bendHost, bend);
  EXPECT_STREQ(bendHost.GetName(), "Bend");  // no group: the name alone
  EXPECT_EQ(bendHost.GetDisplay(-2.0), "down 2");
  EXPECT_EQ(bendHost.GetDisplay(2.0), "up 2");

  // The current value is the modulated one while modulated.
  Param amp = makeParam(Param::kLinear, 0.0f, 2.0f, 1.0f, "Amp", "Track 1", 1.0f);
  amp.modulated = 1;
  amp.modulatedValue = 1.5f;
  iplug::IParam ampHost;
  initHostParam(ampHost, amp);
  EXPECT_STREQ(ampHost.GetName(), "Track 1 Amp");
  EXPECT_DOUBLE_EQ(ampHost.GetDefault(), 1.5);

  // Names are cut to 99 bytes.
  const std::string longName(150, 'n');
  Param longParam = makeParam(Param::kLinear, 0.0f, 1.0f, 1.0f, longName.c_str(), "Global", 0.0f);
  iplug::IParam longHost;
  initHostParam(longHost, longParam);
  EXPECT_EQ(std::string(longHost.GetName()).size(), 99u);
}
