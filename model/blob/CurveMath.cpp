// Time warp, point lists, the spline cursor and equal-mass placement.
#include "model/blob/CurveMath.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/fft/SimdPath.h"

namespace {

const float kLogWarpRatio = std::log(kWarpRatio);

// trunc(v) clamped to lo..hi without converting an out-of-range float to int.
int truncClamped(float v, int lo, int hi) {
  if (!(v >= static_cast<float>(lo))) return lo;  // also NaN
  if (v >= static_cast<float>(hi)) return hi;
  return std::clamp(static_cast<int>(v), lo, hi);
}

// Linear interpolation of values at fractional index x (0 <= x < size - 1 in use).
float interpolate(const std::vector<float>& values, float x) {
  const int last = static_cast<int>(values.size()) - 1;
  if (last <= 0) return last == 0 ? values[0] : 0.0f;
  const int i = truncClamped(x, 0, last - 1);
  return values[i] + (values[i + 1] - values[i]) * (x - static_cast<float>(i));
}

// Moves the cursor into the interval holding x. The next width comes from nextWidthAt(k).
template <typename NextWidth>
[[gnu::always_inline]] inline void advanceCursor(SplineCursor& c, float x, NextWidth nextWidthAt) {
  const int32_t lastKnot = static_cast<int32_t>(c.count) - 1;
  while (c.interval < lastKnot && x >= c.left + c.width) {
    c.interval += 1;
    c.left += c.width;
    c.sum += (c.width * c.quadratic + c.slope0) * c.width;
    c.slope0 = c.slope1;
    c.previousWidth = c.width;
    c.width = c.nextWidth;
    const int32_t k = std::min(c.interval + 1, lastKnot - 1);
    c.nextWidth = nextWidthAt(k);
    const float h = c.width;
    const float hn = c.nextWidth;
    // Three-point slope at the interval's right knot.
    c.slope1 = (hn * hn + h * h) / (hn * h * (hn + h));
    const float bend = (0.5f / c.previousWidth + 0.5f / hn) * h;
    c.rational = (bend * bend - 1.0f) * 0.2f;
    c.quadratic = (c.slope1 - (c.rational + 1.0f) * c.slope0) / ((c.rational + 2.0f) * h);
  }
}

}  // namespace

// ---- time warp ----------------------------------------------------------------------------------

float warpTime(float hops) {
  if (hops < kWarpKneeHops) return hops;
  return kWarpKneeHops + std::log(hops / kWarpKneeHops) / kLogWarpRatio;
}

float unwarpTime(float warped) {
  if (warped < kWarpKneeHops) return warped;
  return kWarpKneeHops * std::pow(kWarpRatio, warped - kWarpKneeHops);
}

float secondsToWarpedTime(float seconds) { return warpTime(seconds * kHopsPerSecond); }

float warpedTimeToSeconds(float position) {
  return unwarpTime(position * kWarpedTimeLength) / kHopsPerSecond;
}

// ---- point lists and curve families -------------------------------------------------------------

std::vector<float> linspace(float a, float b, int n) {
  if (n <= 0) return {};
  std::vector<float> values(static_cast<size_t>(n));
  const float step = n > 1 ? (b - a) / static_cast<float>(n - 1) : 0.0f;
  for (int k = 0; k < n; ++k) values[static_cast<size_t>(k)] = static_cast<float>(k) * step + a;
  return values;
}

float sampleBilinear(const CurveFamily& family, float p, float q) {
  assert(family.size() >= 2 && family[0].size() >= 2 && family[1].size() >= 2);
  const int i = truncClamped(p, 0, static_cast<int>(family.size()) - 2);
  auto along = [q](const Curve& x) {
    const int j = truncClamped(q, 0, static_cast<int>(x.size()) - 2);
    return x[j] + (x[j + 1] - x[j]) * (q - static_cast<float>(j));
  };
  const float a = along(family[static_cast<size_t>(i)]);
  const float b = along(family[static_cast<size_t>(i) + 1]);
  return a + (b - a) * (p - static_cast<float>(i));
}

void scaleCurves(CurveFamily& family, float factor) {
  for (Curve& curve : family) {
    for (float& v : curve) v *= factor;
  }
}

