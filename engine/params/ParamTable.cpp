// ParamTable: the 281 Params in their fixed order and groups, their value names, the host export
// list and look-up by name.
//
// Sections: value names shared by the process; ParamTable::build and one builder per group; export
// list and look-up.
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "effects/FxBase.h"
#include "engine/params/ParamTable.h"
#include "engine/modulation/EngineModulation.h"
#include "engine/models/DrumModel.h"

// ---- names shared by every engine of the process ---------------------------------------------

namespace {

// Built on first use (thread-safe); the Params of every engine point into these buffers.
struct EngineNames {
  // "Track 8" with its terminator takes all 8 bytes, so a two-digit track number would be cut.
  char trackGroups[kTrackCount][8];
  char envelopeGroups[kEnvelopeCount][16];
  char lfoGroups[kLfoCount][16];
  char outputBuffer[128];             // "Main", "Bus 1" ... "Bus 8", each zero-terminated
  // Indexed by "Output" value: 0 is Main, n is Bus n.
  const char* outputNames[1 + kTrackCount];
  std::vector<const char*> modelNames;  // "None", "Transform", "Timescale", "Contrast", models

  // The pointers refer to the object's own buffer, so it must stay where it was built; engineNames
  // keeps the one instance in a static.
  EngineNames() {
    for (int t = 0; t < kTrackCount; ++t) std::snprintf(trackGroups[t], 8, "Track %d", t + 1);
    for (int e = 0; e < kEnvelopeCount; ++e) std::snprintf(envelopeGroups[e], 16, "Env%d", e + 1);
    for (int l = 0; l < kLfoCount; ++l) std::snprintf(lfoGroups[l], 16, "LFO%d", l + 1);
    int at = 0;
    for (int o = 0; o <= kTrackCount; ++o) {
      outputNames[o] = outputBuffer + at;
      const int room = static_cast<int>(sizeof outputBuffer) - at;
      const int written = o == 0 ? std::snprintf(outputBuffer + at, static_cast<size_t>(room), "Main")
                                 : std::snprintf(outputBuffer + at, static_cast<size_t>(room), "Bus %d", o);
      // Skips the text and its terminator, so the names lie end to end. "Main" takes 5 bytes and
      // each bus 6, so eight buses end at 53 of the 128 bytes.
      at += written + 1;
    }
    modelNames = {"None", "Transform", "Timescale", "Contrast"};
    // Models follow the four fixed entries, so "Model" value 4 is drum model 0. Adding a fixed
    // entry would shift every model's value.
    for (int m = 0; m < drumModelCount(); ++m) modelNames.push_back(drumModelName(m));
  }
};

const EngineNames& engineNames() {
  static const EngineNames names;
  return names;
}

// The position is the "Oscillator" value, so reordering these changes what a stored value selects.
const char* const kOscillatorNames[] = {"Saw",      "Square",     "Pulse1",    "Pulse2",
                                        "Octaves",  "Fibonacci",  "Metallic",  "RoundRobin",
                                        "DrawBar",  "Sevenths",   "MajorChord", "MinorChord"};
// buildSynthParams repeats this size as the range 0..11 and the name count 12, and both must
// change with it.
static_assert(std::size(kOscillatorNames) == 12);

// Exported Params start with hostIndex 0, others with -1. That sign drives both the export list
// and the choice of Synth modulation targets.
constexpr int kUnexported = 0;
constexpr int kExported = 1;

}  // namespace

// ---- the parameter list ----------------------------------------------------------------------

