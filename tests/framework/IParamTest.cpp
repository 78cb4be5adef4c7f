// Host parameter constraint, integer display texts, host parameters as views of a plug-in's own
// values, and the I/O configuration parser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/IParam.h"
#include "framework/IPlugVST3.h"

using iplug::IParam;

// Checks how a host parameter turns numbers and text into values within its range and back, first
// with a value of its own and then with one held by the plug-in. For the second part OwnValues is
// both plug-in and value source: parameters read through GetParamValue, and host or editor changes
// go through SetParamValue before OnParamChange. Both calls append to one log, so its order is the
// call order. The final test covers the channel configuration parser alone.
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
  // Rounding comes before clamping: 11.6 rounds to 12 and is then held at 11. The continuous
  // parameter keeps 0.12345 despite its step of 0.001, and NaN gives the default, 3 or 0.5.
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
  // Counts the texts that were set, not the three values of the range.
  EXPECT_EQ(param.NDisplayTexts(), 2);
  EXPECT_EQ(param.GetDisplay(1.0), "Bus 1");
  EXPECT_EQ(param.GetDisplay(2.0), "2");  // no text: the number
  param.Set(0.0);
  EXPECT_EQ(param.GetDisplay(), "Main");
}

TEST(IParam, TextsReadBackAsValuesOrAreRefused) {
  IParam output;
  output.InitInt("Output", 0, 0, 2);
  output.SetDisplayText(0, "Main");
  output.SetDisplayText(1, "Bus 1");
  IParam gain;
  gain.InitDouble("Gain", 1.0, 0.0, 2.0, 0.001, "dB");
  struct Case {
    const IParam* param;
    const char* text;
    bool read;
    double value;
  };
  // A number outside the range is read and clamped, as "9" becomes 2, while part of a display text
  // such as "Bus" is refused. Surrounding spaces and the unit label are accepted, but "nan" and
  // "inf" are not, though C's number parsing would take them.
  const Case cases[] = {
      {&output, "Main", true, 0.0},    {&output, " Bus 1 ", true, 1.0}, {&output, "2", true, 2.0},
      {&output, "9", true, 2.0},       {&output, "Bus", false, 0.0},    {&output, "", false, 0.0},
      {&gain, "0.5 dB", true, 0.5},    {&gain, "1.25", true, 1.25},     {&gain, "7", true, 2.0},
      {&gain, "nan", false, 0.0},      {&gain, "inf", false, 0.0},      {&gain, "dB", false, 0.0},
  };
  for (const Case& c : cases) {
    // Starts at -1, outside both ranges, so a refused text that still wrote to the output would be
    // noticed.
    double value = -1.0;
    EXPECT_EQ(c.param->ValueFromText(c.text, value), c.read) << "\"" << c.text << "\"";
    EXPECT_DOUBLE_EQ(value, c.read ? c.value : -1.0) << "\"" << c.text << "\"";
  }

  // The plug-in's own texts, where it gives them, in both directions; their values constrained.
  gain.SetDisplayFunc([](double v) { return std::to_string(static_cast<int>(v * 100)) + " %"; });
  // atof stops at the first character that is not part of a number, so the percent sign needs no
  // removal. For "none" it yields 0, and only the returned false marks the text as refused.
  gain.SetTextToValueFunc([](const std::string& text, double& v) {
    v = std::atof(text.c_str()) / 100.0;
    return text != "none";
  });
  EXPECT_EQ(gain.GetDisplay(0.5), "50 %");
  double value = -1.0;
  // The function yields 3.0, and the parameter then clamps it to its maximum of 2.0.
  EXPECT_TRUE(gain.ValueFromText("  300 % ", value));
  EXPECT_DOUBLE_EQ(value, 2.0);
  EXPECT_FALSE(gain.ValueFromText("none", value));
  EXPECT_STREQ(gain.GetShortName(), "Gain");  // no short name: the name
  gain.SetShortName("Gn");
  EXPECT_STREQ(gain.GetShortName(), "Gn");
}

TEST(IParam, ExponentialShapeEndsAndMidpoint) {
  IParam param;
  param.InitDouble("Freq", 100.0, 20.0, 20000.0, 0.001, "Hz", 0, "", IParam::ShapeExp());
  EXPECT_NEAR(param.FromNormalized(0.0), 20.0, 1e-9);
  EXPECT_NEAR(param.FromNormalized(1.0), 20000.0, 1e-6);
  // The middle of an exponential range is the geometric mean, about 632 Hz here, not the
  // arithmetic 10010 Hz.
  EXPECT_NEAR(param.FromNormalized(0.5), std::sqrt(20.0 * 20000.0), 1e-6);
  EXPECT_NEAR(param.ToNormalized(param.FromNormalized(0.3)), 0.3, 1e-12);
}

