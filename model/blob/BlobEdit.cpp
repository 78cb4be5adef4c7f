// Blob edits: the point search under the pointer, the drag and attract brushes, mirroring.
//
// The brushes move interior points along their own curve only, weighted by W(u), which is 0 at
// both ends, and by a bell around the pointer in curve units: along the moved curve by the point's
// distance to the pointer over the radius, across curves by the distance of the grid point on the
// other family (capped by the squared distance in curve-index space, so that a curve far from the
// pointer in index space still feels it when its grid point lies close).
#include <algorithm>
#include <cassert>
#include <cmath>

#include "model/blob/Blob.h"

namespace {

constexpr int kWarpSearchLimit = 10;
constexpr int kNodeSpacing = 8;  // grid indices between neighbouring curves of the other family
constexpr float kMinMovingDelta = 0.0001f;  // curve units; smaller drags leave a family alone
constexpr float kNoTimeAttract = 960.0f;    // radii of 10 (normalised) and more switch a family off
constexpr float kNoBandAttract = 800.0f;

// Along-curve weight of interior point i of a curve of n points: 0 at both ends.
float alongWeight(int i, int n) {
  const float u = static_cast<float>(i) / static_cast<float>(n - 1);
  return (1.0f - u) * u / ((u + 0.1f) * (1.1f - u));
}

// The pointer in curve units and the radius, from normalised values.
struct Brush {
  float pb, pt;  // band position, warped time
  float rb, rt;  // radii
};

Brush makeBrush(const float position[2], const float radius[2]) {
  return {position[0] * kBandAxisEnd, position[1] * kTimeAxisEnd,
          radius[0] * kBandAxisEnd + 1e-9f, radius[1] * kTimeAxisEnd + 1e-9f};
}

// Calls move(x, i, weight / (e_own^2 + e_cross^2 + 1)) for every interior point of every curve of
// own (the time or the band curves), where weight is the along-curve weight, e_own the point's
// distance to the brush along its own axis and e_cross the distance of its grid point, read from
// the cross family along the curve's node, on the other axis.
template <typename Move>
void forFamilyPoints(CurveFamily& own, const CurveFamily& cross, float ownCentre, float ownRadius,
                     float crossCentre, float crossRadius, float gridPosition, Move move) {
  const int crossLast = static_cast<int>(cross.size()) - 1;
  for (size_t c = 0; c < own.size(); ++c) {
    Curve& x = own[c];
    const int n = static_cast<int>(x.size());
    const float across = gridPosition / kNodeSpacing - static_cast<float>(c);
    const float q = across * across;
    const size_t node = c * kNodeSpacing;  // grid index of this curve in the cross family
    for (int i = 1; i <= n - 2; ++i) {
      const int k = std::clamp(i / kNodeSpacing, 0, crossLast - 1);
      const float f = static_cast<float>(i) / kNodeSpacing - static_cast<float>(k);
      const float crossPoint = (1.0f - f) * cross[static_cast<size_t>(k)][node] +
                               f * cross[static_cast<size_t>(k) + 1][node];
      const float eCross = std::min(std::fabs(crossPoint - crossCentre) / crossRadius, q);
      float& v = x[static_cast<size_t>(i)];
      const float eOwn = (v - ownCentre) / ownRadius;
      move(v, alongWeight(i, n) / (eOwn * eOwn + eCross * eCross + 1.0f));
    }
  }
}

template <typename Move>
void forTimePoints(CurveFamily& time, const CurveFamily& band, const Brush& brush, float gb,
                   Move move) {
  forFamilyPoints(time, band, brush.pt, brush.rt, brush.pb, brush.rb, gb, move);
}

template <typename Move>
void forBandPoints(CurveFamily& band, const CurveFamily& time, const Brush& brush, float gt,
                   Move move) {
  forFamilyPoints(band, time, brush.pb, brush.rb, brush.pt, brush.rt, gt, move);
}

}  // namespace

void Blob::warpPoints(float out[2], const float target[2], int iterationLimit) const {
  constexpr float kBandScale = static_cast<float>(kBandPointCount) / kBandAxisEnd;
  constexpr float kTimeScale = static_cast<float>(kTimePointCount) / kTimeAxisEnd;
  const float pb = target[0];
  const float pt = target[1];
  float gb = pb * kBandScale;
  float gt = pt * kTimeScale;
  for (int iteration = 0; iteration < iterationLimit; ++iteration) {
    const float b = sampleBilinear(bandCurves, gt / kNodeSpacing, gb);
    const float t = sampleBilinear(timeCurves, gb / kNodeSpacing, gt);
    const float db = (pb - b) * kBandScale;
    const float dt = (pt - t) * kTimeScale;
    gb += db;
    gt += dt;
    if (std::fabs(db) + std::fabs(dt) < 0.001f) break;
  }
  out[0] = gb;
  out[1] = gt;
}

void Blob::drag(const float position[2], const float delta[2], const float radius[2]) {
  const Brush brush = makeBrush(position, radius);
  const float db = delta[0] * kBandAxisEnd;
  const float dt = delta[1] * kTimeAxisEnd;
  const float target[2] = {brush.pb, brush.pt};
  float grid[2];
  warpPoints(grid, target, kWarpSearchLimit);
  if (std::fabs(dt) > kMinMovingDelta) {
    forTimePoints(timeCurves, bandCurves, brush, grid[0],
                  [dt](float& v, float w) { v += w * dt * 0.5f; });
  }
  // After the time curves, so the band weights see them moved.
  if (std::fabs(db) > kMinMovingDelta) {
    forBandPoints(bandCurves, timeCurves, brush, grid[1],
                  [db](float& v, float w) { v += w * db * 0.5f; });
  }
  editCount += 1;
  update();
}

void Blob::attract(const float position[2], const float radius[2], float strength) {
  const Brush brush = makeBrush(position, radius);
  const float target[2] = {brush.pb, brush.pt};
  float grid[2];
  warpPoints(grid, target, kWarpSearchLimit);
  if (radius[1] * kTimeAxisEnd < kNoTimeAttract) {
    const float pt = brush.pt;
    forTimePoints(timeCurves, bandCurves, brush, grid[0],
                  [pt, strength](float& v, float w) { v += w * (v - pt) * -strength; });
  }
  if (radius[0] * kBandAxisEnd < kNoBandAttract) {
    const float pb = brush.pb;
    forBandPoints(bandCurves, timeCurves, brush, grid[1],
                  [pb, strength](float& v, float w) { v += w * (v - pb) * -strength; });
  }
  editCount += 1;
  update();
}

void Blob::reverseCurves(CurveFamily& family) {
  std::reverse(family.begin(), family.end());
}

void Blob::reflectPoints(CurveFamily& family, int pointCount) {
  for (Curve& x : family) {
    const int m = std::min(pointCount, static_cast<int>(x.size()));
    if (m < 3) continue;
    const size_t last = static_cast<size_t>(m) - 1;
    const float s = x[0] + x[last];
    for (size_t k = 1; k < static_cast<size_t>(m + 1) / 2; ++k) {
      const float low = x[k];
      const float high = x[last - k];
      x[k] = s - high;
      x[last - k] = s - low;
    }
  }
}

void Blob::mirror(MirrorAxis axis) {
  if (axis == MirrorAxis::kFrequency) {
    reverseCurves(timeCurves);  // the band nodes swap ends
    reflectPoints(bandCurves, kBandPointCount);
  } else {
    // Only up to the last densely spaced point, so the tail stays at the end.
    reverseCurves(bandCurves);
    reflectPoints(timeCurves, static_cast<int>(static_cast<float>(endCount) + 0.999f));
  }
  update();
}
