// Grid factorisation: the smoothed solve against numpy.linalg.solve, exact factors of a separable
// grid, and the grid's restoration.
#include "engine/analyser/GridFactor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "tests/support/TestSupport.h"

namespace {

// Checks a grid factorisation from its single update step up to the whole run. One update is
// compared with a dense solve in Python, which gets the grids as text on standard input and prints
// its solution in row order. The whole run has to give two factors whose cell by cell product is
// the input, and to hand the input grid back as it was. Grids of zeros and an empty grid cover the
// input that holds nothing to scale by.
Grid randomGrid(int rows, int columns, std::mt19937& random, float lo, float hi) {
  std::uniform_real_distribution<float> uniform(lo, hi);
  Grid g(rows, std::vector<float>(columns));
  for (auto& row : g) {
    for (float& v : row) v = uniform(random);
  }
  return g;
}

// Nine significant digits are enough to carry a float through text unchanged. Each row ends in a
// newline, so the one further newline the caller adds makes the blank line at which the script
// splits its blocks.
std::string text(const Grid& g) {
  std::ostringstream out;
  out.precision(9);
  for (const auto& row : g) {
    for (float v : row) out << v << ' ';
    out << '\n';
  }
  return out.str();
}

}  // namespace

TEST(GridFactor, UpdateSolvesTheSmoothedSystemOfEveryLine) {
  std::mt19937 random(11);
  const Grid g = randomGrid(5, 7, random, 0.0f, 2.0f);
  // Weights of at least 0.1 make each diagonal entry w_k + d_k larger than the d_k ones beside it,
  // so the system has exactly one solution and the comparison is well defined.
  const Grid w = randomGrid(5, 7, random, 0.1f, 3.0f);
  // Per line: (w_k + d_k) x_k - x_(k-1) - x_(k+1) = g_k, d_k the neighbour count.
  const std::string script = R"(
import sys, numpy as np
blocks = sys.stdin.read().split('\n\n')
g = np.loadtxt(blocks[0].splitlines()); w = np.loadtxt(blocks[1].splitlines())
along_columns = blocks[2].strip() == '1'
if not along_columns:
    g, w = g.T, w.T
x = np.zeros_like(g)
for r in range(g.shape[0]):
    n = g.shape[1]
    m = np.diag(w[r] + np.array([1.0] + [2.0] * (n - 2) + [1.0]))
    m -= np.eye(n, k=1) + np.eye(n, k=-1)
    x[r] = np.linalg.solve(m, g[r])
if not along_columns:
    x = x.T
print(' '.join('%.9g' % v for v in x.flatten()))
)";
  // True solves five lines of 7 cells, one per row; false solves seven lines of 5 cells, one per
  // column, which the script handles by transposing before and after.
  for (bool alongColumns : {true, false}) {
    SCOPED_TRACE(alongColumns);
    Grid x(5, std::vector<float>(7, 0.0f));
    const Grid wBefore = w;
    updateGridFactor(g, w, x, alongColumns);
    EXPECT_EQ(w, wBefore);
    std::istringstream expected(testing_support::runPython(
        script, text(g) + "\n" + text(w) + "\n" + (alongColumns ? "1" : "0") + "\n"));
    // The script flattens x after undoing its transpose, so this single reading order fits both
    // directions.
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 7; ++c) {
        double e = 0.0;
        ASSERT_TRUE(expected >> e);
        EXPECT_NEAR(x[r][c], e, 1e-5 * (1.0 + std::fabs(e))) << r << ", " << c;
      }
    }
  }
}

TEST(GridFactor, SeparableGridFactorsExactlyAndIsRestored) {
  // G = r x c with a smooth time envelope and a smooth spectrum, the shape of a decaying drum.
  Grid g(96, std::vector<float>(80));
  for (int r = 0; r < 96; ++r) {
    for (int c = 0; c < 80; ++c) {
      // The 0.2 floor keeps the spectrum away from zero at its edges, so every cell is positive,
      // as the factors must be further down.
      g[r][c] = std::exp(-0.04f * r) * (0.2f + std::exp(-0.5f * ((c - 30.0f) / 12.0f) *
                                                          ((c - 30.0f) / 12.0f)));
    }
  }
  // The call may write to g while it works, so the copy is what restoration is measured against.
  const Grid input = g;
  Grid a, b;
  factorizeGrid(g, a, b, 0.005f);
  ASSERT_EQ(a.size(), 96u);
  ASSERT_EQ(b.size(), 96u);
  float peak = 0.0f, worst = 0.0f;
  for (int r = 0; r < 96; ++r) {
    for (int c = 0; c < 80; ++c) {
      EXPECT_NEAR(g[r][c], input[r][c], 1e-6f * (1.0f + input[r][c]));
      peak = std::max(peak, input[r][c]);
      worst = std::max(worst, std::fabs(a[r][c] * b[r][c] - input[r][c]));
      ASSERT_GT(a[r][c], 0.0f);
      ASSERT_GT(b[r][c], 0.0f);
    }
  }
  // The product error is judged against the grid's peak and not cell by cell. The peak lies at r =
  // 0, c = 30 with 1.2, so 0.012 is allowed anywhere.
  EXPECT_LT(worst, 0.01f * peak);
}

TEST(GridFactor, GridWithoutEnergyGivesZeroFactors) {
  Grid g(4, std::vector<float>(3, 0.0f));
  // b starts out as one cell holding 1, to show that earlier contents and size of an output do not
  // survive the call.
  Grid a, b{{1.0f}};
  factorizeGrid(g, a, b, 0.005f);
  EXPECT_EQ(a, g);
  EXPECT_EQ(b, g);
}

TEST(GridFactor, MarginalSumsAndMean) {
  const Grid g{{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
  // True sums along each row (1 + 2 + 3 = 6), false down each column (1 + 4 = 5).
  EXPECT_EQ(gridMarginalSums(g, true), (std::vector<float>{6.0f, 15.0f}));
  EXPECT_EQ(gridMarginalSums(g, false), (std::vector<float>{5.0f, 7.0f, 9.0f}));
  EXPECT_FLOAT_EQ(gridMean(g), 3.5f);
  // An empty grid has no cells to divide by, and its mean is defined as 0.
  EXPECT_EQ(gridMean(Grid{}), 0.0f);
}
