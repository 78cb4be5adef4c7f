// Drum models and the per-voice frame generator that turns a blob pair into band frames.
//
// Sections: model look-up | contrast curve | ModelState: note start, time nodes, band positions,
// band densities and the finished frame.
#include "engine/models/DrumModel.h"

#include <algorithm>
#include <cmath>

#include "core/fft/SimdPath.h"
#include "engine/voice/KernelAvx2.h"

namespace {

// Densities are measured above 7/17 of an evenly spaced grid's, in points per time unit and per
// band, so regions where the points spread wider than that are silent.
constexpr float kTimeDensityBaseline = 0.17585784f;  // 7/17 x 41/96
constexpr float kBandDensityBaseline = 0.25220588f;  // 7/17 x 49/80
constexpr float kLevelOfNeutralLayer = 0.78740156f;  // 100/127 lands exactly on layer 3
constexpr float kMaxLayerPosition = 3.999f;
constexpr float kOffsetColumnsPerBand = 0.23749876f;  // 19 columns over 80 bands
constexpr float kGainKnotsPerBand = 0.13923874f;      // 11 gain intervals over 79 bands
constexpr float kSplineStepPerBandIndex = 0.124875f;  // 49 positions onto the 9 offset values
constexpr float kLastBandStopper = 80.00099945f;

// Per thread, so voices (audio thread) and the analyser (UI thread) never share it; its sequence
// only wanders the tail's time rows and is relied on nowhere. Initial-exec: in the dlopen'ed
// module the default model gets each thread's copy from __tls_get_addr, which allocates on a
// thread's first use (a host's fresh audio thread would allocate in its first block); this way
// it sits in the static TLS block every thread is created with.
thread_local uint32_t frameRandom [[gnu::tls_model("initial-exec")]] = 123;

uint32_t nextFrameRandom() {
  uint32_t r = frameRandom;
  r ^= r << 5;
  r ^= r >> 7;
  frameRandom = r;
  return r;
}

// trunc(x) clamped to lo..hi, NaN giving lo: every table index taken from a float passes here.
int indexOf(float x, int lo, int hi) {
  if (!(x >= static_cast<float>(lo))) return lo;
  if (!(x < static_cast<float>(hi))) return hi;
  return static_cast<int>(x);
}

// A row of kModelKnots knots read linearly at x, using knots k, k + 1 with k = clamp(trunc(x), 0,
// 18): above knot 19 it extrapolates from the last two. Every row of a frame is read at the same
// x, so the place is taken once.
struct KnotPlace {
  int k;
  float f;
};
[[gnu::always_inline]] inline KnotPlace knotPlace(float x) {
  const int k = indexOf(x, 0, kModelKnots - 2);
  return {k, x - static_cast<float>(k)};
}
[[gnu::always_inline]] inline float readKnots(const float* row, const KnotPlace& at) {
  return row[at.k] + (row[at.k + 1] - row[at.k]) * at.f;
}

// Where a bilinear read of the layers' band offsets lands: (row, column), both clamped onto the
// table so a blob whose band positions leave 0..80 can never read outside it. Taken once for the
// two layers a frame blends.
struct OffsetCell {
  int r, q;
  float fr, fq;
};
[[gnu::always_inline]] inline OffsetCell offsetCell(float row, float column) {
  row = std::clamp(std::isnan(row) ? 0.0f : row, 0.0f, static_cast<float>(kModelOffsetRows - 1));
  column = std::clamp(std::isnan(column) ? 0.0f : column, 0.0f,
                      static_cast<float>(kModelKnots - 1));
  const int r = indexOf(row, 0, kModelOffsetRows - 2);
  const int q = indexOf(column, 0, kModelKnots - 2);
  return {r, q, row - static_cast<float>(r), column - static_cast<float>(q)};
}
[[gnu::always_inline]] inline float readOffsets(const DrumModelLayer& layer, const OffsetCell& at) {
  const float* top = layer.bandOffsets[at.r];
  const float* bottom = layer.bandOffsets[at.r + 1];
  const int q = at.q;
  const float a = top[q] + (top[q + 1] - top[q]) * at.fq;
  const float b = bottom[q] + (bottom[q + 1] - bottom[q]) * at.fq;
  return a + (b - a) * at.fr;
}

// The quadratic B-spline that spreads the 9 offset values over the 49 band positions: for position
// j its first value and the three weights, the same for every frame.
struct OffsetSpline {
  int first[kBandPointCount];
  float w0[kBandPointCount], w1[kBandPointCount], w2[kBandPointCount];
};

const OffsetSpline& offsetSpline() {
  static const OffsetSpline spline = [] {
    OffsetSpline s{};
    for (int j = 0; j < kBandPointCount; ++j) {
      const float x = static_cast<float>(j) * kSplineStepPerBandIndex;
      const int i = static_cast<int>(x);
      const float f = x - static_cast<float>(i);
      s.first[j] = i;
      s.w0[j] = (1.0f - f) * (1.0f - f);
      s.w1[j] = 2.0f * f - 2.0f * f * f + 1.0f;
      s.w2[j] = f * f;
    }
    return s;
  }();
  return spline;
}
[[maybe_unused]] const OffsetSpline& kOffsetSplineAtLoad = offsetSpline();

bool hasRecordShape(const Blob& blob) {
  if (blob.timeCurves.size() != kTimeCurveCount || blob.bandCurves.size() != kBandCurveCount) {
    return false;
  }
  for (const Curve& c : blob.timeCurves) {
    if (c.size() != kTimePointCount) return false;
  }
  for (const Curve& c : blob.bandCurves) {
    if (c.size() != kBandPointCount) return false;
  }
  return true;
}

}  // namespace

