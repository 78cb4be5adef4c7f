// Theme loading: the built-in fallback that leaves the setting alone, a partial theme laid over the
// built-in one (and the next instance's picture with it), the settings file written only on a
// change, and the theme name and "var_shader" kept inside the Theme folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TambrelGUITestUtil.h"
#include "core/Files.h"
#include "framework/igraphics/HeadlessPlatform.h"
#include "plugin/Paths.h"
#include "ui/toolkit/DirDropDown.h"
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

// Another instance in the data folder of the running test, made as a host makes one.
std::unique_ptr<iplug::OfflineHost> anotherInstance() {
  iplug::PluginFactory* factory = GetPluginFactory();
  auto host = std::make_unique<iplug::OfflineHost>(*factory, "second instance");
  factory->release();
  host->setup(48000.0, 256, 1);
  return host;
}

// The whole editor drawn, as it stands after opening.
std::vector<IColor> picture(IGraphics& g, const std::string& png) {
  for (int i = 0; i < 4; ++i) g.OnFrame();
  g.DrawAll();
  const std::string path = testing_support::outputPath(png);
  EXPECT_TRUE(g.WritePNG(path.c_str())) << path;
  std::vector<IColor> pixels;
  for (int y = 0; y < g.PixelHeight(); ++y)
    for (int x = 0; x < g.PixelWidth(); ++x) pixels.push_back(g.GetPixel(x, y));
  return pixels;
}

struct FrozenClock {  // knob and blob animations start from the same time in every instance
  FrozenClock() { setSecondsSinceStartForTesting(50.0); }
  ~FrozenClock() { setSecondsSinceStartForTesting(-1.0); }
};

}  // namespace

TEST(TambrelGUITheme, AMissingThemeGivesTheBuiltInOneAndLeavesTheSetting) {
  Editor e("", false);
  e.plugin->setUserSetting("ui_theme", "Default.txt");
  e.openWindow();  // OnAttached loads the setting's theme, which does not exist
  const StyleOwner expected = builtInTheme();
  ASSERT_FALSE(expected.colors().empty());
  EXPECT_EQ(e.gui->styleOwner().colors().size(), expected.colors().size());
  for (const auto& [key, color] : expected.colors()) EXPECT_TRUE(sameColor(e.gui->styleOwner().getColor(key), color)) << key;
  EXPECT_EQ(e.plugin->getUserSetting("ui_theme", true), "Default.txt");
}

TEST(TambrelGUITheme, APartialThemeChangesOnlyWhatItNamesWhateverCameBefore) {
  Editor e;
  writeTheme("A.txt", "color_main: #102030\ncolor_top_bg: #405060\nvalue_top_fade: 3\n");
  writeTheme("sub/B.txt", "color_main: #a0b0c0\n");
  e.gui->loadTheme("A.txt");
  EXPECT_TRUE(sameColor(e.gui->styleOwner().getColor("main"), IColor(255, 0x10, 0x20, 0x30)));
  EXPECT_TRUE(sameColor(e.gui->styleOwner().getColor("top_bg"), IColor(255, 0x40, 0x50, 0x60)));
  EXPECT_EQ(e.plugin->getUserSetting("ui_theme", true), "A.txt");
  e.gui->loadTheme("sub/B.txt");
  EXPECT_EQ(e.plugin->getUserSetting("ui_theme", true), "sub/B.txt");
  // B over the built-in theme, as the next instance shows it: nothing of A is left.
  const StyleOwner builtIn = builtInTheme();
  EXPECT_TRUE(sameColor(e.gui->styleOwner().getColor("main"), IColor(255, 0xa0, 0xb0, 0xc0)));
  EXPECT_EQ(e.gui->styleOwner().colors().size(), builtIn.colors().size() + 1);  // "main" is B's own key
  for (const auto& [key, color] : builtIn.colors()) EXPECT_TRUE(sameColor(e.gui->styleOwner().getColor(key), color)) << key;
  EXPECT_EQ(e.gui->styleOwner().values(), builtIn.values());
}

