// The theme store: the theme text format, lookups, inverting and randomising.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ColorPrint.h"  // beside this file
#include "ui/toolkit/StyleOwner.h"

using iplug::igraphics::IColor;

namespace {

// What the tests expect for a colour value that cannot be read, such as an unresolved "var_y",
// "red # note" or a lone "#". It differs from the grey that a lookup returns for a key that is
// absent.
const IColor kBlack(255, 0, 0, 0);

// One theme text and the complete state it must leave in a new store. Colour and number keys are
// written without their "color_" or "value_" prefix, while variable keys keep "var_".
struct ThemeCase {
  const char* name;
  // A std::string rather than a char pointer, so that a text can carry a zero byte in its middle.
  std::string text;
  std::map<std::string, IColor> colors;      // the whole colour map afterwards
  std::map<std::string, float> values;       // the whole number map afterwards
  std::map<std::string, std::string> variables;
};

// Equal sizes plus every expected key found means the maps hold the same keys, so a stray entry
// fails as well as a missing one. Lookups go through find because the map is const, and a missing
// key is reported without ending the loop.
template <typename Map, typename Expected>
void expectMap(const Map& actual, const Expected& expected, const char* what, const char* name) {
  EXPECT_EQ(actual.size(), expected.size()) << name << ": " << what;
  for (const auto& [key, value] : expected) {
    const auto found = actual.find(key);
    if (found == actual.end()) {
      ADD_FAILURE() << name << ": " << what << " \"" << key << "\" missing";
    } else {
      EXPECT_EQ(found->second, value) << name << ": " << what << " \"" << key << "\"";
    }
  }
}

}  // namespace

// Number characters are not checked: each adds its code minus 48 to ten times the running total.
// So "1e3" gives 100 + 53 x 10 + 3 = 633, and a tab (code 9) before "2" gives -39 x 10 + 2 = -388.
// Variables are replaced as their line is read: var_b is stored as "5", but var_s, read before
// var_t exists, keeps the text "var_t", which is not looked up again when color_u uses it.
TEST(StyleOwner, ThemeTextFormat) {
  using std::string_literals::operator""s;
  // The zero-byte case needs the s suffix: a plain literal would be converted through a char
  // pointer and lose everything after the zero before reaching the store.
  const ThemeCase cases[] = {
      {"a later line replaces an earlier one",
       "color_a: #f00\ncolor_a: blue\nvalue_n: 1\nvalue_n: 2\n",
       {{"a", IColor(255, 0, 0, 255)}}, {{"n", 2}}, {}},
      {"variables name earlier variables; unknown ones stay as written",
       "var_x: #123\ncolor_b: var_x\ncolor_c: var_y\nvar_a: 5\nvar_b: var_a\nvalue_w: var_b\n",
       {{"b", IColor(255, 0x11, 0x22, 0x33)}, {"c", kBlack}}, {{"w", 5}},
       {{"var_x", "#123"}, {"var_a", "5"}, {"var_b", "5"}}},
      {"substitution is done once",
       "var_s: var_t\nvar_t: #fff\ncolor_u: var_s\ncolor_v: var_t\n",
       {{"u", kBlack}, {"v", IColor(255, 255, 255, 255)}}, {},
       {{"var_s", "var_t"}, {"var_t", "#fff"}}},
      {"colons: empty pieces are dropped, a third piece is ignored",
       "color_k::#0f0\n:#fff\nvalue_x: 1:5\ncolor_t:\nvalue_n 5\n : #fff\n",
       {{"k", IColor(255, 0, 255, 0)}}, {{"x", 1}}, {}},
      {"blanks around key and value are trimmed, tabs are not",
       "   color_sp :   #00f   \ncolor_tab:\t#fff\nvalue_tab:\t2\nvalue_\tx: 1\n",
       {{"sp", IColor(255, 0, 0, 255)}, {"tab", IColor(255, 255, 255, 255)}},
       {{"tab", -388}, {"\tx", 1}}, {}},
      {"comments start a line, even after blanks; a later # is part of the value",
       "  # note: here\n#color_y: red\ncolor_x: red # note\n\t# color_z: #fff\n",
       {{"x", kBlack}}, {}, {}},
      {"numbers: sign, leading point, and no checks of the characters",
       "value_a: -1.5\nvalue_b: .25\nvalue_c: 16\nvalue_d: 1e3\nvalue_e:\nvalue_f: 0.7\n",
       {}, {{"a", -1.5f}, {"b", 0.25f}, {"c", 16}, {"d", 633}, {"f", 0.7f}}, {}},
      {"line breaks LF, CR and CR LF, blank lines, no break after the last line",
       "\n\r\ncolor_a: #f00\rcolor_b: #0f0\r\ncolor_c: #00f\n\n\r\rvalue_z: 3",
       {{"a", IColor(255, 255, 0, 0)}, {"b", IColor(255, 0, 255, 0)},
        {"c", IColor(255, 0, 0, 255)}},
       {{"z", 3}}, {}},
      {"a zero byte ends the text, also inside a line",
       "color_a: #f00\ncolor_c: #0f0\0ff\ncolor_b: #00f\n"s,
       {{"a", IColor(255, 255, 0, 0)}, {"c", IColor(255, 0, 255, 0)}}, {}, {}},
      {"prefixes are exact and case-sensitive",
       "COLOR_a: #fff\ncolors_b: #fff\ncolor_: #fff\ncolor_A: #f00\ncolor_a: #0f0\nVar_x: 1\n"
       "value_value_q: 4\nother: 5\n",
       {{"", IColor(255, 255, 255, 255)}, {"A", IColor(255, 255, 0, 0)},
        {"a", IColor(255, 0, 255, 0)}},
       {{"value_q", 4}}, {}},
  };
  for (const ThemeCase& c : cases) {
    // A new store for each case, since variables outlive even a clearing load and would leak into
    // the next case.
    StyleOwner store;
    store.loadStyle(c.text, false);
    expectMap(store.colors(), c.colors, "colour", c.name);
    expectMap(store.values(), c.values, "number", c.name);
    expectMap(store.variables(), c.variables, "variable", c.name);
  }
}

