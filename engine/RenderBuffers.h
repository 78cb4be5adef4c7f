// The engine's render scratch: send buses, the track work buffer, the kit voices' work arrays and
// the per-track spectrum accumulators. Fixed sizes (the largest any rate needs), so init sizes
// nothing and the render never allocates. Audio thread only.
#pragma once

#include "engine/RateTables.h"
#include "engine/VoiceSynth.h"

struct RenderBuffers {
  float sendBus[2][2][kHopFrames];    // [send][channel][frame]; a piece never crosses a hop end
  float trackWork[3 * kHopFrames];    // mono pull, then the stage's left and right output
  KitWork kit[2];                     // two kit voices in flight (their kernels run together)
  float sparseSum[2 * kBandCount];    // complex, one per sparse band
  float rangeSum[2 * kMaxRangeBins];  // complex, one per range bin
  float partialHz[kTonalPartials];
  float partialValues[2 * kTonalPartials];
};