TEST(TambrelGUITheme, ThePlugInKeepsTheThemeTextAndTheEditorItsStore) {
  Editor e;
  const std::string text = "color_main: #102030\n";
  writeTheme("A.txt", text);
  e.gui->loadTheme("A.txt");
  EXPECT_EQ(e.plugin->themeText(), text);
  // Inverting is the editor's store alone; a new editor shows the theme as the plug-in keeps it.
  e.gui->styleOwner().invertColors();
  EXPECT_TRUE(sameColor(e.gui->styleOwner().getColor("main"), IColor(255, 0xef, 0xdf, 0xcf)));
  EXPECT_EQ(e.plugin->themeText(), text);
  e.plugin->CloseWindow();
  e.openWindow();
  EXPECT_TRUE(sameColor(e.gui->styleOwner().getColor("main"), IColor(255, 0x10, 0x20, 0x30)));
  // A theme that cannot be read: the built-in theme alone, the setting still names A.
  e.gui->loadTheme("Missing.txt");
  EXPECT_EQ(e.plugin->themeText(), "");
  EXPECT_EQ(e.plugin->getUserSetting("ui_theme", true), "A.txt");
  EXPECT_FALSE(sameColor(e.gui->styleOwner().getColor("main"), IColor(255, 0x10, 0x20, 0x30)));
}

TEST(TambrelGUITheme, OpeningTheEditorAgainDoesNotRewriteTheSettingsFile) {
  Editor e;
  writeTheme("Mine.txt", "color_main: #223344\n");
  e.gui->loadTheme("Mine.txt");
  ASSERT_TRUE(fileExists(userSettingsPath()));
  ASSERT_EQ(std::remove(userSettingsPath().c_str()), 0);
  // The same theme again (as the next opening of the editor loads it): nothing to write.
  e.plugin->CloseWindow();
  e.openWindow();
  EXPECT_TRUE(sameColor(e.gui->styleOwner().getColor("main"), IColor(255, 0x22, 0x33, 0x44)));
  EXPECT_FALSE(fileExists(userSettingsPath()));
  // A change is written.
  writeTheme("Other.txt", "color_main: #556677\n");
  e.gui->loadTheme("Other.txt");
  EXPECT_TRUE(fileExists(userSettingsPath()));
  EXPECT_NE(readTextFile(userSettingsPath()).find("Other.txt"), std::string::npos);
}

TEST(TambrelGUITheme, ShaderNamesOutsideTheThemeFolderOrMissingKeepTheBuiltInShaders) {
  Editor e;
  ASSERT_NE(e.gui->sound().blobEditor(), nullptr);
  const std::string custom = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  writeTheme("glow.frag", custom);
  // A file next to the Theme folder that a "../" name would reach.
  ASSERT_TRUE(writeFile(custom.data(), custom.size(), dataFolderPath() + "outside.frag", true));

  struct Case {
    const char* shader;
    bool custom;
  };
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
    writeTheme("S.txt", std::string("var_shader: ") + c.shader + "\ncolor_main: #010203\n");
    e.gui->loadTheme("S.txt");
    EXPECT_EQ(e.gui->sound().blobEditor()->canvas().fragmentSource(), c.custom ? custom : builtInFragment()) << c.shader;
  }
  EXPECT_TRUE(isSafeThemeFileName("glass.frag"));
  EXPECT_FALSE(isSafeThemeFileName(""));
  EXPECT_FALSE(isSafeThemeFileName("a..b.frag"));
}

