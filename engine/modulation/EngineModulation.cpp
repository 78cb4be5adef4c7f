// EngineModulation: the target lists, the global pass per hop and the per-voice pass per voice and
// hop, the scalers and the controllers they read.
#include "engine/modulation/EngineModulation.h"

#include <algorithm>
#include <cassert>
#include <cmath>

// Runs the modulation matrix against the Params in two layers per hop: a global pass that clears
// the targets and adds offset A, then a pass per voice that rebuilds offset B. bind must come
// first, because it fills the target lists and the matrix that both passes read. The global pass
// also stores the hop's per-voice routings, which applyVoice scales by velocity, controllers or
// note. Voices share the same Params, so one voice's values on the shared targets last only until
// the next voice's pass.
EngineModulation::EngineModulation() {
  lfoShapes_.reserve(kLfoCount);
  for (int l = 0; l < kLfoCount; ++l) lfoShapes_.emplace_back(64);
}

// The order matters: buildTargetLists reads params_, and matrix_.init asserts a full target list
// and names its entries. The matrix keeps a raw pointer to lfoShapes_, so that vector must not
// grow afterwards.
void EngineModulation::bind(Param* params) {  // UI thread
  params_ = params;
  buildTargetLists();
  matrix_.init(params, kFirstModSlotParam, kModSlotCount, kFirstEnvelopeParam, kEnvelopeCount,
               kFirstLfoParam, kLfoCount, lfoShapes_.data());
}

// The push order defines the "Target" values: six Global entries at 0..5, then twelve per track,
// so value 6 is the first track's Timescale and 18 the second's. Reordering changes what a stored
// value means.
void EngineModulation::buildTargetLists() {
  static constexpr int kTrackTargetOrder[kTrackTargetCount] = {
      TrackParam::kTimescale, TrackParam::kFrequency, TrackParam::kContrast, TrackParam::kTransform,
      TrackParam::kDensity,   TrackParam::kAmp,       TrackParam::kPan,      TrackParam::kWidth,
      TrackParam::kFilter,    TrackParam::kClip,      TrackParam::kSend1,    TrackParam::kSend2};
  std::vector<int>& targets = matrix_.targets;
  targets.clear();
  globalAndSynthTargets_.clear();
  for (int k = 0; k < kGlobalParamCount; ++k) {
    targets.push_back(kFirstGlobalParam + k);
    globalAndSynthTargets_.push_back(kFirstGlobalParam + k);
  }
  for (int t = 0; t < kTrackCount; ++t) {
    trackTargets_[t].clear();
    for (int offset : kTrackTargetOrder) {
      targets.push_back(trackParamIndex(t, offset));
      trackTargets_[t].push_back(trackParamIndex(t, offset));
    }
  }
  for (int k = 0; k < kSynthParamCount; ++k) {
    // Only the sign of hostIndex counts here; the final host numbers are given out after bind.
    if (params_[synthParamIndex(k)].hostIndex >= 0) {
      targets.push_back(synthParamIndex(k));
      globalAndSynthTargets_.push_back(synthParamIndex(k));
    }
  }
  assert(targets.size() == kTargetCount);
}

void EngineModulation::publishGlobalLfos() {  // audio thread
  for (int k = 0; k < kLfoCount; ++k) {
    globalLfoPhase[k] = global_.lfos[k].phase;
    globalLfoValue[k] = global_.lfos[k].value;
  }
}

