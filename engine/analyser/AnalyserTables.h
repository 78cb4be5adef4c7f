// The analyser front end's fixed tables: the frame window and the per-band filter bank, designed
// by scripts/design-analyser-tables.py (which writes AnalyserTables.cpp).
#pragma once

constexpr int kAnalyserFrameSize = 256;  // samples per frame at 44.1 kHz
constexpr int kAnalyserHop = 64;         // samples between frames
constexpr int kAnalyserBinCount = kAnalyserFrameSize / 2 + 1;  // bins 0..128
constexpr int kAnalyserBandCount = 80;
constexpr int kBandTapTotal = 601;          // complex kernel taps over all bands
constexpr int kBandBinWeightTotal = 391;    // first bins and weights over all bands
constexpr int kBandPowerWeightTotal = 563;  // first bins, scales and weights, bands 50..79
constexpr int kBandMaxTapCount = 31;
constexpr int kFirstPowerWeightBand = 50;

// Symmetric, w[0] = 0, summing to 2: a bin-centred sinusoid of amplitude A gets magnitude A.
extern const float kAnalyserWindow[kAnalyserFrameSize];
// T1: kernel half-length of each band (taps c_0 .. c_(T1 - 1)).
extern const int kBandTapCounts[kAnalyserBandCount];
// T2: the first bin plus the bin weights of each band.
extern const int kBandBinWeightCounts[kAnalyserBandCount];
// T3: 0, or (bands 50..79) the first bin, the scale and the power weights of each band.
extern const int kBandPowerWeightCounts[kAnalyserBandCount];
// c_m as (real, imaginary), band after band; c_0 is real.
extern const float kBandTaps[2 * kBandTapTotal];
extern const float kBandBinWeights[kBandBinWeightTotal];
extern const float kBandPowerWeights[kBandPowerWeightTotal];
