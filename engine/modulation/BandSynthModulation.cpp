// BandSynth's modulation passes: the global one per hop and the per-voice one per voice and hop.
#include <algorithm>
#include <cmath>

#include "engine/BandSynth.h"

void BandSynth::applyGlobalModulation() {  // audio thread
  for (int index : modMatrix.targets) params[static_cast<size_t>(index)].clearModulation();
  for (const ModMatrix::Routing& r : modMatrix.collectRoutings(-1)) {
    params[static_cast<size_t>(r.target)].addModulationA(modMatrix.sourceValue(globalSources, r.source) * r.amount);
  }
  // The Global parameters shift the same-named parameter of every track; at their defaults they
  // change nothing. Transform's range is twice a track's, hence the doubling.
  for (int k = 0; k < kGlobalParamCount; ++k) {
    float d = params[kFirstGlobalParam + k].offsetFromDefault();
    if (k == GlobalParam::kTransform) d *= 2.0f;
    if (!(std::fabs(d) > 0.0001f)) continue;
    for (int t = 0; t < kTrackCount; ++t) trackParam(t, globalToTrackParam[k]).addModulationA(d);
  }
  const auto perVoice = modMatrix.collectRoutings(0);
  voiceRoutingCount = int(perVoice.size());
  std::copy(perVoice.begin(), perVoice.end(), voiceRoutings);
}

void BandSynth::applyVoiceModulation(Voice& voice) {  // audio thread
  if (voice.track < 0 || voice.track >= kTrackCount) return;
  // Without per-voice routings every offset B stays the 0 the hop's global pass left, and each
  // target's modulated value is already the one that pass computed.
  if (voiceRoutingCount == 0) return;
  const std::vector<int>& own = trackTargets[voice.track];
  for (int index : own) params[static_cast<size_t>(index)].offsetB = 0.0f;
  for (int index : globalAndSynthTargets) params[static_cast<size_t>(index)].offsetB = 0.0f;
  for (int i = 0; i < voiceRoutingCount; ++i) {
    const ModMatrix::Routing& r = voiceRoutings[i];
    int target = r.target;
    if (target >= kFirstGlobalParam && target < kFirstGlobalParam + kGlobalParamCount) {
      target = trackParamIndex(voice.track, globalToTrackParam[target - kFirstGlobalParam]);
    }
    const float d = modMatrix.sourceValue(voice.sources, r.source) * scalerValue(voice, r.scaler) * r.amount;
    params[static_cast<size_t>(target)].addModulationB(d);
  }
  for (int index : own) params[static_cast<size_t>(index)].updateModulatedValue();
  for (int index : globalAndSynthTargets) params[static_cast<size_t>(index)].updateModulatedValue();
}

float BandSynth::scalerValue(const Voice& voice, int scaler) const {
  const bool validChannel = voice.channel >= 0 && voice.channel < kMidiChannelCount;
  const float* c = validChannel ? controllers[voice.channel] : nullptr;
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
      if (synthTrack() >= 0) return (static_cast<float>(voice.note) / 12.0f - 3.0f) * 0.5f;
      return static_cast<float>(voice.note / 12 - 2) * 0.25f;
    default:
      return 0.0f;
  }
}