// A theme that names two keys, chosen from the settings menu, styles every later instance with
// the built-in theme under it: the picture is the built-in one except where the two keys paint.
TEST(TambrelGUITheme, APartialThemeChosenInTheMenuStylesTheNextInstance) {
  FrozenClock clock;
  Editor first;
  const std::vector<IColor> builtIn = picture(*first.g, "theme-built-in.png");
  const int w = first.g->PixelWidth();

  writeTheme("Partial.txt", "color_top_bg: #2a4f8c\ncolor_bottom_bg: #8c2a4f\n");
  static_cast<iplug::igraphics::HeadlessPlatform&>(first.g->GetPlatform()).ChooseMenuText({"Theme", "Partial"});
  const IRECT& logo = first.gui->topBar().settingsMenu()->GetRECT();
  first.g->OnMouseDown(logo.MW(), logo.MH(), iplug::igraphics::IMouseMod(true));
  first.g->OnMouseUp(logo.MW(), logo.MH(), iplug::igraphics::IMouseMod(true));
  ASSERT_EQ(first.plugin->getUserSetting("ui_theme", true), "Partial.txt");
  first.plugin->CloseWindow();

  std::unique_ptr<iplug::OfflineHost> next = anotherInstance();
  IGraphics* g = next->plugin().OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  const std::vector<IColor> themed = picture(*g, "theme-partial-next-instance.png");
  ASSERT_EQ(themed.size(), builtIn.size());

  // Inside the bars (y 0..40 and 536..602 at scale 1), away from their controls and edges.
  const auto at = [&](const std::vector<IColor>& p, int x, int y) { return p[static_cast<size_t>(y * w + x)]; };
  EXPECT_TRUE(sameColor(at(themed, 396, 20), IColor(255, 0x2a, 0x4f, 0x8c)));
  EXPECT_TRUE(sameColor(at(themed, 200, 570), IColor(255, 0x8c, 0x2a, 0x4f)));
  // Between the bars (track colours, knobs, panels, the blob editor) nothing moved a bit.
  int changed = 0;
  for (int y = 44; y < 532; ++y)
    for (int x = 0; x < w; ++x) changed += !sameColor(at(themed, x, y), at(builtIn, x, y));
  EXPECT_EQ(changed, 0) << "of " << w * (532 - 44) << " pixels";
  // And the bars changed, from the built-in header colour.
  EXPECT_FALSE(sameColor(at(builtIn, 396, 20), at(themed, 396, 20)));
  next->plugin().CloseWindow();
}

// "ui_theme" in the settings file is anyone's to edit: only names of files inside the Theme folder
// load; anything else shows the built-in theme and leaves the settings file as it was.
TEST(TambrelGUITheme, TheSettingsFilesThemeNameMustStayInsideTheThemeFolder) {
  const std::string outsideTheme = "color_main: #ff0000\n";
  struct Case {
    const char* name;  // "@" stands for the data folder's path
    bool loads;
  } cases[] = {
      {"Mine.txt", true},
      {"sub/Mine.txt", true},
      {"../outside.txt", false},
      {"sub/../../outside.txt", false},
      {"./../outside.txt", false},
      {"sub//../../outside.txt", false},
      {"..", false},
      {"@outside.txt", false},
      {"/", false},
      {"..\\outside.txt", false},
  };
  for (const Case& c : cases) {
    Editor e("", false);
    writeTheme("Mine.txt", "color_main: #00ff00\n");
    writeTheme("sub/Mine.txt", "color_main: #00ff00\n");
    ASSERT_TRUE(writeFile(outsideTheme.data(), outsideTheme.size(), dataFolderPath() + "outside.txt", true));
    std::string name = c.name;
    if (name[0] == '@') name = dataFolderPath() + name.substr(1);
    e.plugin->setUserSetting("ui_theme", name);
    const std::string settings = readTextFile(userSettingsPath());
    e.openWindow();
    const IColor main = e.gui->styleOwner().getColorOr("main", IColor(0, 0, 0, 0));
    if (c.loads) {
      EXPECT_TRUE(sameColor(main, IColor(255, 0, 255, 0))) << name;
    } else {
      EXPECT_EQ(main.A, 0) << name;  // the built-in theme has no "main"
      EXPECT_TRUE(sameColor(e.gui->styleOwner().getColor("track1"), builtInTheme().getColor("track1"))) << name;
    }
    EXPECT_EQ(readTextFile(userSettingsPath()), settings) << name;
  }
  EXPECT_TRUE(isThemeFileName("a/b/c.txt"));
  EXPECT_FALSE(isThemeFileName("a/"));
  EXPECT_FALSE(isThemeFileName(std::string("a\0b.txt", 7)));
}