Grid transposeGrid(const Grid& in) {
  const size_t rows = in.size();
  if (rows == 0) return {};
  const size_t columns = in[0].size();
  Grid out(columns, std::vector<float>(rows));
  constexpr size_t kBlock = 8;  // keeps both sides of the copy in cache
  for (size_t r0 = 0; r0 < rows; r0 += kBlock) {
    const size_t r1 = std::min(r0 + kBlock, rows);
    for (size_t c0 = 0; c0 < columns; c0 += kBlock) {
      const size_t c1 = std::min(c0 + kBlock, columns);
      for (size_t r = r0; r < r1; ++r) {
        assert(in[r].size() == columns);
        for (size_t c = c0; c < c1; ++c) out[c][r] = in[r][c];
      }
    }
  }
  return out;
}

// ---- spline cursor ------------------------------------------------------------------------------

void splineCursorReset(SplineCursor& cursor, const float* knotsA, const float* knotsB,
                       uint32_t count, float firstWidth) {
  assert(count >= 2 && knotsA != nullptr);
  cursor.knotsA = knotsA;
  cursor.knotsB = knotsB != nullptr ? knotsB : knotsA;
  cursor.count = count;
  cursor.interval = -1;
  cursor.slope0 = 0.0f;
  cursor.slope1 = 1.0f / firstWidth;
  cursor.quadratic = 0.0f;
  cursor.rational = 0.0f;
  cursor.width = firstWidth;
  cursor.previousWidth = firstWidth;
  cursor.nextWidth = firstWidth;
  cursor.sum = 0.0f;
  cursor.left = -firstWidth;
}

namespace {

// Inlined into splineIncrements, whose local cursor then lives in registers instead of going
// through memory on every one of the frame's eighty evaluations.
[[gnu::always_inline]] inline float evalCursor(SplineCursor& cursor, float x) {
  if (x < cursor.knotsA[0]) return 0.0f;
  const float* a = cursor.knotsA;
  advanceCursor(cursor, x, [a](int32_t k) { return std::max(a[k + 1] - a[k], 1e-9f); });
  const float h = cursor.width;
  const float t = x - cursor.left;
  return cursor.sum + (t * cursor.quadratic + cursor.slope0) * h * h * t /
                          (t * cursor.rational * (h - t) + h * h);
}

}  // namespace

float splineCursorEval(SplineCursor& cursor, float x) { return evalCursor(cursor, x); }

float splineCursorEvalBlend(SplineCursor& cursor, float x, float mix) {
  cursor.mix = mix;
  if (x < cursor.knotsA[0]) return 0.0f;
  const float* a = cursor.knotsA;
  const float* b = cursor.knotsB;
  advanceCursor(cursor, x, [a, b, mix](int32_t k) {
    return (1.0f - mix) * (a[k + 1] - a[k]) + mix * (b[k + 1] - b[k]);
  });
  const float h = cursor.width;
  const float t = x - cursor.left;
  const float numerator = std::max((t * cursor.quadratic + cursor.slope0) * h * h * t, 1e-30f);
  const float denominator = std::max(t * cursor.rational * (h - t) + h * h, numerator * 0.5f);
  return cursor.sum + numerator / denominator;
}

