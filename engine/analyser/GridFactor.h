// Factorisation of a grid G into a time-line density A and a band-line density B with G ~ A x B
// point by point, A smooth across columns and B smooth along rows. UI thread.
#pragma once

#include <vector>

#include "model/blob/CurveMath.h"

// One smoothed solve for X given the other factor W (taken by copy): along every row (columns
// set) or every column, x minimises sum (w x^2 - 2 g x) + sum of squared neighbour differences.
// X must have G's shape.
void updateGridFactor(const Grid& g, Grid w, Grid& x, bool alongColumns);
// Alternating solves with renormalisation until the cost stops falling (5 to 20 iterations).
// A and B are replaced by zeros of G's shape when their row counts differ from G's. G is scaled
// during the call and restored (up to rounding). eps > 0 sets G's working mean and the weight of
// the variation costs. A G without a positive, finite total leaves A and B all zero.
void factorizeGrid(Grid& g, Grid& a, Grid& b, float eps);
// perRow: the row sums; otherwise the column sums (the length of the first row).
std::vector<float> gridMarginalSums(const Grid& grid, bool perRow);
// Sum of all values / (rows x length of the first row); 0 for an empty grid.
float gridMean(const Grid& grid);
