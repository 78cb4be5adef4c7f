// The word-wrapped text box: its lines with the real font, the layout rule and a rectangle that
// stays put for the same text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolkitTestUtil.h"
#include "ui/toolkit/TextBox.h"
#include "ui/toolkit/WordWrap.h"

namespace toolkit_test {
namespace {

const std::string kShort = "Drag to change the value.";
const std::string kLong =
    "Amp: the level of the track before its effects. Double click to reset it to its default, "
    "or click once and type a value in decibels.\n\nRight click for more.";

struct BoxFixture {
  Surface s{500, 400};
  TextBox* box = s.attach(new TextBox(IRECT(100, 200, 300, 230), "helpBox", 15.f, 4.f, 6.f));
};

TEST(TextBox, ExpandRectCoversTheShadow) {
  EXPECT_EQ(expandRect(IRECT(10, 10, 50, 30), 3.f, 6.f), IRECT(7, 10, 53, 36));
  EXPECT_EQ(expandRect(IRECT(10, 10, 50, 30), 0.f, 6.f), IRECT(7, 10, 53, 33));
  BoxFixture f;
  EXPECT_EQ(f.box->GetRECT(), IRECT(97, 200, 303, 236));
  EXPECT_EQ(f.box->boxRect(), f.box->GetRECT());
}

TEST(TextBox, LinesAreTheWrapOfTheMeasuredText) {
  BoxFixture f;
  f.box->setText(kLong, false, 0);
  const IText measuring(15.f, IColor(255, 0, 0, 0), "mainFont", EAlign::Near, EVAlign::Top);
  std::vector<std::string> expected;
  wrapText([&](const std::string& line) {
    IRECT r;
    return f.s.g().MeasureText(measuring, line.c_str(), r);
  }, kLong, 200.f, expected);
  EXPECT_EQ(f.box->lines(), expected);
  ASSERT_GE(expected.size(), 4u);
  for (const std::string& line : f.box->lines()) {
    IRECT r;
    EXPECT_LE(f.s.g().MeasureText(measuring, line.c_str(), r), 200.f) << line;
    EXPECT_NE(line.front(), ' ');
  }
  EXPECT_EQ(f.box->lines().back(), "Right click for more.");  // the blank line left no line
  IRECT pp;
  f.s.g().MeasureText(measuring, "Pp", pp);
  EXPECT_FLOAT_EQ(f.box->lineHeight(), (pp.B - pp.T) * 1.15f);
}

TEST(TextBox, TheSameTextAlwaysGivesTheSameRectangle) {
  BoxFixture f;
  const IRECT longRect = f.box->setText(kLong, true, 0);
  const IRECT shortRect = f.box->setText(kShort, true, 0);
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(f.box->setText(kLong, true, 0), longRect) << round;
    EXPECT_EQ(f.box->setText(kShort, true, 0), shortRect) << round;
  }
  // Laid out around the text from the box's own top-left corner (the constructor's box).
  EXPECT_FLOAT_EQ(f.box->boxRect().L, 97.f);
  EXPECT_FLOAT_EQ(f.box->boxRect().T, 200.f);

  // Without fit: a text that fits leaves the rectangle alone but still redraws.
  BoxFixture g;
  const IRECT grown = g.box->setText(kLong, false, 0);
  EXPECT_GT(grown.H(), 36.f);
  g.box->SetClean();
  EXPECT_EQ(g.box->setText(kShort, false, 0), grown);
  EXPECT_TRUE(g.box->IsDirty());
  EXPECT_EQ(g.box->setText(kLong, false, 0), grown);
  EXPECT_FLOAT_EQ(g.box->boxRect().T, 200.f);

  // Bottom alignment grows upward from the anchor, and stays put too.
  BoxFixture b;
  const IRECT up = b.box->setText(kLong, true, 2);
  EXPECT_LT(up.T, 200.f - 36.f);
  EXPECT_EQ(b.box->setText(kShort, true, 2).B, up.B);
  EXPECT_EQ(b.box->setText(kLong, true, 2), up);
}

TEST(TextBox, DrawsTheBoxAndItsLines) {
  BoxFixture f;
  f.s.delegate.loadStyle(
      "color_helpBox_bg: #223\ncolor_helpBox_text: #ff0\nvalue_helpBox_shadow: 0.6\n"
      "value_helpBox_border: 1\ncolor_helpBox_border: #556",
      true);
  f.box->setText(kLong, false, 0);
  f.s.draw();
  f.s.writePng("text_box");
  const IRECT box = f.box->boxRect();
  int yellow = 0;
  for (float x = box.L + 5; x < box.R - 5; x += 1.f) {
    for (float y = box.T + 5; y < box.B - 5; y += 1.f) yellow += f.s.pixel(x, y).B < 100 ? 1 : 0;
  }
  EXPECT_GT(yellow, 200);  // text pixels
  EXPECT_TRUE(near(f.s.pixel(box.L + 2, box.B - 2), IColor(255, 0x22, 0x22, 0x33), 0));
  // An empty text: no lines, only the box.
  f.box->setText("", false, 0);
  EXPECT_TRUE(f.box->lines().empty());
}

}  // namespace
}  // namespace toolkit_test
