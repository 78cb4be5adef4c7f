// Per-sample-rate synthesis tables: how the 80 bands map onto the 256-point spectrum at a rate.
// Built by BandSynth::init on the UI thread before any render; read by the audio thread.
#pragma once

#include "engine/voice/PhaseRotation.h"
#include "engine/models/StaticTables.h"

constexpr int kSynthFftSize = 256;  // the tracks' resynthesis size
constexpr int kHopFrames = 64;
constexpr int kSpectrumBins = kSynthFftSize / 2;  // bins 0..127; the Nyquist term is not synthesised
constexpr int kMaxRangeBins = kSpectrumBins;
constexpr int kMaxSynthBins = kBandCount + kMaxRangeBins;  // sparse bands + range bins, at most

struct RateTables {
  // Band i's phase advance per hop in cycles at a position d bands away from its centre:
  // q[0] + q[1] d + q[2] d^2 (a parabola through the neighbouring bands' advances).
  float bandQuadratic[kBandCount][3];
  // The same coefficients by power, [power][band], for loops that read eight bands with one load.
  float bandQuadraticByPower[3][kBandCount];
  int sparseCount;  // low bands narrower than 1.3 bins, each synthesised as its own oscillator
  int firstBin;     // first FFT bin of the bin range that covers the bands above them
  int rangeCount;   // bins in the range
  int totalBins;    // sparseCount + rangeCount: the synthesis bins of a voice

  struct SparseBand {
    int bin;             // FFT bin below the centre; the band also feeds bin + 1
    float weight0;       // weights of bin and bin + 1
    float weight1;
    float phaseAdvance;  // cycles per hop at the centre
    float widthPerHop;   // band width in cycles per hop
    Rotation rotation;   // per-hop rotation of the band's noise state, |rotation| = decay
    float noiseGain;     // sqrt(1 - decay^2): keeps the noise state's level steady
  };
  SparseBand sparse[kBandCount];
  // The sparse bands' noise rotations and gains as the interleaved (re, im) noise states meet
  // them: per band (re, re), (-im, im) and (gain, gain).
  float sparseNoiseRe[2 * kBandCount];
  float sparseNoiseIm[2 * kBandCount];
  float sparseNoiseGain[2 * kBandCount];
  // The same bins and weights as SpectralSynth::addSparseBins takes them: [0] the bin below each
  // sparse band's centre, [1] the one above.
  int sparseBins[2][kBandCount];
  float sparseWeights[2][kBandCount];

  struct RangeBin {
    int band;          // j with f_j < bin frequency <= f_{j+1}
    float weight0;     // 1 - f and f, f the bin's position between the two centres
    float weight1;
    float normaliser;  // amplitude per bin for a band's level spread over its width
  };
  RangeBin range[kMaxRangeBins];
  // The same fields, one array each, for loops that read eight bins with one load per field.
  int rangeBand[kMaxRangeBins];
  float rangeWeight0[kMaxRangeBins];
  float rangeWeight1[kMaxRangeBins];
  float rangeNormaliser[kMaxRangeBins];
};

// UI thread. sampleRate must be positive.
void buildRateTables(RateTables& tables, float sampleRate);
