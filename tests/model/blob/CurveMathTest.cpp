// Curve math: the time warp, bilinear reading, the spline cursor against a direct (non-incremental)
// evaluation in numpy, and equal-mass placement checked by integrating the density.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "core/fft/SimdPath.h"
#include "model/blob/CurveMath.h"
#include "tests/support/TestSupport.h"

namespace {

// The cursor's function written per interval from the knots alone, without the running state.
// stdin: knots A / knots B / mix / first width / blend flag / positions.
const char* kDirectSpline = R"(
import sys, numpy as np
lines = sys.stdin.read().split('\n')
A = np.array([float(v) for v in lines[0].split()])
B = np.array([float(v) for v in lines[1].split()])
mix = float(lines[2]); w0 = float(lines[3]); blend = lines[4].strip() == '1'
xs = [float(v) for v in lines[5].split()]
n = len(A)
if blend:
    W = (1 - mix) * np.diff(A) + mix * np.diff(B)
else:
    W = np.maximum(np.diff(A), 1e-9)
h = [w0] + [W[min(i, n - 2)] for i in range(1, n)]          # widths of intervals 0 .. n-1
hn = [W[min(i + 1, n - 2)] for i in range(n)]               # the width after each interval
prev = [w0] + h[:-1]
d0 = [1.0 / w0]; d1 = []; c2 = []; c3 = []; S = [0.0]; left = [0.0]
for i in range(n):
    d1.append((hn[i]**2 + h[i]**2) / (hn[i] * h[i] * (hn[i] + h[i])))
    c3.append((((0.5 / prev[i] + 0.5 / hn[i]) * h[i])**2 - 1) * 0.2)
    c2.append((d1[i] - (c3[i] + 1) * d0[i]) / ((c3[i] + 2) * h[i]))
    d0.append(d1[i])
    S.append(S[i] + (h[i] * c2[i] + d0[i]) * h[i])
    left.append(left[i] + h[i])
out = []
for x in xs:
    if x < A[0]:
        out.append(0.0); continue
    i = max(k for k in range(n) if left[k] <= x)
    t = x - left[i]
    num = (t * c2[i] + d0[i]) * h[i]**2 * t
    den = t * c3[i] * (h[i] - t) + h[i]**2
    if blend:
        num = max(num, 1e-30); den = max(den, num / 2)
    out.append(S[i] + num / den)
print(' '.join(repr(v) for v in out))
)";

std::vector<float> unevenKnots(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> width(0.2f, 6.0f);
  std::vector<float> knots(static_cast<size_t>(n));
  knots[0] = 0.0f;
  for (int i = 1; i < n; ++i) knots[static_cast<size_t>(i)] = knots[static_cast<size_t>(i) - 1] + width(rng);
  return knots;
}

// Increasing positions from below the first knot to past the last, with jumps over several
// intervals and exact knot hits.
std::vector<float> probePositions(const std::vector<float>& knots) {
  std::vector<float> xs = {-1.0f, -0.01f, 0.0f, 0.05f, knots[1], knots[1] + 0.3f};
  for (size_t i = 2; i < knots.size(); i += 3) xs.push_back(knots[i] + 0.1f);
  xs.push_back(knots.back() - 0.2f);
  xs.push_back(knots.back());
  xs.push_back(knots.back() + 0.7f);  // one interval past the last knot
  return xs;
}

void expectNearRelative(const std::vector<float>& actual, const std::vector<double>& expected,
                        double relative, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], relative * std::max(1.0, std::fabs(expected[i])))
        << what << " at probe " << i;
  }
}

}  // namespace

