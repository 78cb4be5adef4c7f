// What a user does in the editor, for front ends without one: open a saved project, drop a folder
// of recordings onto the instrument and press the dice. UI thread, between blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/IByteChunk.h"
#include "framework/IPlugVST3.h"
#include "framework/host/OfflineHost.h"

// What a drop of recordings came to.
struct DropImportReport {
  int found = 0;                       // audio files among the dropped paths
  int imported = 0;                    // written as sounds
  std::vector<std::string> refusals;   // why each of the others was refused, in import order
};

// Imports the audio files under folder as a drop of that folder would, then starts the import
// queue (as the analyser dialog's START does) and works it off through tick (the host's UI timer)
// until it is done. False when plugin is not the instrument.
bool importFolderAsDrop(iplug::IPlugVST3& plugin, const std::string& folder,
                        void (*tick)(void* context), void* context, DropImportReport& report);

// What the dice draw anew: the instrument's own dice modes, named here for front ends that see
// the framework alone.
enum class DiceRoll : int { kSounds = 1, kSequence = 2, kBoth = 3 };
// The dice in the given mode from a fixed seed. False when plugin is not the instrument.
bool rollDice(iplug::IPlugVST3& plugin, DiceRoll roll, uint32_t seed);

// How many sounds (".blob" files) the instrument's sound library holds, with the library's folder
// in folder; -1 when plugin is not the instrument.
int librarySoundCount(iplug::IPlugVST3& plugin, std::string& folder);

// Opens a saved project before processing starts (so the start-up choice does not run): a preset
// file (the plug-in's state alone; the host's "not bypassed" word is added as a host adds it) or
// else a host state file as it is; neither given is nothing to do. False, with a line on stderr
// that starts with program, for a file that cannot be read or that the instrument refuses.
bool restoreProject(iplug::OfflineHost& host, const std::string& preset, const std::string& state,
                    const char* program);