void ParamTable::build(EngineModulation& modulation) {
  // The three arrays run in parallel, one entry per group in the same order: where the group
  // starts, how many instances it has and how many Params each one takes.
  const int groupStarts[kParamGroupCount] = {kFirstTrackParam,    kFirstGlobalParam,  kFirstEnvelopeParam,
                                             kFirstLfoParam,      kFirstModSlotParam, kFirstFxSlotParam,
                                             kFirstSynthParam};
  const int groupInstances[kParamGroupCount] = {kTrackCount, 1, kEnvelopeCount, kLfoCount,
                                                kModSlotCount, kFxSlotCount, 1};
  const int groupStrides[kParamGroupCount] = {kTrackParamCount,   kGlobalParamCount,  kEnvelopeParamCount,
                                              kLfoParamCount,     kModSlotParamCount, kFxSlotParamCount,
                                              kSynthParamCount};
  for (int g = 0; g < kParamGroupCount; ++g) {
    // Gives the first index of every instance: track 3 (t = 2) starts at kFirstTrackParam + 2 *
    // kTrackParamCount. The entries are appended, so a second build on the same table would
    // duplicate them.
    for (int i = 0; i < groupInstances[g]; ++i) paramIndex_[g].push_back(groupStarts[g] + i * groupStrides[g]);
  }
  // One extra entry past the last group holds the total count.
  paramIndex_[kParamGroupCount].push_back(kEngineParamCount);

  // Comes before buildFxSlotParams, which indexes the effect type lists.
  initFxRegistry();
  // Sets the full size at once. The builders write in place and the modulation keeps a pointer to
  // this storage, so the vector must not be resized later.
  params_.assign(kEngineParamCount, Param{});
  for (int s = 0; s < kFxSlotCount; ++s) buildFxSlotParams(s);
  buildGlobalParams();
  buildSynthParams();
  for (int t = 0; t < kTrackCount; ++t) buildTrackParams(t);
  for (int e = 0; e < kEnvelopeCount; ++e) buildEnvelopeParams(e);
  for (int l = 0; l < kLfoCount; ++l) buildLfoParams(l);
  // The target lists name the parameters above; the modulation slots' Params come with them.
  modulation.bind(params_.data());
  // Has to be last: the slots' exported Amounts exist only after bind, and the pass numbers Params
  // in index order.
  buildExportList();
}

// The twelve Params exported here are the same twelve that EngineModulation lists as a track's
// targets. That list is written out separately, so changing a flag here doesn't change what can be
// modulated.
void ParamTable::buildTrackParams(int track) {
  const EngineNames& names = engineNames();
  const char* group = names.trackGroups[track];
  Param* p = &params_[trackParamIndex(track, 0)];
  using T = TrackParam;
  // This pair lets Amp and both sends store a linear gain while being shown and typed in decibels.
  const auto gainDisplay = [](float v, char* text, int size) { gainToDbText(v, text, size); };
  const auto gainValue = [](float db) { return dbToGain(db); };

  // The stored value is a gain, so the default 1 is 0 dB and the maximum 4 is about +12 dB.
  p[T::kAmp].init(Param::kSignedPower, 0, 4, 2, nullptr, "Amp", 1, kExported, group, 0);
  setParamFunctions(p[T::kAmp], gainDisplay, gainValue);
  p[T::kAmp].setSnapPoints(1);
  p[T::kPan].init(Param::kLinear, -100, 100, 0, "%.0f%%", "Pan", 0, kExported, group, 0);
  setParamFunctions(p[T::kPan], [](float v, char* text, int size) { panToText(v, text, size); }, nullptr);
  p[T::kPan].setSnapPoints(0);
  p[T::kFilter].init(Param::kLinear, -100, 100, 0, "%.0f", "Filter", 0, kExported, group, 0);
  p[T::kFilter].setSnapPoints(0);
  p[T::kClip].init(Param::kLinear, 0, 100, 0, "%.0f", "Clip", 0, kExported, group, 0);
  p[T::kSend1].init(Param::kSignedPower, 0, 4, 2, "%.0f%%", "Send 1", 0, kExported, group, 0);
  setParamFunctions(p[T::kSend1], gainDisplay, gainValue);
  p[T::kSend2].init(Param::kSignedPower, 0, 4, 2, "%.0f%%", "Send 2", 0, kExported, group, 0);
  setParamFunctions(p[T::kSend2], gainDisplay, gainValue);
  // Value 0 is Main, which makes one more value than there are tracks, hence the 1 + kTrackCount
  // names.
  p[T::kOutput].init(Param::kStepped, 0, kTrackCount, 0, nullptr, "Output", 0, kUnexported, group, 0);
  p[T::kOutput].setEnumNames(names.outputNames, 1 + kTrackCount);
  p[T::kWidth].init(Param::kLinear, 0, 100, 0, "%.0f%%", "Width", 25, kExported, group, 0);
  // The range is the same ratio either side of 1, an eighth to eight times, and an exponential
  // range can't include 0.
  p[T::kTimescale].init(Param::kExponential, 0.125f, 8, 0, "%.2f", "Timescale", 1, kExported, group, 0);
  p[T::kTimescale].setSnapPoints(1);
  p[T::kFrequency].init(Param::kLinear, -800, 800, 0, "%+.0f mel", "Frequency", 0, kExported, group, 0);
  p[T::kFrequency].setSnapPoints(0);
  p[T::kContrast].init(Param::kLinear, -100, 100, 0, "%+.0f", "Contrast", 0, kExported, group, 0);
  p[T::kContrast].setSnapPoints(0);
  p[T::kTransform].init(Param::kLinear, 0, 100, 0, "%.0f", "Transform", 0, kExported, group, 0);
  // The number of models is known only at run time, so the upper limit and the name count both
  // come from the list.
  const int modelNameCount = static_cast<int>(names.modelNames.size());
  p[T::kModel].init(Param::kStepped, 0, static_cast<float>(modelNameCount - 1), 0, "%.1f", "Model", 0,
                    kUnexported, group, 0);
  p[T::kModel].setEnumNames(names.modelNames.data(), modelNameCount);
  p[T::kDynamics].init(Param::kLinear, 0, 100, 0, "%.0f%%", "Dynamics", 50, kUnexported, group, 0);
  p[T::kDensity].init(Param::kLinear, -100, 100, 0, "%+.0f", "Density", 0, kExported, group, 0);
  p[T::kDensity].setSnapPoints(0);
  // Choices with fixed short names are listed in the format string, separated by bars, instead of
  // through setEnumNames.
  p[T::kSeedMode].init(Param::kStepped, 0, 1, 0, "Free|Frozen", "Seed Mode", 0, kUnexported, group, 0);
  p[T::kSeed].init(Param::kStepped, 0, 999, 0, "%.0f", "Seed", 555, kUnexported, group, 0);
  // Starts at 1, so a track can't be set to no voices at all.
  p[T::kPolyphony].init(Param::kStepped, 1, kMaxVoices, 0, "%.0f", "Polyphony", 1, kUnexported, group, 0);
  p[T::kRelease].init(Param::kExponential, 0.01f, 100, 0, "%4.2f s", "Release", 10, kUnexported, group, 0);
  p[T::kDamping].init(Param::kLinear, 0, 100, 0, "%.0f%%", "Damping", 25, kUnexported, group, 0);
}

