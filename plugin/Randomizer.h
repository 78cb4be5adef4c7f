// The randomiser: a kit drawn by category words from the sound library, a pattern drawn from
// per-step weights thinned after each hit, and tempo, swing and looseness within ranges. It works
// on the engine and the sequencer it is given and knows nothing of the plug-in around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BandSynth;
class Sequencer;

// What the dice draw anew.
enum class DiceMode : int { kSounds = 1, kSequence = 2, kBoth = 3 };

constexpr int kRandomTracks = 8;
constexpr int kRandomPatternSteps = 16;

// x ^= x << 5, x ^= x >> 7. Never leaves 0, so seeds are made non-zero first.
struct RandomizerState {
  uint32_t x;

  explicit RandomizerState(uint32_t seed) : x(seed != 0 ? seed : 0x9E3779B9u) {}
  uint32_t next() {
    x ^= x << 5;
    x ^= x >> 7;
    return x;
  }
  // The state as a fraction below 1 (x 2.3283e-10).
  float unit() const { return static_cast<float>(x) * 2.3283e-10f; }
};

// Tracks 0..6; track 7 draws one of kLastTrackWords.
extern const char* const kTrackWords[kRandomTracks - 1];
extern const char* const kLastTrackWords[3];
// Chance of a step on a 0..10 scale, per track and step.
extern const uint8_t kStepWeights[kRandomTracks][kRandomPatternSteps];

// UI thread (or the set-up thread at an instance's first reset). The engine and the sequencer
// must outlive it; sounds load through the engine's hand-over and steps through the sequencer's
// mutex, so the audio thread may run meanwhile.
class Randomizer {
 public:
  // soundsFolder: the library the kit is drawn from (".blob" files below it, relative names as
  // BandSynth::loadTrackSound takes them).
  Randomizer(BandSynth& engine, Sequencer& sequencer, std::string soundsFolder);

  // Draws what mode asks for from seed (0 is replaced: the generator would stay at 0). Returns
  // false, with nothing changed, for a mode outside the three or a library without any sound.
  // Values change through Param::setValue and setNormalized only: telling the host is the
  // caller's.
  bool draw(DiceMode mode, uint32_t seed);

 private:
  void drawKit(RandomizerState& random, const std::vector<std::string>& files, bool withTimescale);
  void drawPattern(RandomizerState& random);

  BandSynth& engine_;
  Sequencer& sequencer_;
  std::string soundsFolder_;
};
