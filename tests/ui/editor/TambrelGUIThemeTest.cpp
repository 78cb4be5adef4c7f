// Theme loading: the built-in fallback that leaves the setting alone, themes layered over each
// other, the settings file written only on a change, and "var_shader" kept inside the Theme folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TambrelGUITestUtil.h"
#include "core/Files.h"
#include "plugin/Paths.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/toolkit/StyleOwner.h"

using namespace gui_test;
using iplug::igraphics::IColor;

namespace {

StyleOwner builtInTheme() {
  StyleOwner theme;
  const ResourceEntry& entry = editorResource(kResStyleDefault);
  theme.loadStyle(reinterpret_cast<const char*>(entry.data), static_cast<int32_t>(entry.size), true);
  return theme;
}

// Built from the stored size, so the closing zero after the data stays out of the string and the
// comparison with the canvas source is exact.
std::string builtInFragment() {
  const ResourceEntry& entry = editorResource(kResBlobGlass);
  return std::string(reinterpret_cast<const char*>(entry.data), entry.size);
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
// calling test runs on with the failure recorded.
void writeTheme(const std::string& name, const std::string& text) {
  ASSERT_TRUE(writeFile(text.data(), text.size(), themeFolderPath() + name, true)) << name;
}

bool sameColor(const IColor& a, const IColor& b) { return a.A == b.A && a.R == b.R && a.G == b.G && a.B == b.B; }

}  // namespace

TEST(TambrelGUITheme, AMissingThemeGivesTheBuiltInOneAndLeavesTheSetting) {
  // Opened later by hand, so that the setting is already in place when the window loads its theme.
  Editor e("", false);
  e.plugin->setUserSetting("ui_theme", "Default.txt");
  e.openWindow();  // OnAttached loads the setting's theme, which does not exist
  const StyleOwner expected = builtInTheme();
  ASSERT_FALSE(expected.colors().empty());
  // The same count plus a match for every expected key rules out extra colours as well.
  EXPECT_EQ(e.plugin->colors().size(), expected.colors().size());
  for (const auto& [key, color] : expected.colors()) EXPECT_TRUE(sameColor(e.plugin->getColor(key), color)) << key;
  EXPECT_EQ(e.plugin->getUserSetting("ui_theme", true), "Default.txt");
}

TEST(TambrelGUITheme, ALaterPartialThemeKeepsTheEarlierThemesOtherColours) {
  Editor e;
  // The prefix gives the kind and is dropped from the key: "color_top_bg" is read back with
  // getColor("top_bg"), "value_top_fade" with getValue("top_fade").
  writeTheme("A.txt", "color_main: #102030\ncolor_top_bg: #405060\nvalue_top_fade: 3\n");
  writeTheme("sub/B.txt", "color_main: #a0b0c0\n");
  e.gui->loadTheme("A.txt");
  EXPECT_TRUE(sameColor(e.plugin->getColor("main"), IColor(255, 0x10, 0x20, 0x30)));
  EXPECT_EQ(e.plugin->getUserSetting("ui_theme", true), "A.txt");
  e.gui->loadTheme("sub/B.txt");
  EXPECT_TRUE(sameColor(e.plugin->getColor("main"), IColor(255, 0xa0, 0xb0, 0xc0)));
  // B.txt doesn't name this colour, so it still has to be the one from A.txt.
  EXPECT_TRUE(sameColor(e.plugin->getColor("top_bg"), IColor(255, 0x40, 0x50, 0x60)));
  EXPECT_EQ(e.plugin->getValue("top_fade", -1.f), 3.f);
  EXPECT_EQ(e.plugin->getUserSetting("ui_theme", true), "sub/B.txt");

}

TEST(TambrelGUITheme, OpeningTheEditorAgainDoesNotRewriteTheSettingsFile) {
  Editor e;
  writeTheme("Mine.txt", "color_main: #223344\n");
  e.gui->loadTheme("Mine.txt");
  ASSERT_TRUE(fileExists(userSettingsPath()));
  // With the file deleted, any later write shows as the file being there again. The plug-in itself
  // lives on, and its setting still names Mine.txt.
  ASSERT_EQ(std::remove(userSettingsPath().c_str()), 0);
  // The same theme again (as the next opening of the editor loads it): nothing to write.
  e.plugin->CloseWindow();
  e.openWindow();
  EXPECT_TRUE(sameColor(e.plugin->getColor("main"), IColor(255, 0x22, 0x33, 0x44)));
  EXPECT_FALSE(fileExists(userSettingsPath()));
  // A change is written.
  writeTheme("Other.txt", "color_main: #556677\n");
  e.gui->loadTheme("Other.txt");
  EXPECT_TRUE(fileExists(userSettingsPath()));
  EXPECT_NE(readTextFile(userSettingsPath()).find("Other.txt"), std::string::npos);
}

TEST(TambrelGUITheme, ShaderNamesOutsideTheThemeFolderOrMissingKeepTheBuiltInShaders) {
  Editor e;
  ASSERT_NE(e.gui->blobEditor, nullptr);
  const std::string custom = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  writeTheme("glow.frag", custom);
  // A file next to the Theme folder that a "../" name would reach.
  ASSERT_TRUE(writeFile(custom.data(), custom.size(), dataFolderPath() + "outside.frag", true));

  struct Case {
    const char* shader;
    bool custom;
  };
  // Names are judged as written, not by where they lead: "sub/../glow.frag" would end at the
  // glow.frag of the first case, yet is refused. That first case also leaves the custom shader
  // loaded, so the second one proves a return to the built-in source.
  const Case cases[] = {
      {"glow.frag", true},
      {"missing.frag", false},
      {"../outside.frag", false},
      {"..", false},
      {"sub/../glow.frag", false},
      {"/etc/hostname", false},
      {"..\\outside.frag", false},
  };
  for (const Case& c : cases) {
    // The same file name is rewritten for each case, so loadTheme has to read it afresh even when
    // the theme's name hasn't changed.
    writeTheme("S.txt", std::string("var_shader: ") + c.shader + "\ncolor_main: #010203\n");
    e.gui->loadTheme("S.txt");
    EXPECT_EQ(e.gui->blobEditor->canvas().fragmentSource(), c.custom ? custom : builtInFragment()) << c.shader;
  }
  EXPECT_TRUE(isSafeThemeFileName("glass.frag"));
  EXPECT_FALSE(isSafeThemeFileName(""));
  // Two dots in a row are refused anywhere in the name, even with no separator beside them.
  EXPECT_FALSE(isSafeThemeFileName("a..b.frag"));
}
