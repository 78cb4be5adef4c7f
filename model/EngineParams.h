// Layout of the engine's parameter list: group positions, per-group offsets, the Global-to-track
// map, and the display and value functions the engine's Params use.
//
// Everything in the engine addresses a Param by its index in BandSynth::params; the engine block,
// the host parameter order and the modulation targets all depend on this layout, so it never
// changes.
#pragma once

#include "core/Param.h"

constexpr int kTrackCount = 8;
constexpr int kMaxVoices = 8;          // voice slots per track
constexpr int kMidiChannelCount = 16;

// Groups in index order: first index, instances, Params per instance.
constexpr int kFirstTrackParam = 0;
constexpr int kTrackParamCount = 20;
constexpr int kFirstGlobalParam = kFirstTrackParam + kTrackCount * kTrackParamCount;
constexpr int kGlobalParamCount = 6;
constexpr int kFirstEnvelopeParam = kFirstGlobalParam + kGlobalParamCount;
constexpr int kEnvelopeCount = 4;
constexpr int kEnvelopeParamCount = 8;
constexpr int kFirstLfoParam = kFirstEnvelopeParam + kEnvelopeCount * kEnvelopeParamCount;
constexpr int kLfoCount = 4;
constexpr int kLfoParamCount = 6;
constexpr int kFirstModSlotParam = kFirstLfoParam + kLfoCount * kLfoParamCount;
constexpr int kModSlotCount = 8;
constexpr int kModSlotParamCount = 4;
constexpr int kFirstFxSlotParam = kFirstModSlotParam + kModSlotCount * kModSlotParamCount;
constexpr int kFxSlotCount = 4;
constexpr int kFxSlotParamCount = 4;
constexpr int kFirstSynthParam = kFirstFxSlotParam + kFxSlotCount * kFxSlotParamCount;
constexpr int kSynthParamCount = 11;
constexpr int kEngineParamCount = kFirstSynthParam + kSynthParamCount;
constexpr int kParamGroupCount = 7;

static_assert(kFirstGlobalParam == 160 && kFirstEnvelopeParam == 166 && kFirstLfoParam == 198);
static_assert(kFirstModSlotParam == 222 && kFirstFxSlotParam == 254 && kFirstSynthParam == 270);
static_assert(kEngineParamCount == 281);

// Modulation targets per track, the matrix's whole target list and the host parameters.
constexpr int kTrackTargetCount = 12;
constexpr int kExportedSynthCount = 7;
constexpr int kTargetCount = kGlobalParamCount + kTrackCount * kTrackTargetCount + kExportedSynthCount;
constexpr int kExportCount = kTrackCount * 12 + kGlobalParamCount + kModSlotCount + kExportedSynthCount;
static_assert(kTargetCount == 109 && kExportCount == 117);

// Offsets inside one instance of each group.
struct TrackParam {
  enum : int {
    kAmp, kPan, kFilter, kClip, kSend1, kSend2, kOutput, kWidth, kTimescale, kFrequency,
    kContrast, kTransform, kModel, kDynamics, kDensity, kSeedMode, kSeed, kPolyphony, kRelease,
    kDamping,
  };
};
struct GlobalParam {
  enum : int { kAmp, kTimescale, kFrequency, kContrast, kTransform, kDensity };
};
struct EnvelopeParam {
  enum : int { kInitial, kAttack, kDecay, kSustain, kRelease, kAttackShape, kDecayShape, kReleaseShape };
};
struct LfoParam {
  enum : int { kBeatsync, kRate, kBeatRate, kLoop, kRestart, kPerVoice };
};
struct ModSlotParam {
  enum : int { kSource, kAmount, kScaler, kTarget };
};
struct FxSlotParam {
  enum : int { kPower, kType, kFirst, kSecond };
};
struct SynthParam {
  enum : int {
    kSynthTrack, kOscillator, kStretch, kUnison, kKeyTrack, kSustainPos, kLegato, kGlideTime,
    kDetune, kPitchbendDown, kPitchbendUp,
  };
};

// Global parameter k acts on track parameter globalToTrackParam[k] of every track.
inline constexpr int globalToTrackParam[kGlobalParamCount] = {
    TrackParam::kAmp, TrackParam::kTimescale, TrackParam::kFrequency,
    TrackParam::kContrast, TrackParam::kTransform, TrackParam::kDensity};

constexpr int trackParamIndex(int track, int offset) {
  return kFirstTrackParam + track * kTrackParamCount + offset;
}
constexpr int envelopeParamIndex(int envelope, int offset) {
  return kFirstEnvelopeParam + envelope * kEnvelopeParamCount + offset;
}
constexpr int lfoParamIndex(int lfo, int offset) { return kFirstLfoParam + lfo * kLfoParamCount + offset; }
constexpr int modSlotParamIndex(int slot, int offset) {
  return kFirstModSlotParam + slot * kModSlotParamCount + offset;
}
constexpr int fxSlotParamIndex(int slot, int offset) {
  return kFirstFxSlotParam + slot * kFxSlotParamCount + offset;
}
constexpr int synthParamIndex(int offset) { return kFirstSynthParam + offset; }

// "%+.0f dB" of 20 log10(value), at most 10 bytes (and at most size).
void gainToDbText(float value, char* text, int size);
// 10 to the power decibels x 0.05.
float dbToGain(float decibels);
// "%.0f %c" of |value| with 'L' below 0, 'R' above, a blank at 0; at most 10 bytes.
void panToText(float value, char* text, int size);
// Moves a display function and a value function into param.
void setParamFunctions(Param& param, Param::DisplayFunction display, Param::ValueFunction value);