void EngineModulation::applyGlobal() {  // audio thread
  for (int index : matrix_.targets) params_[index].clearModulation();
  for (const ModMatrix::Routing& r : matrix_.collectRoutings(-1)) {
    params_[r.target].addModulationA(matrix_.sourceValue(global_, r.source) * r.amount);
  }
  // The Global parameters shift the same-named parameter of every track; at their defaults they
  // change nothing. Transform's range is twice a track's, hence the doubling.
  for (int k = 0; k < kGlobalParamCount; ++k) {
    float d = params_[kFirstGlobalParam + k].offsetFromDefault();
    if (k == GlobalParam::kTransform) d *= 2.0f;
    // Written as a negated comparison so that a NaN offset is skipped too.
    if (!(std::fabs(d) > 0.0001f)) continue;
    for (int t = 0; t < kTrackCount; ++t) params_[trackParamIndex(t, globalToTrackParam[k])].addModulationA(d);
  }
  const auto perVoice = matrix_.collectRoutings(0);
  voiceRoutingCount_ = int(perVoice.size());
  // Copied because the span points into the matrix's own buffer, which the next collectRoutings
  // call overwrites.
  std::copy(perVoice.begin(), perVoice.end(), voiceRoutings_);
}

void EngineModulation::applyVoice(Voice& voice) {  // audio thread
  if (voice.track < 0 || voice.track >= kTrackCount) return;
  // Without per-voice routings every offset B stays the 0 the hop's global pass left, and each
  // target's modulated value is already the one that pass computed.
  if (voiceRoutingCount_ == 0) return;
  const std::vector<int>& own = trackTargets_[voice.track];
  for (int index : own) params_[index].offsetB = 0.0f;
  for (int index : globalAndSynthTargets_) params_[index].offsetB = 0.0f;
  for (int i = 0; i < voiceRoutingCount_; ++i) {
    const ModMatrix::Routing& r = voiceRoutings_[i];
    int target = r.target;
    // A per-voice routing to a Global parameter goes to the matching parameter of the voice's own
    // track, so other tracks don't hear this voice's modulation.
    if (target >= kFirstGlobalParam && target < kFirstGlobalParam + kGlobalParamCount) {
      target = trackParamIndex(voice.track, globalToTrackParam[target - kFirstGlobalParam]);
    }
    const float d = matrix_.sourceValue(voice.sources, r.source) * scalerValue(voice, r.scaler) * r.amount;
    params_[target].addModulationB(d);
  }
  // Targets without a routing need this as well: their offset B was reset directly above, and
  // their modulated value may still be the previous voice's.
  for (int index : own) params_[index].updateModulatedValue();
  for (int index : globalAndSynthTargets_) params_[index].updateModulatedValue();
}

// A voice without a valid channel gets 0 for wheel and bend, which mutes the routing, while
// aftertouch still has the voice's own pressure.
float EngineModulation::scalerValue(const Voice& voice, int scaler) const {
  const bool validChannel = voice.channel >= 0 && voice.channel < kMidiChannelCount;
  const float* c = validChannel ? controllers_[voice.channel] : nullptr;
  switch (scaler) {
    case ModScaler::kNone:
      return 1.0f;
    case ModScaler::kVelocity:
      return voice.velocity;
    case ModScaler::kModWheel:
      return c != nullptr ? c[Controller::kModWheel] : 0.0f;
    case ModScaler::kPitchbend:
      return c != nullptr ? c[Controller::kPitchbend] : 0.0f;
    case ModScaler::kAftertouch:
      return (c != nullptr ? c[Controller::kChannelPressure] : 0.0f) + voice.pressure;
    case ModScaler::kNoteOctave:
      // With a synth track chosen the scaler moves with each semitone: note 36 gives 0 and note 60
      // gives 1.
      if (int(params_[synthParamIndex(SynthParam::kSynthTrack)].effectiveValue()) >= 0) {
        return (static_cast<float>(voice.note) / 12.0f - 3.0f) * 0.5f;
      }
      // Integer division makes this a step per octave: notes 60 to 71 all give (5 - 2) * 0.25 =
      // 0.75.
      return static_cast<float>(voice.note / 12 - 2) * 0.25f;
    default:
      return 0.0f;
  }
}

float EngineModulation::pitchbend(const Voice& voice) const {
  return voice.channel >= 0 && voice.channel < kMidiChannelCount
             ? controllers_[voice.channel][Controller::kPitchbend]
             : 0.0f;
}
