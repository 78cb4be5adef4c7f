// The built-in theme "style_default.txt" and the table of built-in files that carries it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "ColorPrint.h"  // beside this file
#include "core/Files.h"
#include "core/Text.h"
#include "resources/Resources.h"
#include "tests/support/TestSupport.h"
#include "ui/toolkit/StyleOwner.h"

using iplug::igraphics::IColor;

namespace {

// Copies exactly the entry's size in bytes, so the zero byte after the text stays out of the
// string. A missing entry gives an empty string.
std::string defaultThemeText() {
  const ResourceEntry* entry = findResource("style_default.txt");
  if (entry == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(entry->data), entry->size);
}

}  // namespace

TEST(Resources, TableHoldsTheFilesOfResourcesFolder) {
  const ResourceEntry* entry = findResource("style_default.txt");
  ASSERT_NE(entry, nullptr);
  // The expected bytes come from the source tree. Stopping on an empty read keeps two empty
  // strings from passing as equal.
  const std::string onDisk =
      readTextFile(testing_support::sourcePath("resources/style_default.txt"));
  ASSERT_FALSE(onDisk.empty());
  EXPECT_EQ(entry->size, onDisk.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry->data), entry->size), onDisk);
  // This index is one past the counted bytes: the terminator is stored but not included in the
  // size.
  EXPECT_EQ(entry->data[entry->size], 0) << "text resources end with a zero byte";

  EXPECT_EQ(findResource("missing.txt"), nullptr);
  EXPECT_EQ(findResource("style_default"), nullptr);
  EXPECT_EQ(findResource(nullptr), nullptr);
  // The lookup code is not a resource; the table is in name order.
  EXPECT_EQ(findResource("Resources.cpp"), nullptr);
  EXPECT_EQ(findResource("Resources.h"), nullptr);
  const auto table = resourceTable();
  // is_sorted lets equal neighbours through. The address check below catches those, since a lookup
  // by a repeated name can return only one of the two entries.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](const auto& a, const auto& b) {
    return std::strcmp(a.name, b.name) < 0;
  }));
  for (const ResourceEntry& e : table) EXPECT_EQ(findResource(e.name), &e) << e.name;
}

TEST(DefaultTheme, EntriesAndSpotValues) {
  StyleOwner store;
  // Loaded without clear, then followed by a load with clear, so that one leftover of each kind
  // shows what clearing drops: the colour and the number go, the variable stays.
  store.loadStyle("var_old: 1\ncolor_old: #fff\nvalue_old: 3\n", false);
  store.loadStyle(defaultThemeText(), true);

  // 231 entries: 162 colours (8 of them the track colours), 40 numbers, 29 variables, plus the
  // variable of the earlier theme that loading with clear keeps.
  EXPECT_EQ(store.colors().size(), 162u);
  EXPECT_EQ(store.values().size(), 40u);
  EXPECT_EQ(store.variables().size(), 29u + 1u);
  // Getting the fallback back proves the old colour is gone. Colours and numbers are looked up
  // without their "color_" or "value_" prefix.
  EXPECT_EQ(store.getColorOr("old", IColor(1, 1, 1, 1)), IColor(1, 1, 1, 1));

  EXPECT_EQ(store.getColor("preset_bg"), IColor(255, 17, 17, 17));
  EXPECT_EQ(store.getColor("track1"), IColor(255, 102, 187, 255));
  EXPECT_EQ(store.getColor("track8"), IColor(255, 153, 255, 153));
  EXPECT_FLOAT_EQ(store.getValue("top_border", 0), 0.7f);
  EXPECT_EQ(store.getColor("helpBox_bg").A, 0);
  // IColor takes alpha first, while the theme's hex text puts it last: 34, 136 is 0x22, 0x88, as
  // #8882 or #88888822 would give.
  EXPECT_EQ(store.getColor("track_overlay_neutral"), IColor(34, 136, 136, 136));
  EXPECT_EQ(store.getValue("preset_border", 0), 1.0f);
  EXPECT_EQ(store.getValue("dice_border", 0), 1.0f);
  EXPECT_EQ(store.getColor("toneParam_value_bg"), IColor(85, 204, 204, 204));  // trailing blanks
  EXPECT_EQ(store.getColor("wavebox_fill_over"), IColor(0x18, 240, 240, 240));
  EXPECT_EQ(store.getColor("style_help_text"), IColor(0, 255, 255, 0));
  EXPECT_EQ(store.getColor("envEditor_line"), IColor(255, 255, 119, 85));
  EXPECT_EQ(store.getValue("macroParam_shadow", 0), 10.0f);
  EXPECT_FLOAT_EQ(store.getValue("track_mute_alpha", 0), 0.24f);
  EXPECT_EQ(store.getValue("top_fade_size", 0), 16.0f);
  // Unlike colours and numbers, variables keep their prefix in the key.
  EXPECT_EQ(store.variables().at("var_shader"), "blob_glass.frag");
}

// Every entry is written as the format expects: each "var_" value names a variable defined above
// it, and every colour is a hex colour of 3, 4, 6 or 8 digits.
TEST(DefaultTheme, EveryReferenceResolvesToHex) {
  const std::string text = defaultThemeText();
  // An empty text fails here and ends the test, before back() is called on it.
  ASSERT_EQ(text.rfind("#### accepted color formats: RGB, RGBA, RRGGBB, RRGGBBAA\n", 0), 0u);
  ASSERT_EQ(text.back(), '\n');
  const std::regex hex("#([0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})");
  const std::regex number("[0-9]+(\\.[0-9]+)?");
  std::map<std::string, std::string> variables;
  std::set<std::string> keys;
  int entries = 0;
  for (const std::string& line : splitString(text, "\n")) {
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    const std::string key = line.substr(0, colon);
    // Trailing blanks are cut first, otherwise a padded variable name would miss its lookup and a
    // padded number would fail the pattern.
    std::string value = line.substr(colon + 2);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    EXPECT_TRUE(keys.insert(key).second) << "repeated " << key;
    ++entries;
    // The map holds only lines already read, which enforces the order. Stored values are already
    // resolved, so one lookup follows a chain: after "var_a: #fff" and "var_b: var_a", var_b holds
    // "#fff".
    if (value.rfind("var_", 0) == 0) {
      ASSERT_TRUE(variables.count(value)) << key << " names " << value << ", not defined above";
      value = variables[value];
    }
    // Variables get no pattern check of their own because some, like var_shader, hold neither a
    // colour nor a number.
    if (key.rfind("var_", 0) == 0) {
      variables[key] = value;
    } else if (key.rfind("color_", 0) == 0) {
      EXPECT_TRUE(std::regex_match(value, hex)) << key << ": " << value;
    } else {
      // Any other prefix is reported here. The number pattern takes 10 or 0.7, but not -1 or .5.
      EXPECT_EQ(key.rfind("value_", 0), 0u) << key;
      EXPECT_TRUE(std::regex_match(value, number)) << key << ": " << value;
    }
  }
  // 162 colours + 40 numbers + 29 variables.
  EXPECT_EQ(entries, 231);
}
