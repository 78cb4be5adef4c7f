// User settings file: first-run bytes, tolerant reading, whole rewrites.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "plugin/Paths.h"
#include "plugin/UserSettings.h"
#include "core/Files.h"

using testing_support::TempDataRoot;

// These tests drive the settings store against real files: alternating key and value lines, parsed
// into a map and written back in full when a value is set. Each test creates a TempDataRoot before
// asking for any path, because the paths are worked out from an environment variable that object
// sets. Expectations compare the file's exact bytes as well as the values get() returns.
TEST(UserSettings, FirstRunWritesTheThemeEntryUnderTheDataRoot) {
  TempDataRoot root;
  EXPECT_EQ(userSettingsPath(), root.path() + "Orvek Data/userSettings.dat");
  UserSettings settings(userSettingsPath());
  settings.load();
  EXPECT_EQ(readTextFile(userSettingsPath()), "ui_theme\nDefault.txt\n");
  EXPECT_EQ(settings.get("ui_theme", false), "Default.txt");
  EXPECT_EQ(settings.get("absent", false), "");
}

TEST(UserSettings, SetRewritesTheWholeFileInKeyOrder) {
  TempDataRoot root;
  UserSettings settings(userSettingsPath());
  settings.load();
  EXPECT_TRUE(settings.set("ui_size_percent", "150"));
  // The new key comes first although it was set last: the two names first differ at 's' against
  // 't'.
  EXPECT_EQ(readTextFile(userSettingsPath()), "ui_size_percent\n150\nui_theme\nDefault.txt\n");
  // Lines that would break the pairing are refused and the file stays.
  EXPECT_FALSE(settings.set("ui_theme", ""));
  EXPECT_FALSE(settings.set("ui_theme", "a\nb"));
  EXPECT_FALSE(settings.set("", "x"));
  EXPECT_EQ(readTextFile(userSettingsPath()), "ui_size_percent\n150\nui_theme\nDefault.txt\n");
}

TEST(UserSettings, ReloadSeesAnotherInstancesChange) {
  TempDataRoot root;
  UserSettings first(userSettingsPath());
  UserSettings second(userSettingsPath());
  first.load();
  second.load();
  first.set("ui_theme", "Dark.txt");
  // With false, get() answers from what this instance loaded earlier; true makes it notice the
  // first one's write.
  EXPECT_EQ(second.get("ui_theme", false), "Default.txt");
  EXPECT_EQ(second.get("ui_theme", true), "Dark.txt");
}

TEST(UserSettings, ReadingIsTolerant) {
  TempDataRoot root;
  struct Case {
    const char* what;
    // A std::string, so that the binary case can carry a NUL through its explicit length of 4.
    std::string text;
    SettingsMap expected;
  } cases[] = {
      {"three lines", "a\n1\nb\n", {{"a", "1"}}},
      {"blank lines", "\n\na\n\n1\n\n\nb\n2", {{"a", "1"}, {"b", "2"}}},
      {"truncated value", "ui_theme\nDefa", {{"ui_theme", "Defa"}}},
      {"CRLF kept", "k\r\nv\r\n", {{"k\r", "v\r"}}},
      {"binary", std::string("\0\xff\n\x01", 4), {{std::string("\0\xff", 2), "\x01"}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    const std::string path = root.path() + "settings-case";
    ASSERT_TRUE(writeTextFile(c.text, path));
    SettingsMap map;
    EXPECT_TRUE(readKeyValueFile(path, map));
    EXPECT_EQ(map, c.expected) << c.what;
  }
  SettingsMap kept{{"x", "1"}};
  // A missing file counts as success and leaves the map's entries alone.
  EXPECT_TRUE(readKeyValueFile(root.path() + "missing", kept));
  EXPECT_EQ(kept, (SettingsMap{{"x", "1"}}));
}

TEST(UserSettings, ExistingFileIsReadNotReplaced) {
  TempDataRoot root;
  ASSERT_TRUE(writeTextFile("ui_size_percent\n200\n", userSettingsPath()));
  UserSettings settings(userSettingsPath());
  settings.load();
  EXPECT_EQ(settings.get("ui_size_percent", false), "200");
  // The default theme is not added to a file that already exists, so the key stays absent.
  EXPECT_EQ(settings.get("ui_theme", false), "");
  EXPECT_EQ(readTextFile(userSettingsPath()), "ui_size_percent\n200\n");
}

TEST(Paths, DataRootFallsBackThroughXdgToHome) {
  TempDataRoot root;
  EXPECT_EQ(dataRootPath(), root.path());
  EXPECT_EQ(soundsFolderPath(), root.path() + "Orvek Sounds/");
  EXPECT_EQ(themeFolderPath(), root.path() + "Orvek Data/Theme/");
  const std::string saved = root.path();
  const char* home = std::getenv("HOME");
  // Copied, since setenv may invalidate the pointer getenv returned.
  const std::string savedHome = home != nullptr ? home : "";
  ::unsetenv("ORVEK_DATA_ROOT");
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  EXPECT_EQ(dataRootPath(), "/xdg/data/Quillmoor/");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(dataRootPath(), "/home/someone/.local/share/Quillmoor/");
  ::setenv("ORVEK_DATA_ROOT", saved.c_str(), 1);
  ::setenv("HOME", savedHome.c_str(), 1);
}
