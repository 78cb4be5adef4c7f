// The editor's built-in files: the table in its order, every font through FreeType (ours) and
// fontconfig's scanner, every icon through librsvg (ours) and rsvg-convert, the two themes whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "TambrelGUITestUtil.h"
#include "core/Files.h"
#include "framework/igraphics/IGEditorDelegate.h"
#include "ui/toolkit/StyleOwner.h"

using namespace gui_test;

namespace {

// Runs a command line; its standard output, and its exit code in status.
std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    // With no pipe, status is -1 and the output empty, so a caller that checks for status 0 fails
    // instead of reading an empty answer as a result.
    status = -1;
    return out;
  }
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose waits for the command to end and gives its wait status, not the bare exit code: on
  // Linux an exit code of 1 arrives as 256. Compare it with 0 only.
  status = pclose(pipe);
  return out;
}

// Writes the entry's bytes under its own name, so that command-line tools can read what is built
// in. A failed write is recorded but the path is still returned. The file belongs to the caller's
// folder, which has to outlive the command that reads it.
std::string dump(const ResourceEntry& entry, testing_support::TempFolder& folder) {
  const std::string path = folder.path() + entry.name;
  EXPECT_TRUE(writeFile(entry.data, entry.size, path, true)) << path;
  return path;
}

// The length test comes first because size() - 4 would wrap round for a shorter name. "undo.svg"
// has 8 characters, so the last four from position 4 are compared.
bool isSvg(const std::string& name) { return name.size() > 4 && name.substr(name.size() - 4) == ".svg"; }

}  // namespace

TEST(TambrelGUIResources, TheTableHoldsTwentyOneFilesInItsOrder) {
  const char* names[21] = {"Barlow-500.ttf",  "Barlow-600.ttf",    "blob.vert",       "blob_dome.jpg",
                           "blob_glass.frag", "eraser.svg",        "finger-drag.svg", "helpStrings.txt",
                           "lock.svg",        "lock_open.svg",     "magnet.svg",      "pauseIcon.svg",
                           "playIcon.svg",    "reflectHori.svg",   "reflectVert.svg", "style_default.txt",
                           "theme_default.txt", "undo.svg",        "unundo.svg",      "orvek600.ttf",
                           "orvekLogo.svg"};
  // Fatal, because the loop below indexes the table up to 20 whatever its real size.
  ASSERT_EQ(kEditorResourceCount, 21);
  for (int k = 0; k < 21; ++k) {
    EXPECT_STREQ(editorResourceName(k), names[k]);
    EXPECT_GT(editorResource(k).size, 100u) << names[k];
    // Reads one byte past the counted size: each entry is stored with a closing zero that size
    // leaves out.
    EXPECT_EQ(editorResource(k).data[editorResource(k).size], 0) << names[k];  // readable as text
  }
}

TEST(TambrelGUIResources, EveryFontLoadsInFreeTypeAndFontconfigNamesItsFamily) {
  iplug::igraphics::IGEditorDelegate delegate;
  IGraphics g(delegate, 100, 100);
  testing_support::TempFolder folder;
  struct Case {
    int entry;
    const char* family;
    const char* weight;  // fontconfig's weight number: 100 medium, 180 semibold
  };
  // "Barlow" is also the start of "Barlow Condensed", and the family is compared as a prefix, so
  // the first two cases don't tell those two families apart.
  const Case cases[] = {{kResMainFont, "Barlow", "100"}, {kResBoldFont, "Barlow", "180"},
                        {kResBigFont, "Barlow Condensed", "180"}};
  for (const Case& c : cases) {
    const ResourceEntry& entry = editorResource(c.entry);
    EXPECT_TRUE(loadFontResource(g, entry.name, entry)) << entry.name;
    iplug::igraphics::IRECT bounds;
    // The font is asked for by the entry name it was loaded under just above, so the two have to
    // stay the same string.
    EXPECT_GT(g.MeasureText(iplug::igraphics::IText(17.f, iplug::igraphics::IColor(), entry.name), "ORVEK", bounds), 20.f);
    int status = 0;
    // The single quotes keep the shell from taking the bar in the format as a pipe. Output such as
    // "Barlow SemiBold|180" then splits at position 15.
    const std::string out = run("fc-scan --format '%{family}|%{weight}' '" + dump(entry, folder) + "'", status);
    EXPECT_EQ(status, 0) << entry.name;
    // fontconfig names the face by family and style ("Barlow SemiBold"), then its weight.
    const size_t bar = out.find('|');
    // Without a bar, find gives npos and bar + 1 below would wrap to 0, comparing the whole output
    // with the weight.
    ASSERT_NE(bar, std::string::npos) << out;
    EXPECT_EQ(out.compare(0, std::strlen(c.family), c.family), 0) << out;
    EXPECT_EQ(out.substr(bar + 1), c.weight) << entry.name;
  }
  // An entry without data has to be refused with false.
  EXPECT_FALSE(loadFontResource(g, "none", ResourceEntry{0, "none", nullptr}));
}