TEST(StyleOwner, LengthBoundsTheText) {
  StyleOwner store;
  const char text[] = "color_a: #f00\ncolor_b: #0f0\n";
  // The first line takes 14 characters with its line break, so 16 leaves a fragment without a
  // colon, which adds nothing.
  store.loadStyle(text, 16, false);  // up to "co" of the second line
  ASSERT_EQ(store.colors().size(), 1u);
  store.loadStyle(text, 10, false);  // "color_a: #", cut inside the colour
  EXPECT_EQ(store.getColor("a"), kBlack);
  // A null text and a negative length both leave the store as it was; reading past the negative
  // length would have added color_b and made the count 2.
  store.loadStyle(nullptr, 100, false);
  store.loadStyle(text, -5, false);
  EXPECT_EQ(store.colors().size(), 1u);
}

TEST(StyleOwner, ClearEmptiesColoursAndNumbersButKeepsVariables) {
  StyleOwner store;
  store.loadStyle("var_v: #f00\ncolor_a: #fff\nvalue_b: 2\n", false);
  store.loadStyle("color_c: #00f\n", false);  // laid over the first text
  EXPECT_EQ(store.colors().size(), 2u);

  // var_v was defined by the first text, so this line resolves to red only because clearing spares
  // the variables.
  store.loadStyle("color_d: var_v\n", true);
  ASSERT_EQ(store.colors().size(), 1u);
  EXPECT_EQ(store.getColor("d"), IColor(255, 255, 0, 0));
  EXPECT_TRUE(store.values().empty());
  EXPECT_EQ(store.variables().at("var_v"), "#f00");

  store.loadStyle("", true);  // clearing happens even for an empty text
  EXPECT_TRUE(store.colors().empty());
  EXPECT_EQ(store.variables().size(), 1u);
}

