// The built bundle's parameter titles and value texts as a host shows them: short titles that fit
// a narrow rack and tell every parameter apart, and value texts with the editor's units that the
// host can type back.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "tests/support/TestSupport.h"
#include "tools/vst3-host/AbiHost.h"

using namespace vst3;

namespace {

// Loads the plug-in bundle afresh for each test and talks to its edit controller through the
// host-side ABI. SetUp goes from module to instance to controller, then maps each title to its
// parameter id. The tests go through two opposite helpers: text turns a normalized value into a
// string, and plainOf turns a typed string into a plain value. The value tests chain them to check
// that what is shown can be read back.
class Vst3ParamTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.loaded()) << module_.error();
    instance_ = std::make_unique<abihost::Instance>(module_, host_);
    ASSERT_TRUE(instance_->ok()) << instance_->error();
    controller_ = instance_->controller();
    for (int i = 0; i < controller_->getParameterCount(); ++i) {
      ParameterInfo info{};
      ASSERT_EQ(controller_->getParameterInfo(i, info), kResultOk);
      byTitle_[abihost::toUtf8(info.title, 128)] = info.id;
    }
  }

  std::string text(ParamID id, double normalized) {
    String128 out{};
    // EXPECT, not ASSERT: a fatal assertion needs a function that returns void.
    EXPECT_EQ(controller_->getParamStringByValue(id, normalized, out), kResultOk);
    return abihost::toUtf8(out, 128);
  }

  // The host's text-to-value for text, as a plain value; NaN when refused.
  double plainOf(ParamID id, const std::string& typed) {
    String128 in{};
    // Stops at 127 so that the last of the 128 units stays zero and ends the string. Each byte
    // becomes one unit, which is right for ASCII text.
    for (size_t i = 0; i < typed.size() && i < 127; ++i) in[i] = static_cast<TChar>(typed[i]);
    ParamValue normalized = -1.0;
    // NaN marks a refusal because 0 and negative numbers are real plain values, such as a pan of
    // -60.
    if (controller_->getParamValueByString(id, in, normalized) != kResultOk) return NAN;
    return controller_->normalizedParamToPlain(id, normalized);
  }

  testing_support::TempDataRoot root_;
  // Declared before instance_, so it is destroyed after it: the bundle's code must stay loaded
  // while the instance is torn down.
  abihost::Module module_{ORVEK_VST3_BUNDLE};
  abihost::HostApplication host_;
  std::unique_ptr<abihost::Instance> instance_;
  IEditController* controller_ = nullptr;
  std::map<std::string, ParamID> byTitle_;
};

TEST_F(Vst3ParamTexts, EveryShortTitleFitsEightCharactersAndNamesOneParameter) {
  std::map<std::string, std::string> owner;  // short title -> title
  for (int i = 0; i < controller_->getParameterCount(); ++i) {
    ParameterInfo info{};
    ASSERT_EQ(controller_->getParameterInfo(i, info), kResultOk);
    const std::string title = abihost::toUtf8(info.title, 128);
    const std::string shortTitle = abihost::toUtf8(info.shortTitle, 128);
    EXPECT_FALSE(shortTitle.empty()) << title;
    EXPECT_LE(shortTitle.size(), 8u) << title << ": \"" << shortTitle << "\"";
    // emplace keeps the first owner of a short title, so on a clash the message can name both
    // parameters.
    const auto [at, fresh] = owner.emplace(shortTitle, title);
    EXPECT_TRUE(fresh) << "\"" << shortTitle << "\" is both " << at->second << " and " << title;
  }
  // The names a host shows for the first track's knobs and the others' first.
  const std::map<int, std::string> expected = {
      {0, "T1 Amp"}, {1, "T1 Pan"}, {8, "T1 Freq"}, {95, "T8 Dens"}, {96, "G Amp"},
      {102, "M1 Amt"}, {110, "S Osc"}, {116, "S Detune"}};
  for (const auto& [index, shortTitle] : expected) {
    ParameterInfo info{};
    ASSERT_EQ(controller_->getParameterInfo(index, info), kResultOk);
    EXPECT_EQ(abihost::toUtf8(info.shortTitle, 128), shortTitle) << index;
  }
}