namespace {

// The cursor walk of splineIncrements, kept for knot lists longer than the tabulated one below.
void splineIncrementsByCursor(const float* knots, int n, float* out, int count, float scale,
                              float start, float step) {
  SplineCursor cursor;
  splineCursorReset(cursor, knots, knots, static_cast<uint32_t>(n), knots[1] - knots[0]);
  float x = start;
  float previous = evalCursor(cursor, x);
  for (int k = 0; k < count; ++k) {
    x += step;
    const float next = evalCursor(cursor, x);
    out[k] = (next - previous) * scale;
    previous = next;
  }
}

constexpr int kTabulatedKnots = 64;
constexpr int kTabulatedPoints = 256;

// The tabulated walk; inlined into a baseline and an AVX2 copy, whose loops the compiler vectorises
// four and eight wide. Neither reorders an operation, so both give the same bits.
#if defined(__x86_64__)
// The evaluation pass of splineIncrementsTabulated eight points at a time, in the scalar pass's
// operation order; returns the points done.
// The eight points' table entries e: where they lie within eight of each other (as a frame's
// points, denser than its knots, do), picked by lane from one plain load (the same values), else
// gathered. base + 8 <= entries keeps the loads inside the filled entries.
struct NearEntries {
  bool near;
  int base;
  __m256i offset;  // e - base
};
__attribute__((target("avx2"))) inline NearEntries nearEntries(__m256i e, int first, int final,
                                                                int entries) {
  const int base = std::min(std::min(first, final), entries - 8);
  const __m256i offset = _mm256_sub_epi32(e, _mm256_set1_epi32(base));
  const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), offset),
                                          _mm256_cmpgt_epi32(offset, _mm256_set1_epi32(7)));
  return {base >= 0 && _mm256_testz_si256(outside, outside) != 0, base, offset};
}
__attribute__((target("avx2"))) inline __m256 entriesAt(const float* table, __m256i e,
                                                        const NearEntries& n) {
  return n.near ? _mm256_permutevar8x32_ps(_mm256_loadu_ps(table + n.base), n.offset)
                : _mm256_i32gather_ps(table, e, 4);
}
__attribute__((target("avx2"))) int evaluateTabulated8(const int* at, const float* xs,
                                                       const float* width, const float* left,
                                                       const float* sum, const float* quadratic,
                                                       const float* slope0, const float* rational,
                                                       int entries, float* values, int points) {
  int k = 0;
  for (; k + 8 <= points; k += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + k));
    const __m256i e = _mm256_max_epi32(a, _mm256_setzero_si256());
    const NearEntries n = nearEntries(e, std::max(at[k], 0), std::max(at[k + 7], 0), entries);
    const __m256 h = entriesAt(width, e, n);
    const __m256 t = _mm256_sub_ps(_mm256_loadu_ps(xs + k), entriesAt(left, e, n));
    const __m256 hh = _mm256_mul_ps(h, h);
    const __m256 numerator = _mm256_mul_ps(
        _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(t, entriesAt(quadratic, e, n)),
                                                  entriesAt(slope0, e, n)),
                                    h),
                      h),
        t);
    const __m256 denominator = _mm256_add_ps(
        _mm256_mul_ps(_mm256_mul_ps(t, entriesAt(rational, e, n)), _mm256_sub_ps(h, t)), hh);
    const __m256 v =
        _mm256_add_ps(entriesAt(sum, e, n), _mm256_div_ps(numerator, denominator));
    const __m256 before = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_setzero_si256(), a));
    _mm256_storeu_ps(values + k, _mm256_blendv_ps(v, _mm256_setzero_ps(), before));
  }
  return k;
}
// The interval search of splineIncrementsTabulated eight points at a time, for points that never
// decrease; returns the points done and leaves j where the scalar walk would have it. Only the last
// point of each eight walks; every other point's interval is the walk's start plus how many of the
// edges the last one passed it passes too, counted against their running maximum so that an edge
// below an earlier one (a folded first width) stops the count where it stops the walk. The edges in
// that window were all passed by the last point, so none is NaN.
__attribute__((target("avx2"))) int walkIntervals8(const float* xs, int points, const float* left,
                                                   float firstKnot, int last, int& j, int* at) {
  int k = 0;
  int walked = j;
  for (; k + 8 <= points; k += 8) {
    const int from = walked;
    const float final = xs[k + 7];
    if (!(final < firstKnot)) {
      while (walked - 1 < last && final >= left[walked + 1]) ++walked;
    }
    const __m256 x = _mm256_loadu_ps(xs + k);
    __m256i passed = _mm256_setzero_si256();
    float edge = -std::numeric_limits<float>::infinity();
    for (int m = from + 1; m <= walked; ++m) {
      edge = std::max(edge, left[m]);
      const __m256 beyond = _mm256_cmp_ps(x, _mm256_set1_ps(edge), _CMP_GE_OQ);
      passed = _mm256_sub_epi32(passed, _mm256_castps_si256(beyond));
    }
    const __m256i before =
        _mm256_castps_si256(_mm256_cmp_ps(x, _mm256_set1_ps(firstKnot), _CMP_LT_OQ));
    const __m256i interval = _mm256_add_epi32(_mm256_set1_epi32(from), passed);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + k), _mm256_or_si256(interval, before));
  }
  j = walked;
  return k;
}
#else
int evaluateTabulated8(const int*, const float*, const float*, const float*, const float*,
                       const float*, const float*, const float*, int, float*, int) {
  return 0;
}
int walkIntervals8(const float*, int, const float*, float, int, int&, int*) { return 0; }
#endif