// These are offsets shared by the tracks: applyGlobal adds each one's distance from its default to
// the matching track parameter. A default is therefore the neutral point, and moving one changes
// what counts as no shift.
void ParamTable::buildGlobalParams() {
  Param* p = &params_[kFirstGlobalParam];
  using G = GlobalParam;
  const char* group = "Global";
  // Amp's default is one on its -100..100 range, not 0.
  p[G::kAmp].init(Param::kLinear, -100, 100, 0, "%.0f", "Amp", 1, kExported, group, 0);
  p[G::kAmp].setSnapPoints(0);
  p[G::kTimescale].init(Param::kExponential, 0.125f, 8, 0, "%.2f", "Timescale", 1, kExported, group, 0);
  // Neutral is 1 here rather than 0, as the value is a ratio.
  p[G::kTimescale].setSnapPoints(1);
  p[G::kFrequency].init(Param::kLinear, -800, 800, 0, "%+.0f mel", "Frequency", 0, kExported, group, 0);
  p[G::kFrequency].setSnapPoints(0);
  p[G::kContrast].init(Param::kLinear, -100, 100, 0, "%+.0f", "Contrast", 0, kExported, group, 0);
  p[G::kContrast].setSnapPoints(0);
  p[G::kTransform].init(Param::kLinear, -100, 100, 0, "%.1f", "Transform", 0, kExported, group, 0);
  p[G::kTransform].setSnapPoints(0, 100);
  p[G::kDensity].init(Param::kLinear, -100, 100, 0, "%+.0f", "Density", 0, kExported, group, 0);
  p[G::kDensity].setSnapPoints(0);
}