TEST(TambrelGUIResources, EveryIconParsesWithLibrsvgAndConvertsToAPicture) {
  iplug::igraphics::IGEditorDelegate delegate;
  IGraphics g(delegate, 100, 100);
  testing_support::TempFolder folder;
  int icons = 0;
  for (int k = 0; k < kEditorResourceCount; ++k) {
    const ResourceEntry& entry = editorResource(k);
    if (!isSvg(entry.name)) continue;
    ++icons;
    const iplug::igraphics::ISVG svg = loadSvgResource(g, entry);
    EXPECT_TRUE(svg.IsValid()) << entry.name;
    EXPECT_GT(svg.W(), 0.f) << entry.name;
    EXPECT_GT(svg.H(), 0.f) << entry.name;
    // Single-colour icons: black fills only, so the controls' colour override covers them whole.
    const std::string text(reinterpret_cast<const char*>(entry.data), entry.size);
    // A plain text search, so even an attribute that switches the stroke off counts as a failure.
    EXPECT_EQ(text.find("stroke"), std::string::npos) << entry.name;
    EXPECT_EQ(text.find("<text"), std::string::npos) << entry.name;  // the logo is paths
    const std::string svgPath = dump(entry, folder);
    const std::string png = testing_support::outputPath(std::string("icon-") + entry.name + ".png");
    int status = 0;
    run("rsvg-convert -w 96 -o '" + png + "' '" + svgPath + "' 2>&1", status);
    // Fatal, since the Python step opens the picture this command writes.
    ASSERT_EQ(status, 0) << entry.name;
    // The picture has ink, and not everywhere.
    const std::string out = testing_support::runPython(
        "from PIL import Image\nim = Image.open('" + png + "').convert('RGBA')\n"
        "a = [p[3] for p in im.getdata()]\nprint(sum(1 for v in a if v > 128) / len(a))\n");
    // The script prints one number, the share of pixels whose alpha is above 128. In a 96 x 96
    // picture the limits below mean at least 738 and at most 7372 of 9216 pixels.
    const std::vector<double> ink = testing_support::parseNumbers(out);
    ASSERT_EQ(ink.size(), 1u) << entry.name;
    EXPECT_GT(ink[0], 0.08) << entry.name;
    EXPECT_LT(ink[0], 0.8) << entry.name;
  }
  // The number of .svg names in the table, so an icon added there has to be counted here too.
  EXPECT_EQ(icons, 12);
}

TEST(TambrelGUIResources, TheSecondThemeSetsEveryKeyOfTheBuiltInOne) {
  StyleOwner builtIn, second;
  const ResourceEntry& a = editorResource(kResStyleDefault);
  const ResourceEntry& b = editorResource(kResThemeDefault);
  builtIn.loadStyle(reinterpret_cast<const char*>(a.data), static_cast<int32_t>(a.size), true);
  second.loadStyle(reinterpret_cast<const char*>(b.data), static_cast<int32_t>(b.size), true);
  // Keeps the loops below from passing on a theme that failed to load and has no keys.
  ASSERT_GT(builtIn.colors().size(), 100u);
  int differing = 0;
  for (const auto& [key, color] : builtIn.colors()) {
    ASSERT_TRUE(second.colors().count(key)) << key;
    const auto& other = second.colors().find(key)->second;
    if (other.R != color.R || other.G != color.G || other.B != color.B) ++differing;
  }
  for (const auto& [key, value] : builtIn.values()) EXPECT_TRUE(second.values().count(key)) << key;
  // Equal counts, with every built-in key found above, mean the two colour sets have the same
  // keys. For the values only the one direction is checked.
  EXPECT_EQ(second.colors().size(), builtIn.colors().size());
  // Integer division: with 101 colours at least 51 have to differ. Alpha alone doesn't count as a
  // difference.
  EXPECT_GT(differing, static_cast<int>(builtIn.colors().size()) / 2);  // a look of its own
}