int drumModelCount() { return kDrumModelCount; }

const char* drumModelName(int index) {
  if (index < 0 || index >= kDrumModelCount) return "";
  return drumModels[index].name;
}

// ---- ModelState ---------------------------------------------------------------------------------

ModelState::ModelState() {
  std::fill(std::begin(bandGains), std::end(bandGains), 1.0f);
  std::fill(std::begin(bandGainCurve), std::end(bandGainCurve), 1.0f);
  std::fill(std::begin(bandPositions), std::end(bandPositions), 1e9f);
  bandPositions[49] = 160.0f;
  bandPositions[50] = 240.0f;
  std::fill(std::begin(bandOffsets), std::end(bandOffsets), 0.0f);
  std::fill(std::begin(cursorIndex), std::end(cursorIndex), 0.0f);
  std::fill(std::begin(timeDensity), std::end(timeDensity), 0.0f);
  std::fill(std::begin(timeRow), std::end(timeRow), 0.0f);
}

void ModelState::setModel(int index) { model = index >= 0 && index < kDrumModelCount ? index : -1; }

ModelState::LayerBlend ModelState::layersForLevel() const {
  float position = level < kLevelOfNeutralLayer
                       ? level * 3.0f / kLevelOfNeutralLayer
                       : (level - kLevelOfNeutralLayer) / (1.0f - kLevelOfNeutralLayer) + 3.0f;
  position = std::clamp(std::isnan(position) ? 0.0f : position, 0.0f, kMaxLayerPosition);
  const int layer = indexOf(position, 0, kDrumModelLayers - 2);
  const DrumModel& m = drumModels[model];
  return {&m.layers[layer], &m.layers[layer + 1], position - static_cast<float>(layer)};
}

// The cursors are started by setBlobPair on blobs of the record's shape; until then (or when the
// engine hands over something else) the frame is silent.
bool ModelState::blobsUsable() const {
  return blobA && blobB && hasRecordShape(*blobA) && hasRecordShape(*blobB) &&
         cursors[0].count == kTimePointCount;
}