// initEnvelopeParams
void ParamTable::buildEnvelopeParams(int envelope) {
  const char* group = engineNames().envelopeGroups[envelope];
  Param* p = &params_[envelopeParamIndex(envelope, 0)];
  using E = EnvelopeParam;
  p[E::kInitial].init(Param::kLinear, 0, 1, 0, "%.3f", "Initial", 0.2f, kUnexported, group, 0);
  // The one envelope time in milliseconds; envelopeStep converts it. It may be 0, unlike decay and
  // release, which start at 0.01 s.
  p[E::kAttack].init(Param::kSignedPower, 0, 5000, 4, "%.0f ms", "Attack", 10, kUnexported, group, 0);
  // Defaults are spread out: 0.3, 0.6, 0.9 and 1.2 s for the four envelopes.
  p[E::kDecay].init(Param::kSignedPower, 0.01f, 10, 4, "%.2f s", "Decay", 0.3f * static_cast<float>(envelope + 1),
                    kUnexported, group, 0);
  p[E::kSustain].init(Param::kLinear, 0, 1, 0, "%.3f", "Sustain", 0.5f, kUnexported, group, 0);
  p[E::kRelease].init(Param::kSignedPower, 0.01f, 10, 4, "%.2f s", "Release", 0.2f, kUnexported, group, 0);
  p[E::kAttackShape].init(Param::kLinear, -1, 1, 0, "%.2f", "Attack Shape", -0.5f, kUnexported, group, 0);
  p[E::kDecayShape].init(Param::kLinear, -1, 1, 0, "%.2f", "Decay Shape", 0.3f, kUnexported, group, 0);
  p[E::kReleaseShape].init(Param::kLinear, -1, 1, 0, "%.2f", "Release Shape", 0.5f, kUnexported, group, 0);
}

// initLfoParams
void ParamTable::buildLfoParams(int lfo) {
  const char* group = engineNames().lfoGroups[lfo];
  Param* p = &params_[lfoParamIndex(lfo, 0)];
  using L = LfoParam;
  p[L::kBeatsync].init(Param::kStepped, 0, 1, 0, "off|on", "Beatsync", 0, kUnexported, group, 0);
  // The default of 0.25 Hz is one cycle in four seconds.
  p[L::kRate].init(Param::kExponential, 0.01f, 20, 0, "%3.2f Hz", "Rate", 0.25f, kUnexported, group, 0);
  // Default 7 selects 1/4, one cycle per quarter note. The range 0..14 must match the 15 fractions
  // and names.
  p[L::kBeatRate].init(Param::kStepped, 0, 14, 0, nullptr, "Beat Rate", 7, kUnexported, group, 0);
  p[L::kBeatRate].setEnumNames(lfoBeatRateNames(), 15);
  // The render reads this Param directly, but the shape's own loop flag follows only at the next
  // syncLfoLoops on the UI thread.
  p[L::kLoop].init(Param::kStepped, 0, 1, 0, "off|on", "Loop", 1, kUnexported, group, 0);
  p[L::kRestart].init(Param::kStepped, 0, 1, 0, "off|on", "Restart", 0, kUnexported, group, 0);
  // Off by default, so an LFO without a scaler is routed once for all voices instead of once per
  // voice.
  p[L::kPerVoice].init(Param::kStepped, 0, 1, 0, "off|on", "Per Voice", 0, kUnexported, group, 0);
}

void ParamTable::buildFxSlotParams(int slot) {
  // Slots 0 and 1 take the send list (defaults Chorus, Diffuser), 2 and 3 the main list.
  const bool send = slot < 2;
  const std::vector<FxBase*>& types = send ? sendFxTypes : mainFxTypes;
  const std::vector<const char*>& typeNames = send ? sendFxNames : mainFxNames;
  // Gives types 0, 1, 0, 1 for slots 0 to 3, so both lists need at least two entries.
  const int defaultType = slot % 2;
  Param* p = &params_[fxSlotParamIndex(slot, 0)];
  // Only the first slot of each pair, 0 and 2, starts switched on. Power and Type have no group,
  // so findIndex reaches them only with a null group.
  p[FxSlotParam::kPower].init(Param::kStepped, 0, 1, 0, "off|on", "Power", slot % 2 == 0 ? 1.0f : 0.0f,
                              kUnexported, nullptr, 0);
  p[FxSlotParam::kType].init(Param::kStepped, 0, static_cast<float>(types.size() - 1), 0, nullptr, "Type",
                             static_cast<float>(defaultType), kUnexported, nullptr, 0);
  p[FxSlotParam::kType].setEnumNames(typeNames.data(), static_cast<int>(typeNames.size()));
  // The default type sets up the slot's remaining Params, from kFirst on, so their initial meaning
  // depends on defaultType.
  types[defaultType]->setupParams(&p[FxSlotParam::kFirst]);
}

