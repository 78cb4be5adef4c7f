// Modulation: envelopes, LFOs, noise sources and the eight-slot matrix that routes them, scaled,
// onto the engine's modulation targets as Param offsets (A: global, B: per voice).
//
// Threads: ModMatrix::init runs on the UI thread (with the engine's construction); everything else
// on the audio thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/EngineParams.h"
#include "core/Param.h"

struct WaveShape;

struct LfoState {
  float phase = 0.0f;          // cycles, 0..1
  float previousPhase = 0.99f;
  float value = 0.0f;          // -1..1
};

struct EnvelopeState {
  float stage = 4.0f;          // integer part: 0 attack, 1 decay, 2 sustain, 3 release, 4+ finished
  float level = 0.0f;
  float output = 0.0f;         // mean level over the last hop
  float releaseStart = 0.0f;
};

struct NoiseState {
  float value = 0.0f;
  uint32_t seed = 0;
};

struct ModSources {
  enum Noise : int { kWhite, kPink, kBrown, kHold, kNoiseCount };
  LfoState lfos[kLfoCount];
  EnvelopeState envelopes[kEnvelopeCount];
  NoiseState noises[kNoiseCount];
};

// "Source" values.
struct ModSource {
  enum : int {
    kNone = 0, kEnvelope1 = 1, kLfo1 = 5, kConstant = 9, kBpmOctave = 10, kNoiseWhite = 11,
    kNoiseHold = 14, kCount = 15,
  };
};
// "Scaler" values.
struct ModScaler {
  enum : int { kNone, kVelocity, kModWheel, kPitchbend, kAftertouch, kNoteOctave, kCount };
};

// The hop's mean level of one envelope advanced by seconds; envelope points at its "Initial".
float envelopeStep(EnvelopeState& state, float seconds, const Param* envelope);
// The next value of a noise generator, -1..1 (advances seed).
float noiseRandom(uint32_t& seed);

class ModMatrix {
 public:
  struct Routing {
    int source = 0;
    int scaler = 0;
    int target = 0;  // Param index
    float amount = 0.0f;
  };

  // Binds the groups, creates the modulation-slot Params and the source and target names. The
  // target list must be filled first.
  void init(Param* params, int firstSlot, int slotCount, int firstEnvelope, int envelopeCount,
            int firstLfo, int lfoCount, WaveShape* lfoShapes);

  // voice -1: the global routings; any other value: the per-voice ones. Valid until the next call.
  std::span<const Routing> collectRoutings(int voice);
  float sourceValue(const ModSources& sources, int source) const;
  // Advances one set by a hop. global is null for the global set itself.
  void updateSources(ModSources& sources, float hopSeconds, float beatsPerHop,
                     const double* songPosition, const ModSources* global, bool newNote);
  void noteOn(ModSources& sources, bool isGlobal);
  // UI thread (every idle tick): each LFO shape's loop flag follows its "Loop" Param, closing the
  // loop when it changes. Kept off the audio thread, which must never edit a shape's points.
  void syncLfoLoops();

  float tempo = 120.0f;       // beats per minute; written by the plug-in before each render
  std::vector<int> targets;   // Param indices; "Target" value v means entry v

 private:
  void stepLfo(ModSources& sources, int lfo, float hopSeconds, float beatsPerHop,
               const double* songPosition, const ModSources* global, bool newNote);
  const Param& lfoParam(int lfo, int offset) const {
    return params_[firstLfo_ + lfo * kLfoParamCount + offset];
  }

  Param* params_ = nullptr;
  int firstEnvelope_ = 0;
  int envelopeCount_ = 0;
  int firstLfo_ = 0;
  int lfoCount_ = 0;
  int firstSlot_ = 0;
  int slotCount_ = 0;
  WaveShape* lfoShapes_ = nullptr;
  Routing routings_[kModSlotCount];
  int routingCount_ = 0;
};

// Value names shared by every engine of the process.
const char* const* modSourceNames();   // 15 entries
const char* const* modScalerNames();   // 6 entries
const char* const* lfoBeatRateNames(); // 15 entries
// Notes of a whole note for "Beat Rate" value v (0..14): numerator and denominator.
struct BeatFraction {
  int numerator;
  int denominator;
};
BeatFraction lfoBeatFraction(int beatRate);