void ModelState::setBlobPair(const Blob* a, const Blob* b, float mixAtStart, float noteLevel,
                             float frameGain) {
  blobA = a;
  blobB = b ? b : a;
  level = noteLevel;
  gain = frameGain;
  warpedTime = 0.0f;
  frameTime = 0.0f;
  tailLevel = 1.0f;
  for (int c = 0; c < kTimeCurveCount; ++c) {
    cursorIndex[c] = 0.0f;
    timeRow[c] = 0.0f;
  }
  if (model >= 0) {
    const LayerBlend blend = layersForLevel();
    for (int i = 0; i < kModelBandGainKnots; ++i) {
      bandGains[i] = (1.0f - blend.fraction) * blend.lower->bandGains[i] +
                     blend.fraction * blend.upper->bandGains[i];
    }
    // The gains stay for the note, so each band's reading of them is taken once here rather than
    // in every frame.
    bandGains[kModelBandGainKnots] = bandGains[kModelBandGainKnots - 1];
    for (int i = 0; i < kFrameBands; ++i) {
      const float x = static_cast<float>(i) * kGainKnotsPerBand;
      const int k = indexOf(x, 0, kModelBandGainKnots - 1);
      const float f = x - static_cast<float>(k);
      bandGainCurve[i] = bandGains[k] + (bandGains[k + 1] - bandGains[k]) * f;
    }
  }
  if (!(a && hasRecordShape(*a) && hasRecordShape(*blobB))) return;  // renderFrame stays silent
  const float ms = mixAtStart;
  for (int c = 0; c < kTimeCurveCount; ++c) {
    const Curve& ca = blobA->timeCurves[c];
    const Curve& cb = blobB->timeCurves[c];
    const float w0 = (1.0f - ms) * (ca[1] - ca[0]) + ms * (cb[1] - cb[0]);
    splineCursorReset(cursors[c], ca.data(), cb.data(), static_cast<uint32_t>(ca.size()), w0);
  }
}

void ModelState::refreshPairMix() {
  PairMix& p = pairMix_;
  const bool same = p.a == blobA && p.b == blobB && blobA != nullptr && blobB != nullptr &&
                    p.changeA == blobA->changeCount && p.changeB == blobB->changeCount &&
                    p.cursorCount == int32_t(cursors[0].count);
  if (same && p.mix == mix) return;
  if (!same) {
    p.a = blobA;
    p.b = blobB;
    p.changeA = blobA ? blobA->changeCount : 0;
    p.changeB = blobB ? blobB->changeCount : 0;
    p.cursorCount = int32_t(cursors[0].count);
    p.usable = blobsUsable();
    if (p.usable) {
      p.densityRootA = std::sqrt(blobA->densityMeasure);
      p.densityRootB = std::sqrt(blobB->densityMeasure);
    }
  }
  p.mix = mix;
  if (!p.usable) return;
  const float m = mix;
  for (int k = 0; k < kBandCurveCount; ++k) {
    const Curve& ca = blobA->bandCurves[k];
    const Curve& cb = blobB->bandCurves[k];
    for (int j = 0; j < kBandPointCount; ++j) p.bandCurves[k][j] = (1.0f - m) * ca[j] + m * cb[j];
  }
}

void ModelState::nextFrame(float hops, float frame[kFrameBands]) {
  frameTime += std::max(hops, 0.0f);  // time only moves forward
  const float w = warpTime(frameTime);
  renderFrameOn(w - warpedTime, frame, nullptr, true);
  warpedTime = w;
}

void ModelState::renderFrame(float warpedStep, float frame[kFrameBands],
                             float densities[kFrameBands]) {
  renderFrameOn(warpedStep, frame, densities, false);
}

void ModelState::renderFrameOn(float warpedStep, float* frame, float* densities, bool power) {
#if defined(__x86_64__)
  if (simdPath() == SimdPath::kAvx2) {
    renderFrameAvx2(warpedStep, frame, densities, power);
    return;
  }
#endif
  renderFrameBaseline(warpedStep, frame, densities, power);
}

void ModelState::renderFrameBaseline(float warpedStep, float* frame, float* densities,
                                     bool power) {
  renderFrameBody<false>(warpedStep, frame, densities, power);
}

#if defined(__x86_64__)
// The same frame with the compiler's eight-wide vectors: no operation is reordered, so the bits
// are the baseline's.
__attribute__((target("avx2"))) void ModelState::renderFrameAvx2(float warpedStep, float* frame,
                                                                 float* densities, bool power) {
  renderFrameBody<true>(warpedStep, frame, densities, power);
}
#endif

