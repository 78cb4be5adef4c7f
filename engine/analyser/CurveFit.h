// The analyser's curve fitting: a weighted piecewise-linear fit of one mesh line, and a two-sided
// pass that keeps neighbouring curve points a minimum distance apart. UI thread.
#pragma once

#include <vector>

// K = trunc((n - 1 + h) / h) knots, knot k at sample position k h, fitted to y weighted by w
// (n values each) by least squares over the hat functions with the diagonal damped by
// (1 + ridge). Needs K >= 2.
std::vector<float> fitPiecewiseLinear(const std::vector<float>& y, const std::vector<float>& w,
                                      int h, float ridge);
// In place: interior gaps become at least d; the last value stays as it was.
void enforceMinSpacing(std::vector<float>& x, float d);
