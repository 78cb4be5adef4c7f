// Colour arithmetic and the theme's text helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "ColorPrint.h"  // beside this file
#include "ui/toolkit/ColorHelpers.h"
#include "ui/toolkit/ThemeText.h"

using iplug::igraphics::IColor;

TEST(ColorHelpers, ShiftAndScale) {
  const IColor c(200, 10, 128, 250);
  EXPECT_EQ(shiftColor(c, 10), IColor(200, 20, 138, 255));
  EXPECT_EQ(shiftColor(c, -20), IColor(200, 0, 108, 230));
  EXPECT_EQ(shiftColor(c, INT_MAX), IColor(200, 255, 255, 255));
  EXPECT_EQ(shiftColor(c, INT_MIN), IColor(200, 0, 0, 0));

  EXPECT_EQ(scaleRgb(IColor(100, 100, 51, 255), 0.5f), IColor(100, 50, 26, 128));
  EXPECT_EQ(scaleRgb(IColor(100, 100, 51, 255), 2), IColor(100, 200, 102, 255));
  EXPECT_EQ(scaleRgb(IColor(100, 100, 51, 255), -1), IColor(100, 0, 0, 0));
  EXPECT_EQ(scaleRgb(IColor(100, 100, 51, 255), 1e30f), IColor(100, 255, 255, 255));
  EXPECT_EQ(scaleRgb(IColor(100, 100, 51, 255), NAN), IColor(100, 0, 0, 0));

  const struct {
    int alpha;
    float f;
    int expected;
  } alphas[] = {
      {1, 0.1f, 1},    // kept visible
      {0, 2, 0},       // stays invisible
      {200, 2, 255},   // clamped
      {100, 0.5f, 50}, // truncate(50.7)
      {100, 0, 0},     // f = 0 may reach 0
      {100, -1, 0},
      {3, 0.1f, 1},    // truncate(1.0) = 1
      {255, 1, 255},
  };
  for (const auto& a : alphas)
    EXPECT_EQ(scaleAlpha(IColor(a.alpha, 1, 2, 3), a.f), IColor(a.expected, 1, 2, 3))
        << a.alpha << " x " << a.f;
}

TEST(ColorHelpers, LerpAndBlend) {
  const IColor black(255, 0, 0, 0);
  const IColor clearWhite(0, 255, 255, 255);
  EXPECT_EQ(lerpColor(black, clearWhite, 0), black);
  EXPECT_EQ(lerpColor(black, clearWhite, 1), clearWhite);
  EXPECT_EQ(lerpColor(black, clearWhite, 0.5f), IColor(128, 128, 128, 128));
  EXPECT_EQ(lerpColor(IColor(10, 20, 30, 40), IColor(20, 40, 60, 80), 0.25f),
            IColor(13, 25, 38, 50));

  const IColor under(255, 10, 20, 30);
  EXPECT_EQ(blendOver(under, IColor(255, 200, 100, 50)), IColor(255, 200, 100, 50));
  EXPECT_EQ(blendOver(under, IColor(0, 200, 100, 50)), under);
  // Half-covering white over opaque black: 255 x 128/255 + 0.5.
  EXPECT_EQ(blendOver(black, IColor(128, 255, 255, 255)), IColor(255, 128, 128, 128));
  // Two half-transparent layers (o = u = 128/255): alpha (1 - (1 - o)^2) 255 = 191.75, plus 0.5;
  // red weighted by o against w = (1 - o) u, so 255 o / (o + w) = 170.2.
  EXPECT_EQ(blendOver(IColor(128, 0, 0, 0), IColor(128, 255, 0, 0)), IColor(192, 170, 0, 0));
  // Nothing over nothing stays nothing (no division by zero).
  EXPECT_EQ(blendOver(IColor(0, 0, 0, 0), IColor(0, 9, 9, 9)), IColor(0, 0, 0, 0));
}

TEST(ThemeText, TrimUpperAndParseFloat) {
  EXPECT_EQ(trimSpaces("  a b  "), "a b");
  EXPECT_EQ(trimSpaces("\ta\t"), "\ta\t");
  EXPECT_EQ(trimSpaces("   "), "");
  EXPECT_EQ(trimSpaces(""), "");
  EXPECT_EQ(toUpper("abc-Z1 \xe4"), "ABC-Z1 \xe4");

  const struct {
    const char* text;
    float expected;
  } numbers[] = {
      {"0.7", 0.7f},   {"-1.5", -1.5f}, {".25", 0.25f}, {"16", 16},     {"  12", 12},
      {"1.0", 1},      {"", 0},         {"-", 0},       {"\t2", -388},  {"1e3", 633},
      {"1.2.3", 1.183f}, {"-0.24", -0.24f},
      {"3 ", 14},  // a blank after the digits is a digit worth -16
  };
  for (const auto& n : numbers)
    EXPECT_FLOAT_EQ(parseFloat(n.text, static_cast<int>(std::string(n.text).size())), n.expected)
        << '"' << n.text << '"';
  EXPECT_EQ(parseFloat("123", 2), 12);
  EXPECT_EQ(parseFloat(nullptr, 3), 0);
  EXPECT_EQ(parseFloat("5", -1), 0);
}
