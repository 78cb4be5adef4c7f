// Blob preview surface and loudness thumbnail.
#include "ui/editor/BlobPreview.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "model/blob/CurveMath.h"


namespace {

constexpr float kSevenSeventeenths = 0.41176468f;  // the float nearest 7/17
constexpr float kEvenBandDensity = 0.25220588f;    // 7/17 x 49/80
constexpr float kBaselineIncrement = 16.882353f;   // 7/17 x 41 grid points over the whole axis
constexpr float kNodeSpacing = 8.0f;
constexpr float kLowEmphasisHz2 = 19600.0f;        // (140 Hz)^2: emphasis below about 140 Hz
constexpr float kPreviewEdge = 0.001f;             // the mesh reaches this far past the canvas

// Scales each value by how much of its row's sum lies before it and how much from it on, so a row
// fades towards both ends. With rowSum 10 and c 1.5 the factor is about 0 at s = 0 and 25 / 42.25,
// about 0.59, at s = 5.
void fadeRows(Grid& amplitudes, float total) {
  for (std::vector<float>& row : amplitudes) {
    float rowSum = 0.0f;
    for (float a : row) rowSum += a;
    // The share of the grid's total keeps c large in a faint row, which therefore fades more than
    // a strong one.
    const float c = rowSum * 0.1f + (total / kPreviewColumns) * 0.05f;
    float s = 0.0f;  // sum of the row's values before j, as they were before this pass
    for (float& a : row) {
      const float original = a;
      // The two 1e-30 terms make the factor 1 for an all-zero row, where it would otherwise be 0 /
      // 0.
      a *= ((rowSum - s) * s + 1e-30f) / ((c + s) * (rowSum - s + c) + 1e-30f);
      s += original;
    }
  }
}

// The same fade down each column, but uneven: the factor's leading part reaches one half at s = k,
// its trailing part when 0.3 * k of the sum is left, so the end fades over a shorter stretch than
// the start.
void fadeColumns(Grid& amplitudes, float total) {
  for (int j = 0; j < kPreviewColumns; ++j) {
    float columnSum = 0.0f;
    for (const std::vector<float>& row : amplitudes) columnSum += row[static_cast<size_t>(j)];
    const float k = columnSum * 0.1f + (total / kPreviewRows) * 0.03f + 1e-30f;
    float s = 0.0f;
    for (std::vector<float>& row : amplitudes) {
      float& a = row[static_cast<size_t>(j)];
      const float original = a;
      // An empty column of an empty grid makes both factors about 1e-30, whose product is 0 in
      // single precision: such a value fades to 0 rather than to 0 / 0.
      const float denominator = (0.3f * k + columnSum - s) * (k + s);
      a = denominator > 0.0f ? a * (columnSum - s) * s / denominator : 0.0f;
      if (!std::isfinite(a)) a = 0.0f;
      s += original;
    }
  }
}

// The band centre frequency at a fractional band position, from the band grid's centres.
float bandFrequencyAt(float position) {
  const float* centres = previewBandCentresHz();
  // The upper limit keeps i + 1 at 79 or below, inside the table.
  const float p = std::clamp(position, 0.0f, 78.999f);
  const int i = static_cast<int>(p);
  const float f = p - static_cast<float>(i);
  return centres[i] + (centres[i + 1] - centres[i]) * f;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// pointer.
const float* previewBandCentresHz() {
  // The synthesis's band grid: 81 centres on the ln(1 + f / 228.7 Hz) scale from 24 Hz to
  // 20 kHz, computed in double as the synthesis computes them, so the bits are the same.
  static const std::array<float, kPreviewBandCentres> centres = [] {
    constexpr double kMelCornerHz = 228.7;
    constexpr double kLowestHz = 24.0;
    constexpr double kHighestHz = 20000.0;
    const double m0 = std::log(1.0 + kLowestHz / kMelCornerHz);
    const double m1 = std::log(1.0 + kHighestHz / kMelCornerHz);
    std::array<float, kPreviewBandCentres> c{};
    // Dividing by 79 puts 20 kHz at index 79; a centre at index 80 lies one step above it.
    for (int i = 0; i < kPreviewBandCentres; ++i)
      c[static_cast<size_t>(i)] = float(kMelCornerHz * (std::exp(m0 + i * (m1 - m0) / 79.0) - 1.0));
    return c;
  }();
  return centres.data();
}

// Writes how densely each curve's points lie, less a baseline, then smooths it. Every curve must
// have as many points as the first, and out must not be family itself, because x is still read
// after d is written. A family that is empty or has fewer than two points is copied unchanged.
void curvePointDensity(CurveFamily& out, const CurveFamily& family, float width) {
  out = family;
  if (family.empty() || family[0].size() < 2) return;
  const int n = static_cast<int>(family[0].size());
  float lastMean = 0.0f;
  for (const Curve& x : family) lastMean += x.back();
  lastMean /= static_cast<float>(family.size());
  // 7/17 of the mean density over the whole axis: with 81 points and a mean last value of 80,
  // evenly spaced points have density 1 and keep about 0.59.
  const float baseline = static_cast<float>(n - 1) * kSevenSeventeenths / lastMean;
  for (size_t c = 0; c < family.size(); ++c) {
    const Curve& x = family[c];
    Curve& d = out[c];
    for (int k = 0; k < n; ++k) {
      // At the ends a or b is the point itself, so b - a is 1 and the difference is one-sided.
      const int a = std::max(k - 1, 0);
      const int b = std::min(k + 1, n - 1);
      const float span = std::max(x[static_cast<size_t>(b)] - x[static_cast<size_t>(a)], 1e-9f);
      d[static_cast<size_t>(k)] = std::max(static_cast<float>(b - a) / span - baseline, 0.0f);
    }
    if (width <= 0.0f) continue;
    const float r = 1.0f / width;
    // Each point moves towards its neighbour by a weight that falls to 0 at a gap of width: a gap
    // of 0.25 with width 1 moves it three quarters of the way. Working in place carries a value
    // along a dense run, and the backward pass does the same in the other direction.
    for (int round = 0; round < 2; ++round) {
      for (int k = 1; k < n; ++k) {
        const size_t at = static_cast<size_t>(k);
        d[at] += std::max(1.0f - (x[at] - x[at - 1]) * r, 0.0f) * (d[at - 1] - d[at]);
      }
      for (int k = n - 2; k >= 0; --k) {
        const size_t at = static_cast<size_t>(k);
        d[at] += std::max(1.0f - (x[at + 1] - x[at]) * r, 0.0f) * (d[at + 1] - d[at]);
      }
    }
  }
}

// Blends point k of the up to three curves nearest p, which must not be negative. The bell reaches
// 0 at a distance of 1.5, just where a curve enters or leaves the window, so the result does not
// jump as p moves. For p = 2.25, curves 1, 2 and 3 weigh about 0.03, 0.92 and 0.42.
float smoothCurveLookup(const CurveFamily& family, float p, int k) {
  const int curves = static_cast<int>(family.size());
  const int c0 = static_cast<int>(p + 0.5f) - 1;
  float sum = 0.0f;
  float weights = 0.0f;
  for (int c = std::max(c0, 0); c <= std::min(curves - 1, c0 + 2); ++c) {
    const float d = static_cast<float>(c) - p;
    const float bell = 1.0f - (4.0f / 9.0f) * d * d;
    const float w = bell * bell * bell;
    sum += w * family[static_cast<size_t>(c)][static_cast<size_t>(k)];
    weights += w;
  }
  // Dividing by the weights makes up for curves missing at either end of the family.
  return sum / (1e-30f + weights);
}

void renderBlobPreview(const Blob& blob, Grid& positions, Grid& amplitudes, float contrast,
                       bool trim) {
  // Only the number of rows is checked, so a grid passed in again must still have rows of the full
  // width.
  if (positions.size() != static_cast<size_t>(kPreviewRows))
    positions.assign(kPreviewRows, std::vector<float>(kPreviewPositionColumns, 0.0f));
  if (amplitudes.size() != static_cast<size_t>(kPreviewRows))
    amplitudes.assign(kPreviewRows, std::vector<float>(kPreviewColumns, 0.0f));
  CurveFamily timeDensity;
  CurveFamily bandDensity;
  curvePointDensity(timeDensity, blob.timeCurves, 1.0f);
  curvePointDensity(bandDensity, blob.bandCurves, 1.0f);

  for (int i = 0; i < kPreviewRows; ++i) {
    std::vector<float>& position = positions[static_cast<size_t>(i)];
    std::vector<float>& amplitude = amplitudes[static_cast<size_t>(i)];
    // Curves lie eight grid steps apart: row 20 is at 2.5, halfway between band curves 2 and 3.
    const float rowCurve = static_cast<float>(i) / kNodeSpacing;
    for (int j = 0; j < kPreviewColumns; ++j) {
      const float columnCurve = static_cast<float>(j) / kNodeSpacing;
      const size_t at = static_cast<size_t>(j);
      // Positions are pairs, time then band, scaled by 1/96 and 1/80. A row is a point index in
      // the time curves and a place between band curves; a column is the reverse.
      position[2 * at] = smoothCurveLookup(blob.timeCurves, columnCurve, i) * 0.010416667f;
      position[2 * at + 1] = smoothCurveLookup(blob.bandCurves, rowCurve, j) * 0.0125f;
      amplitude[at] = smoothCurveLookup(bandDensity, rowCurve, j) *
                          smoothCurveLookup(timeDensity, columnCurve, i) +
                      1e-30f;
    }
    applyContrastCurve(amplitude.data(), kPreviewColumns, contrast);
  }

  // The outermost vertices are moved just outside 0..1 after the lookup, whatever the curves gave
  // there.
  for (std::vector<float>& position : positions) {
    position[1] = -kPreviewEdge;
    position[kPreviewPositionColumns - 1] = 1.0f + kPreviewEdge;
  }
  for (int j = 0; j < kPreviewColumns; ++j) {
    positions.front()[2 * static_cast<size_t>(j)] = -kPreviewEdge;
    positions.back()[2 * static_cast<size_t>(j)] = 1.0f + kPreviewEdge;
  }

  if (!trim) return;
  // Taken before either fade, so both passes measure against the same total; fadeColumns then sums
  // what fadeRows left.
  float total = 0.0f;
  for (const std::vector<float>& row : amplitudes)
    for (float a : row) total += a;
  fadeRows(amplitudes, total);
  fadeColumns(amplitudes, total);
}

// Fills envelope, whose size sets the number of steps, with the loudness over time of a and b
// mixed. Mix 0 gives a and 1 gives b; without b, a is mixed with itself.
void computeMixCurves(const Blob& a, const Blob* b, float mix, std::vector<float>& envelope) {
  const int n = static_cast<int>(envelope.size());
  if (n < 1) return;
  const Blob& other = b != nullptr ? *b : a;
  const float m = mix;

  std::array<float, kTimePointCount> average{};
  for (int k = 0; k < kTimePointCount; ++k) {
    float sum = 0.0f;
    for (int c = 0; c < kTimeCurveCount; ++c) {
      const size_t cc = static_cast<size_t>(c), kk = static_cast<size_t>(k);
      sum += m * other.timeCurves[cc][kk] + (1.0f - m) * a.timeCurves[cc][kk];
    }
    average[static_cast<size_t>(k)] = sum / kTimeCurveCount;
  }

  std::array<float, kBandCurveCount> loudness{};
  for (int band = 0; band < kBandCurveCount; ++band) {
    const Curve& xa = a.bandCurves[static_cast<size_t>(band)];
    const Curve& xb = other.bandCurves[static_cast<size_t>(band)];
    auto x = [&](int j) {
      const size_t at = static_cast<size_t>(j);
      return m * xb[at] + (1.0f - m) * xa[at];
    };
    float sum = 0.0f;
    // The end points are left out because the spacing needs a neighbour on both sides.
    for (int j = 1; j <= kBandPointCount - 2; ++j) {
      // h is half the distance between the neighbours. Even spacing of 1 gives d of about 0.75 and
      // e of about 0.31; the floor of 0.001 bounds 1 / h for points that coincide.
      const float h = std::max(x(j + 1) - x(j - 1), 0.001f) / 2.0f;
      const float d = std::max(1.0f / h - kEvenBandDensity, 0.0f);
      const float d2 = d * d;
      const float e = std::max(d2 * d2 * h, 0.0f);
      const float f = bandFrequencyAt(x(j));
      // The weight is 0.51 at 140 Hz and about 0.02 at 1400 Hz.
      sum += e * (kLowEmphasisHz2 / (f * f + kLowEmphasisHz2) + 0.01f);
    }
    // The fourth root undoes the fourth power in e.
    loudness[static_cast<size_t>(band)] = std::sqrt(std::sqrt(sum));
  }

  SplineCursor cursor;
  splineCursorReset(cursor, average.data(), average.data(), kTimePointCount,
                    std::max(average[1] - average[0], 1e-9f));
  const float count = static_cast<float>(n);
  float previous = 0.0f;
  float sumSquares = 0.0f;
  float largest = 0.0f;
  for (int k = 0; k < n; ++k) {
    // The positions rise steadily and end at 95 on the last step.
    const float index = splineCursorEval(cursor, static_cast<float>(k + 1) * 95.0f / count);
    // The middle of the step, in units of band curves: index 20 after previous 16 gives 2.25, so
    // loudness 2 and 3 mix 3 to 1. The clamp keeps ri + 1 at 5 or below.
    const float r = std::clamp((index / kNodeSpacing + previous / kNodeSpacing) * 0.5f, 0.0f, 4.999f);
    const int ri = std::min(static_cast<int>(r), 4);
    const float fr = r - static_cast<float>(ri);
    // Only an advance beyond the baseline counts; with 100 steps that is about 0.17 a step, and
    // slower stretches give silence.
    const float increment = std::max(index - previous - kBaselineIncrement / count, 0.0f);
    const float level = (1.0f - fr) * loudness[static_cast<size_t>(ri)] +
                        fr * loudness[static_cast<size_t>(ri) + 1];
    const float v = level * increment * level * increment;
    envelope[static_cast<size_t>(k)] = v;
    sumSquares += v * v;
    largest = std::max(largest, v);
    previous = index;
  }
  // Using the largest value as a lower bound keeps the result at 1 or below. A flat envelope comes
  // out at 0.5, a single spike among 100 steps at 1.
  const float scale = std::max(2.0f * std::sqrt(sumSquares / count), largest);
  // The negated comparison also catches NaN.
  if (!(scale > 0.0f) || !std::isfinite(scale)) {
    // Only a blob without any dense region (none that keeps its invariants): show silence.
    std::fill(envelope.begin(), envelope.end(), 0.0f);
    return;
  }
  for (float& v : envelope) v /= scale;
}