void ParamTable::buildSynthParams() {
  Param* p = &params_[kFirstSynthParam];
  using S = SynthParam;
  const char* group = "Synth";
  // -1 means no synth track, and scalerValue tests for exactly that. Being unexported also keeps
  // this Param off the modulation target list.
  p[S::kSynthTrack].init(Param::kStepped, -1, kTrackCount - 1, 0, nullptr, "SynthTrack", -1, kUnexported,
                         group, 3);
  p[S::kOscillator].init(Param::kStepped, 0, 11, 0, nullptr, "Oscillator", 0, kExported, group, 3);
  p[S::kOscillator].setEnumNames(kOscillatorNames, 12);
  p[S::kStretch].init(Param::kLinear, -100, 100, 0, "%.0f%%", "Stretch", 0, kExported, group, 3);
  p[S::kUnison].init(Param::kLinear, 0, 50, 0, "%.0f cent", "Unison", 10, kExported, group, 3);
  p[S::kKeyTrack].init(Param::kLinear, 0, 100, 0, "%.0f%%", "Key Track", 20, kExported, group, 3);
  p[S::kSustainPos].init(Param::kSignedPower, 0.01f, 5, 4, "%.2f s", "Sustain Pos", 0.3f, kExported, group, 3);
  p[S::kLegato].init(Param::kStepped, 0, 1, 0, "off|on", "Legato", 0, kUnexported, group, 3);
  p[S::kGlideTime].init(Param::kSignedPower, 0, 500, 3, "%.0f ms", "Glide Time", 0, kExported, group, 3);
  // One octave each way in cents.
  p[S::kDetune].init(Param::kLinear, -1200, 1200, 0, "%.0f cent", "Detune", 0, kExported, group, 3);
  // Both bend limits are signed semitone values, so down defaults to -2 rather than 2, and either
  // may bend in either direction.
  p[S::kPitchbendDown].init(Param::kStepped, -24, 24, 0, "%.0f", "Pitchbend Down", -2, kUnexported, group, 4);
  p[S::kPitchbendUp].init(Param::kStepped, -24, 24, 0, "%.0f", "Pitchbend Up", 2, kUnexported, group, 4);
}

// ---- export list and look-up --------------------------------------------------------------------

void ParamTable::buildExportList() {
  // Cleared first, so running this again yields the same list instead of a longer one.
  exportList_.clear();
  for (int i = 0; i < kEngineParamCount; ++i) {
    Param& p = params_[i];
    p.ownIndex = i;
    // Param::init leaves hostIndex at 0 for a Param created as exported, -1 otherwise.
    if (p.hostIndex >= 0) {
      // Replaces the marker with the position in the list, so exportList_[p.hostIndex] leads back
      // to p.ownIndex. If the first exported Param is at index 2 and the next at 5, they get host
      // numbers 0 and 1. Exporting another Param shifts the number of every exported one after it.
      p.hostIndex = static_cast<int>(exportList_.size());
      exportList_.push_back(i);
    }
  }
  // Catches an export flag changed without updating kExportCount, in builds with assertions on.
  assert(exportList_.size() == kExportCount);
}

// Scans in index order with exact, case-sensitive matching and returns the first hit, so among
// Params with the same group and name the lowest index wins. A null name or no match gives -1,
// which callers must check before indexing.
int ParamTable::findIndex(const char* group, const char* name) const {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < params_.size(); ++i) {
    const Param& p = params_[i];
    // A null group is not a wildcard: it matches only Params that have no group themselves.
    const bool groupMatches = (group == nullptr) ? p.group == nullptr
                                                 : p.group != nullptr && std::strcmp(p.group, group) == 0;
    if (groupMatches && p.name != nullptr && std::strcmp(p.name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}
