// Blob construction, copying, regularisation with its derived values, and the blob record.
//
// Reading a record never puts a curve off its axis. The steps of a record are unsigned, so its
// points never decrease, but 40 steps of up to 64 units could carry a time curve to 2560. The
// reader therefore, before it takes anything:
//   - refuses a version other than 0 or 1, and a record that does not fit, leaving the blob alone;
//   - clamps every point to the axis end (96 for time curves, 80 for band curves);
//   - sets the last point of every curve to the axis end, which is where every blob made by this
//     program ends (its writer quantises it to within half a step of it).
// Blob::update then spaces the interior points at least its minimum gap apart strictly between
// the two ends, so every point lies on its axis, neighbouring points differ, and the derived values
// (end position 0..97, end count 0..41, finite decay times and density measure) stay in range for
// the look-ups of the voices and the editor.
#include "model/blob/Blob.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "core/Bytes.h"

namespace {

constexpr int kMaxCurvePoints = 98;  // scratch size of the clamp passes
static_assert(kTimePointCount <= kMaxCurvePoints && kBandPointCount <= kMaxCurvePoints);

constexpr float kSevenSeventeenths = 0.41176468f;  // the float nearest 7/17
// Point densities of even curves scaled by 7/17: 7/17 x 41/96 (time) and 7/17 x 49/80 (band).
constexpr float kEvenTimeDensity = 0.17585784f;
constexpr float kEvenBandDensity = 0.25220588f;
// A time gap below this (the float nearest 0.99 / kEvenTimeDensity) counts as densely spaced.
constexpr float kDenseTimeGap = 5.6295476f;

CurveFamily evenCurves(int curves, float end, int points) {
  return CurveFamily(static_cast<size_t>(curves), linspace(0.0f, end, points));
}

void copyCurves(CurveFamily& destination, const CurveFamily& source) {
  destination.resize(source.size());
  for (size_t c = 0; c < source.size(); ++c) {
    destination[c].assign(source[c].begin(), source[c].end());
  }
}

// The two clamp passes over one family: each interior point becomes the mean of a forward bound
// and a backward bound that keep neighbours between minGap and maxGap apart. Returns the total
// movement.
float clampFamily(CurveFamily& family, float range) {
  if (family.empty()) return 0.0f;
  const int n = static_cast<int>(family[0].size());
  assert(n >= 2 && n <= kMaxCurvePoints);
  const float count = static_cast<float>(n);
  const float minGap = (7.5f / count) * kSevenSeventeenths;
  const float maxGap = (range * 1.15f / count) / kSevenSeventeenths;
  std::array<float, kMaxCurvePoints> forward{};
  std::array<float, kMaxCurvePoints> backward{};
  float moved = 0.0f;
  for (Curve& x : family) {
    assert(static_cast<int>(x.size()) == n);
    forward[0] = x[0];
    for (int i = 1; i <= n - 2; ++i) {
      float v = x[static_cast<size_t>(i)];
      if (v > forward[static_cast<size_t>(i) - 1] + maxGap) {
        v = forward[static_cast<size_t>(i) - 1] + maxGap;
      } else {
        v = std::max(v, forward[static_cast<size_t>(i) - 1] + minGap);
      }
      forward[static_cast<size_t>(i)] =
          std::min(v, x[static_cast<size_t>(n) - 1] - static_cast<float>(n - 1 - i) * minGap);
    }
    backward[static_cast<size_t>(n) - 1] = x[static_cast<size_t>(n) - 1];
    for (int i = n - 2; i >= 1; --i) {
      const size_t at = static_cast<size_t>(i);
      float v = x[at];
      if (v > backward[at + 1] - minGap) {
        v = backward[at + 1] - minGap;
      } else {
        v = std::max(v, backward[at + 1] - maxGap);
      }
      backward[at] = std::max(v, static_cast<float>(i) * minGap);
      const float next = (forward[at] + backward[at]) * 0.5f;
      moved += std::fabs(x[at] - next);
      x[at] = next;
    }
  }
  return moved;
}

// Seconds at the middle of two time positions (warped units).
float secondsAtMiddle(float a, float b) {
  float middle = (a + b) * 0.5f;
  if (middle >= kWarpKneeHops) middle = unwarpTime(middle);
  return middle / kHopsPerSecond;
}

}  // namespace

