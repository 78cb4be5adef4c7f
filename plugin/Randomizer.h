// The randomiser's generator and tables: a 32-bit xorshift state, the category word of each
// track and the step weights of the drawn pattern. Tambrel::randomize (plugin/Randomizer.cpp)
// uses them.
#pragma once

#include <cstdint>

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