TEST(TimeWarp, KneeAxisEndAndRoundTrips) {
  EXPECT_FLOAT_EQ(warpTime(25.0f), 25.0f);
  EXPECT_FLOAT_EQ(warpTime(10.5f), 10.5f);
  EXPECT_NEAR(unwarpTime(96.0f), 25.0 * std::pow(1.04, 71.0), 404.86 * 1e-5);  // about 404.86 hops
  EXPECT_NEAR(secondsToWarpedTime(0.0363f), 25.0f, 0.02f);
  EXPECT_NEAR(warpedTimeToSeconds(1.0f), 25.0 * std::pow(1.04, 71.0) / 689.0625, 1e-5);
  EXPECT_NEAR(warpTime(25.0f * 1.04f), 26.0f, 1e-5f);  // one unit per factor 1.04

  float previous = -1.0f;
  for (float hops = 0.0f; hops < 2000.0f; hops += 0.37f) {
    const float w = warpTime(hops);
    EXPECT_GT(w, previous) << hops;
    EXPECT_NEAR(unwarpTime(w), hops, 2e-6f * std::max(hops, 1.0f)) << hops;
    previous = w;
  }
  for (float w = 0.0f; w <= 96.0f; w += 0.25f) {
    EXPECT_NEAR(warpTime(unwarpTime(w)), w, 2e-5f) << w;
  }
}

TEST(CurveFamily, LinspaceAndBilinearReading) {
  EXPECT_TRUE(linspace(0.0f, 1.0f, 0).empty());
  const std::vector<float> time = linspace(0.0f, 96.0f, 41);
  ASSERT_EQ(time.size(), 41u);
  EXPECT_EQ(time.front(), 0.0f);
  EXPECT_EQ(time.back(), 96.0f);
  EXPECT_FLOAT_EQ(time[1], 2.4f);

  // A bilinear function is reproduced exactly, and extrapolated exactly outside the family.
  auto f = [](float p, float q) { return 1.0f + 3.0f * p - 2.0f * q + 0.5f * p * q; };
  CurveFamily family(6, Curve(9));
  for (int p = 0; p < 6; ++p)
    for (int q = 0; q < 9; ++q)
      family[static_cast<size_t>(p)][static_cast<size_t>(q)] = f(static_cast<float>(p), static_cast<float>(q));
  const float probes[][2] = {{0, 0}, {2.25f, 3.5f}, {4.999f, 7.999f}, {5, 8}, {5.5f, 4},
                             {-0.5f, 2}, {1, -1.5f}, {6.5f, 10}};
  for (const auto& pq : probes) {
    EXPECT_NEAR(sampleBilinear(family, pq[0], pq[1]), f(pq[0], pq[1]), 1e-4f)
        << pq[0] << ", " << pq[1];
  }
  // p = 5.5 reads curves 4 and 5 with fraction 1.5.
  const float a = family[4][2], b = family[5][2];
  EXPECT_FLOAT_EQ(sampleBilinear(family, 5.5f, 2.0f), a + (b - a) * 1.5f);

  scaleCurves(family, 2.0f);
  EXPECT_FLOAT_EQ(family[3][4], 2.0f * f(3, 4));
}

TEST(CurveFamily, TransposeAcrossBlockEdges) {
  for (const auto& [rows, columns] : {std::pair{13, 19}, {8, 8}, {1, 5}, {96, 80}}) {
    Grid grid(static_cast<size_t>(rows), std::vector<float>(static_cast<size_t>(columns)));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        grid[static_cast<size_t>(r)][static_cast<size_t>(c)] = static_cast<float>(r * 1000 + c);
    const Grid t = transposeGrid(grid);
    ASSERT_EQ(t.size(), static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      ASSERT_EQ(t[static_cast<size_t>(c)].size(), static_cast<size_t>(rows));
      for (int r = 0; r < rows; ++r)
        ASSERT_EQ(t[static_cast<size_t>(c)][static_cast<size_t>(r)], static_cast<float>(r * 1000 + c));
    }
  }
  EXPECT_TRUE(transposeGrid({}).empty());
}

TEST(SplineCursor, EvenKnotsAreExactlyLinear) {
  const std::vector<float> knots = linspace(0.0f, 96.0f, 41);
  SplineCursor cursor;
  splineCursorReset(cursor, knots.data(), knots.data(), 41, knots[1] - knots[0]);
  EXPECT_EQ(splineCursorEval(cursor, -3.0f), 0.0f);
  EXPECT_EQ(cursor.interval, -1);  // below the first knot the cursor does not move
  for (float x = 0.0f; x <= 96.0f; x += 0.173f) {
    ASSERT_NEAR(splineCursorEval(cursor, x), x / 2.4f, 2e-5f * std::max(1.0f, x)) << x;
  }

  const std::vector<float> bands = linspace(0.0f, 80.0f, 49);
  std::vector<float> increments(80);
  splineIncrements(bands.data(), 49, increments.data(), 80, 1.0f, 0.0f, 1.0f);
  for (float v : increments) ASSERT_NEAR(v, 0.6f, 1e-4f);
}

