// The editor's decisions apart from any surface (see EditorDecisions.h). UI thread.
#include "ui/editor/EditorDecisions.h"

#include <algorithm>
#include <cmath>

#include "core/Text.h"

namespace {
bool startsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix compares unequal instead of failing, and an empty prefix
  // matches every text.
  return text.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

// ---- display tick -------------------------------------------------------------------------------

float displayValue(const Param& p) { return p.heardFlag.load() ? p.heardValue.load() : p.value.load(); }

float normalizedDisplay(const Param& p) { return std::clamp(p.toNormalized(displayValue(p)), 0.f, 1.f); }

bool errorStatusDue(double statusTime, double lastErrorTime, double now) {
  // One limit covers both conditions. With the last error at 10 and now = 11 it is 10, so a status
  // of 10 is not repeated but 10.5 is shown; at now = 13 it is 11, and 10.5 has become too old.
  return statusTime > std::max(lastErrorTime, now - kErrorShowSeconds);
}

int thumbnailPoints(float waveResolution) {
  // NaN has to be replaced first: clamp would pass it through, and converting it to int is
  // undefined.
  if (std::isnan(waveResolution)) waveResolution = kDefaultWaveResolution;
  const float clamped = std::clamp(waveResolution, 0.0f, static_cast<float>(kMaxThumbnailPoints));
  return static_cast<int>(clamped);
}

// A solo overrides the mask altogether. With bits 0 and 2 set, tracks 0 and 2 are silent; with
// track 2 soloed, it is heard despite its bit and the others are silent.
bool trackMuted(uint16_t muteMask, int soloTrack, int t) {
  if (soloTrack < 0) return ((muteMask >> t) & 1u) != 0;
  return soloTrack != t;
}

float blendWeight(float m, bool presentA, bool presentB) {
  if (!(m >= 0.0f)) m = 0.0f;  // NaN too
  m = std::min(m, 1.0f);
  const float a = presentA ? 1.0f : 0.0f;
  const float b = presentB ? 1.0f : 0.0f;
  // With both sounds this reduces to m: 0.25 gives 1 - 0.75 = 0.25. Without A the subtraction
  // vanishes and leaves 1; without B the product is 0.
  return (1.0f - std::fabs(m - 1.0f) * a) * b;
}

float mixPosition(bool presentA, bool presentB, float m) {
  if (!presentA && !presentB) return -1.0f;
  if (!presentB) return 0.0f;
  if (!presentA) return 1.0f;
  // Unlike in blendWeight, m is passed on as it is, without clamping.
  return m;
}

ModifyTargets modifyTargets(float frequency, float timescale, float contrast, float density) {
  // Steepest around the centre and flatter outward: 0.5 gives 0, 0.6 gives 0.1 / 0.5 = 0.2, and 1
  // gives 0.5 / 0.9, about 0.56. Inputs from 0 to 1 therefore stay well inside -1..1 without a
  // clamp, while spread is linear and reaches both ends.
  auto bend = [](float p) { return (p - 0.5f) / (std::fabs(p - 0.5f) + 0.4f); };
  auto spread = [](float p) { return std::clamp(2.0f * p - 1.0f, -1.0f, 1.0f); };
  return {bend(frequency), bend(timescale), spread(contrast), spread(density)};
}

float mixRowAlpha(bool muted, int tonalTrack, int t) {
  return !muted && (tonalTrack < 0 || tonalTrack == t) ? 1.0f : kDimmedAlpha;
}

int trackRowState(int currentView, bool tonal, int t, int selectedTrack) {
  if (currentView != 0 && !tonal) return 1;
  return t == selectedTrack ? 2 : 0;
}

std::string stepCountText(int c) { return c == 0 ? std::string() : std::to_string(c); }

bool presetModified(int modificationCount, int sequencerEditCount, int savedSequencerEditCount) {
  // The sequencer's count is compared with the one saved, not with 0, so earlier edits that were
  // already saved do not mark the preset.
  return modificationCount >= 1 || sequencerEditCount != savedSequencerEditCount;
}

// ---- control actions ----------------------------------------------------------------------------

float toolSizeAfterDrag(float size, float dY) {
  // A size of 120 dragged up by 20 pixels stops at 128.
  return std::clamp(size - dY, kMinToolSize, kMaxToolSize);
}

EditorRect dragOutRect(const std::string& exportedPath, const EditorRect& button) {
  if (exportedPath.empty()) return {};
  const float l = std::round(std::min(button.L, button.L + kDragOutSize));
  const float t = std::round(std::min(button.T, button.T + kDragOutSize));
  // Built from the rounded corner, so the square lies on whole pixels: a left edge of 10.4 gives
  // 10 to 74.
  return {l, t, l + kDragOutSize, t + kDragOutSize};
}

// ---- menus --------------------------------------------------------------------------------------

std::vector<std::string> settingsMenuItems(float drawScale) {
  std::vector<std::string> items = {"Open Manual", "Show Product Info", "Show Theme Folder"};
  // The scale is a float such as 1.75f: a small nudge keeps 175 from truncating to 174.
  const int current = static_cast<int>(drawScale * 100.0f + 1e-3f);
  for (int s : kResizePercents) {
    std::string item = std::string(kResizePrefix) + std::to_string(s) + "%";
    // The mark does not disturb parsing, since parseResizeItem reads only the digits: "Resize
    // UI|150% (current)" still gives 150. A scale outside the list, such as 1.6, marks no item.
    if (s == current) item += kCurrentMark;
    items.push_back(std::move(item));
  }
  return items;
}

ResizeChoice parseResizeItem(const std::string& text) {
  ResizeChoice choice;
  if (!startsWith(text, kResizePrefix)) return choice;
  // The prefix check above guarantees that the start lies within the text, so substr cannot throw.
  // Two-digit values bring the sign along: "75%" is cut to "75" below.
  std::string digits = text.substr(std::char_traits<char>::length(kResizePrefix), 3);
  size_t n = 0;
  while (n < digits.size() && digits[n] >= '0' && digits[n] <= '9') ++n;
  digits.resize(n);
  // stoi throws on an empty string. With at most three digits it cannot overflow either.
  if (digits.empty()) return choice;
  choice.percent = std::stoi(digits);
  choice.digits = std::move(digits);
  // "000" counts as no resize item, and resetting the whole struct clears the digits too.
  if (choice.percent <= 0) choice = {};
  return choice;
}

SettingsCommand settingsCommand(DirDropDown::ChoiceKind kind, const std::string& t) {
  if (kind == DirDropDown::kFileChoice) return SettingsCommand::kLoadTheme;
  if (kind != DirDropDown::kCommandChoice) return SettingsCommand::kNone;
  if (t == "Show Theme Folder") return SettingsCommand::kShowThemeFolder;
  if (t == "Invert Colors") return SettingsCommand::kInvertColors;
  if (t == "Randomize Colors") return SettingsCommand::kRandomizeColors;
  if (t == "Open Manual") return SettingsCommand::kOpenManual;
  if (t == "Show Product Info") return SettingsCommand::kShowProductInfo;
  // Resize items vary with their number, so they are recognised by parsing instead of by a fixed
  // text.
  if (parseResizeItem(t).percent > 0) return SettingsCommand::kResize;
  return SettingsCommand::kNone;
}

std::string themePathForChoice(const std::string& selectedPath, const std::string& pathFilter) {
  // Keeps substr within the path, and a path with nothing after the filter gives an empty result.
  // Only the length is compared, so the caller must pass a path that begins with the filter.
  if (selectedPath.size() <= pathFilter.size()) return {};
  return selectedPath.substr(pathFilter.size());
}

PresetCommand presetCommand(DirDropDown::ChoiceKind kind, const std::string& t) {
  if (kind == DirDropDown::kFileChoice) return PresetCommand::kLoad;
  if (kind != DirDropDown::kCommandChoice) return PresetCommand::kNone;
  if (t == "Save Preset") return PresetCommand::kSave;
  if (t == "Show Folder") return PresetCommand::kShowFolder;
  return PresetCommand::kNone;
}

std::vector<std::string> blobSlotMenuItems(bool slotHoldsSound) {
  // The last item names the action, not the state. blobSlotCommand matches these texts exactly, so
  // a change of wording has to be made in both places.
  return {"Save Blob", "Import Audio File(s)", "Show Folder", slotHoldsSound ? "Disable" : "Enable"};
}

BlobSlotCommand blobSlotCommand(DirDropDown::ChoiceKind kind, const std::string& t) {
  if (kind == DirDropDown::kFileChoice) return BlobSlotCommand::kLoad;
  if (kind != DirDropDown::kCommandChoice) return BlobSlotCommand::kNone;
  if (t == "Save Blob") return BlobSlotCommand::kSave;
  if (t == "Import Audio File(s)") return BlobSlotCommand::kImport;
  if (t == "Show Folder") return BlobSlotCommand::kShowFolder;
  if (t == "Disable") return BlobSlotCommand::kDisable;
  if (t == "Enable") return BlobSlotCommand::kEnable;
  return BlobSlotCommand::kNone;
}

std::string savedSoundName(const std::string& savedPath, const std::string& soundsFolder) {
  // The length check keeps the name from being empty when the path is the folder itself. The
  // folder should end with "/", or the name would begin with one.
  if (!soundsFolder.empty() && startsWith(savedPath, soundsFolder) && savedPath.size() > soundsFolder.size())
    return stripExtension(savedPath.substr(soundsFolder.size()));
  return stripExtension(fileNameOf(savedPath));
}

std::string folderToReveal(const std::string& path) {
  std::string folder = path;
  // The empty check comes first because back() on an empty string is undefined. "/a/b/" becomes
  // "/a/b".
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}
