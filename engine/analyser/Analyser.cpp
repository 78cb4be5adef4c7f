// The analyser's pipeline from a sample to a blob (see Analyser.h).
//
// Sections: trimming | resampling and shelf | warped grid | mesh and curves | entry points.
#include "engine/analyser/Analyser.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "model/blob/CurveMath.h"
#include "engine/voice/TrackStage.h"
#include "engine/analyser/CurveFit.h"
#include "engine/analyser/GridFactor.h"
#include "engine/analyser/SpectralFrontEnd.h"

namespace {

constexpr float kSilenceSum = 1e-20f;
constexpr float kTrimThreshold = 1e-4f;    // of the peak: -80 dB
constexpr float kMinSignalSeconds = 0.1f;
constexpr float kTailSamplesAt44k = 256.0f;  // silence appended after the sound
constexpr float kRateTolerance = 0.1f;     // Hz within which a rate counts as 44.1 kHz
constexpr float kShelfHz = 140.0f;
constexpr float kShelfGain = 0.1f;
constexpr int kWarpedRows = 96;
constexpr float kRowStopRatio = 1.02f;
constexpr float kFactorEps = 0.005f;
constexpr float kDensityFloor = 0.7f;      // of the mean density
constexpr int kKnotStep = 8;
constexpr float kFitRidge = 0.33f;
constexpr float kSpacingFactor = 0.9f;
constexpr int kShelfBlock = 1 << 16;       // onePoleBlock counts in int

// ---- resampling and shelf -----------------------------------------------------------------------
// The ratio as the analysis uses it: computed in single precision, applied in double.
double rateRatio(float sampleRate) { return static_cast<double>(sampleRate / kAnalyserRate); }

bool needsResampling(float sampleRate) {
  return std::fabs(sampleRate - kAnalyserRate) > kRateTolerance;
}

// Samples of the 44.1 kHz signal that frames 0..frameLimit-1 read.
int64_t signalNeeded(int frameOffset, int64_t frameLimit) {
  return std::max<int64_t>(int64_t{frameOffset} + kAnalyserHop * frameLimit, 0);
}

void applyShelf(std::vector<float>& signal) {
  float state[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  tiltFilterCoefficients(state, kShelfHz / kAnalyserRate, kShelfGain);
  for (size_t at = 0; at < signal.size(); at += kShelfBlock) {
    const int count = static_cast<int>(std::min<size_t>(kShelfBlock, signal.size() - at));
    onePoleBlock(state, signal.data() + at, signal.data() + at, count);
  }
}

// ---- warped grid --------------------------------------------------------------------------------
// Row u averages the frames whose warped time lies within one unit of u, smoothly weighted; the
// value is the square root of the band amplitude.
Grid warpedGrid(const Grid& bandPowers) {
  const int64_t frames = static_cast<int64_t>(bandPowers.size());
  Grid g(kWarpedRows, std::vector<float>(kAnalyserBandCount, 0.0f));
  float acc[kAnalyserBandCount];
  for (int u = 0; u < kWarpedRows; ++u) {
    const float row = static_cast<float>(u);
    const int64_t lo = static_cast<int64_t>(unwarpTime(row - 1.0f) + 1.0f);
    const int64_t hi =
        std::min(static_cast<int64_t>(unwarpTime(row + 1.0f) + 1.0f), frames);
    if (kRowStopRatio * static_cast<float>(lo) > static_cast<float>(hi)) break;
    float weightSum = 1e-30f;
    std::fill(acc, acc + kAnalyserBandCount, 0.0f);
    for (int64_t f = lo; f < hi; ++f) {
      const float d = std::fabs(warpTime(static_cast<float>(f)) - row);
      const float w = 1.0f - (3.0f - 2.0f * d) * d * d;
      weightSum += w;
      for (int b = 0; b < kAnalyserBandCount; ++b) acc[b] += w * bandPowers[f][b];
    }
    for (int b = 0; b < kAnalyserBandCount; ++b) g[u][b] = std::sqrt(std::sqrt(acc[b] / weightSum));
  }
  return g;
}

// ---- mesh and curves ----------------------------------------------------------------------------
// Smallest distance between neighbouring lines of a mesh grid, along rows (byRow: between row
// i - 1 and row i) or along columns.
float smallestStep(const Grid& mesh, bool byRow) {
  float smallest = 1e30f;
  for (size_t i = 0; i < mesh.size(); ++i) {
    for (size_t j = 0; j < mesh[i].size(); ++j) {
      if (byRow && i >= 1) smallest = std::min(smallest, mesh[i][j] - mesh[i - 1][j]);
      if (!byRow && j >= 1) smallest = std::min(smallest, mesh[i][j] - mesh[i][j - 1]);
    }
  }
  return smallest;
}

bool allFinite(const CurveFamily& family) {
  for (const Curve& curve : family) {
    for (float v : curve) {
      if (!std::isfinite(v)) return false;
    }
  }
  return true;
}

// From the gated band powers to the two curve families; false when the grid holds no energy or
// the result is not finite.
bool curvesFromBandPowers(const Grid& bandPowers, CurveFamily& timeCurves,
                          CurveFamily& bandCurves) {
  Grid g = warpedGrid(bandPowers);
  const float mean = gridMean(g);
  if (!(mean > 0.0f) || !std::isfinite(mean)) return false;

  Grid a, b;
  factorizeGrid(g, a, b, kFactorEps);
  const float floorA = kDensityFloor * gridMean(a);
  const float floorB = kDensityFloor * gridMean(b);
  for (auto& row : a) {
    for (float& v : row) v += floorA;
  }
  for (auto& row : b) {
    for (float& v : row) v += floorB;
  }

  // P: warped time, Q: band position of the crossing of time line i with band line j.
  constexpr int kLast = kTimePointCount - 1, kLastBand = kBandPointCount - 1;
  Grid p(kTimePointCount, std::vector<float>(kBandPointCount, 0.0f));
  Grid q = p;
  mapDensityToPositions(a, b, p, q);

  // Node density: mesh cells around a node over the area they cover.
  Grid d = p;
  for (int i = 0; i <= kLast; ++i) {
    const int i0 = std::max(i - 1, 0), i1 = std::min(i + 1, kLast);
    for (int j = 0; j <= kLastBand; ++j) {
      const int j0 = std::max(j - 1, 0), j1 = std::min(j + 1, kLastBand);
      d[i][j] = static_cast<float>((j1 - j0) * (i1 - i0)) /
                ((q[i][j1] - q[i][j0]) * (p[i1][j] - p[i0][j]));
    }
  }

  Grid t(kTimePointCount);
  for (int i = 0; i <= kLast; ++i) t[i] = fitPiecewiseLinear(p[i], d[i], kKnotStep, kFitRidge);
  const Grid qColumns = transposeGrid(q), dColumns = transposeGrid(d);
  Grid u(kBandPointCount);
  for (int j = 0; j <= kLastBand; ++j) {
    u[j] = fitPiecewiseLinear(qColumns[j], dColumns[j], kKnotStep, kFitRidge);
  }
  timeCurves = transposeGrid(t);
  bandCurves = transposeGrid(u);
  assert(timeCurves.size() == kTimeCurveCount && bandCurves.size() == kBandCurveCount);

  const float timeGap = kSpacingFactor * smallestStep(p, true);
  for (Curve& curve : timeCurves) enforceMinSpacing(curve, timeGap);
  const float bandGap = kSpacingFactor * smallestStep(q, false);
  for (Curve& curve : bandCurves) enforceMinSpacing(curve, bandGap);
  // The fits and the spacing pass leave the end points within rounding of the axis ends (the
  // first may also move down); a blob's curves start at 0 and end at the axis end exactly.
  for (Curve& curve : timeCurves) {
    curve.front() = 0.0f;
    curve.back() = kTimeAxisEnd;
  }
  for (Curve& curve : bandCurves) {
    curve.front() = 0.0f;
    curve.back() = kBandAxisEnd;
  }
  return allFinite(timeCurves) && allFinite(bandCurves);
}

}  // namespace

float resampleCubic(const float* x, int64_t count, int64_t i, double t) {
  const float f = static_cast<float>(t);
  const float w[4] = {
      ((1.0f - f / 2.0f) * f - 0.5f) * f,
      (1.5f * f - 2.5f) * f * f + 1.0f,
      ((2.0f - 1.5f * f) * f + 0.5f) * f,
      (0.5f * f - 0.5f) * f * f,
  };
  float sum = 0.0f;
  for (int k = 0; k < 4; ++k) {
    const int64_t at = i - 1 + k;
    if (at >= 0 && at <= count - 5) sum += x[at] * w[k];
  }
  return sum;
}

AudioTrimScanner::AudioTrimScanner(float sampleRate, int frameOffset)
    : sampleRate_(sampleRate),
      frameOffset_(frameOffset),
      excerptLimit_(analyserExcerptLength(sampleRate, frameOffset)) {}

void AudioTrimScanner::measure(const float* samples, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const float m = std::fabs(samples[i]);
    if (!std::isfinite(m)) finite_ = false;
    if (sum_ < kSilenceSum) sum_ += m;
    peak_ = std::max(peak_, m);
  }
  count_ += std::max<int64_t>(n, 0);
}

