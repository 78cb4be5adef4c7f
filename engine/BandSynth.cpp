// BandSynth: construction, the shared random state, reset and parameter look-up. (The index of
// where the other parts live is at the top of engine/BandSynth.h.)
#include "engine/BandSynth.h"

#include <algorithm>
#include <cstring>

#include "core/Lcg.h"
#include "effects/FxBase.h"

namespace {

// Sets up the engine's parameter index and LFO shapes, returns voices to idle and finds parameters
// by name. The generator here is shared by every engine in the process, while reset seeds voices
// from a local one, so equal seeds give equal voice seeds whatever other instances draw.
constinit SharedLcg engineRandomState{12345u};

}  // namespace

uint32_t nextEngineRandom() { return engineRandomState.next(); }

void setEngineRandomState(uint32_t state) { engineRandomState.store(state); }

BandSynth::BandSynth() {
  // The three arrays are parallel and must keep the same group order. Instance i of a group starts
  // at start + i * stride, so track 2 begins at kFirstTrackParam + 2 * kTrackParamCount.
  const int groupStarts[kParamGroupCount] = {kFirstTrackParam,    kFirstGlobalParam,  kFirstEnvelopeParam,
                                             kFirstLfoParam,      kFirstModSlotParam, kFirstFxSlotParam,
                                             kFirstSynthParam};
  const int groupInstances[kParamGroupCount] = {kTrackCount, 1, kEnvelopeCount, kLfoCount,
                                                kModSlotCount, kFxSlotCount, 1};
  const int groupStrides[kParamGroupCount] = {kTrackParamCount,   kGlobalParamCount,  kEnvelopeParamCount,
                                              kLfoParamCount,     kModSlotParamCount, kFxSlotParamCount,
                                              kSynthParamCount};
  for (int g = 0; g < kParamGroupCount; ++g) {
    for (int i = 0; i < groupInstances[g]; ++i) paramIndex[g].push_back(groupStarts[g] + i * groupStrides[g]);
  }
  paramIndex[kParamGroupCount].push_back(kEngineParamCount);

  initFxRegistry();
  lfoShapes.reserve(kLfoCount);
  for (int l = 0; l < kLfoCount; ++l) lfoShapes.emplace_back(64);
  buildParams();
}

void BandSynth::reset(int seed) {
  Lcg seeds{static_cast<uint32_t>(seed)};
  for (Track& track : tracks) {
    for (Voice& voice : track.voices) {
      voice.state = Voice::kIdle;
      voice.time = 0.0f;
      voice.velocity = 0.0f;
      voice.pressure = 0.0f;
      voice.clearBandState();
      // The first voice gets the seed itself and each later one the next state, so the order of
      // tracks and voices matters.
      voice.seed = seeds.state;
      seeds.next();
    }
    if (track.resynth) track.resynth->resetOla();
  }
  // Makes the next render begin a new hop.
  hopFramesLeft = 0;
}

int BandSynth::findParamIndex(const char* group, const char* name) const {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    // A null group matches only parameters without a group, not every group. The first match wins.
    const bool groupMatches = (group == nullptr) ? p.group == nullptr
                                                 : p.group != nullptr && std::strcmp(p.group, group) == 0;
    if (groupMatches && p.name != nullptr && std::strcmp(p.name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

Param* BandSynth::findParam(const char* group, const char* name) {
  const int i = findParamIndex(group, name);
  // The pointer refers into params and holds only while that vector is not resized.
  return i < 0 ? nullptr : &params[static_cast<size_t>(i)];
}