template <bool kWide>
[[gnu::always_inline]] inline void splineIncrementsTabulated(const float* knots, int n, float* out,
                                                             int count, float scale, float start,
                                                             float step) {
  // The cursor walk, reorganised: every interval's coefficients are tabulated first (loops without
  // dependencies between intervals, which the compiler vectorises, divisions included), then each
  // point finds its interval and the evaluations run as one more such loop. Every value is formed
  // by the same operations in the same order as advanceCursor and evalCursor form it, so the
  // results are bit for bit the cursor's. Entry j holds interval j - 1; entry 0 is the cursor's
  // state before the first knot, as splineCursorReset leaves it.
  const int last = n - 1;
  const int entries = last + 2;
  // width has a guard entry past the last, repeating it, so that the loops below read "the next
  // width" without a clamp and vectorise.
  float width[kTabulatedKnots + 2], left[kTabulatedKnots + 1], sum[kTabulatedKnots + 1];
  float slope0[kTabulatedKnots + 1], slope1[kTabulatedKnots + 1];
  float quadratic[kTabulatedKnots + 1], rational[kTabulatedKnots + 1];
  const float firstWidth = knots[1] - knots[0];
  width[0] = firstWidth;
  width[1] = firstWidth;
  for (int j = 2; j < entries - 1; ++j) width[j] = std::max(knots[j] - knots[j - 1], 1e-9f);
  width[entries - 1] = std::max(knots[last] - knots[last - 1], 1e-9f);  // the last interval again
  width[entries] = width[entries - 1];
  slope1[0] = 1.0f / firstWidth;
  for (int j = 1; j < entries; ++j) {  // three-point slope at the interval's right knot
    const float h = width[j];
    const float hn = width[j + 1];
    slope1[j] = (hn * hn + h * h) / (hn * h * (hn + h));
  }
  slope0[0] = 0.0f;
  quadratic[0] = 0.0f;
  rational[0] = 0.0f;
  for (int j = 1; j < entries; ++j) slope0[j] = slope1[j - 1];
  for (int j = 1; j < entries; ++j) {
    const float h = width[j];
    const float hn = width[j + 1];
    const float bend = (0.5f / width[j - 1] + 0.5f / hn) * h;
    rational[j] = (bend * bend - 1.0f) * 0.2f;
    quadratic[j] = (slope1[j] - (rational[j] + 1.0f) * slope0[j]) / ((rational[j] + 2.0f) * h);
  }
  left[0] = -firstWidth;
  sum[0] = 0.0f;
  for (int j = 1; j < entries; ++j) {
    left[j] = left[j - 1] + width[j - 1];
    sum[j] = sum[j - 1] + (width[j - 1] * quadratic[j - 1] + slope0[j - 1]) * width[j - 1];
  }

  // Points x(0) .. x(count) and their intervals; the walk only moves forward, as the cursor does.
  const int points = count + 1;
  float xs[kTabulatedPoints], values[kTabulatedPoints];
  int at[kTabulatedPoints];
  float x = start;
  xs[0] = x;
  for (int k = 1; k < points; ++k) {
    x += step;
    xs[k] = x;
  }
  int j = 0;
  int walkedTo = 0;
  if constexpr (kWide) {
    // A finite step >= 0 keeps the points in order (NaN only where the start is).
    if (step >= 0.0f && step <= std::numeric_limits<float>::max()) {
      walkedTo = walkIntervals8(xs, points, left, knots[0], last, j, at);
    }
  }
  for (int k = walkedTo; k < points; ++k) {
    if (xs[k] < knots[0]) {
      at[k] = -1;  // before the first knot F is 0 and the cursor stays where it is
      continue;
    }
    while (j - 1 < last && xs[k] >= left[j + 1]) ++j;  // left[j + 1] is left[j] + width[j]
    at[k] = j;
  }
  int k0 = 0;
  if constexpr (kWide) {
    k0 = evaluateTabulated8(at, xs, width, left, sum, quadratic, slope0, rational, entries,
                            values, points);
  }
  for (int k = k0; k < points; ++k) {
    const int e = std::max(at[k], 0);
    const float h = width[e];
    const float t = xs[k] - left[e];
    const float v = sum[e] + (t * quadratic[e] + slope0[e]) * h * h * t /
                                 (t * rational[e] * (h - t) + h * h);
    values[k] = at[k] < 0 ? 0.0f : v;
  }
  for (int k = 0; k < count; ++k) out[k] = (values[k + 1] - values[k]) * scale;
}