Blob::Blob()
    : timeCurves(evenCurves(kTimeCurveCount, kTimeAxisEnd, kTimePointCount)),
      bandCurves(evenCurves(kBandCurveCount, kBandAxisEnd, kBandPointCount)) {}

void Blob::assign(const Blob& source, bool withName) {
  copyCurves(timeCurves, source.timeCurves);
  copyCurves(bandCurves, source.bandCurves);
  densityMeasure = source.densityMeasure;
  endPosition = source.endPosition;
  endCount = source.endCount;
  std::copy(std::begin(source.decayTimes), std::end(source.decayTimes), std::begin(decayTimes));
  if (withName) {
    name = source.name;
    present = source.present;
    editCount = source.editCount;
  }
  changeCount += 1;
}

void Blob::gridSize(int& timePoints, int& bandPoints) const {
  timePoints = timeCurves.empty() ? 0 : static_cast<int>(timeCurves[0].size());
  bandPoints = bandCurves.empty() ? 0 : static_cast<int>(bandCurves[0].size());
}

float Blob::update() {
  float moved = clampFamily(timeCurves, kTimeAxisEnd);
  moved += clampFamily(bandCurves, kBandAxisEnd);

  // End of the sound: the last densely spaced point of any time curve. Below it the decay times
  // of the curves that stay dense to their end.
  endPosition = 0.0f;
  endCount = 0;
  for (size_t c = 0; c < timeCurves.size(); ++c) {
    const Curve& x = timeCurves[c];
    const int n = static_cast<int>(x.size());
    int dense = -1;
    for (int j = n - 1; j >= 1; --j) {
      if (x[static_cast<size_t>(j)] - x[static_cast<size_t>(j) - 1] < kDenseTimeGap) {
        dense = j;
        break;
      }
    }
    if (dense >= 0) {
      endPosition = std::max(endPosition, x[static_cast<size_t>(dense)] + 1.0f);
      endCount = std::max(endCount, dense + 1);
    }
    float decay = 0.0f;
    if ((dense < 0 || dense >= n - 2) && n >= 7 && c < static_cast<size_t>(kTimeCurveCount)) {
      // Density slope of the last seven points: how fast the tail thins out, as a time constant.
      float seconds[2];
      float density[2];
      const int pairs[2][2] = {{n - 3, n - 1}, {n - 7, n - 5}};
      for (int k = 0; k < 2; ++k) {
        const float a = x[static_cast<size_t>(pairs[k][0])];
        const float b = x[static_cast<size_t>(pairs[k][1])];
        seconds[k] = secondsAtMiddle(a, b);
        density[k] = std::max(2.0f / (b - a) - kEvenTimeDensity,
                              static_cast<float>(k) * 0.001f + 1e-9f);
      }
      decay = (seconds[0] - seconds[1]) / std::log2(std::max(density[1] / density[0], 1.01f));
    }
    if (c < static_cast<size_t>(kTimeCurveCount)) decayTimes[c] = decay;
  }

  densityMeasure = computeDensityMeasure();
  changeCount += 1;
  return moved;
}

float Blob::computeDensityMeasure() const {
  // table[b][c]: the band-line density of band curve b spread onto the time curves c, weighted
  // toward the middle of the spectrum; then read back along each time curve.
  float table[kBandCurveCount + 1][kTimeCurveCount + 1] = {};
  const size_t bandCurveCount = std::min(bandCurves.size(), static_cast<size_t>(kBandCurveCount));
  for (size_t b = 0; b < bandCurveCount; ++b) {
    const Curve& x = bandCurves[b];
    const int n = static_cast<int>(x.size());
    for (int j = 1; j <= n - 2; ++j) {
      const size_t at = static_cast<size_t>(j);
      const float h = (x[at + 1] - x[at - 1]) * 0.5f;
      const float d = std::max(1.0f / h - kEvenBandDensity, 0.0f);
      const float tilt = 0.63f - x[at] / kBandAxisEnd;
      const float g = 8.0f * tilt * tilt + 1.0f;
      const float d2 = d * d;
      const float w = d2 * d2 * h / (g * g);
      const float u = (static_cast<float>(j) - 0.5f) * 0.125f;
      const int k = std::min(static_cast<int>(u), kTimeCurveCount - 1);
      const float f = u - static_cast<float>(k);
      table[b][k] += (1.0f - f) * w;
      table[b][k + 1] += f * w;
    }
  }
  float total = 0.0f;
  const size_t timeCurveCount = std::min(timeCurves.size(), static_cast<size_t>(kTimeCurveCount));
  for (size_t t = 0; t < timeCurveCount; ++t) {
    const Curve& x = timeCurves[t];
    const int n = static_cast<int>(x.size());
    float s = 0.0f;
    for (int i = 1; i <= n - 2; ++i) {
      const size_t at = static_cast<size_t>(i);
      const float h = (x[at + 1] - x[at - 1]) * 0.5f;
      const float d = std::max(1.0f / h - kEvenTimeDensity, 0.0f);
      const float u = (static_cast<float>(i) - 0.5f) * 0.125f;
      const int k = std::min(static_cast<int>(u), kBandCurveCount - 1);
      const float f = u - static_cast<float>(k);
      const float d2 = d * d;
      s += ((1.0f - f) * table[k][t] + f * table[k + 1][t]) * d2 * d2 * h;
    }
    total += std::sqrt(s);
  }
  return total;
}

