// Modulation: source names, routing selection, LFO, envelope and noise steps, and the matrix's
// note start.
#include "engine/modulation/Modulation.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "core/Lcg.h"
#include "model/WaveShape.h"

namespace {

// Computes the modulation sources hop by hop and decides which matrix slots apply globally and
// which per voice. ModMatrix::init binds the parameter groups and names the choices; after that,
// updateSources advances one set of LFOs, envelopes and noises, and sourceValue reads a single
// source from it. The global set has to advance before the voices' sets, because a voice copies
// the state of LFOs that aren't per voice. collectRoutings turns slot Params into routings in a
// buffer that its next call reuses.
constexpr BeatFraction kBeatFractions[15] = {{4, 1}, {3, 1}, {2, 1},  {3, 2},  {1, 1},
                                             {6, 8}, {1, 2}, {1, 4},  {3, 16}, {1, 6},
                                             {1, 8}, {1, 12}, {1, 16}, {1, 24}, {1, 32}};

// Names are indexed by "Source" value. The pointers refer to the object's own text, so a copy
// would point into the original; the one instance is a static.
struct SourceNames {
  char text[ModSource::kCount][16];
  const char* names[ModSource::kCount];
  SourceNames() {
    std::snprintf(text[0], 16, "-");
    for (int e = 0; e < kEnvelopeCount; ++e) std::snprintf(text[ModSource::kEnvelope1 + e], 16, "Env %d", e + 1);
    for (int l = 0; l < kLfoCount; ++l) std::snprintf(text[ModSource::kLfo1 + l], 16, "LFO %d", l + 1);
    const char* rest[] = {"Constant", "BPM Octave", "Noise White", "Noise Pink", "Noise Brown", "Noise Hold"};
    // The six names fill values 9 to 14 in ModSource order, so a new source needs its name at the
    // same position.
    for (int k = 0; k < 6; ++k) std::snprintf(text[ModSource::kConstant + k], 16, "%s", rest[k]);
    for (int s = 0; s < ModSource::kCount; ++s) names[s] = text[s];
  }
};

// Labels come from kBeatFractions itself, so the text shown and the rate used can't drift apart.
struct BeatRateNames {
  char text[15][8];
  const char* names[15];
  BeatRateNames() {
    for (int k = 0; k < 15; ++k) {
      std::snprintf(text[k], 8, "%d/%d", kBeatFractions[k].numerator, kBeatFractions[k].denominator);
      names[k] = text[k];
    }
  }
};

// "Group|Name" of every target, the same for every engine of the process.
struct TargetNames {
  // Names longer than 31 characters are cut by snprintf rather than overrunning the entry.
  char text[kTargetCount][32];
  const char* names[kTargetCount];
};

// The order must match the ModScaler enum, since the "Scaler" value indexes this list.
const char* const kScalerNames[ModScaler::kCount] = {"-", "Velocity", "Mod Wheel", "Pitchbend",
                                                     "Aftertouch", "Note Octave"};

// Static storage, because the slot Params of every engine are given these group names.
char slotGroups[kModSlotCount][8];

// Rounds down instead of towards zero, so negative input wraps upwards: -0.25 gives 0.75. A tiny
// negative input can round to exactly 1.
float fractionalPart(float x) { return x - std::floor(x); }

}  // namespace

const char* const* modSourceNames() {
  static const SourceNames names;
  return names.names;
}
const char* const* modScalerNames() { return kScalerNames; }
const char* const* lfoBeatRateNames() {
  static const BeatRateNames names;
  return names.names;
}
// Out-of-range values are clamped: 20 gives the last entry, 1/32. Value 7 gives 1/4.
BeatFraction lfoBeatFraction(int beatRate) { return kBeatFractions[std::clamp(beatRate, 0, 14)]; }

// Reads the stepped seed as a signed number and scales it by about 1/2^32, so results lie between
// roughly -0.5 and 0.5. The caller keeps the seed, which gives each NoiseState its own sequence.
float noiseRandom(uint32_t& seed) {
  seed = Lcg::step(seed);
  return static_cast<float>(static_cast<int32_t>(seed)) * 2.328e-10f;
}

