// Tables the engine builds once when the module loads: the band grid with its guards, the stereo
// noise table and the oscillator tables of tonal mode. Read-only afterwards, from any thread.
#pragma once

#include <cstdint>

constexpr int kBandCount = 80;        // engine bands, 24 Hz .. 20 kHz
constexpr int kBandGuards = 4;        // guard entries on each side of the guarded table
constexpr int kGuardedBandCount = kBandCount + 2 * kBandGuards;
constexpr int kNoiseFrames = 2048;    // stereo frames of the noise table
constexpr int kOscillatorShapes = 12; // in the order of the "Oscillator" value names
constexpr int kOscillatorPartials = 512;
constexpr float kSqrtHalf = 0.70710678f;

static_assert(kGuardedBandCount == 88);

struct StaticTables {
  // Band centres f_0..f_80 in Hz, evenly spaced on ln(1 + f / 228.7 Hz); f_80 (about 21122 Hz) is
  // the upper edge of band 79.
  float bandCentreHz[kBandCount + 1];
  // Band widths in Hz, 0.9725 (f_{i+1} - f_i); entry 80 repeats entry 79 so that interpolation
  // between bands 79 and 80 (range bins above 20 kHz) stays inside the table.
  float bandWidthHz[kBandCount + 1];
  // Guarded centres: 4 guards below 24 Hz, the 80 centres, 4 guards above 20 kHz; index g holds
  // band g - kBandGuards.
  float guardedCentreHz[kGuardedBandCount];
  // 1 / (centre_{g+1} - centre_g) in 1/Hz; the last centre and the guards repeat the outer spacings.
  float guardedInvSpacing[kGuardedBandCount];
  // Smoothed stereo noise, frames of {left, right}; read as complex values by the voices.
  float noise[kNoiseFrames][2];
  // Per oscillator shape: gaps between consecutive partial ratios, and partial weights.
  float oscIncrement[kOscillatorShapes][kOscillatorPartials];
  float oscWeight[kOscillatorShapes][kOscillatorPartials];
};

// Built on first use; the module builds it at load, so the audio thread only reads it.
const StaticTables& staticTables();
