// The editor's drop and dice actions on the instrument.
#include "tools/user-actions/UserActions.h"

#include <cstdio>

#include "plugin/Paths.h"
#include "plugin/Tambrel.h"
#include "core/Files.h"

// The entries collected here only supply the found count; the instrument is handed the folder
// itself. On a false return the report is untouched.
bool importFolderAsDrop(iplug::IPlugVST3& plugin, const std::string& folder,
                        void (*tick)(void* context), void* context, DropImportReport& report) {
  auto* instrument = dynamic_cast<Tambrel*>(&plugin);
  if (instrument == nullptr) return false;
  std::vector<std::pair<std::string, std::string>> found;
  collectImportEntries({folder}, found);
  // Clears what a reused report may hold from an earlier import.
  report = DropImportReport{};
  report.found = static_cast<int>(found.size());
  // No slot: a drop of two files or fewer goes straight into the selected track's slots; more wait
  // in the queue, started here as the analyser dialog's START would. Each tick reads a slice of a
  // file, and every tick moves the queue on, so it ends.
  ImportQueue& queue = instrument->importQueue();
  instrument->importDroppedFiles({folder}, ImportSlot::kNone);
  // An empty queue means nothing is waiting, so there is nothing to start.
  if (!queue.entries.empty()) {
    // Setting index to 0 starts the queue, and a negative index marks its end. The loop does not
    // move the index itself: tick has to reach this instrument's timer work, or the loop would not
    // return. Queue is a reference, so the change is seen here.
    queue.index = 0;
    while (queue.index >= 0) tick(context);
  }
  // Read after the loop, when the queued files are counted as well.
  report.imported = queue.importedCount;
  report.refusals = queue.refusals;
  return true;
}

// The dice functions below convert one enum to the other by number. If the values drifted apart,
// the build stops here instead of a roll drawing the wrong thing.
static_assert(static_cast<int>(DiceRoll::kSounds) == static_cast<int>(DiceMode::kSounds) &&
              static_cast<int>(DiceRoll::kSequence) == static_cast<int>(DiceMode::kSequence) &&
              static_cast<int>(DiceRoll::kBoth) == static_cast<int>(DiceMode::kBoth));

bool rollDice(iplug::IPlugVST3& plugin, DiceRoll roll, uint32_t seed) {
  auto* instrument = dynamic_cast<Tambrel*>(&plugin);
  if (instrument == nullptr) return false;
  instrument->randomize(static_cast<DiceMode>(roll), seed);
  return true;
}

// Calls randomize without a seed, which leaves the choice of one to the instrument.
bool rollDice(iplug::IPlugVST3& plugin, DiceRoll roll) {
  auto* instrument = dynamic_cast<Tambrel*>(&plugin);
  if (instrument == nullptr) return false;
  instrument->randomize(static_cast<DiceMode>(roll));
  return true;
}

// Overwrites each field of info, so a reused struct carries nothing over; on a false return it is
// left as it was.
bool playInfo(iplug::IPlugVST3& plugin, PlayInfo& info) {
  auto* instrument = dynamic_cast<Tambrel*>(&plugin);
  if (instrument == nullptr) return false;
  const Sequencer& sequencer = instrument->sequencer();
  info.tempo = sequencer.param(Sequencer::kBpm).effectiveValue();
  info.hostSync = sequencer.param(Sequencer::kHostSync).effectiveValue() > 0.0f;
  // Sums the tracks' own lengths: tracks of 16, 16 and 12 steps give 44.
  info.steps = 0;
  for (int t = 0; t < sequencer.trackCount(); ++t)
    info.steps += static_cast<int>(sequencer.track(t).steps.size());
  // A missing parameter counts as kit mode, as does a negative value; 0 already selects a synth
  // track.
  const Param* synthTrack = instrument->engine().findParam("Synth", "SynthTrack");
  info.kitMode = synthTrack == nullptr || synthTrack->effectiveValue() < 0.0f;
  info.tracksWithSound = 0;
  for (const Track& track : instrument->engine().tracks) info.tracksWithSound += track.hasSound() ? 1 : 0;
  return true;
}

bool stopSequencer(iplug::IPlugVST3& plugin) {
  auto* instrument = dynamic_cast<Tambrel*>(&plugin);
  if (instrument == nullptr) return false;
  instrument->setSequencerRunning(Tambrel::SequencerRun::kStop);
  return true;
}

std::string statusText(iplug::IPlugVST3& plugin) {
  auto* instrument = dynamic_cast<Tambrel*>(&plugin);
  return instrument != nullptr ? std::string(instrument->statusText()) : std::string();
}

std::string presetName(iplug::IPlugVST3& plugin) {
  auto* instrument = dynamic_cast<Tambrel*>(&plugin);
  return instrument != nullptr ? instrument->presetName() : std::string();
}

bool savePresetFile(iplug::IPlugVST3& plugin, const std::string& path) {
  auto* instrument = dynamic_cast<Tambrel*>(&plugin);
  return instrument != nullptr && instrument->savePreset(path);
}

// The folder is set before counting, so the caller can name it even when the count is 0. With -1
// it is left unchanged.
int librarySoundCount(iplug::IPlugVST3& plugin, std::string& folder) {
  if (dynamic_cast<Tambrel*>(&plugin) == nullptr) return -1;
  folder = soundsFolderPath();
  int count = 0;
  for (const std::string& file : listFiles(folder)) {
    if (hasExtension(file, {kSoundExtension}, false)) ++count;
  }
  return count;
}

// The preset wins when both paths are given.
bool restoreProject(iplug::OfflineHost& host, const std::string& preset, const std::string& state,
                    const char* program) {
  if (preset.empty() && state.empty()) return true;
  const bool isPreset = !preset.empty();
  const std::string& path = isPreset ? preset : state;
  const std::vector<uint8_t> bytes = readFileBytes(path);
  // An empty file is treated like one that cannot be read, since both arrive here as no bytes.
  if (bytes.empty()) {
    std::fprintf(stderr, "%s: cannot read %s\n", program, path.c_str());
    return false;
  }
  iplug::IByteChunk stream;
  stream.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  // The word follows the preset's bytes, so a preset of 100 bytes becomes a stream of 104. A host
  // state file already has its own and gets nothing added.
  if (isPreset) {
    const int32_t notBypassed = 0;
    stream.Put(&notBypassed);
  }
  if (!host.restoreState(stream)) {
    // Fetched straight after the refusal, while the status line still holds its reason. The colon
    // is printed only when there is one.
    const std::string reason = statusText(host.plugin());
    std::fprintf(stderr, "%s: the instrument refused %s%s%s\n", program, path.c_str(),
                 reason.empty() ? "" : ": ", reason.c_str());
    return false;
  }
  return true;
}