// ---- matrix set-up ---------------------------------------------------------------------------

void ModMatrix::init(Param* params, int firstSlot, int slotCount, int firstEnvelope, int envelopeCount,
                     int firstLfo, int lfoCount, WaveShape* lfoShapes) {
  // The loops and fixed arrays are sized by these constants. The check exists only in builds with
  // assertions on.
  assert(slotCount == kModSlotCount && envelopeCount == kEnvelopeCount && lfoCount == kLfoCount);
  assert(targets.size() == kTargetCount);
  params_ = params;
  firstSlot_ = firstSlot;
  slotCount_ = slotCount;
  firstEnvelope_ = firstEnvelope;
  envelopeCount_ = envelopeCount;
  firstLfo_ = firstLfo;
  lfoCount_ = lfoCount;
  lfoShapes_ = lfoShapes;

  // Engines are constructed one at a time and build the same lists, so the first one fills the
  // process's name buffers and later ones find them ready.
  static TargetNames targetNames;
  static std::once_flag namesBuilt;
  // Entry v is named after targets[v], so the name list and collectRoutings read a "Target" value
  // the same way. Every engine must therefore fill targets in the same order.
  std::call_once(namesBuilt, [&] {
    for (int i = 0; i < kModSlotCount; ++i) std::snprintf(slotGroups[i], 8, "Mod%d", i + 1);
    for (int v = 0; v < kTargetCount; ++v) {
      const Param& p = params[targets[v]];
      std::snprintf(targetNames.text[v], 32, "%s%s%s", p.group != nullptr ? p.group : "",
                    p.group != nullptr ? "|" : "", p.name);
      targetNames.names[v] = targetNames.text[v];
    }
  });

  for (int m = 0; m < slotCount; ++m) {
    Param* p = &params[firstSlot + m * kModSlotParamCount];
    const char* group = slotGroups[m];
    p[ModSlotParam::kSource].init(Param::kStepped, 0, ModSource::kCount - 1, 0, nullptr, "Source", 0, 0, group, 0);
    p[ModSlotParam::kSource].setEnumNames(modSourceNames(), ModSource::kCount);
    // Amount is the slot's one exported Param. Its default of 0 keeps a new slot silent, because
    // collectRoutings drops such amounts.
    p[ModSlotParam::kAmount].init(Param::kLinear, -1, 1, 2, "%+.3f", "Amount", 0, 1, group, 0);
    p[ModSlotParam::kAmount].setSnapPoints(0);
    p[ModSlotParam::kScaler].init(Param::kStepped, 0, ModScaler::kCount - 1, 0, nullptr, "Scaler", 0, 0, group, 0);
    p[ModSlotParam::kScaler].setEnumNames(kScalerNames, ModScaler::kCount);
    p[ModSlotParam::kTarget].init(Param::kStepped, 0, kTargetCount - 1, 0, nullptr, "Target", 0, 0, group, 0);
    p[ModSlotParam::kTarget].setEnumNames(targetNames.names, kTargetCount);
  }
}

// ---- routing ---------------------------------------------------------------------------------

