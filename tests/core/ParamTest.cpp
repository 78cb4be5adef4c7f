// Param: curves both ways, clamping and listener rules, modulation, formatting, versioned reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "core/Param.h"

namespace {

// Checks Param by building small instances with make() and comparing results with values worked
// out by hand. A parameterized suite sends each curve from the normalized 0 to 1 range to values
// and back; the single tests then cover clamping, listener calls, NaN, modulation, text and stored
// bytes. Warnings go to standard output, so tests that provoke them capture it around the call and
// must end the capture before starting another.
Param make(int curve, float lo, float hi, float shape, float def = 0.0f, const char* fmt = nullptr) {
  Param p;
  p.init(curve, lo, hi, shape, fmt, "Test", def, 0, nullptr, 0);
  return p;
}

struct CountingListener : Param::Listener {
  int calls = 0;
  void valueChanged(Param*) override { ++calls; }
};

// Returns what formatValue writes into a buffer of exactly size characters. The '#' filling makes
// leftovers visible if the text is not terminated where it should be.
std::string format(const Param& p, float v, int size = 64) {
  std::vector<char> text(static_cast<size_t>(size), '#');
  p.formatValue(text.data(), size, v);
  return std::string(text.data());
}

}  // namespace

// Realistic ranges of the instrument's parameters, one per curve type.
struct CurveCase {
  const char* what;
  int curve;
  float lo, hi, shape;
};
// Empty because TEST_P only needs a fixture type that carries the CurveCase.
class ParamCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P(ParamCurve, NormalizedRoundTripsAndIsMonotonic) {
  const CurveCase& c = GetParam();
  const Param p = make(c.curve, c.lo, c.hi, c.shape, c.lo);
  float previous = p.fromNormalized(0.0f);
  // 201 evenly spaced points, both ends included.
  for (int i = 0; i <= 200; ++i) {
    const float x = static_cast<float>(i) / 200.0f;
    const float v = p.fromNormalized(x);
    EXPECT_TRUE(std::isfinite(v)) << c.what << " x=" << x;
    // The slack is relative to the last value, so float rounding passes at 20000 as it does at 20,
    // while a real step down fails.
    EXPECT_GE(v, previous - 1e-4f * std::fabs(previous)) << c.what << " x=" << x;
    previous = v;
    if (c.curve != Param::kStepped) {
      EXPECT_NEAR(p.toNormalized(v), x, 2e-5f) << c.what << " x=" << x;
    } else {
      // Many x share one step, so x itself cannot come back. The value must: converting a step to
      // normalized and back has to land on the same step.
      EXPECT_EQ(p.fromNormalized(p.toNormalized(v)), v) << c.what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllCurves, ParamCurve,
    ::testing::Values(CurveCase{"linear pan", Param::kLinear, -1.0f, 1.0f, 1.0f},
                      CurveCase{"linear percent", Param::kLinear, 0.0f, 100.0f, 1.0f},
                      CurveCase{"signed power time", Param::kSignedPower, 0.0f, 10.0f, 3.0f},
                      CurveCase{"signed power amp", Param::kSignedPower, 0.0f, 4.0f, 2.0f},
                      CurveCase{"power of value", Param::kPowerOfValue, 0.0f, 2.0f, 2.0f},
                      CurveCase{"power of value signed", Param::kPowerOfValue, -1.0f, 1.0f, 3.0f},
                      CurveCase{"exponential frequency", Param::kExponential, 20.0f, 20000.0f, 1.0f},
                      CurveCase{"exponential ratio", Param::kExponential, 0.125f, 8.0f, 1.0f},
                      CurveCase{"logarithmic", Param::kLogarithmic, 1.0f, 100.0f, 20.0f},
                      CurveCase{"stepped", Param::kStepped, -1.0f, 7.0f, 1.0f},
                      CurveCase{"stepped bpm", Param::kStepped, 1.0f, 400.0f, 1.0f}),
    [](const auto& info) {
      // Test names may not contain blanks, so "linear pan" becomes "linear_pan".
      std::string name = info.param.what;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(Param, KnownCurvePoints) {
  EXPECT_FLOAT_EQ(make(0, 0, 100, 1).fromNormalized(0.25f), 25.0f);
  EXPECT_FLOAT_EQ(make(0, 0, 100, 1).toNormalized(25.0f), 0.25f);
  // 4 * 0.5^2 = 1, and the inverse is sqrt(1 / 4) = 0.5.
  EXPECT_FLOAT_EQ(make(1, 0, 4, 2).fromNormalized(0.5f), 1.0f);
  EXPECT_FLOAT_EQ(make(1, 0, 4, 2).toNormalized(1.0f), 0.5f);
  // Halfway on the exponential curve is the geometric mean of the ends: sqrt(0.125 * 8) = 1.
  EXPECT_FLOAT_EQ(make(3, 0.125f, 8, 1).fromNormalized(0.5f), 1.0f);
  EXPECT_FLOAT_EQ(make(2, 0, 2, 2).fromNormalized(0.5f), 1.0f);  // (2 * 0.5)^2
  EXPECT_FLOAT_EQ(make(4, 1, 100, 20).fromNormalized(0.0f), 0.0f);  // 20 ln 1
  const Param stepped = make(5, -1, 7, 1);
  EXPECT_EQ(stepped.fromNormalized(0.0f), -1.0f);
  EXPECT_EQ(stepped.fromNormalized(1.0f), 7.0f);
  // (3 - -1) / (7 - -1) = 4 / 8.
  EXPECT_FLOAT_EQ(stepped.toNormalized(3.0f), 0.5f);
  EXPECT_FLOAT_EQ(make(5, 0, 0, 1).toNormalized(0.0f), 0.0f);  // one value: divides by 1
}

TEST(Param, UnknownCurveTypeWarnsAndGivesMinusOne) {
  Param p = make(0, 0, 1, 1);
  // Set after init so that no branch of either conversion matches. Each of the two calls prints
  // one warning line.
  p.curveType = 9;
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.fromNormalized(0.3f), -1.0f);
  EXPECT_EQ(p.toNormalized(0.3f), -1.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: check is false!\nWarning: check is false!\n");
}

TEST(Param, SetValueClampsAndCallsTheListenerOnEveryDifference) {
  Param p = make(5, 1, 400, 1, 120);
  CountingListener listener;
  p.listener = &listener;
  p.setValue(500);
  EXPECT_EQ(p.value, 400.0f);
  // The request is kept unclamped next to the clamped value.
  EXPECT_EQ(p.requestedValue, 500.0f);
  EXPECT_EQ(listener.calls, 1);
  p.setValue(500);  // differs from the stored 400
  EXPECT_EQ(listener.calls, 2);
  p.setValue(400);
  EXPECT_EQ(listener.calls, 2);
  // Clamping works at the lower end too: the range starts at 1.
  p.setValue(-5);
  EXPECT_EQ(p.value, 1.0f);
}

TEST(Param, NaNNeverReachesTheValue) {
  Param p = make(0, 0, 1, 1, 0.5f);
  CountingListener listener;
  p.listener = &listener;
  p.setValue(std::nanf(""));
  EXPECT_EQ(p.value, 0.5f);
  EXPECT_EQ(listener.calls, 0);
  // The capture only keeps any warning out of the test output; its text is not checked here.
  testing::internal::CaptureStdout();
  p.setNormalized(std::nanf(""));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(p.value, 0.5f);
  // A NaN in stored bytes is ignored too.
  uint8_t bytes[4];
  int pos = 0;
  writeFloat(bytes, pos, 4, std::nanf(""));
  pos = 0;
  p.readValue(bytes, pos, 4, -1);
  EXPECT_EQ(p.value, 0.5f);
  // The field is consumed although its content was refused, so fields after it would still be read
  // from the right place.
  EXPECT_EQ(pos, 4);
  // Infinity is a real request and clamps.
  p.setValue(INFINITY);
  EXPECT_EQ(p.value, 1.0f);
}

TEST(Param, SetNormalizedWarnsOutsideTheUnitRange) {
  Param p = make(0, 0, 10, 1);
  testing::internal::CaptureStdout();
  // The warning does not stop the call: 1.2 is treated as 1 and gives the top of the range.
  EXPECT_EQ(p.setNormalized(1.2f), 10.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning: check is false!\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(p.setNormalized(0.3f), 3.0f);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Param, ModulationOffsetsAndEffectiveValue) {
  Param p = make(0, 0, 100, 1, 50);
  // An instance that was never initialised holds NaN here.
  EXPECT_TRUE(std::isnan(Param().modulatedValue));
  EXPECT_EQ(p.effectiveValue(), 50.0f);
  // Offsets are in normalized units and the two add up: 0.5 + 0.1 + 0.15 = 0.75, which is 75 on
  // this range.
  p.addModulationA(0.1f);
  p.addModulationB(0.15f);
  EXPECT_EQ(p.modulated, 1);
  EXPECT_EQ(p.modulatedInBlock, 1);
  EXPECT_FLOAT_EQ(p.effectiveValue(), 75.0f);
  p.addModulationA(0.5f);  // beyond the end: not clamped
  // A is now 0.6 and B 0.15, so the position is 0.5 + 0.75 = 1.25, or 125.
  EXPECT_FLOAT_EQ(p.modulatedValue, 125.0f);
  EXPECT_FLOAT_EQ(p.offsetFromDefault(), 0.75f);
  // Taking back what was added, 0.1 + 0.5 - 0.6 and 0.15 - 0.15, ends the modulation without a
  // call to clearModulation().
  p.addModulationA(-0.6f);
  p.addModulationB(-0.15f);
  EXPECT_EQ(p.modulated, 0);
  EXPECT_EQ(p.modulatedInBlock, 1);  // kept until cleared
  EXPECT_EQ(p.effectiveValue(), 50.0f);
  p.clearModulation();
  EXPECT_EQ(p.modulatedInBlock, 0);
  EXPECT_EQ(p.modulatedValue, 50.0f);
  EXPECT_EQ(p.offsetA, 0.0f);
}

TEST(Param, CentredDefault) {
  EXPECT_TRUE(make(0, -1, 1, 1, 0).isCentredDefault());
  EXPECT_FALSE(make(0, 0, 1, 1, 0).isCentredDefault());
  // 1 is the middle of -2 to 4, yet this is not centred: a default in the middle of the range is
  // not enough.
  EXPECT_FALSE(make(0, -2, 4, 1, 1).isCentredDefault());
}

TEST(Param, SnapPoints) {
  Param p;
  // Zero is a real snap point, distinct from kNoSnap.
  p.setSnapPoints(0, Param::kNoSnap, Param::kNoSnap, Param::kNoSnap);
  EXPECT_EQ(p.snapCount, 1);
  EXPECT_EQ(p.snapValues[0], 0.0f);
  // The count runs to the last point given, so the unused third slot is included and 4 stays at
  // index 3.
  p.setSnapPoints(1, 2, Param::kNoSnap, 4);
  EXPECT_EQ(p.snapCount, 4);
  EXPECT_EQ(p.snapValues[3], 4.0f);
  // Omitted arguments clear the earlier points: the count falls from 4 to 2.
  p.setSnapPoints(1, 2);
  EXPECT_EQ(p.snapCount, 2);
}

TEST(Param, Formatting) {
  const char* const names[] = {"Sine", "Saw|Up", "Square"};
  Param named = make(5, 0, 2, 1);
  named.setEnumNames(names, 3);
  EXPECT_EQ(format(named, 0), "Sine");
  EXPECT_EQ(format(named, 1), "Saw Up");  // "|" shown as a blank
  EXPECT_EQ(format(named, 7), "7");       // no such name: the number, never stale text
  EXPECT_EQ(format(named, 2, 4), "Squ");  // cut at the buffer, always terminated

  // A format with "|" is a list of names picked by the value; past its end the number is shown
  // instead.
  const Param list = make(5, 0, 1, 1, 0, "Free|Frozen");
  EXPECT_EQ(format(list, 1), "Frozen");
  EXPECT_EQ(format(list, 0), "Free");
  EXPECT_EQ(format(list, 5), "5");
  EXPECT_EQ(format(list, 1, 4), "Fro");

  EXPECT_EQ(format(make(0, 0, 100, 1, 0, "%.0f%%"), 12.4f), "12%");
  // Without a usable format, null or empty, three decimals are printed.
  EXPECT_EQ(format(make(0, 0, 100, 1, 0, nullptr), 1.5f), "1.500");
  EXPECT_EQ(format(make(0, 0, 100, 1, 0, ""), 1.5f), "1.500");
  // Six characters of buffer hold five of text and the terminator, so the unit is lost.
  EXPECT_EQ(format(make(0, 0, 100, 1, 0, "%.1f ms"), 123456.0f, 6), "12345");

  Param custom = make(0, 0, 1, 1);
  // The function does all of the formatting, so 0.5 becomes "<5>" and not "0.500".
  custom.displayFunction = [](float v, char* text, int size) {
    std::snprintf(text, static_cast<size_t>(size), "<%d>", static_cast<int>(v * 10));
  };
  EXPECT_EQ(format(custom, 0.5f), "<5>");
  char text[16];
  custom.value = 0.3f;
  // Formats the value stored in the Param, where formatValue takes one as an argument.
  custom.getDisplayText(text, sizeof text);
  EXPECT_STREQ(text, "<3>");
}

TEST(Param, VersionedReadsAndWrites) {
  Param p = make(0, 0, 10, 1, 2);
  p.firstVersion = 3;
  uint8_t bytes[8];
  int pos = 0;
  p.setValue(7);
  p.writeValue(bytes, pos, 8);
  p.writeValue(nullptr, pos, 0);  // measuring
  EXPECT_EQ(pos, 8);

  Param q = make(0, 0, 10, 1, 2);
  q.firstVersion = 3;
  q.setValue(9);
  pos = 0;
  // Version 2 is older than firstVersion 3, so no bytes belong to this Param: it falls back to its
  // default of 2, dropping the 9, and leaves the position for the next reader.
  q.readValue(bytes, pos, 8, 2);  // state predates the Param
  EXPECT_EQ(q.value, 2.0f);
  EXPECT_EQ(q.requestedValue, 2.0f);
  EXPECT_EQ(pos, 0);
  // Version -1 reads the field even though firstVersion is 3.
  q.readValue(bytes, pos, 8, -1);
  EXPECT_EQ(q.value, 7.0f);
  EXPECT_EQ(pos, 4);
  // 4 + 4 = 8 is past the end of 6.
  q.readValue(bytes, pos, 6, 3);  // does not fit: value kept, position moves
  EXPECT_EQ(q.value, 7.0f);
  EXPECT_EQ(pos, 8);
}
