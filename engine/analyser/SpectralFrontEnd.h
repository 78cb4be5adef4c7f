// The analyser's spectral front end: zero-phase 256-point frames every 64 samples, the spectral
// gate, and the filter bank that turns each frame into 80 band powers.
//
// UI thread (allocates). Sections: gate | frames | bands | the whole front end.
#pragma once

#include <cstdint>
#include <vector>

#include "model/blob/CurveMath.h"
#include "engine/analyser/AnalyserTables.h"

// ---- gate ---------------------------------------------------------------------------------------
// out = in smoothed along the index by a one-pole of pole a, run forward and then backward (zero
// phase), passes times; out takes in's length. in and out must be different vectors.
void smoothForwardBackward(const std::vector<float>& in, std::vector<float>& out, float a,
                           int passes);
// Sets values far below their smoothed neighbourhood to 0, softly; values well above it pass.
// pairs, when not null, holds values.size() complex numbers (re, im) scaled by the same amplitude
// gain, so their power follows the values.
void spectralGate(std::vector<float>& values, float* pairs);

// ---- frames -------------------------------------------------------------------------------------
struct FrameSpectra {
  Grid bins;   // per frame: 129 complex bins as (re, im), 258 floats; bins 0 and 128 are real
  Grid power;  // per frame: 129 values |bin|^2
};

// Frames of an n-sample signal: trunc((n - frameOffset + 256) / 64), at least 0.
int64_t analyserFrameCount(int64_t n, int frameOffset);
// Frame k is centred on sample frameOffset - 64 + 64 k; samples outside 0..n-1 count as zero.
// Only frames 0..frames-1 are made (the caller may stop early).
FrameSpectra computeFrameSpectra(const float* signal, int64_t n, int frameOffset, int frames);
// spectralGate on every frame's power, with its bins as pairs.
void gateFrameSpectra(FrameSpectra& spectra);

// ---- bands --------------------------------------------------------------------------------------
// frames x 80 band powers, before the band gate. A band's kernel uses the frames that exist.
Grid computeBandPowers(const FrameSpectra& spectra);
// spectralGate across the bands of every frame.
void gateBandPowers(Grid& bandPowers);

// ---- the whole front end ------------------------------------------------------------------------
// The gated band-power grid of frames 0..frames-1 of the signal (frames from
// analyserFrameCount, or fewer: every frame depends only on the frames a kernel reaches from it).
Grid analyserFrontEnd(const float* signal, int64_t n, int frameOffset, int frames);