std::span<const ModMatrix::Routing> ModMatrix::collectRoutings(int voice) {
  const bool wantVoice = voice != -1;
  routingCount_ = 0;
  for (int m = 0; m < slotCount_; ++m) {
    const Param* p = &params_[firstSlot_ + m * kModSlotParamCount];
    const float sourceValue = p[ModSlotParam::kSource].effectiveValue();
    const float amount = p[ModSlotParam::kAmount].effectiveValue();
    const float targetValue = p[ModSlotParam::kTarget].effectiveValue();
    // The negated comparisons here and on the next line also reject NaN, before any value is cast
    // to an integer.
    if (!(sourceValue > 0.5f) || amount == 0.0f || std::isnan(amount)) continue;
    if (!(targetValue >= 0.0f && targetValue < static_cast<float>(targets.size()))) continue;
    const int source = static_cast<int>(sourceValue);
    // Catches fractions the first test lets through: 0.7 passes there but truncates to source 0.
    if (source < 1 || std::fabs(amount) < 0.001f) continue;
    const int scaler = static_cast<int>(p[ModSlotParam::kScaler].effectiveValue());
    const bool envelope = source >= ModSource::kEnvelope1 && source < ModSource::kLfo1;
    const bool noise = source >= ModSource::kNoiseWhite && source <= ModSource::kNoiseHold;
    const bool lfo = source >= ModSource::kLfo1 && source < ModSource::kConstant;
    // Envelopes and noises run per voice, and a scaler needs a voice to read. LFO 1 with no scaler
    // is global while its Per Voice is off; adding Velocity makes the same slot per-voice.
    const bool perVoice = envelope || noise || scaler != ModScaler::kNone ||
                          (lfo && lfoParam(source - ModSource::kLfo1, LfoParam::kPerVoice).effectiveValue() > 0.5f);
    if (perVoice != wantVoice) continue;
    // At most one entry per slot, so routings_ can't overflow.
    routings_[routingCount_++] = {source, scaler, targets[static_cast<int>(targetValue)], amount};
  }
  return {routings_, static_cast<size_t>(routingCount_)};
}

// Reads values that updateSources computed earlier and advances nothing. Source numbers outside
// the known ranges give 0.
float ModMatrix::sourceValue(const ModSources& sources, int source) const {
  if (source >= ModSource::kEnvelope1 && source < ModSource::kLfo1) {
    return sources.envelopes[source - ModSource::kEnvelope1].output;
  }
  if (source >= ModSource::kLfo1 && source < ModSource::kConstant) return sources.lfos[source - ModSource::kLfo1].value;
  if (source == ModSource::kConstant) return 1.0f;
  // Octaves relative to 120 BPM: 240 gives 1, 60 gives -1. Tempo must be above 0.
  if (source == ModSource::kBpmOctave) return std::log2(tempo / 120.0f);
  if (source >= ModSource::kNoiseWhite && source <= ModSource::kNoiseHold) {
    return sources.noises[source - ModSource::kNoiseWhite].value;
  }
  return 0.0f;
}

// ---- sources ---------------------------------------------------------------------------------

void ModMatrix::syncLfoLoops() {  // UI thread
  for (int lfo = 0; lfo < lfoCount_; ++lfo) {
    WaveShape& shape = lfoShapes_[lfo];
    const bool loop = lfoParam(lfo, LfoParam::kLoop).effectiveValue() > 0.5f;
    // Acts only on a change, so the points aren't edited and the shape isn't flagged as changed on
    // every idle tick.
    if ((shape.loop != 0) != loop) {
      shape.loop = loop ? 1 : 0;
      shape.closeLoop();
      shape.changed = 1;
    }
  }
}

