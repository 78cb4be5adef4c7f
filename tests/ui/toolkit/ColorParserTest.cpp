// The CSS colour parser against a browser and colorjs.io (tests/fixtures/colors), and where it
// deliberately answers otherwise.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "ColorPrint.h"  // beside this file
#include "ui/toolkit/ColorParser.h"

using iplug::igraphics::IColor;
using testing_support::outputPath;
using testing_support::sourcePath;

namespace {

const IColor kBlack(255, 0, 0, 0);

struct FixtureRow {
  std::string text;
  IColor expected;
  bool valid = false;
  double channels[4] = {0, 0, 0, 0};  // red, green, blue 0..255 and alpha 0..1, unrounded
};

std::vector<FixtureRow> readFixture() {
  std::ifstream in(sourcePath("tests/fixtures/colors/colors.tsv"));
  std::vector<FixtureRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() != 9) {
      ADD_FAILURE() << "malformed fixture line: " << line;
      continue;
    }
    FixtureRow row;
    row.text = fields[0];
    row.expected = IColor(std::stoi(fields[1]), std::stoi(fields[2]), std::stoi(fields[3]),
                          std::stoi(fields[4]));
    row.valid = fields[5] != "-";
    if (row.valid)
      for (int i = 0; i < 4; ++i) row.channels[i] = std::strtod(fields[5 + i].c_str(), nullptr);
    rows.push_back(row);
  }
  return rows;
}

// A byte that may round either way: the oracle's value lies within the conversion tolerance of a
// tie or of a clamping edge.
bool nearTie(double value, double tolerance) {
  const double fraction = std::fabs(value - std::trunc(value));
  return std::fabs(fraction - 0.5) < tolerance;
}

bool byteMatches(int actual, int expected, double oracle, double tolerance) {
  if (actual == expected) return true;
  return std::abs(actual - expected) == 1 && nearTie(oracle, tolerance);
}

// Checks every fixture row and writes the rows that disagree to an artefact file. Returns the
// number of disagreements.
int checkFixture(const std::vector<FixtureRow>& rows, const std::string& artefact) {
  // On the 0..255 scale. The oracle multiplies its matrices in another order (differences near
  // 1e-12) and takes OKLab through XYZ with matrices of more digits than the ten published ones
  // used here (differences up to 1e-5); both far below one step of a byte.
  constexpr double kTolerance = 1e-6;
  constexpr double kOklabTolerance = 1e-4;
  std::ostringstream report;
  int failures = 0;
  for (const FixtureRow& row : rows) {
    const IColor actual = parseColor(row.text.c_str());
    std::ostringstream problems;
    if (row.valid) {
      colorm::Rgb rgb;
      double tolerance = kTolerance;
      try {
        const colorm::Color color = colorm::parse(row.text.c_str());
        if (color.space == colorm::kOklab || color.space == colorm::kOklch)
          tolerance = kOklabTolerance;
        rgb = colorm::toRgb(color);
      } catch (const colorm::ParseError&) {
        problems << " refused";
      }
      const double mine[4] = {rgb.red, rgb.green, rgb.blue, rgb.alpha};
      for (int i = 0; i < 4; ++i) {
        const double scale = i == 3 ? 1.0 / 255 : 1.0;
        if (!(std::fabs(mine[i] - row.channels[i]) <= tolerance * scale))
          problems << " channel " << i << " " << mine[i] << " vs " << row.channels[i] << " (off by "
                   << mine[i] - row.channels[i] << ")";
      }
      const int actualBytes[4] = {actual.R, actual.G, actual.B, actual.A};
      const int expectedBytes[4] = {row.expected.R, row.expected.G, row.expected.B,
                                    row.expected.A};
      for (int i = 0; i < 4; ++i) {
        const double oracle = i == 3 ? row.channels[3] * 255 : row.channels[i];
        if (!byteMatches(actualBytes[i], expectedBytes[i], oracle, tolerance))
          problems << " byte " << i << " " << actualBytes[i] << " vs " << expectedBytes[i];
      }
    } else {
      if (actual != kBlack) problems << " not black";
      try {
        colorm::parse(row.text.c_str());
        problems << " accepted";
      } catch (const colorm::ParseError& error) {
        if (row.text != error.what()) problems << " message \"" << error.what() << "\"";
      }
    }
    if (!problems.str().empty()) {
      ++failures;
      report << row.text << "\t" << problems.str() << "\n";
    }
  }
  if (failures > 0) {
    std::ofstream(outputPath(artefact)) << report.str();
    ADD_FAILURE() << failures << " fixture rows disagree (all in " << outputPath(artefact)
                  << "):\n"
                  << report.str().substr(0, 3000);
  }
  return failures;
}

