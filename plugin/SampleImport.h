// Sample import: audio files become ".blob" sounds under "0 User/" in the sounds folder, either
// straight away (up to two files) or through the import queue, one file per idle tick.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/blob/Blob.h"

inline constexpr const char* kUserSoundFolder = "0 User/";
// Compared at the end of a path, ignoring case.
inline const std::vector<std::string> kAudioExtensions{".wav", ".aif", ".aiff", ".flac"};
// More entries than this wait in the queue for the analyser dialog.
constexpr int kDirectImportLimit = 2;

// A sound slot of the selected track that imports go to. kNone: for a drop, the slot is chosen
// by the track's "Transform"; for a single file, only the sound file is written.
enum class ImportSlot : int { kNone = -1, kA = 0, kB = 1 };

// True when the path ends with one of the extensions (matchString, MatchMode::kEnd).
bool hasExtension(const std::string& path, const std::vector<std::string>& extensions,
                  bool ignoreCase);

struct ImportQueue {
  // (folder, file name): the file is folder + name; the name (which may hold sub-folders) also
  // names the sound.
  std::vector<std::pair<std::string, std::string>> entries;
  int32_t index = -1;  // -1 idle or waiting; else the next entry to import
};

// The audio files among dropped paths, appended to entries in order: a file by its extension; a
// folder searched to any depth (symbolic links to folders are not followed), each file entered
// as (the folder's parent, the folder's name + "/" + its path below the folder); anything else
// skipped.
void collectImportEntries(const std::vector<std::string>& paths,
                          std::vector<std::pair<std::string, std::string>>& entries);

// The slot the first of up to two dropped files goes to: slot itself when A or B, else B when the
// selected track's "Transform" (normalized) is above 0.5, else A.
ImportSlot firstImportSlot(ImportSlot slot, float transformNormalized);

// Decodes the file at path to mono block by block (never holding it whole) and analyses it into
// out: the same blob as analyzeAudio on the whole decoded file with tilt on and frame offset 0.
// False with a message when the file cannot be decoded, is empty or silent, or gives no blob;
// out is then as it came.
bool analyzeAudioFile(const std::string& path, Blob& out, std::string& message);

// Analyses folder + name and writes the blob as soundsFolderPath() + "0 User/" + the name without
// its extension + ".blob". True with soundName set to "0 User/" + that stem; false with a message,
// having written nothing (an existing sound of that name stays as it was).
bool writeImportedSound(const std::string& folder, const std::string& name,
                        std::string& soundName, std::string& message);

// One idle tick: imports the entry at the index with importEntry (folder, name) and moves on;
// clears the queue once every entry is done; does nothing while it waits (index -1).
using ImportEntryFunction =
    std::function<void(const std::string& folder, const std::string& name)>;
void stepImportQueue(ImportQueue& queue, const ImportEntryFunction& importEntry);
