// The text box's word wrap: breaks at spaces and line feeds, what happens to the spaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/toolkit/WordWrap.h"

namespace {

// A monospace font: 10 pixels per byte.
float measure(const std::string& line) { return 10.f * static_cast<float>(line.size()); }

struct WrapCase {
  const char* name;
  std::string text;
  float width;
  std::vector<std::string> lines;
  // Width of the widest line produced, which may exceed the wrap width: "abcdefgh" measures 80 at
  // a width of 50.
  float widest;
};

TEST(WordWrap, TableOfTexts) {
  // The limit is inclusive: "aa bb" is 5 bytes, 50 pixels, and still fits a width of 50. A break
  // consumes one space, so "aaa  bbb" leaves "aaa " at 40 pixels.
  const WrapCase cases[] = {
      {"room for all; a blank line gives none", "ab cd\n\nef", 1000.f, {"ab cd", "ef"}, 50.f},
      {"one word per line, no space at either end", "aaa bbb ccc", 40.f, {"aaa", "bbb", "ccc"}, 30.f},
      {"two spaces at a wrap point leave one", "aaa  bbb", 60.f, {"aaa ", "bbb"}, 40.f},
      {"greedy: as many words as fit", "aa bb cc dd", 50.f, {"aa bb", "cc dd"}, 50.f},
      {"empty text", "", 100.f, {}, 0.f},
      {"a line feed ends a wrapped line too", "aaa bbb\nccc", 30.f,
       {"aaa", "bbb", "ccc"}, 30.f},
      {"tabs are plain bytes", "a\tb", 100.f, {"a\tb"}, 30.f},
      {"an overlong first word stands alone", "abcdefgh ij", 50.f, {"abcdefgh", "ij"}, 80.f},
      {"an overlong word after others", "ab abcdefgh", 50.f, {"ab", "abcdefgh"}, 80.f},
      {"leading space after a line feed", "ab\n cd", 100.f, {"ab", " cd"}, 30.f},
  };
  for (const WrapCase& c : cases) {
    // A leftover entry proves that wrapText replaces the vector's contents, even for the empty
    // text, which must give no lines.
    std::vector<std::string> lines{"stale"};
    const float widest = wrapText(measure, c.text, c.width, lines);
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_FLOAT_EQ(widest, c.widest) << c.name;
  }
}

TEST(WordWrap, EveryLineFitsUnlessItIsOneWord) {
  const std::string text =
      "The quick brown fox jumps over the lazy dog and keeps running past the\nriver bank "
      "while  two spaces sit here and a supercalifragilistic word follows.";
  // Each step adds room for one more byte, from 1 to 40. Multiples of 10 are exact in a float, so
  // the last pass does run at 400.
  for (float width = 10.f; width <= 400.f; width += 10.f) {
    std::vector<std::string> lines;
    const float widest = wrapText(measure, text, width, lines);
    float seenWidest = 0.f;
    for (const std::string& line : lines) {
      EXPECT_FALSE(line.empty());
      EXPECT_EQ(line.find('\n'), std::string::npos);
      // Only a single word may be too wide, such as the 20-byte one below 200 pixels; a space in
      // such a line would be a break left unused.
      if (measure(line) > width) {
        EXPECT_EQ(line.find(' '), std::string::npos) << line;
      }
      seenWidest = std::max(seenWidest, measure(line));
    }
    // The returned width must agree with the lines themselves, overlong words included.
    EXPECT_FLOAT_EQ(widest, seenWidest) << width;
  }
}

}  // namespace