TEST(SplineCursor, MatchesDirectEvaluationOnUnevenKnots) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::vector<float> a = unevenKnots(41, seed);
    const std::vector<float> b = unevenKnots(41, seed + 100);
    const std::vector<float> xs = probePositions(a);

    SplineCursor plain;
    splineCursorReset(plain, a.data(), a.data(), 41, a[1] - a[0]);
    std::vector<float> actual;
    for (float x : xs) actual.push_back(splineCursorEval(plain, x));
    const std::string input = testing_support::joinNumbers(a) + "\n" + testing_support::joinNumbers(a) + "\n0\n" + std::to_string(a[1] - a[0]) +
                              "\n0\n" + testing_support::joinNumbers(xs) + "\n";
    expectNearRelative(actual, testing_support::parseNumbers(testing_support::runPython(kDirectSpline, input)), 1e-4,
                       "plain seed " + std::to_string(seed));

    const float mix = 0.3f;
    const float w0 = (1.0f - mix) * (a[1] - a[0]) + mix * (b[1] - b[0]);
    SplineCursor blended;
    splineCursorReset(blended, a.data(), b.data(), 41, w0);
    std::vector<float> blendedValues;
    for (float x : xs) blendedValues.push_back(splineCursorEvalBlend(blended, x, mix));
    EXPECT_EQ(blended.mix, mix);
    char w0Text[32];
    std::snprintf(w0Text, sizeof w0Text, "%.9g", static_cast<double>(w0));
    const std::string blendInput = testing_support::joinNumbers(a) + "\n" + testing_support::joinNumbers(b) + "\n0.3\n" + w0Text + "\n1\n" +
                                   testing_support::joinNumbers(xs) + "\n";
    expectNearRelative(blendedValues,
                       testing_support::parseNumbers(testing_support::runPython(kDirectSpline, blendInput)), 1e-4,
                       "blend seed " + std::to_string(seed));
  }
}

TEST(SplineCursor, IncrementsTelescopeAndAllocateNothing) {
  const std::vector<float> knots = unevenKnots(49, 9);
  std::vector<float> out(200);
  const float step = (knots.back() + 2.0f) / 200.0f;
  {
    testing_support::AllocationGuard guard;
    splineIncrements(knots.data(), 49, out.data(), 200, 1.0f, 0.0f, step);
    EXPECT_EQ(guard.count(), 0);
  }
  double total = 0.0;
  for (float v : out) {
    EXPECT_TRUE(std::isfinite(v));
    total += v;
  }
  SplineCursor cursor;
  splineCursorReset(cursor, knots.data(), knots.data(), 49, knots[1] - knots[0]);
  EXPECT_NEAR(total, splineCursorEval(cursor, 200 * step), 1e-3);
}

TEST(EqualMass, EvenDensityGivesEvenPointsAndTwoPointsTheEnds) {
  std::vector<float> density(96, 0.7f);
  std::vector<float> out(41);
  densityToPositions(density.data(), 96, out.data(), 41, 0.0f);
  for (int k = 0; k < 41; ++k) EXPECT_NEAR(out[static_cast<size_t>(k)], k * 2.4f, 1e-3f) << k;

  float ends[2] = {-1, -1};
  densityToPositions(density.data(), 96, ends, 2, 0.0f);
  EXPECT_EQ(ends[0], 0.0f);
  EXPECT_EQ(ends[1], 96.0f);

  // A silent column leaves no direction: the points gather without NaN.
  std::vector<float> silent(80, 0.0f);
  std::vector<float> gathered(49);
  densityToPositions(silent.data(), 80, gathered.data(), 49, 0.0f);
  for (float v : gathered) EXPECT_TRUE(std::isfinite(v));
}

