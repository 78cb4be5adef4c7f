// Sample import: audio files become ".blob" sounds under "0 User/" in the sounds folder, either
// straight away (up to two files) or through the import queue, a slice of one file per idle tick.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/analyser/Analyser.h"
#include "model/blob/Blob.h"
#include "plugin/AudioDecoder.h"
#include "plugin/ImportSlot.h"

inline constexpr const char* kUserSoundFolder = "0 User/";
// Compared at the end of a path, ignoring case.
inline const std::vector<std::string> kAudioExtensions{".wav", ".aif", ".aiff", ".flac"};
// More entries than this wait in the queue for the analyser dialog.
constexpr int kDirectImportLimit = 2;


// True when the path ends with one of the extensions (matchString, MatchMode::kEnd).
bool hasExtension(const std::string& path, const std::vector<std::string>& extensions,
                  bool ignoreCase);

// The audio files among dropped paths, appended to entries in order: a file by its extension; a
// folder searched to any depth (symbolic links to folders are not followed), each file entered
// as (the folder's parent, the folder's name + "/" + its path below the folder); anything else
// skipped.
void collectImportEntries(const std::vector<std::string>& paths,
                          std::vector<std::pair<std::string, std::string>>& entries);

// The slot the first of up to two dropped files goes to: slot itself when A or B, else B when the
// selected track's "Transform" (normalized) is above 0.5, else A.
ImportSlot firstImportSlot(ImportSlot slot, float transformNormalized);

// An audio file's analysis in slices: the file is read twice (the silence check and the
// reference peak for trimming, then the trimming itself) at most maxFrames frames a step, and the
// step that reads the last frame analyses the sound. The blob is the same as analyzeAudio's on
// the whole decoded file with tilt on and frame offset 0. UI thread.
class AudioFileAnalysis {
 public:
  enum class State { kReading, kDone, kFailed };

  explicit AudioFileAnalysis(std::string path);
  AudioFileAnalysis(const AudioFileAnalysis&) = delete;
  AudioFileAnalysis& operator=(const AudioFileAnalysis&) = delete;

  // Reads up to maxFrames more frames. kDone: out holds the analysis; kFailed: message says why
  // (out as it came). A finished analysis stays as it is.
  State step(int64_t maxFrames, Blob& out, std::string& message);
  int64_t framesRead() const { return framesRead_; }  // over both passes

 private:
  enum class Pass { kOpen, kMeasure, kTrim };
  State fail(std::string& message, const std::string& why);
  State endOfMeasure(std::string& message);

  std::string path_;
  State state_ = State::kReading;
  Pass pass_ = Pass::kOpen;
  AudioFileReader reader_;
  std::unique_ptr<AudioTrimScanner> scanner_;  // made once the file's rate is known
  std::vector<float> block_;
  float magnitudes_ = 0.0f;  // summed until it passes the import's silence limit
  int64_t frames_ = 0;       // counted by the first pass
  int64_t framesRead_ = 0;
};

// One file's import in slices: its analysis (above), then, in the step that ends it, the sound
// file (see writeImportedSound). UI thread.
class SampleImportJob {
 public:
  enum class State { kReading, kWritten, kRefused };

  SampleImportJob(std::string folder, std::string name);

  State step(int64_t maxFrames);  // the state after the step; a finished job stays as it is
  State state() const { return state_; }
  int64_t framesRead() const { return analysis_.framesRead(); }
  const std::string& soundName() const { return soundName_; }  // kWritten: "0 User/" + stem
  const std::string& message() const { return message_; }      // kRefused: why

 private:
  std::string folder_, name_;
  AudioFileAnalysis analysis_;
  Blob blob_;
  State state_ = State::kReading;
  std::string soundName_, message_;
};

// Frames one idle tick reads of the file the queue imports: about 6 ms of FLAC decoding here,
// against the editor's 20 ms timer.
constexpr int64_t kImportFramesPerTick = int64_t{1} << 18;

struct ImportQueue {
  // (folder, file name): the file is folder + name; the name (which may hold sub-folders) also
  // names the sound.
  std::vector<std::pair<std::string, std::string>> entries;
  int32_t index = -1;  // -1 idle or waiting; else the entry being imported
  // The import of entries[index] while it runs over several ticks; null between entries.
  std::unique_ptr<SampleImportJob> job;
  // Since the last drop: files written as sounds, and why each refused file was refused.
  int importedCount = 0;
  std::vector<std::string> refusals;
};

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

// One idle tick: reads at most maxFrames of the entry at the index (starting its job when none
// runs); when its job ends, hands it to finished and moves on to the next entry. Clears the queue
// once every entry is done; does nothing while it waits (index -1).
using ImportFinishedFunction = std::function<void(const SampleImportJob& job)>;
void stepImportQueue(ImportQueue& queue, int64_t maxFrames, const ImportFinishedFunction& finished);