void splineIncrementsBaseline(const float* knots, int n, float* out, int count, float scale,
                              float start, float step) {
  splineIncrementsTabulated<false>(knots, n, out, count, scale, start, step);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void splineIncrementsAvx2(const float* knots, int n, float* out,
                                                          int count, float scale, float start,
                                                          float step) {
  splineIncrementsTabulated<true>(knots, n, out, count, scale, start, step);
}
#endif

}  // namespace

void splineIncrements(const float* knots, int n, float* out, int count, float scale, float start,
                      float step) {
  assert(n >= 2);
  if (n > kTabulatedKnots || count + 1 > kTabulatedPoints) {
    splineIncrementsByCursor(knots, n, out, count, scale, start, step);
    return;
  }
#if defined(__x86_64__)
  if (simdPath() == SimdPath::kAvx2) {
    splineIncrementsAvx2(knots, n, out, count, scale, start, step);
    return;
  }
#endif
  splineIncrementsBaseline(knots, n, out, count, scale, start, step);
}

// ---- equal-mass placement -----------------------------------------------------------------------

void densityToPositions(const float* d, int n, float* out, int m, float step) {
  if (m <= 0) return;
  out[m - 1] = static_cast<float>(n);
  if (m == 1 || n <= 0) {
    for (int k = 0; k < m - 1; ++k) out[k] = 0.0f;
    return;
  }
  if (step == 0.0f) {
    float total = 0.0f;
    for (int c = 0; c < n; ++c) total += d[c];
    step = total / static_cast<float>(m - 1);
  }
  auto at = [d, n](int c) { return d[std::clamp(c, 0, n - 1)]; };

  // Cell c's mass from its left edge to fraction t is M(t) = (L t + delta t^2) / (1 + a t (1 - t)):
  // M(1) = d_c, slope L at the left boundary and R at the right one, shared with the neighbours.
  int c = 0;
  float before = 0.0f;  // mass of the cells left of c
  float boundary = d[0];  // density at c's left boundary
  float left = 0.0f, delta = 0.0f, a = 0.0f;
  auto enter = [&](int cell) {
    const float dc = at(cell);
    const float dn = at(cell + 1);
    const float right = std::min(2.0f * std::min(dc, dn),
                                 0.6f * (dc + dn) - 0.1f * (at(cell + 2) + at(cell - 1)));
    left = boundary;
    delta = dc - left;
    a = (right + left - 2.0f * dc) / (delta + left + 1e-30f);
    boundary = right;
  };
  enter(0);
  for (int k = 0; k < m - 1; ++k) {
    const float target = static_cast<float>(k) * step;
    while (c < n - 1 && target >= before + d[c]) {
      before += d[c];
      ++c;
      enter(c);
    }
    const float mu = target - before;
    // Root of (delta + mu a) t^2 + (L - mu a) t - mu = 0, written without cancellation. The
    // discriminant is floored at 0 so that a cell whose model mass is not monotone gives no NaN.
    const float disc =
        std::max((((a + 4.0f) * mu - 2.0f * left) * a + 4.0f * delta) * mu + left * left, 0.0f);
    const float t = 2.0f * mu / (std::sqrt(disc) + left - mu * a + 1e-30f);
    out[k] = static_cast<float>(c) + t;
  }

  // Sharpening pass over the positions as they were before it.
  float previousOld = out[0];
  for (int k = 1; k < m - 1; ++k) {
    const float here = out[k];
    const float span = out[k + 1] - previousOld;
    if (span != 0.0f) {  // coinciding neighbours leave no direction to move in
      const float u = (here - previousOld) / span;
      out[k] = here - (u - 0.5f) * u * 20.78f * (u - 1.0f) * span * 0.04f;
    }
    previousOld = here;
  }
}

