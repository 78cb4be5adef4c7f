// Curve math shared by the blob, the frame generator, the analyser and the editor: the warped time
// axis, even point lists, bilinear reading of a curve family, the forward-moving spline cursor,
// equal-mass point placement and grid transposition.
//
// Sections: time warp | point lists and curve families | spline cursor | equal-mass placement.
#pragma once

#include <cstdint>
#include <vector>

// ---- time warp ----------------------------------------------------------------------------------
// The engine counts time in hops of 64 samples at 44.1 kHz. Warped time equals hops up to the knee
// and grows by one unit per factor 1.04 above it; the blob's time axis is warped 0..96.
constexpr float kHopsPerSecond = 689.0625f;  // 44100 / 64
constexpr float kWarpKneeHops = 25.0f;
constexpr float kWarpRatio = 1.04f;          // per warped unit above the knee
constexpr float kWarpedTimeLength = 96.0f;   // warped units of a blob's time axis

float warpTime(float hops);          // -> warped units
float unwarpTime(float warped);      // -> hops
float secondsToWarpedTime(float seconds);
// position 0..1 along the whole warped axis -> seconds
float warpedTimeToSeconds(float position);

// ---- point lists and curve families -------------------------------------------------------------
// A curve family is a list of curves, each a list of positions; a grid is a list of equal-length
// rows. Both are the same type.
using Curve = std::vector<float>;
using CurveFamily = std::vector<Curve>;
using Grid = std::vector<std::vector<float>>;

// n values from a to b: element k = k * ((b - a) / (n - 1)) + a; empty for n <= 0, {a} for n = 1.
std::vector<float> linspace(float a, float b, int n);
// Curve p (fractional curve index), point q (fractional point index), read bilinearly from the two
// neighbouring curves and points; outside the family it extrapolates linearly. Needs at least two
// curves of at least two points.
float sampleBilinear(const CurveFamily& family, float p, float q);
void scaleCurves(CurveFamily& family, float factor);
// out[c][r] = in[r][c]; C is the length of the first row (a grid with no rows gives no rows).
Grid transposeGrid(const Grid& in);

// ---- spline cursor ------------------------------------------------------------------------------
// Turns increasing knot positions x0 < x1 < ... (x0 = 0) into a smooth function F(x): the
// fractional knot index reached at position x, whose slope is the local knot density. The cursor
// moves forward only: evaluate it at non-decreasing x. On evenly spaced knots F is exactly x / h.
// Evaluation allocates nothing (audio thread); the knot arrays are borrowed, not owned.
struct SplineCursor {
  const float* knotsA = nullptr;
  const float* knotsB = nullptr;  // second knot set of the blending variant (may equal knotsA)
  uint32_t count = 0;             // knots in each array
  int32_t interval = -1;          // current interval, -1 before the first knot
  float slope0 = 0.0f;            // slope at the interval's left knot
  float slope1 = 0.0f;            // slope at its right knot
  float quadratic = 0.0f;
  float rational = 0.0f;
  float width = 0.0f;             // current interval width
  float previousWidth = 0.0f;
  float nextWidth = 0.0f;
  float sum = 0.0f;               // F at the interval's left edge
  float left = 0.0f;              // the interval's left edge
  float mix = 0.0f;               // last blend weight given to splineCursorEvalBlend
};

// Starts a cursor over count knots (count >= 2) with the first interval width firstWidth (> 0).
void splineCursorReset(SplineCursor& cursor, const float* knotsA, const float* knotsB,
                       uint32_t count, float firstWidth);
float splineCursorEval(SplineCursor& cursor, float x);
// The same over knots blended (1 - mix) A + mix B interval by interval; the result's growth within
// one interval is bounded, so folded blends cannot make it jump.
float splineCursorEvalBlend(SplineCursor& cursor, float x, float mix);
// out[k] = (F(x(k + 1)) - F(x(k))) * scale for k < count, x(0) = start, x advanced by step each
// time: how many knots fall into each cell of an even grid. n >= 2 knots.
void splineIncrements(const float* knots, int n, float* out, int count, float scale, float start,
                      float step);

// ---- equal-mass placement -----------------------------------------------------------------------
// Places m points over n cells of density d (cell c covers c..c+1) so that equal mass lies between
// neighbours, step apart in mass (step 0: the whole mass over m - 1 gaps); out[m - 1] = n. A final
// pass moves off-centre points further toward their nearer neighbour, sharpening clusters.
void densityToPositions(const float* d, int n, float* out, int m, float step);
// From an R x C time-line density g1 and band-line density g2, fills the pre-sized Rc x Cc grids
// o1 (row coordinate 0..R of each crossing) and o2 (column coordinate 0..C).
void mapDensityToPositions(const Grid& g1, const Grid& g2, Grid& o1, Grid& o2);

// ---- contrast -----------------------------------------------------------------------------------
// Shapes band values in place: amount > 0 sharpens toward the peaks, < 0 compresses, 0 leaves them.
// The drum models' frames and the editor's preview both go through it.
void applyContrastCurve(float* values, int count, float amount);
