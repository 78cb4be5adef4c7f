// The dice button: clicks and the menu through the framework's dispatch, the roll over display
// ticks, the pips on the surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ToolkitTestUtil.h"
#include "ui/toolkit/DiceButton.h"
#include "ui/toolkit/DiceFace.h"

namespace toolkit_test {
namespace {

struct DiceFixture {
  Surface s{100, 100};
  std::vector<int> modes;  // the mode at each action call
  DiceButton* dice = s.attach(new DiceButton(IRECT(10, 10, 90, 90), [this](IControl* c) {
    modes.push_back(static_cast<DiceButton*>(c)->mode());
  }));
};

TEST(DiceButton, LeftClickFiresOnceAndRollsForFourTicks) {
  DiceFixture f;
  f.s.click(50, 50);
  EXPECT_EQ(f.modes, std::vector<int>{DiceButton::kFullRandom});
  EXPECT_EQ(f.dice->rollTicks(), 4);
  for (int tick = 1; tick <= 4; ++tick) {
    f.dice->SetClean();
    f.dice->onDisplayTick();
    EXPECT_EQ(f.dice->mode(), DiceButton::kNone);
    EXPECT_TRUE(f.dice->IsDirty()) << tick;  // a new face to show
    EXPECT_EQ(f.dice->rollTicks(), 4 - tick);
    EXPECT_GE(f.dice->face(), 0);
    EXPECT_LE(f.dice->face(), 5);
  }
  const int face = f.dice->face();
  f.dice->SetClean();
  f.dice->onDisplayTick();
  EXPECT_FALSE(f.dice->IsDirty());  // still
  EXPECT_EQ(f.dice->face(), face);
  EXPECT_EQ(f.modes.size(), 1u);
}

TEST(DiceButton, RightClickMenuFiresWithItsModeAndDoesNotRoll) {
  DiceFixture f;
  const IMouseMod right(false, true);
  f.s.platform().ChooseMenuTag(1);
  f.s.click(50, 50, right);
  f.s.advance(1.0);  // not a double click
  f.s.platform().ChooseMenuTag(2);
  f.s.click(50, 50, right);
  EXPECT_EQ(f.modes, (std::vector<int>{DiceButton::kRandomSounds, DiceButton::kRandomSequence}));
  EXPECT_EQ(f.dice->rollTicks(), 0);
  const auto menus = f.s.platform().RequestsOf("menu");
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0].detail, "2 items");
  EXPECT_EQ(menus[0].bounds, IRECT(50, 50, 51, 51));
  EXPECT_STREQ(f.dice->menu().GetItem(0)->GetText(), "Random sounds");
  // Dismissed: nothing.
  f.s.platform().DismissMenu();
  f.s.advance(1.0);
  f.s.click(50, 50, right);
  EXPECT_EQ(f.modes.size(), 2u);
}

TEST(DiceButton, PipsSitOnTheirCellsAndShakeWithinTheRoll) {
  DiceFixture f;
  f.s.delegate.loadStyle("color_dice_bg: #00f\ncolor_dice_dots: #ff0", true);
  f.s.draw();
  // Face 2 (three pips: cells 2, 4, 6); h = 40, pips 20 apart around the centre (50, 50).
  const IColor yellow(255, 255, 255, 0), blue(255, 0, 0, 255);
  EXPECT_TRUE(near(f.s.pixel(50, 50), yellow, 0));
  EXPECT_TRUE(near(f.s.pixel(70, 30), yellow, 0));
  EXPECT_TRUE(near(f.s.pixel(30, 70), yellow, 0));
  EXPECT_TRUE(near(f.s.pixel(30, 30), blue, 0));
  EXPECT_TRUE(near(f.s.pixel(50, 45.5f), yellow, 0));  // radius 0.15 x 40 = 6
  EXPECT_TRUE(near(f.s.pixel(50, 43.5f), blue, 0));
  f.s.writePng("dice_face2");

  // One tick left of a roll: each pip moves by at most d = 6 on each axis, by the 15-bit draw.
  f.s.click(50, 50);
  for (int tick = 0; tick < 3; ++tick) f.dice->onDisplayTick();
  ASSERT_EQ(f.dice->rollTicks(), 1);
  std::srand(99);
  const float jx = diceJitter(std::rand(), 1, 6.f);
  const float jy = diceJitter(std::rand(), 1, 6.f);
  std::srand(99);
  f.s.draw();
  for (const int cell : dicePipCells(f.dice->face())) {
    const float x = 50.f + static_cast<float>(cell % 3 - 1) * 20.f + jx;
    const float y = 50.f + static_cast<float>(cell / 3 - 1) * 20.f + jy;
    EXPECT_TRUE(near(f.s.pixel(x, y), yellow, 0)) << cell;
  }
  f.s.writePng("dice_rolling");
}

TEST(DiceButton, WithoutThemeGreySquareDie) {
  DiceFixture f;
  f.s.draw();
  EXPECT_TRUE(near(f.s.pixel(10.5f, 10.5f), IColor(255, 150, 150, 150), 0));  // square corner
  EXPECT_TRUE(near(f.s.pixel(50, 50), IColor(255, 150, 150, 150), 0));
}

}  // namespace
}  // namespace toolkit_test
