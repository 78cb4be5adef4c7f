// The benchmark set-ups (bench/RenderBench.cpp) as tests build them: every track with a blended
// sound pair and one of the seven drum models, eight voices (one per track) or 64 voices (polyphony
// 8, both sends and all four effect slots on), played in kit or tonal mode with a fixed pattern of
// note starts and releases.
#pragma once

#include <pmmintrin.h>
#include <xmmintrin.h>

#include <memory>

#include "engine/BandSynth.h"

namespace engine_loads {

enum class Load { kKit8, kFull64 };

inline const char* loadName(Load load) { return load == Load::kKit8 ? "kit8" : "full64"; }

class ScopedFlushToZero {
 public:
  ScopedFlushToZero() : saved_(_mm_getcsr()) {
    _mm_setcsr(saved_ | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
  }
  ~ScopedFlushToZero() { _mm_setcsr(saved_); }
  ScopedFlushToZero(const ScopedFlushToZero&) = delete;
  ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

 private:
  unsigned saved_;
};

// UI-thread set-up of the load, as the benchmark makes it.
inline void configure(BandSynth& synth, Load load) {
  const bool full = load == Load::kFull64;
  for (int t = 0; t < kTrackCount; ++t) {
    Track& track = synth.tracks[t];
    track.sounds.a.present = 1;
    track.sounds.b.present = 1;
    for (int c = 0; c < kTimeCurveCount; ++c) {  // B a little denser early on: the pair blends
      for (int i = 1; i < kTimePointCount - 1; ++i) track.sounds.b.timeCurves[size_t(c)][size_t(i)] *= 0.9f;
    }
    track.sounds.a.update();
    track.sounds.b.update();
    synth.trackParam(t, TrackParam::kModel).setValue(float(4 + t % 7));
    synth.trackParam(t, TrackParam::kTransform).setValue(30.0f);
    synth.trackParam(t, TrackParam::kPolyphony).setValue(full ? 8.0f : 1.0f);
    if (full) {
      synth.trackParam(t, TrackParam::kSend1).setValue(0.4f);
      synth.trackParam(t, TrackParam::kSend2).setValue(0.4f);
    }
  }
  if (full) {
    for (int s = 0; s < kFxSlotCount; ++s) {
      synth.params[size_t(fxSlotParamIndex(s, FxSlotParam::kPower))].setValue(1.0f);
    }
  }
  synth.setFx();
}

inline std::unique_ptr<BandSynth> makeLoadedSynth(float rate, Load load) {
  setEngineRandomState(12345u);  // init draws the noise spectrum from the shared generator
  auto synth = std::make_unique<BandSynth>();
  synth->init(rate, 1);
  configure(*synth, load);
  return synth;
}

inline int voicesPerTrack(Load load) { return load == Load::kFull64 ? 8 : 1; }

// Audio thread: every voice slot the load wants, started (or restarted) now. In tonal mode the held
// voices of the other tracks release and keep sounding, now tonally.
inline void startNotes(BandSynth& synth, Load load, bool tonal) {
  Param& synthTrack = synth.params[size_t(synthParamIndex(SynthParam::kSynthTrack))];
  synthTrack.setValue(-1.0f);
  for (int t = 0; t < kTrackCount; ++t) {
    for (int v = 0; v < voicesPerTrack(load); ++v) synth.noteOn(36 + t + 12 * (v % 3), 0.85f, 0, v);
  }
  if (tonal) synthTrack.setValue(0.0f);
}

// The pattern, before hop `hop` is rendered: notes start every 400 hops; 150 hops after each start
// the notes on the first MIDI channel end, so releases are heard too.
inline void patternStep(BandSynth& synth, Load load, bool tonal, int hop) {
  constexpr int kRestartHops = 400;
  constexpr int kReleaseAfterHops = 150;
  if (hop % kRestartHops == 0) startNotes(synth, load, tonal);
  if (hop % kRestartHops == kReleaseAfterHops) {
    for (int t = 0; t < kTrackCount; ++t) synth.noteOn(36 + t, 0.0f, 0, 0);
  }
}

}  // namespace engine_loads
