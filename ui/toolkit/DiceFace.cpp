// The dice button's face and shake.
#include "ui/toolkit/DiceFace.h"

#include <algorithm>

// Looks up the pips of a clamped face in one shared static table, and scales a random draw into a
// signed shake offset.
const std::vector<int>& dicePipCells(int face) {
  static const std::vector<int> kCells[6] = {
      {4}, {2, 6}, {2, 4, 6}, {0, 2, 6, 8}, {0, 2, 4, 6, 8}, {0, 2, 3, 5, 6, 8},
  };
  return kCells[std::clamp(face, 0, 5)];
}

float diceJitter(int randValue, int rollTicks, float dotRadius) {
  const int r = randValue & 0x7FFF;
  // r = 0 gives +rollTicks x dotRadius, r = 32767 its negative.
  return (1.f - 2.f * static_cast<float>(r) / 32767.f) * static_cast<float>(rollTicks) * dotRadius;
}
