// The dice faces and the shake of a roll.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "ui/toolkit/DiceFace.h"

namespace {

TEST(DiceFace, FaceKShowsKPlusOnePips) {
  for (int face = 0; face < 6; ++face) {
    EXPECT_EQ(dicePipCells(face).size(), static_cast<size_t>(face + 1));
    for (const int cell : dicePipCells(face)) {
      EXPECT_GE(cell, 0);
      EXPECT_LE(cell, 8);
      // Every face is symmetric under a half turn.
      const auto& cells = dicePipCells(face);
      EXPECT_NE(std::find(cells.begin(), cells.end(), 8 - cell), cells.end());
    }
  }
}

TEST(DiceFace, JitterStaysWithinTheRollForAnyRandValue) {
  const float d = 3.f;
  for (const int r : {0, 1, 0x3FFF, 0x7FFF, 0x8000, 0x12345678, INT_MAX}) {
    for (int ticks = 0; ticks <= 4; ++ticks) {
      EXPECT_LE(std::fabs(diceJitter(r, ticks, d)), ticks * d + 1e-5f) << r;
    }
  }
  EXPECT_FLOAT_EQ(diceJitter(0, 4, d), 12.f);
  EXPECT_FLOAT_EQ(diceJitter(0x7FFF, 4, d), -12.f);
  EXPECT_FLOAT_EQ(diceJitter(INT_MAX, 2, d), -6.f);  // a 31-bit rand() is cut to 15 bits
}

}  // namespace
