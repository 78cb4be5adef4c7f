// The folder drop-down's scan and menu on real temporary folders, and the arrow steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "ui/toolkit/FolderMenu.h"

namespace {

using testing_support::TempFolder;
using Files = std::vector<std::string>;

void touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "x";
}

// The menu as text: items by name (tag in brackets), sub-menus in braces, separators as "--".
std::string describe(const std::vector<FolderMenuItem>& items) {
  std::string text;
  for (const FolderMenuItem& item : items) {
    if (!text.empty()) text += ", ";
    if (item.separator) {
      text += "--";
    } else if (item.submenu) {
      text += item.text + " {" + describe(item.children) + "}";
    } else {
      text += item.text + "[" + std::to_string(item.tag) + "]";
    }
  }
  return text;
}

TEST(FolderMenu, TreeWithSubFoldersFirstAndEmptyFoldersPruned) {
  TempFolder root;
  touch(root.path() + "b.blob");
  touch(root.path() + "a.blob");
  touch(root.path() + "Drums/c.blob");
  touch(root.path() + "Drums/notes.txt");
  touch(root.path() + "Empty/readme.txt");
  touch(root.path() + "deep/er/d.blob");
  touch(root.path() + ".hidden/e.blob");
  touch(root.path() + "A.BLOB");  // the extension is case-sensitive
  const FolderScan scan = scanFolderTree(root.path(), ".blob", "", true);
  EXPECT_EQ(scan.files, (Files{"deep/er/d", "Drums/c", "a", "b"}));
  EXPECT_EQ(describe(scan.items), "deep {er {d[0]}}, Drums {c[1]}, a[2], b[3]");
  // Without a menu the same files.
  EXPECT_EQ(scanFolderTree(root.path(), ".blob", "", false).files, scan.files);
  // The path filter is matched against the relative path, case-sensitively.
  EXPECT_EQ(scanFolderTree(root.path(), ".blob", "Drums/", true).files, (Files{"Drums/c"}));
  EXPECT_EQ(scanFolderTree(root.path(), ".blob", "drums/", true).files, Files{});
  EXPECT_EQ(describe(scanFolderTree(root.path(), ".blob", "Drums/", true).items), "Drums {c[0]}");
  // A missing or empty root gives nothing.
  EXPECT_TRUE(scanFolderTree(root.path() + "nothing/", ".blob", "", true).files.empty());
  EXPECT_TRUE(scanFolderTree("", ".blob", "", true).items.empty());
}

TEST(FolderMenu, SymbolicLinkLoopsAreNotFollowed) {
  TempFolder root;
  touch(root.path() + "kits/k.blob");
  std::filesystem::create_directory_symlink(root.path(), root.path() + "kits/loop");
  std::filesystem::create_directory_symlink(root.path() + "kits", root.path() + "again");
  std::filesystem::create_symlink(root.path() + "kits/k.blob", root.path() + "link.blob");
  const FolderScan scan = scanFolderTree(root.path(), ".blob", "", true);
  EXPECT_EQ(scan.files, (Files{"kits/k", "link"}));  // links to files are files
  EXPECT_EQ(describe(scan.items), "kits {k[0]}, link[1]");
}

TEST(FolderMenu, CommandsSeparatorFoldersAndGroups) {
  std::vector<FolderMenuItem> scanned(1);
  scanned[0].text = "a";
  scanned[0].tag = 0;
  const std::vector<std::string> extras{"Save Preset", "Resize UI|125%", "Show Folder",
                                        "Resize UI|100%", "Theme|dark"};
  EXPECT_EQ(describe(buildFolderMenu(scanned, extras)),
            "Save Preset[1000000], Show Folder[1000002], --, a[0], "
            "Theme {dark[1000004]}, Resize UI {100%[1000003], 125%[1000001]}");
  // No separator without files, nor without commands.
  EXPECT_EQ(describe(buildFolderMenu({}, {"Save Preset"})), "Save Preset[1000000]");
  EXPECT_EQ(describe(buildFolderMenu(scanned, {"G|x"})), "a[0], G {x[1000000]}");
}

TEST(FolderMenu, WholePathComponentsShowAnEntry) {
  EXPECT_TRUE(entryShows("Drums/BigKick", "BigKick"));
  EXPECT_TRUE(entryShows("Drums/BigKick", "Drums/BigKick"));
  EXPECT_TRUE(entryShows("Kick", "Kick"));
  EXPECT_FALSE(entryShows("Drums/BigKick", "Kick"));
  EXPECT_FALSE(entryShows("Drums/BigKick", "ums/BigKick"));
  EXPECT_FALSE(entryShows("Kick", ""));
}

TEST(FolderMenu, ArrowSteps) {
  const Files files{"Drums/BigKick", "Drums/c", "Kick", "a"};
  struct Case {
    int selected;
    const char* shown;
    int delta;
    int expected;
  } cases[] = {
      {-1, "Drums/c", +1, 2},   // no selection: found by the shown text
      {-1, "c", +1, 2},         // by its last component
      {-1, "Kick", +1, 3},      // "Kick" is entry 2, not Drums/BigKick
      {3, "a", +1, 0},          // wraps forward
      {0, "Drums/BigKick", -1, 3},  // wraps back
      {-1, "", +1, 0},          // nothing shown: first ...
      {-1, "", -1, 3},          // ... or last
      {-1, "missing", -1, 3},
      {1, "a", +1, 0},          // a selection that no longer shows the text is dropped
      {7, "a", -1, 2},          // out of range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stepFolderSelection(files, c.selected, c.shown, c.delta), c.expected)
        << c.selected << " " << c.shown << " " << c.delta;
  }
  EXPECT_EQ(stepFolderSelection({}, -1, "a", +1), -1);
  EXPECT_EQ(stepFolderSelection({}, 0, "a", -1), -1);
}

}  // namespace
