// The editor's drop and dice actions on the instrument.
#include "tools/user-actions/UserActions.h"

#include "plugin/Tambrel.h"

int importFolderAsDrop(iplug::IPlugVST3& plugin, const std::string& folder,
                       void (*tick)(void* context), void* context, std::string& message) {
  auto* instrument = dynamic_cast<Tambrel*>(&plugin);
  if (instrument == nullptr) return -1;
  std::vector<std::pair<std::string, std::string>> found;
  collectImportEntries({folder}, found);
  const double before = instrument->statusTime;
  // No slot: a drop of two files or fewer goes straight into the selected track's slots; more wait
  // in the queue, started here as the analyser dialog's START would.
  instrument->importDroppedFiles({folder}, ImportSlot::kNone);
  if (!instrument->importQueue.entries.empty()) {
    instrument->importQueue.index = 0;
    for (size_t i = 0; i <= found.size() && instrument->importQueue.index >= 0; ++i) tick(context);
  }
  if (instrument->statusTime != before) message = instrument->statusText;
  return static_cast<int>(found.size());
}

static_assert(static_cast<int>(DiceRoll::kSounds) == static_cast<int>(DiceMode::kSounds) &&
              static_cast<int>(DiceRoll::kSequence) == static_cast<int>(DiceMode::kSequence) &&
              static_cast<int>(DiceRoll::kBoth) == static_cast<int>(DiceMode::kBoth));

bool rollDice(iplug::IPlugVST3& plugin, DiceRoll roll, uint32_t seed) {
  auto* instrument = dynamic_cast<Tambrel*>(&plugin);
  if (instrument == nullptr) return false;
  instrument->randomize(static_cast<DiceMode>(roll), seed);
  return true;
}