bool AudioTrimScanner::measured() const {
  return count_ > 0 && finite_ && sum_ >= kSilenceSum;
}

void AudioTrimScanner::trim(const float* samples, int64_t n) {
  const float threshold = kTrimThreshold * peak_;
  for (int64_t i = 0; i < n; ++i, ++position_) {
    if (std::fabs(samples[i]) >= threshold) {
      if (start_ < 0) start_ = position_;
      end_ = position_ + 1;
    }
    if (start_ >= 0 && position_ - start_ < excerptLimit_) excerpt_.push_back(samples[i]);
  }
}

bool AudioTrimScanner::analyze(Blob& out, bool tilt) const {
  if (!measured() || start_ < 0 || end_ <= start_) return false;
  return analyzeTrimmedAudio(out, excerpt_.data(), static_cast<int64_t>(excerpt_.size()),
                             end_ - start_, sampleRate_, tilt, frameOffset_);
}

int64_t analyserExcerptLength(float sampleRate, int frameOffset, int64_t frameLimit) {
  const int64_t needed = signalNeeded(frameOffset, frameLimit);
  if (!needsResampling(sampleRate)) return needed;
  if (needed == 0 || !(sampleRate > 0.0f) || !std::isfinite(sampleRate)) return 0;
  const double reach = static_cast<double>(needed - 1) * rateRatio(sampleRate);
  return static_cast<int64_t>(std::min(reach, 1e15)) + 3;
}