TEST_F(Vst3ParamTexts, ValueTextsCarryTheEditorsUnitsAndReadBack) {
  struct Case {
    const char* title;
    double plain;
    const char* shown;  // as the editor's knob draws the value
  };
  // Plain amplitudes are linear gains: -6 dB is 10^(-6/20) = 0.5011872. Pan shows its sign as a
  // letter, so -60 reads "60 L".
  const Case cases[] = {
      {"Track 1 Amp", 1.0, "+0 dB"},
      {"Track 1 Amp", 0.5011872, "-6 dB"},
      {"Track 2 Pan", -60.0, "60 L"},
      {"Track 2 Pan", 25.0, "25 R"},
      {"Track 3 Width", 60.0, "60%"},
      {"Track 4 Frequency", -200.0, "-200 mel"},
      {"Track 5 Send 1", 1.9952623, "+6 dB"},
      {"Synth Glide Time", 120.0, "120 ms"},
      {"Synth Detune", 700.0, "700 cent"},
      {"Synth Sustain Pos", 0.3, "0.30 s"},
      {"Synth Oscillator", 3.0, "Pulse2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " " + c.shown);
    // Checked first because operator[] would add an unknown title with id 0 and test the wrong
    // parameter.
    ASSERT_EQ(byTitle_.count(c.title), 1u);
    const ParamID id = byTitle_[c.title];
    EXPECT_EQ(text(id, controller_->plainParamToNormalized(id, c.plain)), c.shown);
    // The tolerance grows with the value: 0.001 for 0.3 s, but 0.7 for 700 cent.
    EXPECT_NEAR(plainOf(id, c.shown), c.plain, 1e-3 * std::fmax(1.0, std::fabs(c.plain)));
  }

  // What a user types: blanks, no unit, another case; and text that names no value.
  const ParamID amp = byTitle_["Track 1 Amp"];
  EXPECT_NEAR(plainOf(amp, "  -6 dB "), 0.5011872, 1e-4);
  EXPECT_NEAR(plainOf(amp, "-6"), 0.5011872, 1e-4);
  // Silence has no finite decibel value, yet its text must still give a gain of 0.
  EXPECT_NEAR(plainOf(amp, "-inf dB"), 0.0, 1e-9);
  // Without a letter the sign decides, so "30" means right.
  EXPECT_NEAR(plainOf(byTitle_["Track 2 Pan"], "30"), 30.0, 1e-3);
  EXPECT_NEAR(plainOf(byTitle_["Track 2 Pan"], "30 L"), -30.0, 1e-3);
  for (const char* nonsense : {"", "loud", "dB"})
    EXPECT_TRUE(std::isnan(plainOf(amp, nonsense))) << "\"" << nonsense << "\"";
  EXPECT_TRUE(std::isnan(plainOf(byTitle_["Synth Oscillator"], "Kazoo")));
}

TEST_F(Vst3ParamTexts, EveryValueTextReadsBackAsAValueWithTheSameText) {
  for (int i = 0; i < controller_->getParameterCount(); ++i) {
    ParameterInfo info{};
    ASSERT_EQ(controller_->getParameterInfo(i, info), kResultOk);
    if ((info.flags & ParameterInfo::kIsHidden) != 0) continue;
    for (const double x : {0.0, 0.13, 0.5, 0.77, 1.0}) {
      const std::string shown = text(info.id, x);
      const double plain = plainOf(info.id, shown);
      // Fatal, so that a NaN never goes on into the conversion below.
      ASSERT_FALSE(std::isnan(plain)) << abihost::toUtf8(info.title, 128) << " \"" << shown << "\"";
      // Compares texts, not numbers: a shown text may be rounded, so the value read back can
      // differ slightly from x.
      EXPECT_EQ(text(info.id, controller_->plainParamToNormalized(info.id, plain)), shown)
          << abihost::toUtf8(info.title, 128);
    }
  }
}

}  // namespace
