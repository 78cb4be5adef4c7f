// The folder drop-down on real temporary folders, through the framework's dispatch and the
// headless platform's scripted menu answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ToolkitTestUtil.h"
#include "ui/toolkit/DirDropDown.h"

namespace toolkit_test {
namespace {

using testing_support::TempFolder;
using Files = std::vector<std::string>;

void touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "x";
}

// The menu as text: items (tag in brackets), sub-menus in braces, separators as "--".
std::string describe(const IPopupMenu& menu) {
  std::string text;
  for (int i = 0; i < menu.NItems(); ++i) {
    const IPopupMenu::Item* item = menu.GetItem(i);
    if (!text.empty()) text += ", ";
    if (item->GetIsSeparator()) {
      text += "--";
    } else if (item->GetSubmenu() != nullptr) {
      text += std::string(item->GetText()) + " {" + describe(*item->GetSubmenu()) + "}";
    } else {
      text += std::string(item->GetText()) + "[" + std::to_string(item->GetTag()) + "]";
    }
  }
  return text;
}

struct DropDownFixture {
  explicit DropDownFixture(int arrows = DirDropDown::kNoArrows) {
    touch(root.path() + "a.blob");
    touch(root.path() + "b.blob");
    touch(root.path() + "Drums/c.blob");
    touch(root.path() + "Drums/notes.txt");
    touch(root.path() + "Empty/notes.txt");
    drop = s.attach(new DirDropDown(IRECT(0, 0, 200, 25), "preset", [this](IControl*) {
      ++actions;
    }, arrows));
    drop->setFolder(root.path(), ".blob");
  }
  // A click away from the arrows (the menu), later than any double click.
  void open() {
    s.advance(1.0);
    s.click(100, 12);
  }
  void arrow(bool right) {
    s.advance(1.0);
    s.click(right ? 195.f : 5.f, 12);
  }
  TempFolder root;
  Surface s{220, 40};
  int actions = 0;
  DirDropDown* drop = nullptr;
};

TEST(DirDropDown, MenuOfTheTreeWithCommandsSeparatorAndGroups) {
  DropDownFixture f;
  f.open();
  EXPECT_EQ(describe(f.drop->menu()), "Drums {c[0]}, a[1], b[2]");
  EXPECT_EQ(f.drop->fileList(), (Files{"Drums/c", "a", "b"}));
  EXPECT_EQ(f.actions, 0);  // dismissed: nothing
  const auto menus = f.s.platform().RequestsOf("menu");
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].bounds, IRECT(0, 25, 0, 25));  // the bottom-left corner, zero-sized

  f.drop->setBeforeOpen([](DirDropDown& d) {
    d.extraItems() = {"Save Preset", "Resize UI|100%", "Show Folder", "Resize UI|125%"};
  });
  f.s.platform().ChooseMenuItem({6, 1});  // Resize UI, 125%
  f.open();
  EXPECT_EQ(describe(f.drop->menu()),
            "Save Preset[1000000], Show Folder[1000002], --, Drums {c[0]}, a[1], b[2], "
            "Resize UI {100%[1000001], 125%[1000003]}");
  EXPECT_EQ(f.actions, 1);
  EXPECT_EQ(f.drop->choiceKind(), DirDropDown::kCommandChoice);
  EXPECT_EQ(f.drop->chosenCommand(), 3);
  EXPECT_EQ(f.drop->chosenText(), "Resize UI|125%");
  EXPECT_EQ(f.drop->selectedPath(), "");

  f.s.platform().ChooseMenuItem({3, 0});  // Drums, c
  f.open();
  EXPECT_EQ(f.drop->choiceKind(), DirDropDown::kFileChoice);
  EXPECT_EQ(f.drop->selectedPath(), "Drums/c.blob");
  EXPECT_EQ(f.drop->shownText(), "Drums/c");
  EXPECT_EQ(f.drop->chosenText(), "c");
  EXPECT_EQ(f.drop->selectedIndex(), 0);
}

TEST(DirDropDown, AFileNamedLikeACommandLoadsAsAFile) {
  DropDownFixture f;
  touch(f.root.path() + "Save Preset.blob");
  f.drop->setBeforeOpen([](DirDropDown& d) { d.extraItems() = {"Save Preset"}; });
  f.s.platform().ChooseMenuTag(3);  // the file "Save Preset" (Drums/c, a, b, Save Preset)
  f.open();
  EXPECT_EQ(f.drop->choiceKind(), DirDropDown::kFileChoice);
  EXPECT_EQ(f.drop->chosenCommand(), -1);
  EXPECT_EQ(f.drop->chosenText(), "Save Preset");  // the same text as the command ...
  EXPECT_EQ(f.drop->selectedPath(), "Save Preset.blob");  // ... but a file's path
  f.s.platform().ChooseMenuTag(kCommandTagBase);
  f.open();
  EXPECT_EQ(f.drop->choiceKind(), DirDropDown::kCommandChoice);
  EXPECT_EQ(f.drop->chosenCommand(), 0);
  EXPECT_EQ(f.drop->chosenText(), "Save Preset");
  EXPECT_EQ(f.drop->selectedPath(), "");
}

