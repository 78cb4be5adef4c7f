// Wave and envelope editors: layouts, hit tests, drags, double clicks and trail positions.
// UI thread.
#include "ui/editor/CurveEditing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/EngineParams.h"
#include "model/WaveShape.h"

namespace {

float distance(EditorPoint p, float x, float y) { return std::hypot(p.x - x, p.y - y); }

// The height uses the same formula as appendShapedSegment at u = 0.5, so the curvature handle sits
// on the drawn curve.
EditorPoint segmentMiddle(EditorPoint a, EditorPoint b, float c) {
  return {(a.x + b.x) * 0.5f, a.y + shapeCurve(0.5f, c) * (b.y - a.y)};
}

}  // namespace

void appendShapedSegment(std::vector<EditorPoint>& out, EditorPoint a, EditorPoint b, float c) {
  // A segment from x = 10 to x = 21 gets 1 + int(5.5) = 6 pieces. Where b is not to the right of
  // a, the width counts as 0 and one piece goes straight to b, so n is never 0 as a divisor.
  const int n = 1 + static_cast<int>(std::max(b.x - a.x, 0.0f) / 2.0f);  // 2-pixel pieces
  for (int j = 1; j <= n; ++j) {
    const float u = static_cast<float>(j) / static_cast<float>(n);
    out.push_back({a.x + u * (b.x - a.x), a.y + shapeCurve(u, c) * (b.y - a.y)});
  }
}

// ---- wave shape ---------------------------------------------------------------------------------

CurveArea waveCurveArea(const EditorRect& b) {
  // Screen y grows downward, hence the negative height. For bounds from 0 to 100 the bottom is 94
  // and the height -88, so y = 1 lands at pixel 6.
  return {b.L + kCurveInset, b.B - kCurveInset, b.R - b.L - 2 * kCurveInset,
          -(b.B - b.T - 2 * kCurveInset)};
}

WaveLayout layoutWave(const WaveShape& shape, const EditorRect& bounds) {
  WaveLayout l;
  l.area = waveCurveArea(bounds);
  // The stored count is limited to the shape's maximum before it is used as an index.
  l.count = std::clamp<int>(shape.count, 0, shape.maximum());
  l.loop = shape.loop != 0;
  // Runs up to and including count, because the closing point is stored behind the active ones. So
  // points holds at least one entry, which the use of points[0] below relies on even for an empty
  // shape.
  for (int i = 0; i <= l.count; ++i) {
    const WavePoint& p = shape.points[static_cast<size_t>(i)];
    l.points.push_back(l.area.toPixels(p.x, p.y));
  }
  for (int k = 0; k < l.count; ++k)
    l.handles.push_back(segmentMiddle(l.points[static_cast<size_t>(k)],
                                      l.points[static_cast<size_t>(k) + 1],
                                      shape.points[static_cast<size_t>(k)].curve));
  // appendShapedSegment leaves out its first point, so the start is added here once and the
  // segments then join without duplicates.
  l.curve.push_back(l.points[0]);
  if (l.count == 0) {
    l.curve.push_back({l.area.left + l.area.width, l.points[0].y});  // a flat line
  } else {
    for (int k = 0; k < l.count; ++k)
      appendShapedSegment(l.curve, l.points[static_cast<size_t>(k)],
                          l.points[static_cast<size_t>(k) + 1],
                          shape.points[static_cast<size_t>(k)].curve);
  }
  return l;
}

int grabbableCurvatureHandles(const WaveLayout& l) {
  // Without this return, an empty shape that does not loop would give -1. Four points give 4
  // handles when looping and 3 otherwise.
  if (l.count == 0) return 0;
  return l.loop ? l.count : l.count - 1;
}

int waveHitTest(const WaveLayout& l, float x, float y) {
  float best = std::numeric_limits<float>::infinity();
  int winner = -1;
  const int handles = grabbableCurvatureHandles(l);
  for (int k = 0; k < handles; ++k) {
    const float d = distance(l.handles[static_cast<size_t>(k)], x, y);
    if (d < best) {
      best = d;
      winner = kCurvatureHandleBase + k;
    }
  }
  // With a handle 3 pixels away, best becomes 4 and a point at 3.9 still wins. With no handle,
  // best stays infinite.
  best += kCurveHandleHandicap;  // a point wins over a curvature handle up to 1 pixel farther
  for (int i = 0; i < l.count; ++i) {
    const float d = distance(l.points[static_cast<size_t>(i)], x, y);
    if (d < best) {
      best = d;
      winner = i;
    }
  }
  if (l.loop && l.count > 0) {  // the closing point of a loop is point 0 again
    const float d = distance(l.points[static_cast<size_t>(l.count)], x, y);
    if (d < best) {
      best = d;
      winner = 0;
    }
  }
  // The handicap is still part of best when a curvature handle won, so such a handle counts only
  // nearer than 7 pixels, a point nearer than 8.
  return best < kCurveHandleReach ? winner : -1;
}