bool analyzeTrimmedAudio(Blob& out, const float* trimmed, int64_t count, int64_t trimmedLength,
                         float sampleRate, bool tilt, int frameOffset, int64_t frameLimit) {
  if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate) || trimmedLength <= 0) return false;
  assert(count >= std::min(trimmedLength,
                           analyserExcerptLength(sampleRate, frameOffset, frameLimit)));

  // Appended silence: at least 0.1 s, and at least 256 samples at 44.1 kHz after the sound.
  const int64_t length =
      std::max(static_cast<int64_t>(kMinSignalSeconds * sampleRate),
               trimmedLength +
                   static_cast<int64_t>(kTailSamplesAt44k * sampleRate / kAnalyserRate));
  const bool resample = needsResampling(sampleRate);
  const double ratio = rateRatio(sampleRate);
  const int64_t n = resample ? static_cast<int64_t>(static_cast<double>(length) / ratio) : length;
  const int64_t frames =
      std::min(analyserFrameCount(n, frameOffset), std::max<int64_t>(frameLimit, 0));
  // Only the part of the signal that those frames read is made; it is the same as the start of
  // the whole signal, since resampling reads around each position and the shelf is causal.
  const int64_t kept = std::min(n, signalNeeded(frameOffset, frameLimit));
  const int64_t buffered =
      resample ? std::min(length, analyserExcerptLength(sampleRate, frameOffset, frameLimit))
               : kept;
  std::vector<float> buffer(static_cast<size_t>(buffered), 0.0f);
  std::copy(trimmed, trimmed + std::min({count, trimmedLength, buffered}), buffer.begin());

  std::vector<float> signal;
  if (resample) {
    signal.resize(static_cast<size_t>(kept));
    for (int64_t i = 0; i < kept; ++i) {
      const double position = static_cast<double>(i) * ratio;
      const double whole = std::floor(position);
      signal[i] = resampleCubic(buffer.data(), length, static_cast<int64_t>(whole),
                                position - whole);
    }
  } else {
    signal = std::move(buffer);
  }
  if (tilt) applyShelf(signal);

  const Grid bandPowers = analyserFrontEnd(signal.data(), static_cast<int64_t>(signal.size()),
                                           frameOffset, static_cast<int>(frames));
  CurveFamily timeCurves, bandCurves;
  if (!curvesFromBandPowers(bandPowers, timeCurves, bandCurves)) return false;
  out.timeCurves = std::move(timeCurves);
  out.bandCurves = std::move(bandCurves);
  out.update();
  return true;
}

bool analyzeAudio(Blob& out, const std::vector<float>& samples, float sampleRate, bool tilt,
                  int frameOffset) {
  AudioTrimScanner scanner(sampleRate, frameOffset);
  const int64_t n = static_cast<int64_t>(samples.size());
  scanner.measure(samples.data(), n);
  if (!scanner.measured()) return false;
  scanner.trim(samples.data(), n);
  return scanner.analyze(out, tilt);
}