TEST(EqualMass, PositionsSplitTheIntegratedDensityEqually) {
  // A smooth density (a bump over a slope) integrated per cell by scipy. The exact equal-mass
  // points come from inverting its cumulative integral; the sharpening pass is then applied to
  // them, and the placement must land there.
  const char* script = R"(
import numpy as np
from scipy import integrate, optimize
rho = lambda x: 0.2 + 3.0 * np.exp(-((x - 30.0) / 8.0) ** 2) + 0.02 * x
mass = lambda x: integrate.quad(rho, 0, x, limit=200)[0]
cells = [integrate.quad(rho, c, c + 1)[0] for c in range(96)]
total = mass(96.0)
exact = [0.0] + [optimize.brentq(lambda x: mass(x) - k * total / 40, 0, 96, xtol=1e-12)
                 for k in range(1, 40)] + [96.0]
o = list(exact)
for k in range(1, 40):
    span = exact[k + 1] - exact[k - 1]
    u = (exact[k] - exact[k - 1]) / span
    o[k] = exact[k] - (u - 0.5) * u * 20.78 * (u - 1) * span * 0.04
print(' '.join(repr(v) for v in cells))
print(' '.join(repr(v) for v in exact))
print(' '.join(repr(v) for v in o))
)";
  std::istringstream lines(testing_support::runPython(script));
  std::string cellLine, exactLine, sharpenedLine;
  std::getline(lines, cellLine);
  std::getline(lines, exactLine);
  std::getline(lines, sharpenedLine);
  const std::vector<double> cells = testing_support::parseNumbers(cellLine);
  const std::vector<double> exact = testing_support::parseNumbers(exactLine), sharpened = testing_support::parseNumbers(sharpenedLine);
  ASSERT_EQ(cells.size(), 96u);
  ASSERT_EQ(sharpened.size(), 41u);
  std::vector<float> density(cells.begin(), cells.end());
  std::vector<float> out(41);
  densityToPositions(density.data(), 96, out.data(), 41, 0.0f);

  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[40], 96.0f);
  for (int k = 1; k < 40; ++k) {
    const size_t i = static_cast<size_t>(k);
    EXPECT_GT(out[i], out[i - 1]);
    // Within a hundredth of a cell, far below the pass's own moves (up to half
    // a cell where the spacing changes fastest).
    EXPECT_NEAR(out[i], sharpened[i], 0.01) << "point " << k << ", equal mass at " << exact[i];
  }
}

TEST(EqualMass, SeparableDensitiesGiveTheOneDimensionalPlacements) {
  // Time-line density varying only along rows, band-line density only along columns: every
  // crossing lies at the one-dimensional placements.
  constexpr int kRows = 96, kColumns = 80, kOutRows = 41, kOutColumns = 49;
  std::vector<float> alongRows(kRows), alongColumns(kColumns);
  for (int r = 0; r < kRows; ++r) alongRows[static_cast<size_t>(r)] = 2.0f / (1.0f + 0.1f * r);
  for (int c = 0; c < kColumns; ++c)
    alongColumns[static_cast<size_t>(c)] = 0.5f + std::sin(0.07f * c) * std::sin(0.07f * c);
  Grid g1(kRows, std::vector<float>(kColumns)), g2(kRows, std::vector<float>(kColumns));
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      g1[static_cast<size_t>(r)][static_cast<size_t>(c)] = alongRows[static_cast<size_t>(r)];
      g2[static_cast<size_t>(r)][static_cast<size_t>(c)] = alongColumns[static_cast<size_t>(c)];
    }
  }
  std::vector<float> rowPlaces(kOutRows), columnPlaces(kOutColumns);
  densityToPositions(alongRows.data(), kRows, rowPlaces.data(), kOutRows, 0.0f);
  densityToPositions(alongColumns.data(), kColumns, columnPlaces.data(), kOutColumns, 0.0f);

  Grid o1(kOutRows, std::vector<float>(kOutColumns)), o2(kOutRows, std::vector<float>(kOutColumns));
  mapDensityToPositions(g1, g2, o1, o2);
  for (int k = 0; k < kOutRows; ++k) {
    for (int j = 0; j < kOutColumns; ++j) {
      EXPECT_NEAR(o1[static_cast<size_t>(k)][static_cast<size_t>(j)],
                  rowPlaces[static_cast<size_t>(k)], 1e-3f)
          << k << ", " << j;
      EXPECT_NEAR(o2[static_cast<size_t>(k)][static_cast<size_t>(j)],
                  columnPlaces[static_cast<size_t>(j)], 1e-3f)
          << k << ", " << j;
    }
  }
}

