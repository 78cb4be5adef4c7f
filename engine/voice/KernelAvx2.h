// The band kernel eight problems at a time (one per lane of a 256-bit register), for CPUs with
// AVX2; bit for bit the results of separate bandRecursionKernel calls. Callers check
// simdPath() == SimdPath::kAvx2 first: the code here runs only on such a CPU.
#pragma once

#include "engine/models/RateTables.h"

struct KernelLanes8 {
  static constexpr int kLanes = 8;
  alignas(32) float b[kMaxSynthBins][kLanes];
  alignas(32) float p[kMaxSynthBins][kLanes];
  alignas(32) float q[kMaxSynthBins][kLanes];
  alignas(32) float s[kMaxSynthBins][kLanes];
  alignas(32) float rRe[kMaxSynthBins][kLanes];
  alignas(32) float rIm[kMaxSynthBins][kLanes];
  alignas(32) float yRe[kMaxSynthBins][kLanes];
  alignas(32) float yIm[kMaxSynthBins][kLanes];
};

// The kit voice's per-bin loops eight bins at a time, bit for bit the four-wide loops of
// engine/voice/VoiceSynth.cpp (same operations in the same order). Each handles the largest multiple
// of eight bins below N and returns it; the caller finishes the rest.
// rotation (complex) from the drift in cycles per hop:
int driftRotations8(const float* drift, float* rotation, int N);
// energy = |rotation|^2; bandA turned by the phase advance; precision1 gated by the new magnitude:
int advanceBandStates8(const float* rotation, const float* phase, float* energy,
                       float* precision1, float* bandA, int N);
// bandA = the smoothed resonant part at the bin's amplitude plus the noise part bandB:
int shapeBinOutputs8(const float* amp, const float* noiseMix, float* bandA, const float* bandB,
                     float q, int N);

// The sparse bins' noise states turned by their rotations plus the new noise, four bins at a time
// (bit for bit the scalar loop of prepareKitVoice): state (re, im) pairs, rotations and gains as
// RateTables' sparseNoiseRe, sparseNoiseIm and sparseNoiseGain. Returns the bins done.
int advanceNoiseStates8(const float* noiseRe, const float* noiseIm, const float* gain,
                        const float* noise, float* state, int bins);

// The kit analysis of bands 0 .. count - 1 eight at a time, bit for bit the four-wide loop of
// analyseKitFrames; f0, f1, f2 point at band 0 of the frames (their guards at -1 are read),
// quadratic the phase coefficients by power, [power][band]. Returns the number of bands done.
struct BandAnalysisOut {
  float* w1;
  float* w2;
  float* w3;
  float* phase;
  float* drift;
};
int analyseBands8(const float* f0, const float* f1, const float* f2, const float* t1,
                  const float* t2, const float* t3, const float (*quadratic)[kBandCount], int count,
                  const BandAnalysisOut& out);

// The frame generator's 48 band positions between the band curves around each node's time row,
// eight at a time (bit for bit the scalar loop): out[j] reads rows k and k + 1 of curves (6 rows of
// rowLength values) at the time row interpolated between timeRow[j / 8] and timeRow[j / 8 + 1].
void bandPositions8(const float* timeRow, const float* curves, int rowLength, float* out);

// The frame generator's offset spline over band positions 0..47, eight at a time (bit for bit the
// scalar loop): positions[j] += 0.5 (w0[j] offsets[first[j]] + w1[j] offsets[first[j] + 1] +
// w2[j] offsets[first[j] + 2]), with first[j] 0..7 and offsets[0..9] readable. Returns the
// positions done (48).
int offsetSpline8(const int* first, const float* w0, const float* w1, const float* w2,
                  const float* offsets, float* positions);

// The frame generator's interval search eight bands at a time from i0 (bit for bit its scalar walk
// from idx): interval[i] = the first index >= the previous band's whose next position is not below
// i - shift, for positions in any order (folded ones included); bandPositions ends in stoppers
// above every band. Returns the first band not done and leaves idx where the walk would.
// Only the last of each eight bands walks; the others count the positions it passed that lie
// below them, against the positions' running maximum, so that a fold stops the count where it
// stops the walk.
int bandIntervals8(const float* bandPositions, float shift, int i0, int i1, int& idx,
                   int* interval);

// The frame generator's band loop after its interval search, eight bands at a time from i0 (bit
// for bit the scalar loop): frame[i] = the time density between the nodes around band i times its
// band density dens[i] less the baseline (stored back to dens). Returns the first band not done.
int bandFrame8(const float* bandPositions, const int* interval, const float* timeDensity,
               float shift, float densityBaseline, float* dens, float* frame, int i0, int i1);

// The range bins' leaks, between the two passes over them: bin k keeps rest[k]; when target[k] >= 0
// it hands moved[k] to bins target[k] and target[k] + 1, split by fraction[k].
struct RangeLeaks {
  float rest[kMaxRangeBins];
  float moved[kMaxRangeBins];
  float fraction[kMaxRangeBins];
  int target[kMaxRangeBins];
};
struct RangeBinInputs {
  const float* frame;  // F1, band levels 0..80
  const float* w1;     // the kit analysis (entries 0..80)
  const float* w2;
  const float* w3;
  const float* phase;
  const float* drift;
  float resonantShare;  // |density| - 1
  float noiseBase;      // min(density, 0) + 1
  float firstPhase;     // cycles per hop of the first range bin
  int sparseCount;
  int rangeCount;
};
struct RangeBinOutputs {  // each from range bin 0
  float* precision1;
  float* precision2;
  float* noiseMix;
  float* phase;
  float* drift;
  float* rest;
  float* moved;
  float* fraction;
  int* target;
};
// The first pass over the range bins eight at a time (bit for bit the scalar pass); returns the
// number of bins done, a multiple of eight.
int prepareRangeBins8(const RateTables& tables, const RangeBinInputs& in,
                      const RangeBinOutputs& out);

// count (1..8) in-place problems (x = y), n <= kMaxSynthBins bins each; lanes past count repeat
// problem 0 and are not written back.
void bandRecursionKernel8(float* const y[], const float* const b[], const float* const r[],
                          const float* const p[], const float* const q[], int count, int n,
                          KernelLanes8& lanes);
