// The audio analyser: turns a decoded mono sample into the curves of a Blob.
//
// The sound is trimmed, resampled to 44.1 kHz, given a low shelf, measured on the band grid by the
// spectral front end, gathered onto the warped time axis, factored into time-line and band-line
// densities, meshed, and fitted with the blob's curves. Only the first kAnalyserFrameLimit frames
// (about 0.63 s after the trimmed start) can shape a blob, so the analysis stops there: a long
// file costs what a short one does. UI thread; keeps no state between calls.
#pragma once

#include <cstdint>
#include <vector>

#include "model/blob/Blob.h"

constexpr float kAnalyserRate = 44100.0f;
// Frames 0..404 feed the warped grid and the widest band kernel reaches 30 frames past them.
constexpr int64_t kAnalyserFrameLimit = 435;

// Silence check and trimming over a signal given in blocks, read twice: every block goes to
// measure(), then every block again, in the same order, to trim(); analyze() then runs the rest.
// The peak that sets the trim threshold (1e-4 of it, -80 dB) is taken over the whole signal.
// Keeps only the excerpt of the sound that can reach a blob, so memory stays bounded.
class AudioTrimScanner {
 public:
  AudioTrimScanner(float sampleRate, int frameOffset);

  void measure(const float* samples, int64_t n);
  // After the first pass: false for a signal that is empty, silent (magnitudes summing to less
  // than 1e-20) or holds a sample that is not finite.
  bool measured() const;
  void trim(const float* samples, int64_t n);
  // After the second pass: the analysis of the trimmed sound into out (see analyzeTrimmedAudio).
  bool analyze(Blob& out, bool tilt) const;

 private:
  float sampleRate_;
  int frameOffset_;
  int64_t excerptLimit_;
  float sum_ = 0.0f;
  float peak_ = 0.0f;
  bool finite_ = true;
  int64_t count_ = 0;
  int64_t position_ = 0;  // samples seen by trim
  int64_t start_ = -1;    // first sample at or above the threshold
  int64_t end_ = -1;      // one past the last one
  std::vector<float> excerpt_;  // samples from start_ on, at most excerptLimit_
};

// How many samples of a trimmed sound the analysis reads with the given frame limit: give it at
// least min(this, trimmed length).
int64_t analyserExcerptLength(float sampleRate, int frameOffset,
                              int64_t frameLimit = kAnalyserFrameLimit);

// The analysis after trimming: trimmedLength samples long, of which the first count are in
// `trimmed` (count >= min(trimmedLength, analyserExcerptLength(...))). On success writes out's
// curves, updates it and returns true; otherwise (a rate that is not positive, no energy left to
// measure, a result that is not finite) leaves out as it came and returns false. The result does
// not depend on frameLimit once it is at least kAnalyserFrameLimit.
bool analyzeTrimmedAudio(Blob& out, const float* trimmed, int64_t count, int64_t trimmedLength,
                         float sampleRate, bool tilt, int frameOffset,
                         int64_t frameLimit = kAnalyserFrameLimit);

// The whole analysis of a signal at sampleRate. Writes only out's curves and derived values (not
// its name, present flag or edit count) and returns true; an empty, silent or untrimmable signal,
// or one that gives no blob, leaves out exactly as it came and returns false.
bool analyzeAudio(Blob& out, const std::vector<float>& samples, float sampleRate, bool tilt,
                  int frameOffset);

// Catmull-Rom value between x[i] and x[i + 1] at fraction t; taps outside 0..count-5 count as 0.
float resampleCubic(const float* x, int64_t count, int64_t i, double t);