void mapDensityToPositions(const Grid& g1, const Grid& g2, Grid& o1, Grid& o2) {
  const int rows = static_cast<int>(g1.size());
  const int columns = rows > 0 ? static_cast<int>(g1[0].size()) : 0;
  const int outRows = static_cast<int>(o1.size());
  const int outColumns = outRows > 0 ? static_cast<int>(o1[0].size()) : 0;
  assert(g2.size() == g1.size() && o2.size() == o1.size());
  if (rows == 0 || columns == 0 || outRows == 0 || outColumns == 0) return;

  // Q1[k][c]: row coordinate of point row k at column c; Q2[j][r]: column coordinate of point
  // column j at row r.
  const Grid g1Columns = transposeGrid(g1);
  Grid rowCoordinates(static_cast<size_t>(columns), std::vector<float>(static_cast<size_t>(outRows)));
  for (int c = 0; c < columns; ++c) {
    densityToPositions(g1Columns[static_cast<size_t>(c)].data(), rows,
                       rowCoordinates[static_cast<size_t>(c)].data(), outRows, 0.0f);
  }
  Grid columnCoordinates(static_cast<size_t>(rows),
                         std::vector<float>(static_cast<size_t>(outColumns)));
  for (int r = 0; r < rows; ++r) {
    assert(static_cast<int>(g2[static_cast<size_t>(r)].size()) == columns);
    densityToPositions(g2[static_cast<size_t>(r)].data(), columns,
                       columnCoordinates[static_cast<size_t>(r)].data(), outColumns, 0.0f);
  }
  const Grid q1 = transposeGrid(rowCoordinates);
  const Grid q2 = transposeGrid(columnCoordinates);

  const float columnLimit = static_cast<float>(columns) - 1.0001f;
  const float rowLimit = static_cast<float>(rows) - 1.0001f;
  const float columnSpacing = static_cast<float>(columns) / (static_cast<float>(outColumns) + 0.5f);
  for (int k = 0; k < outRows; ++k) {
    std::vector<float>& rowOut = o1[static_cast<size_t>(k)];
    std::vector<float>& columnOut = o2[static_cast<size_t>(k)];
    for (int j = 0; j < outColumns; ++j) {
      // The crossing of point row k with point column j, by fixed-point iteration.
      float x = j == 0 ? 0.0f : columnOut[static_cast<size_t>(j) - 1] + columnSpacing;
      float y = 0.0f;
      float xNext = x;
      for (int iteration = 0; iteration < 10; ++iteration) {
        y = interpolate(q1[static_cast<size_t>(k)], std::clamp(x, 0.0f, columnLimit));
        xNext = interpolate(q2[static_cast<size_t>(j)], std::clamp(y, 0.0f, rowLimit));
        if (std::fabs(x - xNext) < 0.001f) break;
        x = xNext;
      }
      rowOut[static_cast<size_t>(j)] = y;
      columnOut[static_cast<size_t>(j)] = xNext;
    }
  }
}

// ---- contrast

void applyContrastCurve(float* values, int count, float amount) {
  const float a = amount;
  if (a > 0.0f) {
    for (int i = 0; i < count; ++i) {
      const float x = values[i];
      const float y = std::max(x - 0.1f * a, 0.0f);
      const float t = (0.1f * y + 1.0f) * y * y / ((0.4f * y + 0.4f) * y + 0.15f);
      values[i] = x + (t - x) * a;
    }
  } else if (a < 0.0f) {
    const float b = -a;
    const float knee = 0.1f - 0.08f * b;
    for (int i = 0; i < count; ++i) {
      const float x = values[i];
      values[i] = x * (1.0f - b + 0.2f * b * x / (x * x + knee * knee));
    }
  }
}
