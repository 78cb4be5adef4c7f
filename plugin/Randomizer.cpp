// Tambrel::randomize: a kit drawn by category words from the sound library, a pattern drawn
// from per-step weights thinned after each hit, and tempo, swing and looseness within ranges.
#include "plugin/Randomizer.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "plugin/Paths.h"
#include "plugin/Tambrel.h"
#include "core/Files.h"
#include "core/Text.h"

// An entry's position is its track number, so a word and the row of kStepWeights with the same
// index belong together and have to move together.
const char* const kTrackWords[kRandomTracks - 1] = {"kick",       "rim", "snare", "clap",
                                                    "percussion", "tom", "hihat"};
const char* const kLastTrackWords[3] = {"vocal", "cymbal", "fx"};
// A weight of 0 can never hit, because the draw is never below 0. A 9 hits in about nine of ten
// draws while the track's chance is at 1.
const uint8_t kStepWeights[kRandomTracks][kRandomPatternSteps] = {
    {9, 1, 4, 6, 2, 2, 5, 3, 5, 3, 6, 4, 1, 3, 5, 3},
    {0, 2, 2, 3, 2, 2, 2, 2, 0, 2, 2, 3, 2, 2, 2, 2},
    {0, 1, 0, 3, 8, 1, 4, 4, 0, 3, 0, 3, 8, 1, 4, 4},
    {0, 1, 1, 1, 2, 2, 2, 2, 0, 1, 1, 2, 3, 3, 3, 3},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2},
    {4, 1, 6, 3, 4, 1, 6, 3, 4, 1, 6, 3, 4, 1, 6, 3},
    {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 0, 2, 2, 2},
};

namespace {

constexpr int kBpmOctaveSource = 10;
constexpr float kTimescaleAmount = -0.16666667f;  // one octave of tempo = a sixth of Timescale
// After a hit from full chance, misses bring it back in three steps: 0.333, 0.553, 0.918, then
// capped at 1.
constexpr float kHitThinning = 0.333f;
constexpr float kMissRecovery = 1.66f;
constexpr int kTicksPerStep = 1024;

}  // namespace

void Tambrel::randomize(DiceMode mode) { randomize(mode, static_cast<uint32_t>(std::clock())); }

// Every draw comes from one generator in a fixed order, so adding, dropping or moving a next()
// changes everything drawn after it for the same seed.
void Tambrel::randomize(DiceMode mode, uint32_t seed) {
  const ParamEditBatch batch(*this, Source::kPlugin);
  RandomizerState random(seed);
  const bool sounds = mode == DiceMode::kSounds || mode == DiceMode::kBoth;
  const bool sequence = mode == DiceMode::kSequence || mode == DiceMode::kBoth;
  if (sounds || sequence) {
    // Only ".blob" files are sounds; without any, no mode changes anything.
    std::vector<std::string> files = listFiles(soundsFolderPath());
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const std::string& f) { return !matchString(f, ".blob", MatchMode::kEnd, false); }),
                files.end());
    // Also keeps poolSize from being 0 in the modulo below.
    if (files.empty()) return;

    if (sounds) {
      const auto fileCount = static_cast<uint32_t>(files.size());
      std::vector<uint32_t> candidates;
      for (int t = 0; t < kRandomTracks; ++t) {
        const char* word = t < kRandomTracks - 1 ? kTrackWords[t] : kLastTrackWords[random.next() % 3];
        candidates.clear();
        for (uint32_t i = 0; i < fileCount; ++i)
          if (matchString(files[i], word, MatchMode::kContains, true)) candidates.push_back(i);
        // A word that matches no file leaves the track to draw from the whole library.
        const auto poolSize = candidates.empty() ? fileCount : static_cast<uint32_t>(candidates.size());
        // Wider than pick and signed, so -1 equals no file index and slot A accepts its first
        // draw.
        int64_t previous = -1;
        for (int slot = 0; slot < 2; ++slot) {
          // Slots A and B get different files whenever the pool holds two.
          uint32_t pick = 0;
          do {
            const uint32_t draw = random.next() % poolSize;
            pick = candidates.empty() ? draw : candidates[draw];
          } while (pick == previous && poolSize > 1);
          previous = pick;
          engine.loadTrackSound(t, slot, files[pick]);
        }
        // unit() only reads the state, so without this step the seed would follow from the number
        // that picked slot B's file.
        random.next();
        engine.trackParam(t, TrackParam::kSeed).setNormalized(random.unit());
      }
      if (mode == DiceMode::kBoth) {
        const auto& targets = engine.modMatrix.targets;
        const auto found = std::find(targets.begin(), targets.end(),
                                     kFirstGlobalParam + GlobalParam::kTimescale);
        // The target is stored as a position in the targets list, not as a parameter index; -1
        // means Timescale is not in it.
        const int target = found == targets.end() ? -1 : static_cast<int>(found - targets.begin());
        engine.params[modSlotParamIndex(0, ModSlotParam::kSource)].setValue(kBpmOctaveSource);
        engine.params[modSlotParamIndex(0, ModSlotParam::kAmount)].setValue(kTimescaleAmount);
        engine.params[modSlotParamIndex(0, ModSlotParam::kTarget)].setValue(static_cast<float>(target));
      }
    }

    if (sequence) {
      // Clears tracks past kRandomTracks too, and the loop below leaves those empty.
      sequencer.clearTrack(Sequencer::kAllTracks);
      const int steps = sequencer.patternLength();
      for (int t = 0; t < kRandomTracks && t < sequencer.trackCount(); ++t) {
        float chance = 1.0f;
        for (int s = 0; s < steps; ++s) {
          random.next();
          // Patterns longer than 16 steps repeat the row: step 16 uses the weight of step 0.
          const float weight = static_cast<float>(kStepWeights[t][s % kRandomPatternSteps]) / 10.0f;
          if (weight * chance > random.unit()) {
            random.next();
            // Higher tracks vary more: track 0 stays at 100, while track 7 falls anywhere from 100
            // down to 51.
            const int velocity = static_cast<int>(100.0f - random.unit() * 7.0f * static_cast<float>(t));
            sequencer.addStep(t, kTicksPerStep * s, kTicksPerStep, velocity);
            chance *= kHitThinning;
          } else {
            chance = std::min(chance * kMissRecovery, 1.0f);
          }
        }
      }
      random.next();
      // Whole tempos from 105 to 120; rounding makes the two end values half as likely as the
      // others.
      sequencer.param(Sequencer::kBpm).setValue(std::round(random.unit() * 15.0f + 105.0f));
      random.next();
      sequencer.param(Sequencer::kSwing).setValue(random.unit() * 20.0f);
      random.next();
      sequencer.param(Sequencer::kLooseTime).setValue(random.unit() * 20.0f);
      random.next();
      sequencer.param(Sequencer::kLooseVelo).setValue(random.unit() * 20.0f);
    }
  }
  refreshGUI();
}