TEST(StyleOwner, LookupsFallBackAndNeverInsert) {
  StyleOwner store;
  store.loadStyle("color_x: #102030\nvalue_y: 2.5\n", false);
  EXPECT_EQ(store.getColor("x"), IColor(255, 0x10, 0x20, 0x30));
  EXPECT_EQ(store.getColor("missing"), IColor(255, 150, 150, 150));
  EXPECT_EQ(store.getColor("X"), IColor(255, 150, 150, 150));
  EXPECT_EQ(store.getColorOr("x", IColor(1, 2, 3, 4)), IColor(255, 0x10, 0x20, 0x30));
  EXPECT_EQ(store.getColorOr("missing", IColor(1, 2, 3, 4)), IColor(1, 2, 3, 4));
  EXPECT_EQ(store.getValue("y", 7), 2.5f);
  EXPECT_EQ(store.getValue("missing", 7), 7.0f);
  // Colours and numbers live in separate maps, so the same name in one is not found in the other.
  EXPECT_EQ(store.getValue("x", -1), -1.0f);  // a colour key is no number
  // A variant key that the theme does not define takes the colour of its base key through the
  // fallback argument.
  const std::string key = std::string("x") + "_over";
  EXPECT_EQ(store.getColorOr(key, store.getColor("x")), store.getColor("x"));
  // The counts are taken after all the misses above, so a lookup that inserted its missing key
  // would show here.
  EXPECT_EQ(store.colors().size(), 1u);
  EXPECT_EQ(store.values().size(), 1u);
}

TEST(StyleOwner, InvertColorsKeepsAlpha) {
  StyleOwner store;
  store.loadStyle("color_a: #10203040\ncolor_b: #fff\n", false);
  store.invertColors();
  // The text puts alpha last (#10203040 has alpha 0x40) while IColor takes it first. Each colour
  // channel becomes 255 minus itself, 0x10 to 0xef, so a second inversion restores the start.
  EXPECT_EQ(store.getColor("a"), IColor(0x40, 0xef, 0xdf, 0xcf));
  EXPECT_EQ(store.getColor("b"), IColor(255, 0, 0, 0));
  store.invertColors();
  EXPECT_EQ(store.getColor("a"), IColor(0x40, 0x10, 0x20, 0x30));
}

TEST(StyleOwner, RandomizeColors) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "color_k" + std::to_string(i) + ": #fff\n";
  StyleOwner store;
  store.loadStyle(text, false);
  std::srand(7);
  store.randomizeColors();
  for (const auto& [key, c] : store.colors()) {
    // Remainders of 255 stop at 254, so a channel still at the loaded 255 would fail here.
    EXPECT_TRUE(c.R >= 0 && c.R <= 254 && c.G >= 0 && c.G <= 254 && c.B >= 0 && c.B <= 254) << key;
    EXPECT_TRUE(c.A >= 128 && c.A <= 254) << key;
  }

  // Colours are visited in key order, whatever order the text gave them in.
  StyleOwner reversed;
  std::string backwards;
  // Black here against white in the first store: with the same seed, equal results also show that
  // the old colours play no part.
  for (int i = 199; i >= 0; --i) backwards += "color_k" + std::to_string(i) + ": #000\n";
  reversed.loadStyle(backwards, false);
  std::srand(7);
  reversed.randomizeColors();
  EXPECT_EQ(reversed.colors(), store.colors());

  // Draws are 15-bit (as on the platform the themes were made for), not glibc's 31-bit values;
  // blue, green, red, alpha in that order for the first key.
  std::srand(7);
  int draws[4];
  // The mask changes the remainders: a draw of 32768 would give 128 modulo 255 unmasked, but 0
  // masked. Drawing in a loop fixes the order, which rand calls placed directly in the
  // constructor's arguments would not.
  for (int& d : draws) d = std::rand() & 0x7FFF;
  EXPECT_EQ(store.colors().begin()->second,
            IColor(draws[3] % 127 + 128, draws[2] % 255, draws[1] % 255, draws[0] % 255));
}
