// The voices' render scratch: the kit voices' work arrays, the per-track spectrum accumulators and
// the tonal partials. Fixed sizes (the largest any rate needs), so preparation sizes nothing and
// the render never allocates. Audio thread only.
#pragma once

#include "model/EngineParams.h"
#include "engine/models/RateTables.h"
#include "engine/voice/VoiceSynth.h"

struct RenderBuffers {
  static constexpr int kKitInFlight = KernelLanes8::kLanes;  // the most any SIMD path gathers
  // A prepared kit voice waiting for its kernel; its output goes to its track's sums.
  struct KitInFlight {
    float* bandA;
    float* bandB;
    float q;
    int track;
  };

  // Kit voices of any tracks in flight: their kernels run four at a time, one per SIMD lane.
  KitWork kit[kKitInFlight];
  KitInFlight inFlight[kKitInFlight];
  int kitPending = 0;                 // entries of inFlight prepared, kernels not yet run
  KernelLanes kernelLanes;
  KernelLanes8 kernelLanes8;
  bool trackHasKit[kTrackCount] = {};  // this hop: the track's sums hold kit voices
  float sparseSum[kTrackCount][2 * kBandCount];    // complex, one per sparse band
  float rangeSum[kTrackCount][2 * kMaxRangeBins];  // complex, one per range bin
  float partialHz[kTonalPartials];
  float partialValues[2 * kTonalPartials];
};
