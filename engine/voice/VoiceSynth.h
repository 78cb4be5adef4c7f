// Voice frame synthesis, the per-hop arithmetic of a sounding voice: shaping a band frame, the kit
// mode's noise-excited bin oscillators with their band kernel, and the tonal mode's partials.
//
// Everything here runs on the audio thread on fixed-size buffers; nothing allocates.
#pragma once

#include <cstdint>

#include "engine/models/RateTables.h"
#include "engine/voice/KernelAvx2.h"
#include "engine/models/StaticTables.h"

// A band frame: level[-1], levels 0..79, level[80]; pointers to frames point at level[-1].
constexpr int kFrameStride = kBandCount + 2;
constexpr int kTonalPartials = kOscillatorPartials;

// Release gain, release damping and the track filter on frame levels 0..79, then the two guards.
// releaseGain = (1 - release)^2; filter = effective Filter / 100 (negative low-pass, positive
// high-pass).
void shapeBandFrame(float* frame, float releaseGain, float damping, float filter);

// Per-band measures of how tonal and how steady the last three frames are, and where each band's
// energy sits (entries 0..80; 79 and 80 repeat 78's weights so range bins in the top band read
// inside the tables).
struct KitAnalysis {
  float w1[kBandCount + 1];     // resonance precision weight from the frame's peak shape
  float w2[kBandCount + 1];     // steadiness weight over time
  float w3[kBandCount + 1];     // min(w1 + w2, 1): share of the resonant part
  float phase[kBandCount + 1];  // phase advance per hop, cycles, at the band's energy centre
  float drift[kBandCount + 1];  // per-hop phase drift, cycles
};
// f0, f1, f2: the three frames, oldest first (each points at level[-1]).
void analyseKitFrames(const float* f0, const float* f1, const float* f2, const RateTables& tables,
                      KitAnalysis& out);

// Forward filter and backward smoother across n bins: x, r and y complex (re, im pairs), b, p, q, s
// real. y may be x. With q = 0 and b = 1 it returns x unchanged.
void bandRecursionKernel(const float* x, int n, const float* b, const float* r, const float* p,
                         const float* q, float* y, float* s);

// Scratch of bandRecursionKernel4: the problems' arrays transposed, [bin][problem], so that each
// SIMD lane carries one problem.
struct KernelLanes {
  static constexpr int kLanes = 4;
  alignas(16) float b[kMaxSynthBins][kLanes];
  alignas(16) float p[kMaxSynthBins][kLanes];
  alignas(16) float q[kMaxSynthBins][kLanes];
  alignas(16) float s[kMaxSynthBins][kLanes];
  alignas(16) float rRe[kMaxSynthBins][kLanes];
  alignas(16) float rIm[kMaxSynthBins][kLanes];
  alignas(16) float yRe[kMaxSynthBins][kLanes];
  alignas(16) float yIm[kMaxSynthBins][kLanes];
};

// Up to four in-place problems of the kernel (x = y, count 1..4, n <= kMaxSynthBins bins each) at
// once, bit for bit the results of separate calls.
void bandRecursionKernel4(float* const y[], const float* const b[], const float* const r[],
                          const float* const p[], const float* const q[], int count, int n,
                          KernelLanes& lanes);

// Work arrays of the kit-mode voices, shared by all tracks in turn (audio thread only).
struct KitWork {
  RangeLeaks leaks;
  float amp[kMaxSynthBins];
  float noiseMix[kMaxSynthBins];
  float precision1[kMaxSynthBins];
  float precision2[kMaxSynthBins];
  float phase[kMaxSynthBins];
  float rotation[2 * kMaxSynthBins];
  float energy[kMaxSynthBins];
  float scratch[kMaxSynthBins];
  KitAnalysis analysis;
};

struct KitVoiceHop {
  const float* frames[3];  // oldest first, each at level[-1]
  float density;           // effective Density / 100, clamped to -1..1
  bool firstHop;           // the note's first hop: the noise state starts from the noise spectrum
};

// One kit-mode voice's hop. bandA and bandB are the voice's resonant and noise states (complex,
// tables.totalBins entries); seed is the voice's noise seed; noiseSpectrum holds totalBins complex
// values. The voice's output is added to sparseSum (sparseCount complex) and rangeSum (rangeCount
// complex).
void synthesizeKitVoice(const KitVoiceHop& hop, const RateTables& tables,
                        const float* noiseSpectrum, uint32_t& seed, float* bandA, float* bandB,
                        KitWork& work, float* sparseSum, float* rangeSum);

// The same hop in three stages, so that the render can run up to four voices' kernels (of any
// tracks) side by side: prepare (analysis, noise, per-bin weights; returns the resonant share q),
// the kernel, finish (outputs into the sums).
float prepareKitVoice(const KitVoiceHop& hop, const RateTables& tables, const float* noiseSpectrum,
                      uint32_t& seed, float* bandA, float* bandB, KitWork& work);
void runKitKernel(float* bandA, int bins, KitWork& work);
// count (1..8) voices' kernels: bandA[v] with work[v], side by side as the SIMD path allows; bit
// for bit the results of runKitKernel on each.
void runKitKernels(float* const bandA[], KitWork* const work[], int count, int bins,
                   KernelLanes& lanes, KernelLanes8& lanes8);
// How many prepared kit voices the render gathers before it runs their kernels (the lanes of the
// SIMD path in use).
int kitKernelBatch();
void finishKitVoice(const RateTables& tables, float q, float* bandA, const float* bandB,
                    const KitWork& work, float* sparseSum, float* rangeSum);

struct TonalVoiceHop {
  const float* frame;      // F1, at level[-1]
  float f0Hz;              // fundamental
  float envelopeRefHz;     // key-tracked reference that reads the frame
  int oscillator;          // 0..11
  float stretch;           // c = 0.1 s |s| with s = Stretch / 100
  float density;           // -1..1
  float unisonCents;       // effective Unison
  uint32_t randomDraw;     // this hop's draw of the engine's shared generator
  float sampleRate;
};

// One tonal voice's hop: writes the partials' frequencies (Hz) and complex values; returns their
// count. phase1 and phase2 are the voice's two partial phase arrays (kTonalPartials each).
int synthesizeTonalPartials(const TonalVoiceHop& hop, float* phase1, float* phase2,
                            float* frequenciesHz, float* values);

// Fundamental of a tonal voice in Hz: pitch and bend in semitones, detune in cents, stretch c as in
// TonalVoiceHop (a stretched series is lowered so that its partials stay centred on the note).
float tonalFundamentalHz(float pitch, float bendSemitones, float detuneCents, float stretch);
// Reference frequency at which a tonal voice reads its frame, keyTrack = Key Track / 100: at 0 each
// partial reads the frame at its own frequency (a fixed spectral envelope), at 1 as if the note
// were middle C (the envelope moves with the note).
float tonalEnvelopeRefHz(float f0Hz, float keyTrack);
