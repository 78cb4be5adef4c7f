// What a user does in the editor, for front ends without one: drop a folder of recordings onto the
// instrument and press the dice. UI thread, between blocks.
#pragma once

#include <cstdint>
#include <string>

#include "framework/IPlugVST3.h"

// Imports the audio files under folder as a drop of that folder would, then starts the import
// queue (as the analyser dialog's START does) and works it off, one file per idle tick, through
// tick (the host's UI timer). Returns the number of audio files found; message gets the last
// refusal, if any. -1 when plugin is not the instrument.
int importFolderAsDrop(iplug::IPlugVST3& plugin, const std::string& folder,
                       void (*tick)(void* context), void* context, std::string& message);

// What the dice draw anew: the instrument's own dice modes, named here for front ends that see
// the framework alone.
enum class DiceRoll : int { kSounds = 1, kSequence = 2, kBoth = 3 };
// The dice in the given mode from a fixed seed. False when plugin is not the instrument.
bool rollDice(iplug::IPlugVST3& plugin, DiceRoll roll, uint32_t seed);
