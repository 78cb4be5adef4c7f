// What a user does in the editor, for front ends without one: open a saved project, drop a folder
// of recordings onto the instrument, press the dice, stop the sequencer, save a preset; and what
// the editor shows of the instrument (its tempo, pattern and mode). UI thread, between blocks.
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
// The dice as the editor's button rolls them (seeded from the clock). False when plugin is not
// the instrument.
bool rollDice(iplug::IPlugVST3& plugin, DiceRoll roll);

// What the instrument will play: the internal sequencer and the tracks' sounds. False when plugin
// is not the instrument.
struct PlayInfo {
  double tempo = 0.0;   // "BPM", beats per minute
  bool hostSync = false;  // "Host Sync" on: it follows the host's tempo and position
  int steps = 0;        // steps of all tracks of the pattern
  bool kitMode = true;  // "SynthTrack" off: pitch classes 8 to 11 steer the sequencer
  int tracksWithSound = 0;  // tracks whose sound slots, as the audio thread has them, hold one
};
bool playInfo(iplug::IPlugVST3& plugin, PlayInfo& info);
// The play button pressed to stop: the next block releases the sequencer's notes. False when
// plugin is not the instrument.
bool stopSequencer(iplug::IPlugVST3& plugin);

// The editor's status line ("" when plugin is not the instrument): why the last load failed.
std::string statusText(iplug::IPlugVST3& plugin);
// The preset's name as the editor's name box shows it ("" when plugin is not the instrument).
std::string presetName(iplug::IPlugVST3& plugin);
// The editor's Save Preset: the state as a preset file at path (folders made), named after the
// file. False, with the reason in statusText, when it cannot be written or plugin is not the
// instrument.
bool savePresetFile(iplug::IPlugVST3& plugin, const std::string& path);

// How many sounds (".blob" files) the instrument's sound library holds, with the library's folder
// in folder; -1 when plugin is not the instrument.
int librarySoundCount(iplug::IPlugVST3& plugin, std::string& folder);

// Opens a saved project before processing starts (so the start-up choice does not run): a preset
// file (the plug-in's state alone; the host's "not bypassed" word is added as a host adds it) or
// else a host state file as it is; neither given is nothing to do. False, with a line on stderr
// that starts with program, for a file that cannot be read or that the instrument refuses (with
// the instrument's reason).
bool restoreProject(iplug::OfflineHost& host, const std::string& preset, const std::string& state,
                    const char* program);
