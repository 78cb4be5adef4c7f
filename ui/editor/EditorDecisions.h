// The editor's decisions apart from any surface: what the display tick shows and when (the error
// box's age, thumbnail sizes, blend weights, the blob editor's mix position and modify targets,
// mute and dimming), what the control actions compute (tool size, drag-out), how the three menus
// are built and what a choice in them means. TambrelGUI calls these; tests call them without a
// window. UI thread (pure functions).
//
// Sections: display tick | control actions | menus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Param.h"
#include "ui/editor/EditorGeometry.h"
#include "ui/toolkit/DirDropDown.h"

// ---- display tick -------------------------------------------------------------------------------
// Stores value where it differs from what is shown; true when it did (the control redraws).
template <typename T>
bool storeIfChanged(T& stored, T value) {
  if (stored == value) return false;
  stored = value;
  return true;
}

constexpr double kErrorShowSeconds = 2.0;  // a status text older than this is never shown
constexpr int kMaxThumbnailPoints = 64;
constexpr float kDefaultWaveResolution = 16.0f;  // "wave_resolution" when the theme has none
constexpr float kDimmedAlpha = 0.33f;             // Mix View rows that are not heard
constexpr float kSustainMarkerEpsilon = 0.00001f;
constexpr float kThumbnailWeightEpsilon = 0.001f;
constexpr float kWarpedTimeSpan = 96.0f;          // a blob's warped time axis, 0..96

// The value the editor shows of a Param: what the engine last heard while it modulated it, else
// its own value; and that value normalised, clamped to 0..1.
float displayValue(const Param& p);
float normalizedDisplay(const Param& p);
// True when a status text stamped statusTime (seconds) should be shown now: it is newer than the
// last one shown and less than two seconds old.
bool errorStatusDue(double statusTime, double lastErrorTime, double now);
// Thumbnail values for the theme's "wave_resolution": clamped to 0..64, then truncated; a value
// that is not a number counts as absent (16).
int thumbnailPoints(float waveResolution);
// Track t is silent by mute or solo: with no solo (negative), bit t of the mute mask; else every
// track but the soloed one.
bool trackMuted(uint16_t muteMask, int soloTrack, int t);
// Weight of slot B in a track's blend: the "Transform" position m (normalised, clamped to 0..1)
// with both sounds, 1 with only B, 0 with only A or none.
float blendWeight(float m, bool presentA, bool presentB);
// The blob editor's mix position: -1 with neither sound, 0 with only A, 1 with only B, else m.
float mixPosition(bool presentA, bool presentB, float m);
struct ModifyTargets {
  float frequency, timescale, contrast, density;  // each -1..1
};
// From the normalised display values of a track's Frequency, Timescale, Contrast and Density.
ModifyTargets modifyTargets(float frequency, float timescale, float contrast, float density);
// Fill alpha of a Mix View row: 1 when the track is heard (not muted, and kit mode or its own
// tonal track), else kDimmedAlpha. tonalTrack: "SynthTrack" truncated, negative in kit mode.
float mixRowAlpha(bool muted, int tonalTrack, int t);
// Track row state: 1 "neutral" outside the Sound View in kit mode, else 2 for the selected track
// and 0 for the others.
int trackRowState(int currentView, bool tonal, int t, int selectedTrack);
// The undo or redo button's text for c steps: empty at 0.
std::string stepCountText(int c);
// The preset selector's "*": parameter or sound edits, or a sequence edited since the last load
// or save.
bool presetModified(int modificationCount, int sequencerEditCount, int savedSequencerEditCount);

// ---- control actions ----------------------------------------------------------------------------
constexpr float kMinToolSize = 16.0f;  // pixels
constexpr float kMaxToolSize = 128.0f;
constexpr float kDragOutSize = 64.0f;  // the drag-out icon square, pixels

// The tool size after a drag of dY pixels (up is negative, which enlarges the tool).
float toolSizeAfterDrag(float size, float dY);
// MIDI drag-out: the square at the button's top-left corner when the export wrote a file (a
// non-empty path), else an empty rectangle (no drag starts).
EditorRect dragOutRect(const std::string& exportedPath, const EditorRect& button);

// ---- menus --------------------------------------------------------------------------------------
constexpr int kResizePercents[] = {100, 125, 150, 175, 200};
constexpr const char* kResizePrefix = "Resize UI|";
constexpr const char* kCurrentMark = " (current)";
constexpr const char* kManualUrl = "https://quillmoor.example/docs/orvek/";
constexpr const char* kAudioImportFilter = "wav WAV aif AIF aiff AIFF";
constexpr const char* kOffSoundName = "<off>";
constexpr const char* kInitSoundName = "init";

// The settings menu's extra items for the current draw scale (1.5 for 150 %).
std::vector<std::string> settingsMenuItems(float drawScale);
// The whole number in the (at most three) characters after "Resize UI|", with those characters;
// percent is -1 when text is no resize item.
struct ResizeChoice {
  int percent = -1;
  std::string digits;
};
ResizeChoice parseResizeItem(const std::string& text);

enum class SettingsCommand {
  kNone, kShowThemeFolder, kInvertColors, kRandomizeColors, kOpenManual, kShowProductInfo, kResize,
  kLoadTheme,
};
// What a choice in the settings menu asks for: a file is a theme whatever its name; only a
// command item runs a command.
SettingsCommand settingsCommand(DirDropDown::ChoiceKind kind, const std::string& chosenText);
// The theme's path inside the Theme folder: the selected path without the path filter's length.
std::string themePathForChoice(const std::string& selectedPath, const std::string& pathFilter);

enum class PresetCommand { kNone, kSave, kShowFolder, kLoad };
PresetCommand presetCommand(DirDropDown::ChoiceKind kind, const std::string& chosenText);

std::vector<std::string> blobSlotMenuItems(bool slotHoldsSound);
enum class BlobSlotCommand { kNone, kSave, kImport, kShowFolder, kDisable, kEnable, kLoad };
BlobSlotCommand blobSlotCommand(DirDropDown::ChoiceKind kind, const std::string& chosenText);

// The name a saved sound takes: its path inside the Sounds folder without extension, or the bare
// file name without extension when it lies elsewhere.
std::string savedSoundName(const std::string& savedPath, const std::string& soundsFolder);
// The folder to show in the file manager: one trailing "/" removed (the platform takes "/").
std::string folderToReveal(const std::string& path);
