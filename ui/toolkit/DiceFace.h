// The dice button's face and shake: which of the 3 x 3 cells hold pips, and the jitter of a roll.
#pragma once

#include <vector>

// Cells 0..8, row by row from the top left, holding the pips of face 0..5 (face k shows k + 1).
const std::vector<int>& dicePipCells(int face);

// One axis of the shake: (1 - 2 r / 32767) x rollTicks x dotRadius, r a 15-bit draw of rand()
// (rand() & 0x7FFF, whatever the C library's RAND_MAX), so |jitter| <= rollTicks x dotRadius.
float diceJitter(int randValue, int rollTicks, float dotRadius);
