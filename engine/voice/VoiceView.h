// VoiceView: what the editor shows of one voice slot, published by the audio thread after each
// hop of its track and read by the UI thread's display tick without a lock. Each field is a
// relaxed atomic written whole; a frame may mix values of two neighbouring hops, which only shows
// for that frame.
#pragma once

#include "core/Relaxed.h"
#include "model/EngineParams.h"

struct VoiceView {
  Relaxed<int> active = 0;          // 1 while the voice sounds (not idle)
  Relaxed<float> position = -1.0f;  // warped time on the blob's axis, 0..96; < 0 before the first hop
  Relaxed<float> release = 0.0f;    // release progress 0..1
  Relaxed<float> gain = 0.0f;       // frame gain from velocity and dynamics
  Relaxed<float> velocity = 0.0f;   // 0..1
  Relaxed<float> lfoPhase[kLfoCount] = {};   // cycles 0..1
  Relaxed<float> lfoValue[kLfoCount] = {};   // -1..1
  Relaxed<float> envelope[kEnvelopeCount] = {};  // stage + progress, 0..4
};