template <bool kWide>
[[gnu::always_inline]] inline void ModelState::renderFrameBody(float warpedStep, float* frame,
                                                               float* densities, bool power) {
  const float w = warpedTime + warpedStep;
  warpedTime = w;
  refreshPairMix();
  if (!pairMix_.usable) {
    std::fill(frame, frame + kFrameBands, 0.0f);
    if (densities) std::fill(densities, densities + kFrameBands, 0.0f);
    return;
  }
  const Blob& a = *blobA;
  const Blob& b = *blobB;
  const float m = mix;

  // Loudness normaliser; negative contrast pulls it toward a fixed 2.2.
  float d = (1.0f - m) * pairMix_.densityRootA + (m > 0.0f ? m * pairMix_.densityRootB : 0.0f);
  d += (2.2f - d) * std::clamp(-contrast, 0.0f, 1.0f);
  const float frameGain = gain / std::max(d, 1e-6f);

  const bool withModel = model >= 0;
  if (withModel && (layersModel_ != model || !(layersLevel_ == level))) {
    layers_ = layersForLevel();
    layersModel_ = model;
    layersLevel_ = level;
  }
  const LayerBlend layers = withModel ? layers_ : LayerBlend{nullptr, nullptr, 0.0f};

  // Time nodes: how fast each time curve's point index advances at the voice's time.
  if (warpedStep > 0.0f) {
    if (w < kTimeAxisEnd) {
      const KnotPlace knot = knotPlace(w * static_cast<float>(kModelKnots) / kTimeAxisEnd);
      for (int c = 0; c < kTimeCurveCount; ++c) {
        SplineCursor& cursor = cursors[c];
        // Follow the newest blob copies the engine handed over.
        cursor.knotsA = a.timeCurves[c].data();
        cursor.knotsB = b.timeCurves[c].data();
        float readTime = w;
        if (withModel) {
          readTime = (1.0f - layers.fraction) * readKnots(layers.lower->timeKnots[c], knot) +
                     layers.fraction * readKnots(layers.upper->timeKnots[c], knot);
        }
        const float v = splineCursorEvalBlend(cursor, readTime, m);
        timeDensity[c] =
            std::clamp((v - cursorIndex[c]) / warpedStep - kTimeDensityBaseline, 0.0f, 20.0f);
        cursorIndex[c] = v;
        timeRow[c] = std::clamp(v / 8.0f, 0.0f, 4.999f);
      }
    } else {
      // The tail: each node decays with its curve's time constant; the rows wander a little
      // inside the last band-curve interval so the tail does not freeze into one spectrum.
      const float dt =
          std::max((unwarpTime(w) - unwarpTime(w - warpedStep)) / kHopsPerSecond, 0.0f);
      float largest = 0.0f;
      for (int c = 0; c < kTimeCurveCount; ++c) {
        const float tau = std::max((1.0f - m) * a.decayTimes[c] + m * b.decayTimes[c], 0.001f);
        timeDensity[c] *= tau / (tau + dt);
        const float r = static_cast<float>(nextFrameRandom());
        timeRow[c] = std::clamp(timeRow[c] + (r * 2.3283e-10f - 0.5f) * 0.01f, 3.999f, 4.999f);
        largest = std::max(largest, timeDensity[c]);
      }
      tailLevel = largest * largest;
    }
  }

  // Band positions of the current frame: band curves k, k + 1 around each node's time row.
  bandPositions[48] = kBandAxisEnd;
  static_assert(kBandPointCount - 1 == 48 && kBandCurveCount == 6);
  if constexpr (kWide) bandPositions8(timeRow, &pairMix_.bandCurves[0][0], kBandPointCount, bandPositions);
  for (int j = kWide ? kBandPointCount - 1 : 0; j < kBandPointCount - 1; ++j) {
    const int s = j / 8;
    const float t = static_cast<float>(j % 8) / 8.0f;
    const float p = (1.0f - t) * timeRow[s] + t * timeRow[s + 1];
    const int k = indexOf(p, 0, kBandCurveCount - 2);
    const float f = p - static_cast<float>(k);
    const float lower = pairMix_.bandCurves[k][j];
    const float upper = pairMix_.bandCurves[k + 1][j];
    bandPositions[j] = (1.0f - f) * lower + f * upper;
  }

  // The model bends the band axis: offsets per node, smoothed by a quadratic B-spline over the
  // 49 positions (9 values, the outer two extrapolated).
  if (withModel) {
    for (int c = 0; c < kTimeCurveCount; ++c) {
      const float column = bandPositions[8 * c] * kOffsetColumnsPerBand;
      const OffsetCell at = offsetCell(timeRow[c], column);
      const float lower = readOffsets(*layers.lower, at);
      const float upper = readOffsets(*layers.upper, at);
      bandOffsets[c + 1] = (1.0f - layers.fraction) * lower + layers.fraction * upper;
    }
    bandOffsets[0] = 0.1f * (2.0f * bandOffsets[1] - bandOffsets[2]);
    bandOffsets[8] = 0.1f * (2.0f * bandOffsets[7] - bandOffsets[6]);
    const OffsetSpline& spline = offsetSpline();
    int from = 0;
    if constexpr (kWide) {
      from = offsetSpline8(spline.first, spline.w0, spline.w1, spline.w2, bandOffsets, bandPositions);
    }
    for (int j = from; j < kBandPointCount; ++j) {
      const int i = spline.first[j];
      bandPositions[j] += 0.5f * (spline.w0[j] * bandOffsets[i] + spline.w1[j] * bandOffsets[i + 1] +
                                  spline.w2[j] * bandOffsets[i + 2]);
    }
  }

  // Bands covered after the frequency shift.
  const float shift = std::isnan(bandShift) ? 0.0f : std::clamp(bandShift, -64.0f, 64.0f);
  const int i0 = indexOf(shift, 0, kFrameBands);
  const int cut = std::max(indexOf(-shift, 0, kFrameBands), 0);
  const int i1 = std::max(kFrameBands - cut, i0);
  const int n = i1 - i0;

  // Band densities: grid points per band, measured at band coordinate i - shift.
  float* dens = densities ? densities : frame;
  if (n > 0) {
    splineIncrements(bandPositions, kBandPointCount, dens + i0, n, 1.0f,
                     static_cast<float>(i0) - shift, 1.0f);
  }
  bandPositions[48] = kLastBandStopper;

  // Each band: its time density (between the nodes around it) times its band density. The interval
  // search walks once through the positions; the arithmetic after it depends on no other band.
  int interval[kFrameBands];
  int idx = 0;
  int searched = i0;
  if constexpr (kWide) searched = bandIntervals8(bandPositions, shift, i0, i1, idx, interval);
  for (int i = searched; i < i1; ++i) {
    const float x = static_cast<float>(i) - shift;
    while (bandPositions[idx + 1] < x) ++idx;  // the stoppers end the search by index 51
    interval[i] = idx;
  }
  int from = i0;
  if constexpr (kWide) {
    from = bandFrame8(bandPositions, interval, timeDensity, shift, kBandDensityBaseline, dens, frame,
                      i0, i1);
  }
  for (int i = from; i < i1; ++i) {
    const float x = static_cast<float>(i) - shift;
    const int at = interval[i];
    // Only below the first position can the interval be folded (offsets pushing position 0 past
    // position 1); read it as the interval's start rather than dividing by a non-positive width.
    const float span = bandPositions[at + 1] - bandPositions[at];
    const float within = span > 0.0f ? (x - bandPositions[at]) / span : 0.0f;
    const float p = (within + static_cast<float>(at)) / 8.0f;
    const int ci = indexOf(p, 0, kTimeCurveCount);  // node 7 is the silent one past the last
    const float fr = p - static_cast<float>(ci);
    const float density = std::max(dens[i] - kBandDensityBaseline, 0.0f);
    dens[i] = density;
    frame[i] = ((1.0f - fr) * timeDensity[ci] + fr * timeDensity[ci + 1]) * density;
  }

  applyContrastCurve(frame + i0, n, contrast);
  if (withModel && power) {
    for (int i = i0; i < i1; ++i) {
      const float amplitude = frame[i] * frameGain * bandGainCurve[i];
      frame[i] = amplitude * amplitude;
    }
  } else if (withModel) {
    for (int i = i0; i < i1; ++i) frame[i] = frame[i] * frameGain * bandGainCurve[i];
  } else if (power) {
    for (int i = i0; i < i1; ++i) {
      const float amplitude = frame[i] * frameGain;
      frame[i] = amplitude * amplitude;
    }
  } else {
    for (int i = i0; i < i1; ++i) frame[i] *= frameGain;
  }
  std::fill(frame, frame + i0, 0.0f);
  std::fill(frame + i1, frame + kFrameBands, 0.0f);
}