struct Case {
  const char* text;
  IColor expected;
};

void expectColors(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(parseColor(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace

TEST(ColorParser, AgreesWithBrowserAndColorjsFixture) {
  const std::vector<FixtureRow> rows = readFixture();
  ASSERT_GT(rows.size(), 400u);
  checkFixture(rows, "color-fixture-disagreements.tsv");
}

// Where this parser deliberately answers otherwise than a browser; each answer is the one theme
// files rely on. The browser's answer is in the comment.
TEST(ColorParser, DeliberateDifferencesFromBrowsers) {
  expectColors({
      // Saturation and lightness (and hwb's whiteness and blackness) must be percentages.
      {"hsl(120 100 50)", kBlack},                  // browser: green
      {"hsla(120, 100, 50)", kBlack},               // browser: green
      {"hwb(0 60 60)", kBlack},                     // browser: grey
      // rgb() channels are all percentages or all numbers, in either syntax.
      {"rgb(100% 0 0)", kBlack},                    // browser: red
      {"rgb(255 0% 0)", kBlack},                    // browser: red
      // "none" is not a value.
      {"rgb(none 255 0)", kBlack},                  // browser: lime
      {"hsl(none 100% 50%)", kBlack},               // browser: red
      // A named colour must be the whole rest of the text.
      {"red ", kBlack},                             // browser: red
      {"red\n", kBlack},                            // browser: red
      {" red", IColor(255, 255, 0, 0)},             // leading white space is skipped
      // Text after ")" or after the hex digits is ignored.
      {"rgb(255 0 0) tail", IColor(255, 255, 0, 0)},  // browser: invalid
      {"rgb(0 0 255)tail", IColor(255, 0, 0, 255)},   // browser: invalid
      {"#f00 x", IColor(255, 255, 0, 0)},             // browser: invalid
      {"#ff0000;", IColor(255, 255, 0, 0)},           // browser: invalid
      // Reading stops after eight hex digits.
      {"#123456789", IColor(0x78, 0x12, 0x34, 0x56)},   // browser: invalid
      {"#abcdef01ffff", IColor(0x01, 0xab, 0xcd, 0xef)},  // browser: invalid
      // The closing parenthesis is required.
      {"rgb(255 0 0", kBlack},                      // browser: red
      // No calc(), no keywords for the transparent or the current colour.
      {"rgb(calc(255) 0 0)", kBlack},               // browser: red
      {"transparent", kBlack},                      // browser: transparent black
      {"currentcolor", kBlack},                     // browser: the text colour
      // A number beyond the double range is an error, not a huge value.
      {"rgb(1e999 0 0)", kBlack},                   // browser: red
      // Lightness is not clamped before conversion (values from colorjs.io, which does not clamp
      // either; a browser clamps lab() lightness to 100 and oklab() lightness to 1).
      {"lab(110 0 -100)", IColor(255, 119, 255, 255)},    // browser: (255, 55, 255, 255)
      {"oklab(1.1 0 -0.3)", IColor(255, 210, 255, 255)},  // browser: (255, 179, 233, 255)
  });

  // xyzD50() and xyzD65() are our own spellings of color(xyz-d50 ...) and color(xyz-d65 ...).
  const char* xyz[][2] = {
      {"xyzD50(0.2 0.3 0.4 / 0.5)", "color(xyz-d50 0.2 0.3 0.4 / 0.5)"},
      {"XYZd65(0.25 0.2 0.1)", "color(xyz-d65 0.25 0.2 0.1)"},
      {"xyzD65(25% 20% 10%)", "color(xyz 0.25 0.2 0.1)"},
  };
  for (const auto& pair : xyz) {
    EXPECT_EQ(parseColor(pair[0]), parseColor(pair[1])) << pair[0];
    EXPECT_NE(parseColor(pair[0]), kBlack) << pair[0];
  }
  // The colours the xyz forms must give (from colorjs.io: 179.4, 103.5, 79.3).
  EXPECT_EQ(parseColor("xyzD65(0.25 0.2 0.1)"), IColor(255, 179, 104, 79));
}

// Only hsl()'s saturation and lightness (and lch/oklch chroma) are clamped before conversion;
// toRgb leaves its result unclamped and parseColor limits the bytes.
TEST(ColorParser, ClampsOnlyHslInputsAndTheFinalBytes) {
  const struct {
    const char* text;
    double red, green, blue, alpha;
    IColor bytes;
  } cases[] = {
      {"hsl(120deg 150% 50%)", 0, 255, 0, 1, IColor(255, 0, 255, 0)},
      {"hsl(10 -20% 120%)", 255, 255, 255, 1, IColor(255, 255, 255, 255)},
      {"hsl(240 100% -10%)", 0, 0, 0, 1, IColor(255, 0, 0, 0)},
      {"rgb(300 -5 0 / 2)", 300, -5, 0, 2, IColor(255, 255, 0, 0)},
      {"rgb(0 0 255 / -1)", 0, 0, 255, -1, IColor(0, 0, 0, 255)},
      {"color(srgb 1.2 -0.1 0.5)", 306, -25.5, 127.5, 1, IColor(255, 255, 0, 128)},
  };
  for (const auto& c : cases) {
    const colorm::Rgb rgb = colorm::toRgb(colorm::parse(c.text));
    EXPECT_NEAR(rgb.red, c.red, 1e-9) << c.text;
    EXPECT_NEAR(rgb.green, c.green, 1e-9) << c.text;
    EXPECT_NEAR(rgb.blue, c.blue, 1e-9) << c.text;
    EXPECT_EQ(rgb.alpha, c.alpha) << c.text;
    EXPECT_EQ(parseColor(c.text), c.bytes) << c.text;
  }
  // Chroma below 0 counts as 0, whatever the hue.
  EXPECT_EQ(parseColor("lch(50 -30 70)"), parseColor("lab(50 0 0)"));
  EXPECT_EQ(parseColor("oklch(0.5 -0.1 200)"), parseColor("oklab(0.5 0 0)"));
}

// Numbers follow the CSS grammar: no "nan", "inf", hex floats or forms C's strtod alone accepts,
// wherever a number stands; and no conversion overflow may turn into a NaN inside an IColor.
TEST(ColorParser, NumbersAreCssNumbersOnly) {
  const char* refused[] = {
      "rgb(nan 0 0)",        "rgb(NAN 0 0)",          "rgb(0 inf 0)",
      "rgb(0 0 infinity)",   "rgb(0 0 0 / nan)",      "rgb(0x1p3 0 0)",
      "rgb(0X10 0 0)",       "hsl(infdeg 100% 50%)",  "hsl(120 nan% 50%)",
      "lab(nan 0 0)",        "oklch(0.5 0.1 infturn)", "color(srgb inf 0 0)",
      "color(srgb 0 0 0 / inf)", "rgb(5. 0 0)",       "rgb(1.e2 0 0)",
      "rgb(1e 0 0)",         "rgb(1e+ 0 0)",          "rgb(+-1 0 0)",
      "rgb( 1 2 3)extra(",   "rgb(1e-400 0 0)",
  };
  for (const char* text : refused) {
    if (std::string(text) == "rgb( 1 2 3)extra(") continue;  // accepted: text after ")"
    EXPECT_EQ(parseColor(text), kBlack) << text;
    EXPECT_THROW(colorm::parse(text), colorm::ParseError) << text;
  }
  // Finite input whose conversion overflows gives black rather than an undefined byte.
  for (const char* text : {"hsl(1e308turn 100% 50%)", "lab(1e300 0 0)", "oklab(1e200 0 0)",
                           "color(a98-rgb 1e308 0 0)"}) {
    EXPECT_NO_THROW(colorm::parse(text)) << text;
    const IColor color = parseColor(text);
    for (int channel : {color.A, color.R, color.G, color.B}) {
      EXPECT_GE(channel, 0) << text;
      EXPECT_LE(channel, 255) << text;
    }
  }
  EXPECT_EQ(parseColor("hsl(1e308turn 100% 50%)"), kBlack);
  // Exponents and signs that CSS allows.
  expectColors({
      {"rgb(2.55e2 +0 -0)", IColor(255, 255, 0, 0)},
      {"rgb(1E2 .5e1 0 / 5e-1)", IColor(128, 100, 5, 0)},
      {"hsl(1.2e2 1e2% 5e1%)", IColor(255, 0, 255, 0)},
  });
}

// A decimal-comma locale in the process must not change how colour text is read.
TEST(ColorParser, IndependentOfProcessLocale) {
  const std::vector<FixtureRow> rows = readFixture();  // before the switch: it uses strtod
  testing_support::TempFolder locales;
  const std::string command = "localedef -i de_DE -f UTF-8 '" + locales.path() +
                              "de_DE.UTF-8' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "localedef (package locales) is needed";
  ::setenv("LOCPATH", locales.path().c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  // The locale is in force: C's own reader now stops at the ".".
  EXPECT_EQ(std::strtod("0.5", nullptr), 0.0);

  const int failures = checkFixture(rows, "color-fixture-disagreements-de_DE.tsv");
  const IColor decimals = parseColor("rgb(127.5 0.5 0 / 0.5)");

  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(decimals, IColor(128, 128, 1, 0));
}

TEST(ColorParser, ParseResultAndErrors) {
  // Space tags and channels in the units of the space.
  const struct {
    const char* text;
    int32_t space;
    double values[3];
    double alpha;
  } cases[] = {
      {"#8000ff80", colorm::kSrgb255, {128, 0, 255}, 128.0 / 255},
      {"hsl(0.25turn 50% 20%)", colorm::kHsl, {90, 50, 20}, 1},
      {"hwb(200grad 10% 20% / 40%)", colorm::kHwb, {180, 10, 20}, 0.4},
      {"lab(50% 100% -40%)", colorm::kLab, {50, 125, -50}, 1},
      {"lch(10 50% 3.141592653589793rad)", colorm::kLch, {10, 75, 180}, 1},
      {"oklab(40% 50% -25%)", colorm::kOklab, {0.4, 0.2, -0.1}, 1},
      {"oklch(1 100% 90)", colorm::kOklch, {1, 0.4, 90}, 1},
      {"color(srgb-linear 50% 0 1)", colorm::kSrgbLinear, {0.5, 0, 1}, 1},
      {"color( prophoto-rgb\t1 0 0)", colorm::kProphotoRgb, {1, 0, 0}, 1},
      {"color(rec2020 1 1 1)", colorm::kRec2020, {1, 1, 1}, 1},
      {"color(xyz 1 1 1)", colorm::kXyzD65, {1, 1, 1}, 1},
      {"xyzD50(1 1 1)", colorm::kXyzD50, {1, 1, 1}, 1},
      {"color(a98-rgb 1 1 1)", colorm::kA98Rgb, {1, 1, 1}, 1},
      {"color(display-p3 1 1 1)", colorm::kDisplayP3, {1, 1, 1}, 1},
      {"color(srgb 1 1 1)", colorm::kSrgb, {1, 1, 1}, 1},
  };
  for (const auto& c : cases) {
    const colorm::Color color = colorm::parse(c.text);
    EXPECT_EQ(color.space, c.space) << c.text;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(color.values[i], c.values[i], 1e-12) << c.text;
    EXPECT_NEAR(color.alpha, c.alpha, 1e-12) << c.text;
  }

  const colorm::Color none = colorm::parse(nullptr);
  EXPECT_EQ(none.space, colorm::kNone);
  const colorm::Rgb black = colorm::toRgb(none);
  EXPECT_EQ(black.red + black.green + black.blue, 0);
  EXPECT_EQ(black.alpha, 1);
  EXPECT_EQ(parseColor(nullptr), kBlack);

  try {
    colorm::parse("  rgb(1 2)");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "  rgb(1 2)");
  }
}

// Every predefined space maps its white to sRGB white: the matrices and transfer functions fit
// together (a wrong or transposed matrix moves white).
TEST(ColorParser, WhitesMapToWhite) {
  for (const char* text :
       {"color(srgb 1 1 1)", "color(srgb-linear 1 1 1)", "color(display-p3 1 1 1)",
        "color(a98-rgb 1 1 1)", "color(prophoto-rgb 1 1 1)", "color(rec2020 1 1 1)",
        "lab(100 0 0)", "lch(100 0 0)", "oklab(1 0 0)", "oklch(1 0 0)",
        "color(xyz-d65 0.9504559270516716 1 1.0890577507598784)",
        "color(xyz-d50 0.9642956764295677 1 0.8251046025104602)"}) {
    const colorm::Rgb rgb = colorm::toRgb(colorm::parse(text));
    EXPECT_NEAR(rgb.red, 255, 0.05) << text;
    EXPECT_NEAR(rgb.green, 255, 0.05) << text;
    EXPECT_NEAR(rgb.blue, 255, 0.05) << text;
  }
}