bool dragWaveHandle(WaveShape& shape, const WaveLayout& l, int handle, float dX, float dY) {
  const int count = shape.count;
  // A layout made before points were added or removed no longer matches the handle ids, so it is
  // refused. The area's sides are divisors below.
  if (count != l.count || l.area.width == 0.0f || l.area.height == 0.0f) return false;
  if (handle >= 0 && handle < count) {
    const WavePoint& p = shape.points[static_cast<size_t>(handle)];
    // Height is negative, so an upward drag raises y: -22 pixels over a height of -88 adds 0.25.
    shape.setPoint(handle, std::clamp(p.x + dX / l.area.width, 0.0f, 1.0f),
                   std::clamp(p.y + dY / l.area.height, 0.0f, 1.0f), p.curve);
    return true;
  }
  const int k = handle - kCurvatureHandleBase;
  if (handle >= kCurvatureHandleBase && k < grabbableCurvatureHandles(l)) {
    const WavePoint& p = shape.points[static_cast<size_t>(k)];
    // The remainder wraps the closing segment to point 0: with 4 points, segment 3 ends at point
    // 0. Count cannot be 0 here, since an empty shape has no grabbable handles.
    const float nextY = shape.points[static_cast<size_t>((k + 1) % count)].y;
    // Moving the mouse up bulges a rising segment upward and a falling one downward.
    const float s = nextY > p.y ? 1.0f : -1.0f;
    // On a rising segment, 10 pixels up (dY = -10) add 0.1. Equal heights count as falling.
    shape.setPoint(k, p.x, p.y, std::clamp(p.curve - s * kCurvatureStep * dY, -1.0f, 1.0f));
    return true;
  }
  return false;
}

bool doubleClickWave(WaveShape& shape, const WaveLayout& l, int handle, float x, float y) {
  const int count = shape.count;
  // Only point ids delete. Both -1 and a curvature handle fall through to the insertion at the
  // mouse position.
  if (handle >= 0 && handle < kCurvatureHandleBase) {
    if (handle >= count || (handle == 0 && count > 1)) return false;  // point 0 stays
    shape.deletePoint(handle);
    return true;
  }
  if (l.area.width == 0.0f || l.area.height == 0.0f) return false;
  // The inverse of CurveArea::toPixels: with bottom 94 and height -88, pixel 50 gives (50 - 94) /
  // -88 = 0.5.
  shape.insertPoint(std::clamp((x - l.area.left) / l.area.width, 0.0f, 1.0f),
                    std::clamp((y - l.area.bottom) / l.area.height, 0.0f, 1.0f), 0.0f);
  return true;
}

// ---- envelope -----------------------------------------------------------------------------------

namespace {

float normalized(const Param& p) { return p.toNormalized(p.value); }

}  // namespace

EnvLayout layoutEnvelope(const EditorRect& b, const Param* params) {
  using E = EnvelopeParam;
  EnvLayout l;
  l.x0 = b.L + kCurveInset;
  l.x1 = b.R - kCurveInset;
  l.yb = b.B - kCurveInset;
  l.yt = b.T + kCurveInset;
  const float A = normalized(params[E::kAttack]);
  const float D = normalized(params[E::kDecay]);
  const float R = normalized(params[E::kRelease]);
  // The times add up from left to right, so a longer attack also shifts the later points. With a
  // width of 300 and A = 0.5, D = 0.2, R = 1, the points lie 50, 70 and 170 pixels from x0.
  const float span = (l.x1 - l.x0) / 3.0f;  // each time takes at most a third of the width
  auto level = [&](float v) { return l.yb + v * (l.yt - l.yb); };
  l.points[0] = {l.x0, level(params[E::kInitial].value)};
  l.points[1] = {l.x0 + span * A, level(1.0f)};
  l.points[2] = {l.x0 + span * (A + D), level(params[E::kSustain].value)};
  l.points[3] = {l.x0 + span * (A + D + R), level(0.0f)};
  const float curves[3] = {params[E::kAttackShape].value, params[E::kDecayShape].value,
                           params[E::kReleaseShape].value};
  l.curve.push_back(l.points[0]);
  for (int k = 0; k < 3; ++k) {
    l.handles[k] = segmentMiddle(l.points[k], l.points[k + 1], curves[k]);
    appendShapedSegment(l.curve, l.points[k], l.points[k + 1], curves[k]);
  }
  return l;
}

