// Alternating smoothed solves of the grid factorisation (see GridFactor.h).
#include "engine/analyser/GridFactor.h"

#include <cassert>
#include <cmath>

namespace {

// Splits g into factors a and b whose pointwise product approximates it. factorizeGrid seeds both
// from row and column sums, then alternates updateGridFactor: a is solved with b as weight, then b
// with the fresh a, each followed by renormalise. The loop ends when the cost stalls. For eps > 0
// g is scaled in place until the end of the call, so nothing else may read it meanwhile.
constexpr int kMaxIterations = 20;
constexpr int kFirstStopTest = 4;  // iteration index from which the cost may end the loop
constexpr float kShareOfOwnTotal = 0.1f;  // renormalisation keeps this much of a line's own total

size_t columnsOf(const Grid& grid) { return grid.empty() ? 0 : grid[0].size(); }

// Scales every line (rows or columns) of f toward the common mean of their totals.
void renormalise(Grid& f, bool perRow) {
  const std::vector<float> totals = gridMarginalSums(f, perRow);
  float mean = 0.0f;
  for (float t : totals) mean += t;
  mean /= static_cast<float>(totals.size());
  for (size_t r = 0; r < f.size(); ++r) {
    for (size_t c = 0; c < f[r].size(); ++c) {
      const float t = totals[perRow ? r : c];
      // The new total is (0.1 t + mean) / 1.1: totals 2 and 4 become about 2.91 and 3.09, and
      // their mean stays 3.
      f[r][c] *= (kShareOfOwnTotal * t + mean) / ((1.0f + kShareOfOwnTotal) * t);
    }
  }
}

}  // namespace

void updateGridFactor(const Grid& g, Grid w, Grid& x, bool alongColumns) {
  const size_t rows = g.size(), columns = columnsOf(g);
  assert(x.size() == rows && w.size() == rows);
  const size_t lines = alongColumns ? rows : columns;
  const size_t n = alongColumns ? columns : rows;
  if (n == 0) return;
  for (size_t line = 0; line < lines; ++line) {
    auto at = [&](Grid& grid, size_t k) -> float& {
      return alongColumns ? grid[line][k] : grid[k][line];
    };
    auto gAt = [&](size_t k) { return alongColumns ? g[line][k] : g[k][line]; };
    // Forward elimination of (w_k + d_k) x_k - x_(k-1) - x_(k+1) = g_k, then back substitution.
    at(x, 0) = gAt(0);
    for (size_t k = 1; k < n; ++k) {
      // Elimination leaves the pivot minus 1 in w, hence the + 1 here and the copy of w. The last
      // point has one neighbour fewer, so its entry is the pivot itself. With w = {1, 1} and g =
      // {1, 2}, w becomes {1, 1.5}, x becomes {1, 2.5}, and back substitution gives about {1.33,
      // 1.67}.
      const float f = 1.0f / (at(w, k - 1) + 1.0f);
      at(x, k) = f * at(x, k - 1) + gAt(k);
      at(w, k) = f * at(w, k - 1) + at(w, k);
    }
    // The tiny term keeps the divisor nonzero when every weight on the line is 0.
    at(x, n - 1) = at(x, n - 1) / (at(w, n - 1) + 1e-30f);
    for (size_t k = n - 1; k-- > 0;) at(x, k) = (at(x, k + 1) + at(x, k)) / (at(w, k) + 1.0f);
  }
}

void factorizeGrid(Grid& g, Grid& a, Grid& b, float eps) {
  const size_t rows = g.size(), columns = columnsOf(g);
  if (a.size() != rows) a.assign(rows, std::vector<float>(columns, 0.0f));
  if (b.size() != rows) b.assign(rows, std::vector<float>(columns, 0.0f));
  const std::vector<float> columnSums = gridMarginalSums(g, false);
  const std::vector<float> rowSums = gridMarginalSums(g, true);
  float total = 0.0f;
  for (float s : columnSums) total += s;
  // The negated comparison also catches a NaN total.
  if (!(total > 0.0f) || !std::isfinite(total)) {
    for (auto& row : a) std::fill(row.begin(), row.end(), 0.0f);
    for (auto& row : b) std::fill(row.begin(), row.end(), 0.0f);
    return;
  }
  float k = 1.0f / std::sqrt(total);
  float s = 1.0f;
  if (eps > 0.0f) {
    // Brings the mean of g to eps: a 2 x 3 grid with total 12 and eps 0.5 gets s = 0.25, so total
    // 3. The neighbour term of the solves has fixed weight 1, so this level decides how strongly
    // they smooth.
    s = static_cast<float>(rows) * eps * static_cast<float>(columns) / total;
    scaleCurves(g, s);
    k *= s;
  }
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      a[r][c] = k * rowSums[r];
      b[r][c] = k * columnSums[c];
    }
  }

  float costs[kMaxIterations];
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    updateGridFactor(g, b, a, true);
    renormalise(a, false);
    updateGridFactor(g, a, b, false);
    renormalise(b, true);

    float fit = 0.0f, costA = 0.0f, costB = 0.0f;
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < columns; ++c) {
        const float e = g[r][c] - a[r][c] * b[r][c];
        fit += e * e;
        if (r >= 1) costA += (a[r][c] - a[r - 1][c]) * (a[r][c] - a[r - 1][c]);
        if (c >= 1) costB += (b[r][c] - b[r][c - 1]) * (b[r][c] - b[r][c - 1]);
      }
    }
    costA *= eps;
    costB *= eps;
    // Balance the two variation costs; A x B stays as it is.
    const float q = std::sqrt((costB + 1e-30f) / (costA + 1e-30f));
    // Squared differences grow by t * t = q in a and shrink by q in b. Costs 1 and 16 give q = 4,
    // t = 2, and both become 4.
    const float t = std::sqrt(q);
    scaleCurves(a, t);
    scaleCurves(b, 1.0f / t);
    costs[iteration] = q * costA + fit + costB / q;
    // Stops unless the cost fell by at least 0.01 % over two iterations: 100 then 99.995 ends the
    // loop.
    if (iteration >= kFirstStopTest && 0.9999f * costs[iteration - 2] < costs[iteration]) break;
  }

  if (eps > 0.0f) {
    scaleCurves(g, 1.0f / s);
    // Each factor takes the root, so their product scales by 1 / s just as g does.
    const float back = std::sqrt(1.0f / s);
    scaleCurves(a, back);
    scaleCurves(b, back);
  }
}

std::vector<float> gridMarginalSums(const Grid& grid, bool perRow) {
  std::vector<float> sums(perRow ? grid.size() : columnsOf(grid), 0.0f);
  for (size_t r = 0; r < grid.size(); ++r) {
    // The bound on c keeps a row longer than the first from writing past the column sums.
    for (size_t c = 0; c < grid[r].size() && c < columnsOf(grid); ++c) {
      sums[perRow ? r : c] += grid[r][c];
    }
  }
  return sums;
}

float gridMean(const Grid& grid) {
  const size_t columns = columnsOf(grid);
  if (grid.empty() || columns == 0) return 0.0f;
  float sum = 0.0f;
  for (const auto& row : grid) {
    for (float v : row) sum += v;
  }
  // The divisor assumes the first row's length for all rows, so this is the true mean only of a
  // rectangular grid.
  return sum / (static_cast<float>(grid.size()) * static_cast<float>(columns));
}