// splineIncrements tabulates the intervals instead of walking a cursor; it must give exactly what
// the cursor gives, including starts before the first knot, folded knots (a non-positive first
// width, a collapsed interval), two knots only, points past the last knot, and lists too long for
// the table (which take the cursor walk); on every SIMD path, whose interval search counts eight
// points at a time where the step keeps the points in order and walks them one by one elsewhere.
TEST(SplineCursor, IncrementsEqualTheCursorWalkBitForBit) {
  struct Case {
    std::vector<float> knots;
    int count;
    float start;
    float step;
  };
  std::vector<float> folded = unevenKnots(49, 4);
  folded[1] = folded[0] - 0.5f;
  folded[20] = folded[19];
  std::vector<float> whole(49);  // every point lands exactly on a knot
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = float(i) * 1.5f;
  // Folded first width with the knots below 0: the points between the folded edge and 0 lie past
  // the first knot, yet the walk must not pass the folded edge before it passes 0.
  std::vector<float> foldedBelowZero = unevenKnots(49, 15);
  for (float& v : foldedBelowZero) v -= 3.0f;
  foldedBelowZero[1] = foldedBelowZero[0] - 0.75f;
  std::vector<float> withNan = unevenKnots(49, 3);
  withNan[30] = std::nanf("");
  const std::vector<Case> cases = {
      {unevenKnots(49, 5), 80, 0.0f, 1.0f},
      {unevenKnots(49, 6), 80, -6.3f, 1.0f},
      {unevenKnots(49, 7), 255, 0.25f, 0.37f},
      {folded, 80, 0.0f, 1.0f},
      {foldedBelowZero, 120, -3.2f, 0.25f},
      {{0.0f, 3.0f}, 12, -1.0f, 0.5f},
      {unevenKnots(70, 8), 90, 0.0f, 1.0f},
      {unevenKnots(41, 9), 300, 0.0f, 0.4f},
      {withNan, 80, 0.0f, 1.0f},
      {whole, 80, 0.0f, 0.75f},
      {unevenKnots(49, 10), 80, std::nanf(""), 1.0f},
      {unevenKnots(49, 11), 80, 3.0f, 0.0f},
      {unevenKnots(49, 12), 80, 70.0f, -1.0f},
      {unevenKnots(33, 13), 37, 0.0f, 1.3f},
      {unevenKnots(64, 14), 40, 0.0f, 5.0f},  // eight points span more than eight knots
  };
  for (const SimdPath path : {SimdPath::kScalar, SimdPath::kSse2, SimdPath::kAvx2}) {
    if (!setSimdPath(path)) continue;  // this CPU lacks it
    for (size_t c = 0; c < cases.size(); ++c) {
      const Case& k = cases[c];
      const int n = int(k.knots.size());
      std::vector<float> out(size_t(k.count));
      splineIncrements(k.knots.data(), n, out.data(), k.count, 1.5f, k.start, k.step);
      SplineCursor cursor;
      splineCursorReset(cursor, k.knots.data(), k.knots.data(), uint32_t(n), k.knots[1] - k.knots[0]);
      float x = k.start;
      float previous = splineCursorEval(cursor, x);
      for (int i = 0; i < k.count; ++i) {
        x += k.step;
        const float next = splineCursorEval(cursor, x);
        const float expected = (next - previous) * 1.5f;
        if (!(std::isnan(expected) && std::isnan(out[size_t(i)]))) {
          ASSERT_EQ(out[size_t(i)], expected)
              << "path " << int(path) << " case " << c << " point " << i;
        }
        previous = next;
      }
    }
  }
  setSimdPath(bestSimdPath());
}