// One unit of u is a third of the width, the full normalised range of one time. An area without
// width or height gives 0 instead of a division by zero.
EditorPoint envPointToEnvelope(const EnvLayout& l, float x, float y) {
  const float w = l.x1 - l.x0, h = l.yt - l.yb;
  const float u = w != 0.0f ? std::clamp((x - l.x0) / w, 0.0f, 1.0f) : 0.0f;
  const float v = h != 0.0f ? std::clamp((y - l.yb) / h, 0.0f, 1.0f) : 0.0f;
  return {3.0f * u, v};
}

int envHitTest(const EnvLayout& l, float x, float y) {
  float best = kCurveHandleReach;
  int winner = -1;
  for (int k = 0; k < 3; ++k) {
    const float d = distance(l.handles[k], x, y);
    if (d < best) {
      best = d;
      winner = kEnvFirstCurvatureHandle + k;
    }
  }
  best += kCurveHandleHandicap;
  for (int i = 0; i < 4; ++i) {
    // When decay is 0 and sustain is 1, points 1 and 2 coincide; the allowance picks point 2, so
    // it can be pulled away again.
    if (i > 0) best += 0.1f;  // a later point wins over an earlier one up to 0.1 pixel farther
    const float d = distance(l.points[i], x, y);
    if (d < best) {
      best = d;
      winner = i;
    }
  }
  return winner;
}

void dragEnvelopeHandle(Param* params, EnvLayout& l, int handle, float dX, float dY) {
  using E = EnvelopeParam;
  auto bend = [&](int index, float delta) {
    params[index].setValue(std::clamp(params[index].value + delta, -1.0f, 1.0f));
  };
  switch (handle) {
    // Attack rises to level 1 while decay and release fall, so the sign is fixed for each segment
    // here. Dragging up bulges the curve the same way as in dragWaveHandle.
    case 5: bend(E::kAttackShape, -kCurvatureStep * dY); return;
    case 6: bend(E::kDecayShape, kCurvatureStep * dY); return;
    case 7: bend(E::kReleaseShape, kCurvatureStep * dY); return;
    default: break;
  }
  if (handle < 0 || handle > 3) return;
  EditorPoint& p = l.points[handle];
  // Must be read before p is overwritten below, since p refers to the layout's own point. Both
  // positions are clamped to the area, so dragging past its edge changes nothing further.
  const EditorPoint old = envPointToEnvelope(l, p.x, p.y);
  const EditorPoint moved = envPointToEnvelope(l, p.x + dX, p.y + dY);
  // Moving the point lets the next drag step continue from here. The other points and the curve
  // keep their places until layoutEnvelope runs again.
  p = {l.x0 + (l.x1 - l.x0) * moved.x / 3.0f, l.yb + moved.y * (l.yt - l.yb)};
  if (handle == 0) {
    params[E::kInitial].setValue(moved.y);
    return;
  }
  const int time = handle == 1 ? E::kAttack : handle == 2 ? E::kDecay : E::kRelease;
  Param& t = params[time];
  // A change in u equals the change in the normalised time: 30 pixels in an area 300 wide add 0.3.
  t.setNormalized(std::clamp(normalized(t) + moved.x - old.x, 0.0f, 1.0f));
  if (handle == 2) params[E::kSustain].setValue(moved.y);
}

bool envTrailPoint(const EnvLayout& l, const Param* params, float p, EditorPoint& out) {
  if (!(p >= 0.0f)) return false;  // also NaN
  const int s = static_cast<int>(p);
  if (s > 3) return false;
  // Both p = 2.5 and p = 3.5 are drawn halfway between P2 and P3; only the height, evaluated from
  // p itself, can tell them apart.
  const int i = s == 3 ? 2 : s;  // sustain and release share the span P2-P3
  out.x = l.points[i].x + (p - static_cast<float>(s)) * (l.points[i + 1].x - l.points[i].x);
  out.y = l.yb + evalEnvelopeShape(p, params) * (l.yt - l.yb);
  return true;
}

int envHandleParam(int handle) {
  // All ids but 3 are used unchanged as Param indices, so the handle ids and the order of
  // EnvelopeParam must stay in step. An id of -1 also passes through, so callers have to rule it
  // out first.
  return handle == 3 ? EnvelopeParam::kRelease : handle;
}