TEST(DirDropDown, ArrowsWrapBothWaysFromTheShownText) {
  DropDownFixture f(DirDropDown::kArrowsBothEnds);
  f.drop->setSelection("Drums/c.blob");
  EXPECT_EQ(f.drop->shownText(), "Drums/c");
  f.arrow(true);
  EXPECT_EQ(f.drop->shownText(), "a");
  EXPECT_EQ(f.drop->selectedPath(), "a.blob");
  EXPECT_EQ(f.drop->choiceKind(), DirDropDown::kFileChoice);
  f.arrow(true);
  f.arrow(true);
  EXPECT_EQ(f.drop->shownText(), "Drums/c");  // past the last: the first
  f.arrow(false);
  EXPECT_EQ(f.drop->shownText(), "b");  // before the first: the last
  EXPECT_EQ(f.actions, 4);
  EXPECT_TRUE(f.s.platform().RequestsOf("menu").empty());  // arrows never open the menu

  // No selection and nothing shown: right gives the first, left the last.
  DropDownFixture g(DirDropDown::kArrowsRight);
  g.drop->setFolder(g.root.path(), ".blob");
  g.s.advance(1.0);
  g.s.click(199, 12);  // right arrow of the pair at the right end
  EXPECT_EQ(g.drop->shownText(), "Drums/c");
  DropDownFixture h(DirDropDown::kArrowsRight);
  h.s.advance(1.0);
  h.s.click(200 - 14 - 1, 12);  // its left arrow
  EXPECT_EQ(h.drop->shownText(), "b");
}

TEST(DirDropDown, EmptyFoldersGiveCommandsOnlyAndDeadArrows) {
  TempFolder empty;
  Surface s(220, 40);
  int actions = 0;
  DirDropDown* drop = s.attach(new DirDropDown(IRECT(0, 0, 200, 25), "preset",
                                               [&](IControl*) { ++actions; },
                                               DirDropDown::kArrowsBothEnds));
  drop->setFolder(empty.path(), ".blob");
  drop->setSelection("gone.blob");
  s.click(5, 12);
  s.advance(1.0);
  s.click(195, 12);
  EXPECT_EQ(actions, 0);
  EXPECT_EQ(drop->shownText(), "gone");
  drop->extraItems() = {"Save Preset"};
  s.advance(1.0);
  s.click(100, 12);
  EXPECT_EQ(describe(drop->menu()), "Save Preset[1000000]");
}

TEST(DirDropDown, FilterNewFilesAndLinkLoops) {
  DropDownFixture f;
  f.drop->setPathFilter("Drums/");
  f.open();
  EXPECT_EQ(describe(f.drop->menu()), "Drums {c[0]}");
  f.drop->setPathFilter("");
  touch(f.root.path() + "Drums/d.blob");  // added between two openings
  std::filesystem::create_directory_symlink(f.root.path(), f.root.path() + "Drums/loop");
  f.open();
  EXPECT_EQ(describe(f.drop->menu()), "Drums {c[0], d[1]}, a[2], b[3]");
  f.arrow(true);  // no arrows here: a click anywhere opens the menu
  EXPECT_EQ(f.s.platform().RequestsOf("menu").size(), 3u);
}

TEST(DirDropDown, SelectionModifiedAndTheLook) {
  DropDownFixture f(DirDropDown::kArrowsBothEnds);
  f.s.delegate.loadStyle(
      "color_preset_bg: #111\ncolor_preset_text: #f5f5f5\ncolor_preset_border: #f00\n"
      "value_preset_border: 2\nvalue_preset_corner: 3",
      true);
  f.drop->setSelection("Drums/c.blob");
  f.drop->setModified(true);
  EXPECT_EQ(f.drop->shownText(), "Drums/c");  // the "*" is drawn, never stored
  f.s.draw();
  f.s.writePng("dir_drop_down");
  EXPECT_TRUE(near(f.s.pixel(100, 12), IColor(255, 0x11, 0x11, 0x11), 0));
  EXPECT_TRUE(near(f.s.pixel(100, 0.5f), IColor(255, 255, 0, 0), 0));  // border, inside the box
  EXPECT_EQ(f.drop->arrowRect(0), IRECT(0, 0, 14, 25));   // round(25 x 0.56) = 14
  EXPECT_EQ(f.drop->arrowRect(1), IRECT(186, 0, 200, 25));
  // The arrows are chevrons in the text colour: some pixels of each arrow box are light.
  for (int which = 0; which < 2; ++which) {
    const IRECT r = f.drop->arrowRect(which);
    int light = 0;
    for (float x = r.L + 0.5f; x < r.R; x += 1.f) {
      for (float y = r.T + 3.5f; y < r.B - 3.f; y += 1.f) light += f.s.pixel(x, y).R > 200 ? 1 : 0;
    }
    EXPECT_GT(light, 10) << which;
  }
  f.arrow(false);  // a choice clears the modified flag
  EXPECT_FALSE(f.drop->modified());
}

}  // namespace
}  // namespace toolkit_test
