// Breakpoint curves: construction, evaluation, point edits and their bytes.
#include "model/WaveShape.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "core/Bytes.h"
#include "core/Param.h"
#include "model/EngineParams.h"

namespace {

constexpr float kMinSpacing = 0.01f;   // between neighbouring points
// Leaves kMinSpacing free before the closing point at x = 1.
constexpr float kLoopLastX = 0.99f;    // last active point of a looping shape

// 15 bits of rand() as 0..1: glibc's RAND_MAX is 2^31 - 1, so the whole value would not be.
float rand01() { return static_cast<float>(std::rand() & 0x7FFF) / 32767.0f; }

// Clamp that sends NaN to lo, for values read from outside.
float clampRead(float v, float lo, float hi) {
  // Written as a negation because every comparison with NaN is false; v < lo would let NaN
  // through.
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

}  // namespace

// Bends u while keeping 0 at 0 and 1 at 1. Up to |c| = 0.5 only the parabola k works; beyond that
// the remainder d adds a rational bend. At u = 0.5, c = 0 gives 0.5, c = 0.5 gives 0.75 and c = 1
// about 0.997. For c within -1..1 the 1.02 keeps the divisor at 0.02 or more.
float shapeCurve(float u, float c) {
  const float c2 = 2.0f * c;
  const float k = std::clamp(c2, -1.0f, 1.0f);
  const float d = c2 - k;
  const float v = ((1.0f - u) * k + 1.0f) * u;
  return (d + 1.02f) * v / ((2.0f * v - 1.0f) * d + 1.02f);
}

// The whole part of x picks the stage: attack from 0, decay from 1, sustain from 2, release from
// 3. Neighbouring stages meet at the same value: 1 at x = 1, sustain at 2 and 3, and 0 at 4. The
// envelope pointer must be the first Param of one envelope's group.
float evalEnvelopeShape(float x, const Param* envelope) {
  using E = EnvelopeParam;
  const float initial = envelope[E::kInitial].effectiveValue();
  const float sustain = envelope[E::kSustain].effectiveValue();
  x = std::clamp(x, 0.0f, 4.0f);
  if (x < 1.0f) return initial + (1.0f - initial) * shapeCurve(x, envelope[E::kAttackShape].effectiveValue());
  if (x < 2.0f) return 1.0f + (sustain - 1.0f) * shapeCurve(x - 1.0f, envelope[E::kDecayShape].effectiveValue());
  if (x < 3.0f) return sustain;
  return (1.0f - shapeCurve(x - 3.0f, envelope[E::kReleaseShape].effectiveValue())) * sustain;
}

// The extra element holds the closing point, which sits at index count even when the shape is
// full.
WaveShape::WaveShape(int maximum)
    : points(static_cast<size_t>(std::max(maximum, 0)) + 1),
      count(std::clamp(maximum, 0, 3)) {
  const int n = count;
  points[0] = WavePoint{0.0f, 0.0f, 0.0f};
  const float r1 = rand01();
  const float r2 = rand01();
  if (n >= 2) {
    // The peak lands at x 0.1 to 0.9 with a curve of -0.1 to 0.1. With a maximum of 2 the next
    // line overwrites it, leaving only the start and end points.
    points[1] = WavePoint{r2 * 0.8f + 0.1f, 1.0f, (r1 - 0.5f) * 0.2f};
    points[static_cast<size_t>(std::min(n - 1, 2))] = WavePoint{1.0f, 0.0f, 0.0f};
  }
  closeLoop();
  changed = 1;
}

float WaveShape::eval(float x) const {
  float value = 0.0f;
  evalPosition(x, &value);
  return value;
}

float WaveShape::evalPosition(float x, float* value) const {
  // Read once, so the search and the indexing use the same n.
  const int n = std::clamp(static_cast<int>(count), 0, maximum());
  if (n < 2) {
    if (value != nullptr) *value = points[0].y;
    return 0.0f;
  }
  x = clampRead(x, 0.0f, 1.0f);
  int i = 1;
  while (i < n && points[static_cast<size_t>(i)].x < x) ++i;  // the closing point ends the search
  const WavePoint& a = points[static_cast<size_t>(i) - 1];
  const WavePoint& b = points[static_cast<size_t>(i)];
  const float ax = a.x;
  // Within 0..1 for ordered points; the clamp holds the value between a's and b's y while an
  // edit on the UI thread is half done.
  const float u = std::clamp((x - ax) / (std::fabs(b.x - ax) + 1e-20f), 0.0f, 1.0f);
  if (value != nullptr) {
    const float ay = a.y;
    *value = ay + shapeCurve(u, a.curve) * (b.y - ay);
  }
  return static_cast<float>(i - 1) + u;
}

void WaveShape::setPoint(int index, float x, float y, float curve) {
  const int n = count;
  // Index n is let through because insertPoint passes it when a full shape gets a point beyond its
  // last. That slot is the closing point's, and closeLoop rewrites it.
  if (index < 0 || index > n || index > maximum()) {
    assert(false && "point index out of range");
    return;
  }
  if (index == 0) {
    x = 0.0f;  // always, even when the next point sits on 0 after an insertion there
  } else {
    // Between neighbours at 0.30 and 0.50, a point dragged to 0.2 stops at 0.31 and one dragged to
    // 0.6 at 0.49.
    x = std::max(x, points[static_cast<size_t>(index) - 1].x + kMinSpacing);
    if (index < n - 1) x = std::min(x, points[static_cast<size_t>(index) + 1].x - kMinSpacing);
    if (index == n - 1 && loop) x = std::min(x, kLoopLastX);
  }
  WavePoint& p = points[static_cast<size_t>(index)];
  p.x = x;
  p.y = y;
  p.curve = curve;
  // Needed after each edit, since the closing point copies its y from the first or last point.
  closeLoop();
  logEdit();
  changed = 1;
}

void WaveShape::insertPoint(float x, float y, float curve) {
  const int old = count;
  int i = 0;
  while (i < old && points[static_cast<size_t>(i)].x < x) ++i;
  const int n = std::min(old + 1, maximum());
  // Make room at i; a full shape loses its last point.
  for (int k = n - 1; k > i; --k) points[static_cast<size_t>(k)] = points[static_cast<size_t>(k) - 1];
  // Set before setPoint, which checks the index against count and uses it to recognise the last
  // point.
  count = n;
  setPoint(std::min(i, n), x, y, curve);
}

void WaveShape::deletePoint(int index) {
  const int n = count;
  if (index < 0 || index >= n) {
    assert(false && "point index out of range");
    return;
  }
  for (int k = index; k < n - 1; ++k) points[static_cast<size_t>(k)] = points[static_cast<size_t>(k) + 1];
  // Lowered before closeLoop, which places the closing point by count. Deleting the only point
  // leaves a flat shape at defaultY.
  count = n - 1;
  closeLoop();
  logEdit();
  changed = 1;
}

void WaveShape::closeLoop() {
  const int n = std::clamp(static_cast<int>(count), 0, maximum());
  if (n == 0) {
    points[0].x = 0.0f;
    points[0].y = defaultY;
    return;
  }
  WavePoint& closing = points[static_cast<size_t>(n)];
  // A looping shape ends at the y it starts from, so it repeats without a jump; otherwise the last
  // point's y is held up to x = 1.
  closing.y = loop ? points[0].y : points[static_cast<size_t>(n) - 1].y;
  closing.curve = 0.0f;
  closing.x = 1.0f;
}

void WaveShape::logEdit() {
  if (editLog == nullptr || editLog->records.empty()) return;
  const int size = static_cast<int>(editLog->records.size());
  const int at = std::clamp(editLog->writeIndex, 0, size - 1);
  editLog->records[static_cast<size_t>(at)] = logRecord;
  // The log is a ring: with 4 records, writing at 3 moves on to 0, and filled stays at 4 while the
  // oldest record is overwritten.
  editLog->writeIndex = (at + 1) % size;
  editLog->filled = std::min(editLog->filled + 1, size);
}

int WaveShape::write(uint8_t* buffer, int& position, int size, bool omitCount) const {
  const int start = position;
  const int n = std::clamp(static_cast<int>(count), 0, maximum());
  if (!omitCount) writeInt(buffer, position, size, n, 1);
  // The closing point is not written; read rebuilds it through closeLoop.
  for (int i = 0; i < n; ++i) {
    const WavePoint& p = points[static_cast<size_t>(i)];
    writeFloat(buffer, position, size, p.x);
    writeFloat(buffer, position, size, p.y);
    writeFloat(buffer, position, size, p.curve);
  }
  return position - start;
}

int WaveShape::read(const uint8_t* buffer, int& position, int size, bool omitCount) {
  const int start = position;
  // With omitCount the current count says how many points follow, so it must already match what
  // was written.
  int n = count;
  if (!omitCount) n = readInt(buffer, position, size, 1, 0);
  n = std::clamp(n, 0, maximum());
  // Checked before any point changes, so short data leaves the shape as it was. The position still
  // moves past the points, and the 64-bit sum cannot overflow.
  const bool fits = buffer != nullptr && start >= 0 &&
                    static_cast<int64_t>(position) + 12 * static_cast<int64_t>(n) <= size;
  if (!fits) {
    position += 12 * n;
    return position - start;
  }
  for (int i = 0; i < n; ++i) {
    WavePoint& p = points[static_cast<size_t>(i)];
    p.x = clampRead(readFloat(buffer, position, size), 0.0f, 1.0f);
    p.y = clampRead(readFloat(buffer, position, size), 0.0f, 1.0f);
    // A NaN curve becomes -1, while a NaN x or y becomes 0.
    p.curve = clampRead(readFloat(buffer, position, size), -1.0f, 1.0f);
  }
  count = n;
  closeLoop();
  logEdit();
  changed = 1;
  return position - start;
}