// Advances one LFO by a hop in one of three ways: free-running in Hz, counting beats, or locked to
// the song position.
void ModMatrix::stepLfo(ModSources& sources, int lfo, float hopSeconds, float beatsPerHop,
                        const double* songPosition, const ModSources* global, bool newNote) {
  LfoState& state = sources.lfos[lfo];
  // With Per Voice off a voice mirrors the global LFO, so per-voice routings that use it, such as
  // one with a scaler, read the same value. global must already have been advanced for this hop.
  if (global != nullptr && lfoParam(lfo, LfoParam::kPerVoice).effectiveValue() < 0.5f) {
    state = global->lfos[lfo];
    return;
  }
  // The shape's loop flag follows "Loop" on the UI thread (syncLfoLoops), which edits the points.
  const WaveShape& shape = lfoShapes_[lfo];
  const bool loop = lfoParam(lfo, LfoParam::kLoop).effectiveValue() > 0.5f;
  const bool restart = lfoParam(lfo, LfoParam::kRestart).effectiveValue() >= 0.5f;
  if (newNote && restart) {
    state.phase = 0.0f;
    state.previousPhase = 10.0f;
  }
  const float oldPhase = state.phase;
  float phase = state.phase;
  if (lfoParam(lfo, LfoParam::kBeatsync).effectiveValue() <= 0.5f) {
    phase += lfoParam(lfo, LfoParam::kRate).effectiveValue() * hopSeconds;
  } else {
    const BeatFraction f = lfoBeatFraction(static_cast<int>(lfoParam(lfo, LfoParam::kBeatRate).effectiveValue()));
    // A fraction of a whole note becomes cycles per quarter: 1/4 gives 4 / 4 = 1, and 4/1 gives
    // 1/16, one cycle in 16 quarters.
    const double cyclesPerQuarter = static_cast<double>(f.denominator) / (4.0 * f.numerator);
    // A restarting LFO counts from its note, so it can't follow the song position. Without a
    // position there is nothing to lock to.
    if (restart || songPosition == nullptr) {
      phase += static_cast<float>(cyclesPerQuarter * beatsPerHop);
    } else {
      // In double: song positions reach thousands of quarters.
      const double cycles = cyclesPerQuarter * *songPosition;
      // At 1/8 and position 1000.25 this is 2000.5 cycles, so phase 0.5. Without looping the whole
      // cycles stay in, so that the limit below holds the LFO at its end.
      phase = static_cast<float>(cycles - (loop ? std::floor(cycles) : 0.0));
    }
  }
  // A one-shot stops at 0.99, because a phase of 1 would wrap to 0 two lines down and start the
  // shape again.
  phase = loop ? fractionalPart(phase) : std::min(phase, 0.99f);
  state.previousPhase = oldPhase;
  state.phase = fractionalPart(phase);
  // Maps a shape value from 0..1 to -1..1, so 0.75 becomes 0.5. The clamp guards the shape's input
  // against rounding.
  state.value = 2.0f * shape.eval(std::clamp(state.phase, 0.0f, 1.0f)) - 1.0f;
}

// LFOs, envelopes and noises are advanced together, so call this once per set and hop; a second
// call would move time on twice.
void ModMatrix::updateSources(ModSources& sources, float hopSeconds, float beatsPerHop,
                              const double* songPosition, const ModSources* global, bool newNote) {
  for (int l = 0; l < lfoCount_; ++l) stepLfo(sources, l, hopSeconds, beatsPerHop, songPosition, global, newNote);
  for (int e = 0; e < envelopeCount_; ++e) {
    // Stage 0 makes the step below start from "Initial" again, even if the envelope was still
    // sounding.
    if (newNote) sources.envelopes[e].stage = 0.0f;
    envelopeStep(sources.envelopes[e], hopSeconds, &params_[firstEnvelope_ + e * kEnvelopeParamCount]);
  }
  // Pink and brown follow the random values more slowly than white.
  const float a = 500.0f * hopSeconds;
  // For a hop of 1 ms, a is 0.5 and the rates are 0.5, about 0.045 and about 0.012. The limit of 1
  // keeps long hops from overshooting; at that rate the old value drops out entirely.
  const float rates[3] = {std::min(a, 1.0f), std::min(a / 11.0f, 1.0f), std::min(a / 41.0f, 1.0f)};
  for (int n = ModSources::kWhite; n <= ModSources::kBrown; ++n) {
    NoiseState& noise = sources.noises[n];
    const float r = noiseRandom(noise.seed);
    noise.value = (1.0f - rates[n] * rates[n]) * noise.value + rates[n] * r;
  }
  // Noise Hold draws a number only at a note start and keeps it for the whole note.
  if (newNote) {
    NoiseState& hold = sources.noises[ModSources::kHold];
    hold.value = noiseRandom(hold.seed);
  }
}