void Blob::resetGrid() {
  // The construction values exactly, so a reset blob equals a fresh one.
  timeCurves = evenCurves(kTimeCurveCount, kTimeAxisEnd, kTimePointCount);
  bandCurves = evenCurves(kBandCurveCount, kBandAxisEnd, kBandPointCount);
  update();
}

int Blob::write(uint8_t* buffer, int size, int* position) const {
  int local = 0;
  int& at = position != nullptr ? *position : local;
  const int start = at;
  writeInt(buffer, at, size, kBlobRecordVersion, 1);
  auto writeFamily = [&](const CurveFamily& family, int curves, int points) {
    assert(static_cast<int>(family.size()) == curves);
    for (int c = 0; c < curves; ++c) {
      const Curve& x = family[static_cast<size_t>(c)];
      assert(static_cast<int>(x.size()) == points);
      int32_t acc = 0;  // steps so far: the reader's reconstruction is acc x step
      for (int i = 1; i < points; ++i) {
        const float ahead = (x[static_cast<size_t>(i)] - static_cast<float>(acc) * kBlobStepUnits) *
                                kBlobStepsPerUnit + 0.5f;
        // A step is unsigned 16-bit: a curve that falls back or leaps further than 64 units
        // (which no updated blob does) is held to what the format can say.
        const int32_t d = ahead > 0.0f ? static_cast<int32_t>(std::min(ahead, 65535.0f)) : 0;
        acc += d;
        writeInt(buffer, at, size, d, 2);
      }
    }
  };
  writeFamily(timeCurves, kTimeCurveCount, kTimePointCount);
  writeFamily(bandCurves, kBandCurveCount, kBandPointCount);
  return at - start;
}

std::vector<uint8_t> Blob::toBytes() const {
  const int size = write(nullptr, 0, nullptr);
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  write(bytes.data(), size, nullptr);
  return bytes;
}

int Blob::read(const uint8_t* buffer, int size, int* position) {
  int local = 0;
  int& at = position != nullptr ? *position : local;
  if (at < 0) return 0;
  int cursor = at;
  if (buffer == nullptr || at >= size) {  // not even the version byte: "does not fit"
    at = cursor + 1;
    return 1;
  }
  const int version = readInt(buffer, cursor, size, 1, 1);
  if (static_cast<uint8_t>(version) > kBlobRecordVersion) return 0;
  const int64_t steps = 2 * ((kTimePointCount - 1) * kTimeCurveCount +
                             (kBandPointCount - 1) * kBandCurveCount);
  if (cursor + steps > size) {
    at = cursor;
    return 1;
  }

  auto readFamily = [&](int curves, int points, float end) {
    CurveFamily family(static_cast<size_t>(curves), Curve(static_cast<size_t>(points), 0.0f));
    for (Curve& x : family) {
      for (int i = 1; i < points; ++i) {
        const int32_t d = readInt(buffer, cursor, size, 2, 0);
        x[static_cast<size_t>(i)] = x[static_cast<size_t>(i) - 1] + static_cast<float>(d) * kBlobStepUnits;
      }
      for (float& v : x) v = std::min(v, end);
      x.back() = end;
    }
    return family;
  };
  CurveFamily time = readFamily(kTimeCurveCount, kTimePointCount, kTimeAxisEnd);
  CurveFamily band = readFamily(kBandCurveCount, kBandPointCount, kBandAxisEnd);

  timeCurves = std::move(time);
  bandCurves = std::move(band);
  update();
  const int consumed = cursor - at;
  at = cursor;
  return consumed;
}
