// BandSynth: construction, the shared random state, preparation, reset, the hop loop and
// parameter look-up.
#include "engine/BandSynth.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "effects/FxBase.h"

namespace {

std::atomic<uint32_t> engineRandomState{12345u};

}  // namespace

uint32_t nextEngineRandom() {
  uint32_t current = engineRandomState.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = current * 1664525u + 1013904223u;
  } while (!engineRandomState.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return next;
}

void setEngineRandomState(uint32_t state) { engineRandomState.store(state, std::memory_order_relaxed); }

BandSynth::BandSynth() {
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

void BandSynth::init(float rate, int seed) {
  sampleRate = rate;
  tempo = 120.0;
  modMatrix.tempo = 120.0f;
  songPosition = -100.0;
  playing = 0;
  for (Track& track : tracks) {
    for (Voice& voice : track.voices) {
      voice.state = Voice::kIdle;
      voice.time = 0.0f;
      voice.release = 0.0f;
      voice.damping = 0.0f;
      voice.clearBandState();
    }
    track.voiceCount = 0;
  }
  reset(seed);
  ready = 1;
}

void BandSynth::reset(int seed) {
  uint32_t s = static_cast<uint32_t>(seed);
  for (Track& track : tracks) {
    for (Voice& voice : track.voices) {
      voice.state = Voice::kIdle;
      voice.time = 0.0f;
      voice.velocity = 0.0f;
      voice.pressure = 0.0f;
      voice.clearBandState();
      voice.seed = s;
      s = s * 1664525u + 1013904223u;
    }
  }
  hopFramesLeft = 0;
}

void BandSynth::render(float** outputs, int frames, int channels, int offset) {
  if (channels < 1 || outputs == nullptr) return;
  frames = std::max(frames, 0);
  for (int c = 0; c < channels; ++c) {
    if (outputs[c] != nullptr) std::memset(outputs[c] + offset, 0, sizeof(float) * static_cast<size_t>(frames));
  }
  const int tonalTrack = synthTrack();
  const float hopSeconds = sampleRate > 0.0f ? static_cast<float>(kHopFrames) / sampleRate : 0.0f;
  const float beatsPerHop = static_cast<float>(tempo / 60.0) * hopSeconds;
  const double* position = playing ? &songPosition : nullptr;

  int pos = offset;
  const int end = offset + frames;
  while (pos < end) {
    const int remaining = end - pos;
    const int n = std::min(hopFramesLeft, remaining);
    const bool hopEnds = hopFramesLeft < remaining;
    if (hopEnds) {
      modMatrix.updateSources(globalSources, hopSeconds, beatsPerHop, position, nullptr, false);
      applyGlobalModulation();
      for (int t = 0; t < kTrackCount; ++t) {
        Track& track = tracks[t];
        int processed = 0;
        for (int i = 0; i < track.voiceCount; ++i) {
          Voice& voice = track.voices[i];
          if (voice.state == Voice::kIdle || voice.track < 0 || voice.track >= kTrackCount) continue;
          if (tonalTrack >= 0 && tonalTrack != t && voice.state == Voice::kHeld) releaseVoice(voice);
          modMatrix.updateSources(voice.sources, hopSeconds, beatsPerHop, position, &globalSources,
                                  voice.newNote != 0);
          applyVoiceModulation(voice);
          // The voice's band frame is made here once synthesis is wired in; that also ends the
          // note's first hop.
          voice.newNote = 0;
          voice.time += hopSeconds;
          ++processed;
        }
        while (track.voiceCount > 0 && track.voices[track.voiceCount - 1].state == Voice::kIdle) --track.voiceCount;
        track.activeCount = processed;
      }
    }
    pos += n;
    hopFramesLeft = hopEnds ? kHopFrames : hopFramesLeft - n;
  }
}

void BandSynth::setFx() {}

int BandSynth::findParamIndex(const char* group, const char* name) const {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    const bool groupMatches = (group == nullptr) ? p.group == nullptr
                                                 : p.group != nullptr && std::strcmp(p.group, group) == 0;
    if (groupMatches && p.name != nullptr && std::strcmp(p.name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

Param* BandSynth::findParam(const char* group, const char* name) {
  const int i = findParamIndex(group, name);
  return i < 0 ? nullptr : &params[static_cast<size_t>(i)];
}
