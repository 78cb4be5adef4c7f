// Piecewise-linear fits and minimum spacing of the analyser's curves (see CurveFit.h).
#include "engine/analyser/CurveFit.h"

#include <algorithm>
#include <cassert>
#include <cmath>

// Fits a curve with straight pieces between knots h samples apart. Weighted local means give a
// first estimate, then a ridge-damped least-squares solve on the residual corrects it. The result
// holds knot heights, not samples. The spacing pass is independent and edits its curve in place.
std::vector<float> fitPiecewiseLinear(const std::vector<float>& y, const std::vector<float>& w,
                                      int h, float ridge) {
  const int n = static_cast<int>(y.size());
  assert(h > 0 && w.size() == y.size());
  const int knots = (n - 1 + h) / h;
  assert(knots >= 2);
  const float step = static_cast<float>(h);

  // First estimate: the triangular-weighted mean around each knot.
  std::vector<float> e(knots);
  for (int k = 0; k < knots; ++k) {
    float sum = 0.0f, weight = 0.0f;
    const int first = std::max((k - 1) * h + 1, 0);
    const int last = std::min((k + 1) * h, n);
    for (int i = first; i < last; ++i) {
      const float wi = (1.0f - std::fabs(static_cast<float>(k) - static_cast<float>(i) / step)) *
                       w[i];
      sum += wi * y[i];
      weight += wi;
    }
    e[k] = sum / (1e-30f + weight);
  }

  // Normal equations of the residual over the hat functions: tridiagonal.
  std::vector<float> diagonal(knots, 1e-30f), off(knots - 1, 0.0f), right(knots, 0.0f);
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / step;
    // The clamp lets the last piece cover its end knot and any samples beyond: with n = 90 and h =
    // 8, sample 89 gives t = 11.125, j = 10, f = 1.125.
    const int j = std::min(static_cast<int>(t), knots - 2);
    const float f = t - static_cast<float>(j);
    const float r = y[i] - (e[j] + (e[j + 1] - e[j]) * f);
    diagonal[j] += (1.0f - f) * (1.0f - f) * w[i];
    diagonal[j + 1] += f * f * w[i];
    off[j] += f * (1.0f - f) * w[i];
    right[j] += (1.0f - f) * w[i] * r;
    right[j + 1] += f * w[i] * r;
  }
  // Enlarging the diagonal shrinks the correction, so a larger ridge holds the result nearer the
  // first estimate.
  for (float& d : diagonal) d *= 1.0f + ridge;
  for (int k = 1; k < knots; ++k) {
    diagonal[k] -= off[k - 1] * off[k - 1] / diagonal[k - 1];
    right[k] -= right[k - 1] * off[k - 1] / diagonal[k - 1];
  }
  std::vector<float> c(knots);
  c[knots - 1] = right[knots - 1] / diagonal[knots - 1];
  for (int k = knots - 2; k >= 0; --k) c[k] = (right[k] - off[k] * c[k + 1]) / diagonal[k];
  for (int k = 0; k < knots; ++k) e[k] += c[k];
  return e;
}

void enforceMinSpacing(std::vector<float>& x, float d) {
  const int n = static_cast<int>(x.size());
  if (n < 2) return;
  std::vector<float> forward(x);
  for (int i = 1; i < n; ++i) forward[i] = std::max(forward[i - 1] + d, x[i]);
  float backward = x[n - 1];
  for (int i = n - 2; i >= 0; --i) {
    backward = std::min(backward - d, x[i]);
    // Both passes step by at least d, so their mean does too across the points written here. With
    // {0, 0.2, 1} and d = 0.4 the result is {-0.1, 0.3, 1}; the last point never moves.
    x[i] = (backward + forward[i]) / 2.0f;
  }
}