void ModMatrix::noteOn(ModSources& sources, bool isGlobal) {
  for (int l = 0; l < lfoCount_; ++l) {
    if (!(lfoParam(l, LfoParam::kRestart).effectiveValue() > 0.5f)) continue;
    // In the global set, LFOs switched to per voice are left running, since a note restarts those
    // in its own voice.
    if (isGlobal && !(lfoParam(l, LfoParam::kPerVoice).effectiveValue() < 0.5f)) continue;
    sources.lfos[l].phase = 0.0f;
    sources.lfos[l].previousPhase = 10.0f;
  }
  // Only the stage is reset here; the level follows at the next envelopeStep.
  for (EnvelopeState& e : sources.envelopes) e.stage = 0.0f;
}

// ---- envelopes -------------------------------------------------------------------------------

namespace {

// Takes all eight values once per step, so each pass of the loop works with the same settings.
// Attack is in milliseconds, decay and release in seconds.
struct EnvelopeValues {
  float initial, attackMs, decay, sustain, release, attackShape, decayShape, releaseShape;
  explicit EnvelopeValues(const Param* p)
      : initial(p[EnvelopeParam::kInitial].effectiveValue()),
        attackMs(p[EnvelopeParam::kAttack].effectiveValue()),
        decay(p[EnvelopeParam::kDecay].effectiveValue()),
        sustain(p[EnvelopeParam::kSustain].effectiveValue()),
        release(p[EnvelopeParam::kRelease].effectiveValue()),
        attackShape(p[EnvelopeParam::kAttackShape].effectiveValue()),
        decayShape(p[EnvelopeParam::kDecayShape].effectiveValue()),
        releaseShape(p[EnvelopeParam::kReleaseShape].effectiveValue()) {}
};

}  // namespace

// The fraction of stage is the progress within it: 1.25 is a quarter through the decay. Sustain
// has no end here; release needs stage set to 3 and releaseStart filled beforehand.
float envelopeStep(EnvelopeState& state, float seconds, const Param* envelope) {
  const EnvelopeValues v(envelope);
  if (state.stage == 0.0f) state.level = v.initial;
  float dt = seconds;
  float integral = 0.0f;
  // Each pass either uses up dt or finishes a stage, so this runs at most five times.
  while (dt > 0.0f) {
    const int s = static_cast<int>(state.stage);
    // A finished envelope adds nothing for the rest of the hop, so the mean fades correctly when
    // the release ends midway.
    if (s >= 4) {
      state.level = 0.0f;
      break;
    }
    const float previous = state.level;
    float step = dt;
    if (s == 2) {
      state.level = v.sustain;
    } else {
      // The tiny addend keeps an attack of 0 ms from dividing by zero; such a stage ends at once
      // and leaves nearly all of dt to the next.
      const float length = (s == 0 ? v.attackMs * 0.001f : s == 1 ? v.decay : v.release) + 1e-30f;
      // Time left in this stage: at stage 0.25 with a 10 ms attack, 7.5 ms.
      const float left = (static_cast<float>(s + 1) - state.stage) * length;
      if (dt >= left) {
        step = left;
        state.stage = static_cast<float>(s + 1);  // exactly, so rounding never stalls a stage
      } else {
        state.stage += step / length;
      }
      const float u = std::min(state.stage - static_cast<float>(s), 1.0f);
      if (s == 0) {
        state.level = v.initial + (1.0f - v.initial) * shapeCurve(u, v.attackShape);
      } else if (s == 1) {
        // Falls from 1 to sustain: with sustain 0.5 and a curve value of 0.5 the level is 0.75.
        state.level = 1.0f + (v.sustain - 1.0f) * shapeCurve(u, v.decayShape);
      } else {
        // Scales the level the release started from, so a note released during its attack doesn't
        // jump.
        state.level = (1.0f - shapeCurve(u, v.releaseShape)) * state.releaseStart;
      }
    }
    // Area under a straight line between the two levels: rising from 0.2 to 1 counts as 0.6 for
    // that step.
    integral += (state.level + previous) * step * 0.5f;
    dt -= step;
  }
  // Dividing by the hop gives its mean level, so stages shorter than a hop still count. A
  // zero-length step returns the current level instead of dividing by zero.
  state.output = seconds > 0.0f ? integral / seconds : state.level;
  return state.output;
}

