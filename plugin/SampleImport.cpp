// Collecting dropped audio files, analysing them into sound files, and the queue step (see
// SampleImport.h).
#include "plugin/SampleImport.h"

#include <cmath>

#include "engine/analyser/Analyser.h"
#include "plugin/AudioDecoder.h"
#include "plugin/Paths.h"
#include "core/Files.h"
#include "core/Text.h"

namespace {

constexpr int64_t kBlockFrames = 4096;
constexpr float kImportSilenceSum = 1e-30f;

}  // namespace

bool hasExtension(const std::string& path, const std::vector<std::string>& extensions,
                  bool ignoreCase) {
  for (const std::string& extension : extensions) {
    if (matchString(path, extension, MatchMode::kEnd, ignoreCase)) return true;
  }
  return false;
}

void collectImportEntries(const std::vector<std::string>& paths,
                          std::vector<std::pair<std::string, std::string>>& entries) {
  for (const std::string& path : paths) {
    const PathKind kind = pathKind(path);
    if (kind == PathKind::kFile && hasExtension(path, kAudioExtensions, true)) {
      std::string folder, name;
      splitPath(path, &folder, &name);
      entries.emplace_back(folder, name);
    } else if (kind == PathKind::kFolder) {
      std::string trimmed = path;
      while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) {
        trimmed.pop_back();
      }
      std::string parent, folderName;
      splitPath(trimmed, &parent, &folderName);
      for (const std::string& relative : listFiles(trimmed)) {
        if (hasExtension(relative, kAudioExtensions, true)) {
          entries.emplace_back(parent, folderName + "/" + relative);
        }
      }
    }
  }
}

ImportSlot firstImportSlot(ImportSlot slot, float transformNormalized) {
  if (slot != ImportSlot::kNone) return slot;
  return transformNormalized > 0.5f ? ImportSlot::kB : ImportSlot::kA;
}

bool analyzeAudioFile(const std::string& path, Blob& out, std::string& message) {
  AudioFileReader reader;
  if (!reader.open(path, message)) return false;
  std::string quoted(1, '"');
  quoted += fileNameOf(path);
  quoted += '"';
  const float rate = static_cast<float>(reader.sampleRate());
  AudioTrimScanner scanner(rate, 0);
  std::vector<float> block(kBlockFrames);
  // First pass: the import's own silence check and the analyser's reference peak.
  float magnitudes = 0.0f;
  int64_t frames = 0;
  for (;;) {
    const int64_t got = reader.readMono(block.data(), kBlockFrames, message);
    if (got < 0) return false;
    if (got == 0) break;
    for (int64_t i = 0; i < got && !(magnitudes > kImportSilenceSum); ++i) {
      magnitudes += std::fabs(block[i]);
    }
    scanner.measure(block.data(), got);
    frames += got;
  }
  if (frames == 0) {
    message = quoted + " holds no samples";
    return false;
  }
  if (!(magnitudes > kImportSilenceSum) || !scanner.measured()) {
    // A stereo file whose channels cancel sounds fine on headphones: say why it was refused.
    const bool cancelled = reader.channelCount() > 1 && reader.channelsHeldSound();
    message = quoted + (cancelled ? " is silent when mixed to mono" : " is silent");
    return false;
  }
  // Second pass: trimming, keeping only what can reach the blob.
  if (!reader.rewind(message)) return false;
  for (;;) {
    const int64_t got = reader.readMono(block.data(), kBlockFrames, message);
    if (got < 0) return false;
    if (got == 0) break;
    scanner.trim(block.data(), got);
  }
  if (!scanner.analyze(out, true)) {
    message = quoted + " gives no sound to analyse";
    return false;
  }
  return true;
}

bool writeImportedSound(const std::string& folder, const std::string& name,
                        std::string& soundName, std::string& message) {
  Blob blob;
  blob.name = kUserSoundFolder + stripExtension(name);
  if (!analyzeAudioFile(folder + name, blob, message)) return false;
  const int size = blob.write(nullptr, 0, nullptr);
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  if (blob.write(bytes.data(), size, nullptr) != size) {
    message = fileNameOf(name);
    message += " could not be encoded";
    return false;
  }
  const std::string file = soundsFolderPath() + blob.name + kSoundExtension;
  if (!writeFile(bytes.data(), bytes.size(), file, true)) {
    message = "could not write " + file;
    return false;
  }
  soundName = blob.name;
  return true;
}

void stepImportQueue(ImportQueue& queue, const ImportEntryFunction& importEntry) {
  const int32_t count = static_cast<int32_t>(queue.entries.size());
  if (queue.index < 0) return;
  if (queue.index >= count) {
    queue.entries.clear();
    queue.index = -1;
    return;
  }
  const auto entry = queue.entries[queue.index];
  importEntry(entry.first, entry.second);
  ++queue.index;
}