namespace {

// A plug-in that keeps its two values itself: its host parameters are views of them. Every value
// handed over and every OnParamChange is logged in order.
class OwnValues : public iplug::IPlugVST3, public iplug::IParamValueSource {
 public:
  static iplug::Config config() {
    iplug::Config c;
    c.channelIOStr = "0-2";
    return c;
  }
  // config is static, so it can be called before the base class is constructed.
  OwnValues() : IPlugVST3(config()) {
    AddParam()->InitDouble("Gain", 0.5, 0.0, 2.0, 0.001);
    AddParam()->InitInt("Mode", 1, 0, 3);
    // The values member is already initialised when the constructor body runs, so it can be read
    // from here on. The index lets one source serve both parameters.
    for (int i = 0; i < NParams(); ++i) GetParam(i)->SetValueSource(this, i);
  }
  double GetParamValue(int paramIdx) const override { return values[static_cast<size_t>(paramIdx)]; }
  void SetParamValue(int paramIdx, double value, iplug::EParamSource source, int offset) override {
    values[static_cast<size_t>(paramIdx)] = value;
    // std::to_string writes six decimals; four characters keep two of them for values from 0 to
    // below 10, such as "1.00".
    log.push_back("set " + std::to_string(paramIdx) + " " + std::to_string(value).substr(0, 4) +
                  " source " + std::to_string(source) + " at " + std::to_string(offset));
  }
  void OnParamChange(int paramIdx, iplug::EParamSource source, int offset) override {
    log.push_back("change " + std::to_string(paramIdx) + " source " + std::to_string(source) +
                  " at " + std::to_string(offset));
  }
  std::vector<double> values{0.25, 3.0};  // not the defaults: Init must leave them alone
  std::vector<std::string> log;
};

}  // namespace

TEST(IParam, AValueSourceHoldsTheOnlyValueAndHearsWhoSetIt) {
  OwnValues plugin;
  // Neither Init nor attaching the source writes a value to it.
  EXPECT_TRUE(plugin.log.empty());
  EXPECT_EQ(plugin.GetParam(0)->Value(), 0.25);
  EXPECT_EQ(plugin.GetParam(1)->GetNormalized(), 1.0);
  plugin.values[0] = 1.5;  // the plug-in's own change is the host parameter's at once
  EXPECT_EQ(plugin.GetParam(0)->GetNormalized(), 0.75);
  EXPECT_EQ(plugin.GetParam(0)->GetDisplay(), "1.500");

  // Host automation (with its frame), a host-side edit, an editor edit:
  // each value constrained, handed over with its source before OnParamChange.
  ASSERT_TRUE(plugin.SetupProcessing(48000.0, 64, 1));
  // Drops whatever the set-up logged, so that only the changes below are compared.
  plugin.log.clear();
  // The values are normalized, and the log follows the order of this array, not the frames: the
  // change at 7 comes before the one at 3.
  const iplug::IParamChange changes[] = {{1, 0.4, 7}, {0, 2.0, 3}};
  iplug::ProcessData block;
  block.paramChanges = changes;
  block.nParamChanges = 2;
  block.nFrames = 16;
  ASSERT_TRUE(plugin.ProcessHostBlock(block));
  // A quarter of the range 0 to 2 is 0.5. A host edit reports the same source as automation but
  // has no frame, hence the -1.
  ASSERT_TRUE(plugin.SetParameterValueFromHost(0, 0.25));
  plugin.SendParameterValueFromUI(1, 1.0);
  const std::vector<std::string> expected = {
      "set 1 1.00 source 1 at 7", "change 1 source 1 at 7",   // 0.4 of 0..3 rounds to 1
      "set 0 2.00 source 1 at 3", "change 0 source 1 at 3",   // clamped
      "set 0 0.50 source 1 at -1", "change 0 source 1 at -1",
      "set 1 3.00 source 3 at -1", "change 1 source 3 at -1",
  };
  EXPECT_EQ(plugin.log, expected);
  EXPECT_EQ(plugin.GetParam(1)->Value(), 3.0);
}

TEST(ChannelIO, ParsesOneToNineStereoOutputBuses) {
  const auto configs = iplug::parseChannelIO(
      "0-2 0-2.2 0-2.2.2 0-2.2.2.2 0-2.2.2.2.2 0-2.2.2.2.2.2 0-2.2.2.2.2.2.2 0-2.2.2.2.2.2.2.2 "
      "0-2.2.2.2.2.2.2.2.2");
  ASSERT_EQ(configs.size(), 9u);
  for (size_t i = 0; i < configs.size(); ++i) {
    // A 0 on the input side means no bus at all, not a bus with zero channels.
    EXPECT_TRUE(configs[i].inputBuses.empty());
    EXPECT_EQ(configs[i].outputBuses.size(), i + 1);
    EXPECT_EQ(configs[i].NOutputChannels(), 2 * static_cast<int>(i + 1));
  }
  // Malformed entries are skipped, good ones kept.
  const auto mixed = iplug::parseChannelIO("2-2 x-2 0- -2 0-2..2 1-a 0-1.2");
  // Only "2-2" and "0-1.2" survive. One bad part rejects the whole entry, so "0-2..2" does not
  // give a shortened bus list.
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].inputBuses, std::vector<int>{2});
  EXPECT_EQ(mixed[1].outputBuses, (std::vector<int>{1, 2}));
}
