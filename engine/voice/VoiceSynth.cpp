// Voice frame synthesis: frame shaping, kit-mode bin oscillators with the band kernel, partials.
//
// Sections: frame shaping; kit analysis; band kernel; kit voice; tonal partials.
#include "engine/voice/VoiceSynth.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Lcg.h"
#include "core/fft/SimdPath.h"
#include "engine/voice/KernelAvx2.h"
#include "engine/voice/PhaseRotation.h"

namespace {

// Added to denominators so that silence gives 0 instead of 0/0. It is large enough that its
// reciprocal, 1e30, still fits a float, so a zero level times that reciprocal stays 0 rather than
// becoming NaN.
constexpr float kEps = 1e-30f;

// Resonance offsets of the low bands, falling to 0 from band 47 on (bands 0..78).
constexpr float kT1[kBandCount - 1] = {
    0.6871f, 0.6809f, 0.6744f, 0.6676f, 0.6604f, 0.6528f, 0.6449f, 0.6365f, 0.6278f, 0.6186f,
    0.6089f, 0.5988f, 0.5882f, 0.5771f, 0.5655f, 0.5533f, 0.5406f, 0.5274f, 0.5135f, 0.4991f,
    0.4841f, 0.4684f, 0.4522f, 0.4353f, 0.4178f, 0.3997f, 0.3810f, 0.3618f, 0.3419f, 0.3216f,
    0.3007f, 0.2795f, 0.2579f, 0.2360f, 0.2138f, 0.1917f, 0.1695f, 0.1476f, 0.1261f, 0.1052f,
    0.0852f, 0.0663f, 0.0489f, 0.0334f, 0.0202f, 0.0098f, 0.0029f};
// Drift scale of the low bands, falling to 1 from band 43 on.
constexpr float kT3Head[] = {
    4.8760f, 4.7761f, 4.6727f, 4.5660f, 4.4558f, 4.3423f, 4.2257f, 4.1059f, 3.9832f, 3.8577f,
    3.7297f, 3.5995f, 3.4672f, 3.3334f, 3.1983f, 3.0623f, 2.9260f, 2.7898f, 2.6544f, 2.5203f,
    2.3882f, 2.2586f, 2.1324f, 2.0102f, 1.8927f, 1.7807f, 1.6748f, 1.5757f, 1.4840f, 1.4002f,
    1.3246f, 1.2576f, 1.1993f, 1.1497f, 1.1085f, 1.0754f, 1.0497f, 1.0307f, 1.0175f, 1.0089f,
    1.0039f, 1.0013f, 1.0003f};
constexpr int kT3HeadCount = int(sizeof(kT3Head) / sizeof(kT3Head[0]));
// Bands from this count on take a drift scale of 1 in bandWeights, so a longer or shorter table
// moves the point where the drift scaling ends.
static_assert(kT3HeadCount == 43);

// Per-band factors for analyseKitFrames, one for each of bands 0 to 78. The top band has none of
// its own because the analysis copies its weights from band 78.
struct BandWeights {
  float t2[kBandCount - 1];  // max((176.3489 Hz / w_b)^2, 1): narrow bands need steadier frames
  float t3[kBandCount - 1];
};

const BandWeights& bandWeights() {
  static const BandWeights w = [] {
    BandWeights b{};
    const StaticTables& s = staticTables();
    for (int i = 0; i < kBandCount - 1; ++i) {
      // A band 88.17 Hz wide gives r = 2 and a factor of 4, while one 352.7 Hz wide gives r = 0.5,
      // whose square is raised to the floor of 1.
      const float r = 176.3489f / s.bandWidthHz[i];
      b.t2[i] = std::max(r * r, 1.0f);
      b.t3[i] = i < kT3HeadCount ? kT3Head[i] : 1.0f;
    }
    return b;
  }();
  return w;
}
// Binding this reference builds the table during static initialisation, so the first kit hop does
// not have to. A call that comes even earlier from another initialiser still works, because the
// table is a function-local static.
[[maybe_unused]] const BandWeights& kBandWeightsAtLoad = bandWeights();

// Floor, not truncation, keeps negative phases in the cycle: -0.25 gives 0.75. A tiny negative
// such as -1e-9 rounds to exactly 1, which the rotation polynomial treats like 0.
inline float frac(float x) { return x - std::floor(x); }
// Maps 0..1 onto 0..1 with flat ends, for example 0.25 to 0.156 and 0.5 to 0.5. It does not clamp,
// so w must already lie in that range.
inline float smoothStep(float w) { return (3.0f - 2.0f * w) * w * w; }

// ---- Per-bin loops (eight bins at a time on the AVX2 path, then four where SSE is there) -------

#if defined(__SSE2__)
inline __m128 frac4(__m128 x) {
  // Conversion truncates towards zero, so the next step takes 1 off wherever that landed above x:
  // -0.25 truncates to 0, becomes -1 and yields 0.75. This holds only while x fits a 32-bit
  // integer; fracExact4 covers larger values.
  __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
  t = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
  return _mm_sub_ps(x, t);
}
// The polynomial rotation of phaseRotation, four phases at once.
inline void phaseRotation4(__m128 p, __m128& c, __m128& s) {
  // u is 0 at both ends of the cycle and 1 in its middle, so c runs from 1 to -1 and back, and the
  // factor 0.5 - p gives s its sign. At p = 0.25 the result is about (0.0047, 1.0010), so the
  // rotation is close to unit length but not exactly so.
  const __m128 u = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(4.0f), p), _mm_sub_ps(_mm_set1_ps(1.0f), p));
  const __m128 u2 = _mm_mul_ps(u, u);
  c = _mm_sub_ps(_mm_set1_ps(1.0f),
                 _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.5268947f), u2), _mm_set1_ps(1.4731053f)), u2));
  const __m128 poly = _mm_add_ps(
      _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.2080399f), u), _mm_set1_ps(1.7851804f)), u),
      _mm_set1_ps(3.320247f));
  s = _mm_mul_ps(_mm_mul_ps(poly, _mm_sub_ps(_mm_set1_ps(0.5f), p)), u);
}
// x - floor(x), exactly as the scalar frac computes it (signed zeros, integers beyond 2^23 and
// NaN included), four at once without SSE4.1's rounding.
inline __m128 fracExact4(__m128 x) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
  t = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
  t = _mm_or_ps(t, _mm_and_ps(x, sign));  // floor(-0) is -0; every other negative floor already is
  // From 2^23 on every float is an integer and is its own floor, so x replaces the converted
  // value, which may have overflowed. NaN fails this comparison, and the final subtraction then
  // carries it through.
  const __m128 big = _mm_cmpge_ps(_mm_andnot_ps(sign, x), _mm_set1_ps(8388608.0f));  // integers
  return _mm_sub_ps(x, _mm_or_ps(_mm_and_ps(big, x), _mm_andnot_ps(big, t)));
}
// phaseRotation's own operation order, four phases at once (phaseRotation4 groups u * u
// differently and so may differ in the last bit).
inline void phaseRotationExact4(__m128 p, __m128& c, __m128& s) {
  const __m128 u = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(4.0f), p), _mm_sub_ps(_mm_set1_ps(1.0f), p));
  c = _mm_sub_ps(_mm_set1_ps(1.0f),
                 _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5268947f), u), u),
                                                  _mm_set1_ps(1.4731053f)),
                                       u),
                            u));
  const __m128 poly = _mm_add_ps(
      _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.2080399f), u), _mm_set1_ps(1.7851804f)), u),
      _mm_set1_ps(3.320247f));
  s = _mm_mul_ps(_mm_mul_ps(poly, _mm_sub_ps(_mm_set1_ps(0.5f), p)), u);
}
// Splits four interleaved complex values, eight floats from p, into one register of real and one
// of imaginary parts. Neither this nor storeComplex4 needs p aligned.
inline void loadComplex4(const float* p, __m128& re, __m128& im) {
  const __m128 a = _mm_loadu_ps(p);
  const __m128 b = _mm_loadu_ps(p + 4);
  re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void storeComplex4(float* p, __m128 re, __m128 im) {
  _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
  _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
}
#endif

// Per-bin drift rotation from the drift in cycles per hop.
void driftRotations(const float* drift, float* rotation, int N) {
  const SimdPath path = simdPath();
  // The wide routine's result is the bin to go on from, so each narrower loop finishes what the
  // one before it left. On the scalar path n stays 0 and the last loop does all N bins.
  int n = path == SimdPath::kAvx2 ? driftRotations8(drift, rotation, N) : 0;
#if defined(__SSE2__)
  if (path != SimdPath::kScalar) {
    for (; n + 4 <= N; n += 4) {
      __m128 c, s;
      phaseRotation4(frac4(_mm_loadu_ps(drift + n)), c, s);
      storeComplex4(rotation + 2 * n, c, s);
    }
  }
#endif
  for (; n < N; ++n) {
    const Rotation r = phaseRotation(frac(drift[n]));
    rotation[2 * n] = r.re;
    rotation[2 * n + 1] = r.im;
  }
}

// Each bin's resonant state turns by its phase advance; a state that has not started yet (near 0)
// gets a low precision so the kernel fills it from its neighbours.
void advanceBandStates(KitWork& work, float* bandA, int N) {
  // Runs after the rotations and first precisions are in place, since it derives energy from the
  // rotation and scales precision1. The states are changed in place and then serve as the kernel's
  // input.
  const SimdPath path = simdPath();
  int n = path == SimdPath::kAvx2
              ? advanceBandStates8(work.rotation, work.phase, work.energy, work.precision1, bandA, N)
              : 0;
#if defined(__SSE2__)
  if (path != SimdPath::kScalar) {
    for (; n + 4 <= N; n += 4) {
      __m128 rr, ri;
      loadComplex4(work.rotation + 2 * n, rr, ri);
      // The kernel needs the squared length of the rotation. It is computed rather than taken as 1
      // because the polynomial is slightly off unit length: a quarter turn gives about 1.002.
      _mm_storeu_ps(work.energy + n, _mm_add_ps(_mm_mul_ps(rr, rr), _mm_mul_ps(ri, ri)));
      __m128 c, s;
      phaseRotation4(frac4(_mm_loadu_ps(work.phase + n)), c, s);
      __m128 ar, ai;
      loadComplex4(bandA + 2 * n, ar, ai);
      const __m128 nr = _mm_sub_ps(_mm_mul_ps(ar, c), _mm_mul_ps(ai, s));
      const __m128 ni = _mm_add_ps(_mm_mul_ps(ar, s), _mm_mul_ps(ai, c));
      const __m128 mag = _mm_add_ps(_mm_mul_ps(nr, nr), _mm_mul_ps(ni, ni));
      // A zero state leaves a thousandth of the precision, and from a squared magnitude of about
      // 1e-20 on the cap of 1 leaves it whole. The gate must use the state before the small
      // offsets below are added, or every bin would look started.
      const __m128 gate = _mm_min_ps(
          _mm_add_ps(_mm_mul_ps(mag, _mm_set1_ps(1e20f)), _mm_set1_ps(0.001f)), _mm_set1_ps(1.0f));
      _mm_storeu_ps(work.precision1 + n, _mm_mul_ps(_mm_loadu_ps(work.precision1 + n), gate));
      // The offsets keep a silent state from being exactly zero, so that it has a direction which
      // shapeBinOutputs can scale up to the bin's amplitude.
      storeComplex4(bandA + 2 * n, _mm_add_ps(nr, _mm_set1_ps(1e-30f)),
                    _mm_add_ps(ni, _mm_set1_ps(1e-10f)));
    }
  }
#endif
  for (; n < N; ++n) {
    const float rr = work.rotation[2 * n], ri = work.rotation[2 * n + 1];
    work.energy[n] = rr * rr + ri * ri;
    const Rotation adv = phaseRotation(frac(work.phase[n]));
    const float ar = bandA[2 * n], ai = bandA[2 * n + 1];
    const float nr = ar * adv.re - ai * adv.im;
    const float ni = ar * adv.im + ai * adv.re;
    // The same gate as in the four-wide loop: 0.001 for a state of zero, 1 for one that has
    // started.
    work.precision1[n] *= std::min((nr * nr + ni * ni) * 1e20f + 0.001f, 1.0f);
    bandA[2 * n] = nr + 1e-30f;
    bandA[2 * n + 1] = ni + 1e-10f;
  }
}

// The smoothed resonant part at the bin's amplitude, plus the noise part.
void shapeBinOutputs(const KitWork& work, float* bandA, const float* bandB, float q, int N) {
  // Runs after the kernel and overwrites bandA with the finished bins. Those are also the states
  // the next hop turns on, so the noise mixed in here carries over into the resonance.
  const SimdPath path = simdPath();
  int n = path == SimdPath::kAvx2 ? shapeBinOutputs8(work.amp, work.noiseMix, bandA, bandB, q, N) : 0;
#if defined(__SSE2__)
  if (path != SimdPath::kScalar) {
    const __m128 q4 = _mm_set1_ps(q);
    for (; n + 4 <= N; n += 4) {
      const __m128 a = _mm_loadu_ps(work.amp + n);
      const __m128 ab = _mm_mul_ps(a, _mm_loadu_ps(work.noiseMix + n));
      __m128 yr, yi, br, bi;
      loadComplex4(bandA + 2 * n, yr, yi);
      loadComplex4(bandB + 2 * n, br, bi);
      const __m128 mag = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(yr, yr), _mm_mul_ps(yi, yi)));
      const __m128 scale = _mm_div_ps(_mm_mul_ps(_mm_add_ps(ab, a), q4),
                                      _mm_add_ps(_mm_add_ps(mag, ab), _mm_set1_ps(1e-30f)));
      storeComplex4(bandA + 2 * n, _mm_add_ps(_mm_mul_ps(yr, scale), _mm_mul_ps(ab, br)),
                    _mm_add_ps(_mm_mul_ps(yi, scale), _mm_mul_ps(ab, bi)));
    }
  }
#endif
  for (; n < N; ++n) {
    const float a = work.amp[n];
    const float ab = a * work.noiseMix[n];
    const float yr = bandA[2 * n], yi = bandA[2 * n + 1];
    // Dividing by the state's own magnitude replaces its level with the wanted one. With a = 2, no
    // noise, q = 1 and a state of (0.3, 0.4), the scale is 2 / 0.5 = 4 and the output (1.2, 1.6)
    // has magnitude 2. With noise mixed in, ab in the denominator keeps a weak state from being
    // blown up.
    const float scale = (ab + a) * q / (std::sqrt(yr * yr + yi * yi) + ab + 1e-30f);
    bandA[2 * n] = yr * scale + ab * bandB[2 * n];
    bandA[2 * n + 1] = yi * scale + ab * bandB[2 * n + 1];
  }
}

}  // namespace

// ---- Frame shaping ----------------------------------------------------------------------------

void shapeBandFrame(float* frame, float releaseGain, float damping, float filter) {
  // frame has a guard value on either side of the bands, so level[-1] and level[kBandCount] are
  // valid entries of the same array.
  float* level = frame + 1;
  // A held voice has a gain of 1 and no damping, so the loop, which would then change nothing, is
  // skipped.
  if (releaseGain != 1.0f || damping > 0.0f) {
    for (int i = 0; i < kBandCount; ++i) {
      // Damping grows with the cube of the band number, so band 0 only takes the release gain.
      // With damping 0.05, band 10 has x = 1 and is halved on top of that gain.
      const float x = 2.0f * damping * float(i);
      level[i] *= releaseGain / (x * x * x + 1.0f);
    }
  }
  const float g = std::clamp(filter, -1.0f, 1.0f);
  if (g < -1e-5f) {  // low-pass: a 20-band fade above (g + 1) x 80
    const float p = (g + 1.0f) * 80.0f;
    // For g = -0.5, p is 40: bands 0 to 40 pass, 41 to 59 fade with w from 0.95 down to 0.05, and
    // 60 upwards are silent. w is taken from the distance to p, so the fade moves smoothly as the
    // filter moves between bands.
    const int i0 = std::max(0, int(p + 1.0f));
    const int i1 = std::clamp(int(p + 20.0f), 0, kBandCount);
    float w = 1.0f - (float(i0) - p) * 0.05f;
    for (int i = i0; i < i1; ++i, w -= 0.05f) level[i] *= smoothStep(w);
    for (int i = i1; i < kBandCount; ++i) level[i] = 0.0f;
  } else if (g > 1e-5f) {  // high-pass: a 20-band fade above g x 80 - 20
    const float p = g * 80.0f - 20.0f;
    // For g = 0.5, p is 20: bands 0 to 20 are silent and 21 to 39 rise with w from 0.05 to 0.95.
    // For small g, p is negative; the clamp starts at band 0 and w starts part of the way up, for
    // example at 0.6 for g = 0.1.
    const int i0 = std::clamp(int(p + 1.0f), 0, kBandCount);
    const int i1 = std::min(int(p + 20.0f), kBandCount);
    float w = (float(i0) - p) * 0.05f;
    for (int i = i0; i < i1; ++i, w += 0.05f) level[i] *= smoothStep(w);
    for (int i = 0; i < i0; ++i) level[i] = 0.0f;
  }
  // Each guard extends the edge's slope by half a band but keeps at least 0.8 of the edge level,
  // so it cannot go negative. Levels 1 and 0.5 give 1.25; levels 1 and 2 give 0.8 instead of 0.5.
  // This has to follow the gain and filter steps, or the guards would still show the unfiltered
  // edge.
  level[-1] = std::max(1.5f * level[0] - 0.5f * level[1], 0.8f * level[0]);
  level[kBandCount] = std::max(1.5f * level[79] - 0.5f * level[78], 0.8f * level[79]);
}

// ---- Kit analysis -----------------------------------------------------------------------------

void analyseKitFrames(const float* f0, const float* f1, const float* f2, const RateTables& tables,
                      KitAnalysis& out) {
  // The frames come oldest first, each with its guards filled in by shapeBandFrame. w1 compares
  // neighbouring bands over the two older frames, w2 compares the three frames in time, and the
  // same sums give the phase advance and the drift.
  const BandWeights& bw = bandWeights();
  const float* F0 = f0 + 1;  // F0[-1] .. F0[80]
  const float* F1 = f1 + 1;
  const float* F2 = f2 + 1;
  const SimdPath path = simdPath();
  const BandAnalysisOut lanesOut{out.w1, out.w2, out.w3, out.phase, out.drift};
  int b = path == SimdPath::kAvx2 ? analyseBands8(F0, F1, F2, kT1, bw.t2, bw.t3, tables.bandQuadraticByPower,
                                                 kBandCount - 1, lanesOut)
                                  : 0;
#if defined(__SSE2__)
  if (path != SimdPath::kScalar) {
    // Four bands at a time, the same arithmetic as the scalar loop below.
    const __m128 eps = _mm_set1_ps(kEps);
    const __m128 zero = _mm_setzero_ps();
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    auto c = [](float v) { return _mm_set1_ps(v); };
    for (; b + 4 <= kBandCount - 1; b += 4) {
      // At b = 0 the left neighbour is the lower guard value. The highest band read is b + 4,
      // which the loop condition keeps at 79 or below.
      const __m128 f0m = _mm_loadu_ps(F0 + b - 1), f0c = _mm_loadu_ps(F0 + b), f0p = _mm_loadu_ps(F0 + b + 1);
      const __m128 f1m = _mm_loadu_ps(F1 + b - 1), f1c = _mm_loadu_ps(F1 + b), f1p = _mm_loadu_ps(F1 + b + 1);
      const __m128 f2c = _mm_loadu_ps(F2 + b), f2p = _mm_loadu_ps(F2 + b + 1);
      const __m128 L = _mm_add_ps(f0m, f1m), M = _mm_add_ps(f0c, f1c), R = _mm_add_ps(f0p, f1p);
      const __m128 delta = _mm_div_ps(
          _mm_sub_ps(R, L),
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(c(0.4249418f), _mm_add_ps(R, L)), _mm_mul_ps(c(1.026078f), M)), eps));
      const __m128 t = _mm_div_ps(c(1.0f), _mm_add_ps(_mm_add_ps(_mm_add_ps(L, M), R), eps));
      const __m128 k = _mm_mul_ps(M, t);
      const __m128 a = _mm_mul_ps(_mm_and_ps(_mm_sub_ps(L, R), absMask), t);
      const __m128 w1 = _mm_max_ps(
          _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(k, k), c(0.112f)), c(3.0308092f)),
                                           _mm_mul_ps(_mm_sub_ps(k, c(0.333f)), c(3.8979936f))),
                                _mm_mul_ps(c(2.8152032f), _mm_mul_ps(a, a))),
                     _mm_loadu_ps(kT1 + b)),
          zero);
      const __m128 P = _mm_add_ps(f0c, f0p), Q = _mm_add_ps(f1c, f1p), U = _mm_add_ps(f2c, f2p);
      const __m128 t2 = _mm_div_ps(c(1.0f), _mm_add_ps(_mm_add_ps(_mm_add_ps(P, Q), U), eps));
      const __m128 k2 = _mm_mul_ps(Q, t2);
      const __m128 a2 = _mm_mul_ps(_mm_and_ps(_mm_sub_ps(P, U), absMask), t2);
      const __m128 w2 = _mm_max_ps(
          _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(k2, k2), c(0.112f)), c(1.8380917f)),
                                           _mm_mul_ps(_mm_sub_ps(k2, c(0.333f)), c(3.5223093f))),
                                _mm_mul_ps(c(2.5911577f), _mm_mul_ps(a2, a2))),
                     _mm_loadu_ps(bw.t2 + b)),
          zero);
      _mm_storeu_ps(out.w1 + b, w1);
      _mm_storeu_ps(out.w2 + b, w2);
      _mm_storeu_ps(out.w3 + b, _mm_min_ps(_mm_add_ps(w1, w2), c(1.0f)));
      // Reads twelve consecutive floats, the three coefficients of four neighbouring bands, and
      // regroups them by power. This relies on the table's rows lying next to each other, three
      // floats to a row.
      const float* q = tables.bandQuadratic[b];
      const __m128 q0 = _mm_setr_ps(q[0], q[3], q[6], q[9]);
      const __m128 q1 = _mm_setr_ps(q[1], q[4], q[7], q[10]);
      const __m128 q2 = _mm_setr_ps(q[2], q[5], q[8], q[11]);
      _mm_storeu_ps(out.phase + b, _mm_add_ps(q0, _mm_mul_ps(_mm_add_ps(q1, _mm_mul_ps(q2, delta)), delta)));
      const __m128 num = _mm_mul_ps(_mm_mul_ps(c(-0.25f), _mm_loadu_ps(bw.t3 + b)), _mm_sub_ps(U, P));
      const __m128 den = _mm_add_ps(
          _mm_add_ps(_mm_mul_ps(c(0.51741993f), _mm_add_ps(U, P)), _mm_mul_ps(c(1.1453495f), Q)), eps);
      _mm_storeu_ps(out.drift + b, _mm_div_ps(num, den));
    }
  }
#endif
  for (; b < kBandCount - 1; ++b) {
    // The sums span the two older frames; the newest enters only through the time comparison
    // further down.
    const float L = F0[b - 1] + F1[b - 1];
    const float M = F0[b] + F1[b];
    const float R = F0[b + 1] + F1[b + 1];
    // Where the energy sits relative to this band: 0 when both neighbours are equal, positive when
    // the upper one is louder. If all the energy lies in one neighbour, the size reaches its limit
    // of 1 / 0.4249418, about 2.35.
    const float delta = (R - L) / (0.4249418f * (R + L) + 1.026078f * M + kEps);
    const float t = 1.0f / (L + M + R + kEps);
    const float k = M * t;
    const float a = std::fabs(L - R) * t;
    // Three equal bands give k = 1/3 and a = 0, where the first two terms nearly cancel and w1 is
    // about kT1[b]. A band standing alone gives k = 1 and about 5.3 more. In silence k is 0, the
    // sum is negative and the clamp returns 0.
    const float w1 = std::max(
        (k * k - 0.112f) * 3.0308092f + (k - 0.333f) * 3.8979936f + 2.8152032f * a * a + kT1[b],
        0.0f);

    const float P = F0[b] + F0[b + 1];
    const float Q = F1[b] + F1[b + 1];
    const float U = F2[b] + F2[b + 1];
    const float t2 = 1.0f / (P + Q + U + kEps);
    const float k2 = Q * t2;
    const float a2 = std::fabs(P - U) * t2;
    // A level that stays the same over the three frames gives k2 = 1/3 and a weight of about 0 in
    // any band. The factor t2 then enlarges only what departs from that.
    const float w2 = std::max(
        ((k2 * k2 - 0.112f) * 1.8380917f + (k2 - 0.333f) * 3.5223093f + 2.5911577f * a2 * a2) *
            bw.t2[b],
        0.0f);

    out.w1[b] = w1;
    out.w2[b] = w2;
    // Capped at 1 so that the noise share derived from it cannot turn negative.
    out.w3[b] = std::min(w1 + w2, 1.0f);
    const float* q = tables.bandQuadratic[b];
    // Evaluates the band's phase curve at the offset found above, so a band whose energy leans
    // upwards turns at a rate nearer its upper neighbour's.
    out.phase[b] = q[0] + (q[1] + q[2] * delta) * delta;
    // In cycles per hop, positive when the level is falling (U below P) and 0 when it is steady.
    // For the low bands the scale can push it beyond a whole cycle; driftRotations takes the
    // fraction.
    out.drift[b] = -0.25f * bw.t3[b] * (U - P) / (0.51741993f * (U + P) + 1.1453495f * Q + kEps);
  }
  // The top band and the edge above it take band 78's weights and no drift; their phase advance is
  // the top band's own at its centre and at its upper neighbour, so bins up there keep rotating at
  // their frequency.
  const float* q = tables.bandQuadratic[kBandCount - 1];
  // Fills entries 79 and 80. The second exists because range bins interpolate between a band and
  // the one above it.
  for (int b = kBandCount - 1; b <= kBandCount; ++b) {
    out.w1[b] = out.w1[kBandCount - 2];
    out.w2[b] = out.w2[kBandCount - 2];
    out.w3[b] = out.w3[kBandCount - 2];
    out.drift[b] = 0.0f;
    const float d = float(b - (kBandCount - 1));
    out.phase[b] = q[0] + (q[1] + q[2] * d) * d;
  }
}

// ---- Band kernel ------------------------------------------------------------------------------

void bandRecursionKernel(const float* x, int n, const float* b, const float* r, const float* p,
                         const float* q, float* y, float* s) {
  // With p[i] = |r[i]|^2, this finds the y that minimises the sum of b[i] |y[i] - x[i]|^2 and q[i]
  // |y[i+1] - r[i] y[i]|^2: b holds a bin to its input, q ties it to its turned lower neighbour.
  // For two bins with all weights and r equal to 1, x = (0, 1) gives y = (1/3, 2/3). y may be x
  // itself, since each input is read before its place is written.
  if (n <= 0) return;
  // s holds 1 / (q p + s + eps) of each bin after the forward pass: the backward pass divides by
  // the same quantity, and the forward pass's chain of divisions is the kernel's critical path.
  y[0] = b[0] * x[0];
  y[1] = b[0] * x[1];
  float sPrev = b[0];
  for (int i = 1; i < n; ++i) {
    const float inv = 1.0f / (q[i - 1] * p[i - 1] + sPrev + kEps);
    s[i - 1] = inv;
    // The share of the evidence from below that reaches this bin. With q = 0 it is 0 and the bin
    // starts afresh; the larger q is, the more of the earlier bins comes through.
    const float k = q[i - 1] * inv;
    sPrev = k * sPrev + b[i];
    const float rr = r[2 * (i - 1)], ri = r[2 * (i - 1) + 1];
    const float yr = y[2 * (i - 1)], yi = y[2 * (i - 1) + 1];
    const float xr = x[2 * i], xi = x[2 * i + 1];
    y[2 * i] = k * (rr * yr - ri * yi) + b[i] * xr;
    y[2 * i + 1] = k * (rr * yi + ri * yr) + b[i] * xi;
  }
  // The last bin has no upper neighbour, so its own sum is the whole denominator. The last entries
  // of q, p and r are never read.
  const float last = 1.0f / (sPrev + kEps);
  y[2 * (n - 1)] *= last;
  y[2 * (n - 1) + 1] *= last;
  // Runs downwards because each bin needs its upper neighbour's finished value. The conjugate of r
  // turns that value back into this bin's phase.
  for (int i = n - 2; i >= 0; --i) {
    // (y[i] + q[i] conj(r[i]) y[i+1]) / (q[i] p[i] + s[i] + eps)
    const float rr = r[2 * i], ri = r[2 * i + 1];
    const float nr = y[2 * (i + 1)], ni = y[2 * (i + 1) + 1];
    y[2 * i] = (y[2 * i] + q[i] * (rr * nr + ri * ni)) * s[i];
    y[2 * i + 1] = (y[2 * i + 1] + q[i] * (rr * ni - ri * nr)) * s[i];
  }
}

namespace {

#if defined(__SSE2__)
// [problem][bin] to [bin][problem] for the count problems (the other lanes repeat problem 0), four
// bins at a time by 4 x 4 transposes.
void realsToLanes(const float* const src[], int count, int n, float (*dst)[4]) {
  const float* in[4];
  // Entries of src from count on are not touched, as runKitKernels leaves them null. Filling those
  // lanes with problem 0 gives them ordinary numbers to compute on.
  for (int v = 0; v < 4; ++v) in[v] = src[v < count ? v : 0];
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128 r0 = _mm_loadu_ps(in[0] + i), r1 = _mm_loadu_ps(in[1] + i);
    __m128 r2 = _mm_loadu_ps(in[2] + i), r3 = _mm_loadu_ps(in[3] + i);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    // The aligned store needs each row of dst on a 16-byte boundary, which the KernelLanes arrays
    // passed here have to provide.
    _mm_store_ps(dst[i], r0);
    _mm_store_ps(dst[i + 1], r1);
    _mm_store_ps(dst[i + 2], r2);
    _mm_store_ps(dst[i + 3], r3);
  }
  for (; i < n; ++i) {
    for (int v = 0; v < 4; ++v) dst[i][v] = in[v][i];
  }
}

void complexToLanes(const float* const src[], int count, int n, float (*re)[4], float (*im)[4]) {
  // The same layout change for interleaved complex input, which ends up in separate real and
  // imaginary lanes. The kernel uses it for both the rotations and the states.
  const float* in[4];
  for (int v = 0; v < 4; ++v) in[v] = src[v < count ? v : 0];
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128 r[4], m[4];
    for (int v = 0; v < 4; ++v) loadComplex4(in[v] + 2 * i, r[v], m[v]);
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    _MM_TRANSPOSE4_PS(m[0], m[1], m[2], m[3]);
    for (int k = 0; k < 4; ++k) {
      _mm_store_ps(re[i + k], r[k]);
      _mm_store_ps(im[i + k], m[k]);
    }
  }
  for (; i < n; ++i) {
    for (int v = 0; v < 4; ++v) {
      re[i][v] = in[v][2 * i];
      im[i][v] = in[v][2 * i + 1];
    }
  }
}

// Writes back only the first count problems, so the lanes that merely repeat problem 0 are dropped
// and dst needs no entries for them.
void lanesToComplex(const float (*re)[4], const float (*im)[4], int count, int n, float* const dst[]) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128 r0 = _mm_load_ps(re[i]), r1 = _mm_load_ps(re[i + 1]);
    __m128 r2 = _mm_load_ps(re[i + 2]), r3 = _mm_load_ps(re[i + 3]);
    __m128 m0 = _mm_load_ps(im[i]), m1 = _mm_load_ps(im[i + 1]);
    __m128 m2 = _mm_load_ps(im[i + 2]), m3 = _mm_load_ps(im[i + 3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _MM_TRANSPOSE4_PS(m0, m1, m2, m3);
    const __m128 r[4] = {r0, r1, r2, r3};
    const __m128 m[4] = {m0, m1, m2, m3};
    for (int v = 0; v < count; ++v) storeComplex4(dst[v] + 2 * i, r[v], m[v]);
  }
  for (; i < n; ++i) {
    for (int v = 0; v < count; ++v) {
      dst[v][2 * i] = re[i][v];
      dst[v][2 * i + 1] = im[i][v];
    }
  }
}
#endif

}  // namespace

// Solves up to four problems of the same length in place: y supplies the inputs and receives the
// results. lanes is scratch that is overwritten on every call, so one instance can serve
// successive calls but not two at once.
void bandRecursionKernel4(float* const y[], const float* const b[], const float* const r[],
                          const float* const p[], const float* const q[], int count, int n,
                          KernelLanes& lanes) {
  assert(count >= 1 && count <= KernelLanes::kLanes && n <= kMaxSynthBins);
  if (n <= 0) return;
#if defined(__SSE2__)
  // Each forward pass is one long chain of dependent divisions and each backward pass a chain of
  // complex multiply-adds, so a single problem leaves the SIMD units idle. With one problem per lane
  // four chains cost about what one does; every lane performs exactly the scalar kernel's operations
  // in its order, so the results are bit for bit those of bandRecursionKernel.
  realsToLanes(b, count, n, lanes.b);
  realsToLanes(p, count, n, lanes.p);
  realsToLanes(q, count, n, lanes.q);
  complexToLanes(r, count, n, lanes.rRe, lanes.rIm);
  complexToLanes(y, count, n, lanes.yRe, lanes.yIm);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 eps = _mm_set1_ps(kEps);
  // The running sum and the previous bin's value stay in registers from step to step; memory
  // receives them only for the backward pass and the final copy.
  __m128 sPrev = _mm_load_ps(lanes.b[0]);
  __m128 yr = _mm_mul_ps(sPrev, _mm_load_ps(lanes.yRe[0]));
  __m128 yi = _mm_mul_ps(sPrev, _mm_load_ps(lanes.yIm[0]));
  _mm_store_ps(lanes.yRe[0], yr);
  _mm_store_ps(lanes.yIm[0], yi);
  for (int i = 1; i < n; ++i) {
    const __m128 qPrev = _mm_load_ps(lanes.q[i - 1]);
    const __m128 inv =
        _mm_div_ps(one, _mm_add_ps(_mm_add_ps(_mm_mul_ps(qPrev, _mm_load_ps(lanes.p[i - 1])), sPrev), eps));
    _mm_store_ps(lanes.s[i - 1], inv);
    const __m128 k = _mm_mul_ps(qPrev, inv);
    const __m128 bi = _mm_load_ps(lanes.b[i]);
    sPrev = _mm_add_ps(_mm_mul_ps(k, sPrev), bi);
    const __m128 rr = _mm_load_ps(lanes.rRe[i - 1]), ri = _mm_load_ps(lanes.rIm[i - 1]);
    const __m128 nr = _mm_add_ps(_mm_mul_ps(k, _mm_sub_ps(_mm_mul_ps(rr, yr), _mm_mul_ps(ri, yi))),
                                 _mm_mul_ps(bi, _mm_load_ps(lanes.yRe[i])));
    const __m128 ni = _mm_add_ps(_mm_mul_ps(k, _mm_add_ps(_mm_mul_ps(rr, yi), _mm_mul_ps(ri, yr))),
                                 _mm_mul_ps(bi, _mm_load_ps(lanes.yIm[i])));
    _mm_store_ps(lanes.yRe[i], nr);
    _mm_store_ps(lanes.yIm[i], ni);
    // Replaced only after both nr and ni are formed, because each of them uses the old real and
    // the old imaginary part.
    yr = nr;
    yi = ni;
  }
  const __m128 last = _mm_div_ps(one, _mm_add_ps(sPrev, eps));
  yr = _mm_mul_ps(yr, last);
  yi = _mm_mul_ps(yi, last);
  _mm_store_ps(lanes.yRe[n - 1], yr);
  _mm_store_ps(lanes.yIm[n - 1], yi);
  for (int i = n - 2; i >= 0; --i) {
    const __m128 rr = _mm_load_ps(lanes.rRe[i]), ri = _mm_load_ps(lanes.rIm[i]);
    const __m128 qi = _mm_load_ps(lanes.q[i]), si = _mm_load_ps(lanes.s[i]);
    const __m128 nr = _mm_mul_ps(
        _mm_add_ps(_mm_load_ps(lanes.yRe[i]), _mm_mul_ps(qi, _mm_add_ps(_mm_mul_ps(rr, yr), _mm_mul_ps(ri, yi)))),
        si);
    const __m128 ni = _mm_mul_ps(
        _mm_add_ps(_mm_load_ps(lanes.yIm[i]), _mm_mul_ps(qi, _mm_sub_ps(_mm_mul_ps(rr, yi), _mm_mul_ps(ri, yr)))),
        si);
    _mm_store_ps(lanes.yRe[i], nr);
    _mm_store_ps(lanes.yIm[i], ni);
    yr = nr;
    yi = ni;
  }
  lanesToComplex(lanes.yRe, lanes.yIm, count, n, y);
#else
  // Without SSE2 the problems run one after another. Each overwrites the shared scratch, which
  // matters to no one because the backward pass has finished with it by then.
  float* s = &lanes.s[0][0];  // kMaxSynthBins x 4 floats, more than one problem needs
  for (int v = 0; v < count; ++v) bandRecursionKernel(y[v], n, b[v], r[v], p[v], q[v], y[v], s);
#endif
}

// ---- Kit voice --------------------------------------------------------------------------------

namespace {

// prepareKitVoice's body, built once for the baseline and once for AVX2, whose copy the compiler
// vectorises eight wide; neither reorders an operation, so both give the same bits.
[[gnu::always_inline]] inline float prepareKitVoiceBody(const KitVoiceHop& hop,
                                                        const RateTables& tables,
                                                        const float* noiseSpectrum,
                                                        uint32_t& seed, float* bandA,
                                                        float* bandB, KitWork& work) {
  // The first S bins each take the values of the band with the same index. The K range bins that
  // follow interpolate between two bands, and the work arrays hold them from index S on.
  const int S = tables.sparseCount;
  const int K = tables.rangeCount;
  const int N = tables.totalBins;
  // The second condition keeps the modulus below positive and leaves room for N rows of noise
  // after any start row.
  assert(N <= kMaxSynthBins && N < kNoiseFrames);
  KitAnalysis& an = work.analysis;
  analyseKitFrames(hop.frames[0], hop.frames[1], hop.frames[2], tables, an);
  const float* F1 = hop.frames[1] + 1;

  const float d = hop.density;
  // Density must lie in -1..1. At -1 the noise mix of every bin is 0, at 0 it is 1 - w3, and at 1
  // it is 1 while q drops to 0, leaving only noise. Above 1 the square root would have a negative
  // argument.
  const float dn = std::min(d, 0.0f) + 1.0f;
  const float resonantShare = std::fabs(d) - 1.0f;
  const float q = std::sqrt(1.0f - std::max(d, 0.0f) * std::max(d, 0.0f));

  // Noise excitation: sparse bins filter the table's noise by their band's decay, range bins take
  // it as it is; a note's first hop starts from the engine's noise spectrum.
  seed = Lcg::step(seed);
  // One seed step per hop picks another start row in the table. The seed is stored back through
  // the reference, so a voice started with the same seed draws the same rows again.
  const float* noise = &staticTables().noise[seed % uint32_t(kNoiseFrames - N)][0];
  if (hop.firstHop) {
    // All of bandB is replaced, so what an earlier note left there does not matter. bandA is not
    // reset here; TrackVoices::startNote clears it when a kit note starts.
    std::copy(noiseSpectrum, noiseSpectrum + 2 * N, bandB);
  } else {
    const int done = simdPath() == SimdPath::kAvx2
                         ? advanceNoiseStates8(tables.sparseNoiseRe, tables.sparseNoiseIm,
                                               tables.sparseNoiseGain, noise, bandB, S)
                         : 0;
    for (int i = done; i < S; ++i) {
      const Rotation rot = tables.sparse[i].rotation;
      const float g = tables.sparse[i].noiseGain;
      const float br = bandB[2 * i], bi = bandB[2 * i + 1];
      // A decaying, turning memory: the old state is rotated by the table's factor and fresh noise
      // is added. Both old parts are read beforehand because each new part needs both.
      bandB[2 * i] = br * rot.re - bi * rot.im + g * noise[2 * i];
      bandB[2 * i + 1] = br * rot.im + bi * rot.re + g * noise[2 * i + 1];
    }
    std::copy(noise + 2 * S, noise + 2 * N, bandB + 2 * S);
  }

  // The frame is copied on its own: it may lie anywhere, and with it in the loop below the compiler
  // cannot tell that the loop's stores leave its reads alone, and does not vectorise the loop.
  std::copy(F1, F1 + S, work.amp);
  for (int i = 0; i < S; ++i) {
    // precision1 is how firmly the kernel keeps a bin's own state, precision2 how firmly it ties
    // the bin to the next. With both weights at 0, as in silence, they are 0.09 and 0.16.
    const float p1 = std::max(an.w1[i] + 0.3f, 0.2f);
    const float p2 = std::max(an.w2[i] + 0.4f, 0.2f);
    work.precision1[i] = p1 * p1;
    work.precision2[i] = p2 * p2;
    work.noiseMix[i] = resonantShare * an.w3[i] + dn;
    work.phase[i] = an.phase[i];
    work.scratch[i] = an.drift[i];  // turned into the rotation below, for all bins at once
  }

  // Range bins, in two passes: every bin's own values (no bin depends on another: eight at a time
  // on the AVX2 path), then, in bin order, the amplitudes with the parts that leak to other bins.
  const float firstPhase = float(tables.firstBin) * 0.25f;  // cycles per hop of the first bin
  // The first pass only records what each bin keeps, what it gives away and to where. The
  // amplitudes are added up afterwards, since several bins may give to the same target.
  RangeLeaks& leaks = work.leaks;
  const RangeBinInputs in{F1, an.w1, an.w2, an.w3, an.phase, an.drift, resonantShare, dn,
                          firstPhase, S, K};
  const RangeBinOutputs out{work.precision1 + S, work.precision2 + S, work.noiseMix + S,
                            work.phase + S, work.scratch + S, leaks.rest, leaks.moved,
                            leaks.fraction, leaks.target};
  int k = simdPath() == SimdPath::kAvx2 ? prepareRangeBins8(tables, in, out) : 0;
  for (; k < K; ++k) {
    const RateTables::RangeBin& rb = tables.range[k];
    const int j = rb.band;
    const float w0 = rb.weight0, w1 = rb.weight1;
    const float amp = (w0 * F1[j] + w1 * F1[j + 1]) * rb.normaliser;
    const float w1k = w0 * an.w1[j] + w1 * an.w1[j + 1];
    const float p1 = std::max(w1k + 0.3f, 0.2f);
    const float p2 = std::max(w0 * an.w2[j] + w1 * an.w2[j + 1] + 0.4f, 0.2f);
    const float phi = w0 * an.phase[j] + w1 * an.phase[j + 1];
    const float binPhase = firstPhase + 0.25f * float(k);
    // A mismatch of up to 0.4 cycles between the band's phase advance and the bin's own moves
    // nothing. At 0.5 cycles with a weight of 1 half the amplitude moves, and from 0.6 on all of
    // it.
    const float leak =
        std::min(std::max((std::fabs(phi - binPhase) - 0.4f) * 5.0f, 0.0f) * std::max(w1k, 0.0f),
                 1.0f);
    // -1 marks a bin that gives nothing away; fraction and moved are then left unset and must not
    // be read.
    leaks.target[k] = -1;
    leaks.rest[k] = amp;
    if (leak > 1e-9f) {
      // A band whose energy centre lies away from this bin hands that part to the bins around it.
      const float t = std::clamp((phi - firstPhase) * 4.0f, 0.0f, float(K) - 1.001f) + float(S);
      // Neighbouring range bins lie 0.25 cycles apart, hence the factor 4. With S = 40, a phase
      // 0.85 above firstPhase gives t = 43.4: bin 43 gets 0.6 of the moved part and bin 44 gets
      // 0.4. The limit K - 1.001 keeps it + 1 inside the range bins.
      const int it = int(t);
      leaks.target[k] = it;
      leaks.fraction[k] = t - float(it);
      leaks.moved[k] = amp * leak;
      leaks.rest[k] = amp - leaks.moved[k];
    }
    work.precision1[S + k] = p1 * p1;
    work.precision2[S + k] = p2 * p2;
    work.noiseMix[S + k] = (w0 * an.w3[j] + w1 * an.w3[j + 1]) * resonantShare + dn;
    work.phase[S + k] = phi;
    work.scratch[S + k] = w0 * an.drift[j] + w1 * an.drift[j + 1];
  }
  // Every range amplitude must be 0 before the next loop, which may add to a bin on either side of
  // the one it is at.
  std::fill(work.amp + S, work.amp + N, 0.0f);
  // Bin order fixes the order of the additions, and so their rounding, whichever path filled the
  // leak arrays.
  for (k = 0; k < K; ++k) {
    const int it = leaks.target[k];
    if (it >= 0) {
      const float ft = leaks.fraction[k];
      work.amp[it] += leaks.moved[k] * (1.0f - ft);
      work.amp[it + 1] += leaks.moved[k] * ft;
    }
    work.amp[S + k] += leaks.rest[k];
  }
  // Once this has read the drifts, scratch is free again, and runKitKernel uses it for the forward
  // pass's reciprocals.
  driftRotations(work.scratch, work.rotation, N);

  advanceBandStates(work, bandA, N);

  // The kernel must run between this and finishKitVoice, so the caller keeps q until then. In a
  // batch it waits in the voice's in-flight entry.
  return q;
}

[[gnu::always_inline]] inline void finishKitVoiceBody(const RateTables& tables, float q,
                                                      float* bandA, const float* bandB,
                                                      const KitWork& work, float* sparseSum,
                                                      float* rangeSum) {
  const int S = tables.sparseCount;
  const int K = tables.rangeCount;
  // Turns the kernel's result into the finished bins first; only then may they be added to the
  // sums. The sums accumulate over a track's voices, so the caller has to zero them at the start
  // of a hop.
  shapeBinOutputs(work, bandA, bandB, q, tables.totalBins);
  for (int i = 0; i < 2 * S; ++i) sparseSum[i] += bandA[i];
  for (int i = 0; i < 2 * K; ++i) rangeSum[i] += bandA[2 * S + i];
}

float prepareKitVoiceBaseline(const KitVoiceHop& hop, const RateTables& tables,
                              const float* noiseSpectrum, uint32_t& seed, float* bandA,
                              float* bandB, KitWork& work) {
  return prepareKitVoiceBody(hop, tables, noiseSpectrum, seed, bandA, bandB, work);
}

void finishKitVoiceBaseline(const RateTables& tables, float q, float* bandA, const float* bandB,
                            const KitWork& work, float* sparseSum, float* rangeSum) {
  finishKitVoiceBody(tables, q, bandA, bandB, work, sparseSum, rangeSum);
}

#if defined(__x86_64__)
// May be called only after simdPath() has reported AVX2, because a processor without it cannot
// execute this copy. The body is force-inlined so that it is compiled for this function's target.
__attribute__((target("avx2"))) float prepareKitVoiceAvx2(const KitVoiceHop& hop,
                                                          const RateTables& tables,
                                                          const float* noiseSpectrum,
                                                          uint32_t& seed, float* bandA,
                                                          float* bandB, KitWork& work) {
  return prepareKitVoiceBody(hop, tables, noiseSpectrum, seed, bandA, bandB, work);
}

__attribute__((target("avx2"))) void finishKitVoiceAvx2(const RateTables& tables, float q,
                                                        float* bandA, const float* bandB,
                                                        const KitWork& work, float* sparseSum,
                                                        float* rangeSum) {
  finishKitVoiceBody(tables, q, bandA, bandB, work, sparseSum, rangeSum);
}
#endif

}  // namespace

float prepareKitVoice(const KitVoiceHop& hop, const RateTables& tables, const float* noiseSpectrum,
                      uint32_t& seed, float* bandA, float* bandB, KitWork& work) {
#if defined(__x86_64__)
  if (simdPath() == SimdPath::kAvx2) {
    return prepareKitVoiceAvx2(hop, tables, noiseSpectrum, seed, bandA, bandB, work);
  }
#endif
  return prepareKitVoiceBaseline(hop, tables, noiseSpectrum, seed, bandA, bandB, work);
}

void finishKitVoice(const RateTables& tables, float q, float* bandA, const float* bandB,
                    const KitWork& work, float* sparseSum, float* rangeSum) {
#if defined(__x86_64__)
  if (simdPath() == SimdPath::kAvx2) {
    finishKitVoiceAvx2(tables, q, bandA, bandB, work, sparseSum, rangeSum);
    return;
  }
#endif
  finishKitVoiceBaseline(tables, q, bandA, bandB, work, sparseSum, rangeSum);
}

// Names the kernel's parts: precision1 ties a bin to its turned state, precision2 to its
// neighbour, and rotation with its energy describes the turn between them. bandA is both input and
// output.
void runKitKernel(float* bandA, int n, KitWork& work) {
  bandRecursionKernel(bandA, n, work.precision1, work.rotation, work.energy, work.precision2, bandA,
                      work.scratch);
}

void runKitKernels(float* const bandA[], KitWork* const work[], int count, int n,
                   KernelLanes& lanes, KernelLanes8& lanes8) {
  const SimdPath path = simdPath();
  if (count == 1 || path == SimdPath::kScalar) {  // one lane of four would only add the transposes
    for (int v = 0; v < count; ++v) runKitKernel(bandA[v], n, *work[v]);
    return;
  }
  // Eight places each, so count must not exceed eight; kitHop ensures this by running the kernels
  // as soon as kitKernelBatch() voices wait.
  const float* b[KernelLanes8::kLanes] = {};
  const float* r[KernelLanes8::kLanes] = {};
  const float* p[KernelLanes8::kLanes] = {};
  const float* q[KernelLanes8::kLanes] = {};
  for (int v = 0; v < count; ++v) {
    b[v] = work[v]->precision1;
    r[v] = work[v]->rotation;
    p[v] = work[v]->energy;
    q[v] = work[v]->precision2;
  }
  // With four voices or fewer the four-lane kernel serves the AVX2 path as well, since half of the
  // eight lanes would be idle.
  if (path == SimdPath::kAvx2 && count > KernelLanes::kLanes) {
    bandRecursionKernel8(bandA, b, r, p, q, count, n, lanes8);
    return;
  }
  // Six voices, for example, run as four and then two. The groups share the lanes scratch, so they
  // have to run one after the other.
  for (int v0 = 0; v0 < count; v0 += KernelLanes::kLanes) {
    const int c = std::min(count - v0, KernelLanes::kLanes);
    bandRecursionKernel4(bandA + v0, b + v0, r + v0, p + v0, q + v0, c, n, lanes);
  }
}

int kitKernelBatch() { return simdPath() == SimdPath::kAvx2 ? KernelLanes8::kLanes : KernelLanes::kLanes; }

// One voice from start to finish in the order the three steps require. VoiceRender calls the same
// steps separately so that the kernels of several voices can run together.
void synthesizeKitVoice(const KitVoiceHop& hop, const RateTables& tables,
                        const float* noiseSpectrum, uint32_t& seed, float* bandA, float* bandB,
                        KitWork& work, float* sparseSum, float* rangeSum) {
  const float q = prepareKitVoice(hop, tables, noiseSpectrum, seed, bandA, bandB, work);
  runKitKernel(bandA, tables.totalBins, work);
  finishKitVoice(tables, q, bandA, bandB, work, sparseSum, rangeSum);
}

// ---- Tonal partials ---------------------------------------------------------------------------

float tonalFundamentalHz(float pitch, float bendSemitones, float detuneCents, float stretch) {
  // Pitch 69 is 440 Hz, 57 is 220 Hz, and 100 cents count as one semitone. A stretch of 0.1 lowers
  // 440 Hz to 400 Hz; stretch must stay above -1.
  return 440.0f * std::exp2((pitch + bendSemitones + detuneCents * 0.01f - 69.0f) / 12.0f) /
         (1.0f + stretch);
}

float tonalEnvelopeRefHz(float f0Hz, float keyTrack) {
  // With key tracking 0 the result is f0 itself, so each partial reads the envelope at its own
  // frequency. At 1 or more it is fixed at 261.62 Hz, and the envelope moves along with the pitch.
  // At 0.5, a note two octaves above the reference gets a value one octave above it.
  return 261.62f * std::pow(f0Hz / 261.62f, std::max(1.0f - keyTrack, 0.0f));
}

int synthesizeTonalPartials(const TonalVoiceHop& hop, float* phase1, float* phase2,
                            float* frequenciesHz, float* values) {
  const StaticTables& st = staticTables();
  const int osc = std::clamp(hop.oscillator, 0, kOscillatorShapes - 1);
  const float* inc = st.oscIncrement[osc];
  const float* wt = st.oscWeight[osc];
  const float kappa = 0.5f * float(kHopFrames) / hop.sampleRate;  // half a hop, seconds
  const float c = hop.stretch;
  // Density -1, 0 and 1 give sigma 0, 0.7 and 1.4, and nu 1, 0.51 and 0.02: the steady part of
  // each partial gives way to the part modulated by the second phase.
  const float sigma = 0.7f * (hop.density + 1.0f);
  const float nu = std::max(1.0f - 0.7f * sigma, 0.0f);
  const float mu = std::max(hop.unisonCents, 1.0f) / 1200.0f * kappa;
  // The scaled draw lies in 0..1, so xi is 0.5 to 2.5 times mu. It limits how fast the second
  // phase can move: however high the partial, it advances by less than mu / xi, which is 0.4 to 2
  // cycles per hop.
  const float xi = (2.0f * float(hop.randomDraw) * 2.3283e-10f + 0.5f) * mu;
  // With negative stretch the step between partials shrinks to 0 at k = -1 / c. For c = -0.0625
  // that allows 16 partials, the last with a factor of 0.0625; beyond them the steps would turn
  // back. The threshold also keeps c near 0 out of the division.
  const int count = c < -1.0f / 512.0f ? std::min(int(-1.0f / c), kTonalPartials) : kTonalPartials;
  // Keeps partials below half the sample rate with some margin. As e is held to the same limit,
  // the envelope lookup never goes past the upper guard value.
  const float limit = std::min(0.46f * hop.sampleRate, st.guardedCentreHz[kBandGuards + kBandCount]);
  const float amplitude = 0.5f * std::sqrt(hop.f0Hz);
  const float* level = hop.frame;  // level[-1] at 0

  float amplitudes[kTonalPartials];
  float ratio = 0.0f;
  // Moves only forwards through the partials, so the band search costs one pass over the bands in
  // total. This depends on e not falling from one partial to the next.
  int g = 0;  // guarded index: guarded[g] < e <= guarded[g + 1]
  int k = 0;
  for (; k < count; ++k) {
    ratio += (1.0f + float(k) * c) * inc[k];
    const float f = ratio * hop.f0Hz;
    const float e = ratio * hop.envelopeRefHz;
    // Written as a negation so that a NaN frequency also ends the loop.
    if (!(f <= limit && e <= limit)) break;
    while (g < kGuardedBandCount - 1 && st.guardedCentreHz[g + 1] < e) ++g;
    float env;
    if (e <= st.guardedCentreHz[kBandGuards - 1]) {
      env = level[0];  // below the lower guard band the guard level holds
    } else {
      // Because level starts at the guard value, band j is level[j + 1]. For j = -1 the blend runs
      // from the lower guard to band 0, for j = 79 from the top band to the upper guard.
      const int j = g - kBandGuards;  // -1 .. 79
      const float u = (e - st.guardedCentreHz[g]) * st.guardedInvSpacing[g];
      env = (1.0f - u) * level[j + 1] + u * level[j + 2];
    }
    frequenciesHz[k] = f;
    amplitudes[k] = env * amplitude * wt[k];
  }
  // Only these partials have their phases advanced below. Those cut off by the limit keep their
  // old phases until the voice reaches them again.
  const int partials = k;

  // The phases and values of the partials found above. Nothing here depends on the partial before,
  // so four run at once; the four-wide loop performs the scalar loop's operations in its order
  // (frac and the rotation included), so the values are the same bit for bit.
  int i = 0;
#if defined(__SSE2__)
  if (simdPath() != SimdPath::kScalar) {
    const __m128 kappa4 = _mm_set1_ps(kappa), mu4 = _mm_set1_ps(mu), xi4 = _mm_set1_ps(xi);
    const __m128 nu4 = _mm_set1_ps(nu), sigma4 = _mm_set1_ps(sigma * 20.78f);
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    for (; i + 4 <= partials; i += 4) {
      const __m128 f = _mm_loadu_ps(frequenciesHz + i);
      const __m128 fk = _mm_mul_ps(f, kappa4);
      const __m128 p = fracExact4(_mm_add_ps(_mm_loadu_ps(phase1 + i), fk));
      _mm_storeu_ps(phase1 + i, _mm_add_ps(p, fk));
      const __m128 psi = fracExact4(_mm_add_ps(
          _mm_loadu_ps(phase2 + i), _mm_div_ps(_mm_mul_ps(f, mu4), _mm_add_ps(one, _mm_mul_ps(f, xi4)))));
      _mm_storeu_ps(phase2 + i, psi);
      const __m128 m =
          _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(sigma4, psi), _mm_sub_ps(psi, half)), _mm_sub_ps(psi, one));
      __m128 re, im;
      phaseRotationExact4(p, re, im);
      const __m128 a = _mm_loadu_ps(amplitudes + i);
      storeComplex4(values + 2 * i, _mm_mul_ps(a, _mm_add_ps(_mm_mul_ps(nu4, im), _mm_mul_ps(m, re))),
                    _mm_mul_ps(a, _mm_sub_ps(_mm_mul_ps(m, im), _mm_mul_ps(nu4, re))));
    }
  }
#endif
  // Takes the last one to three partials after the four-wide loop, or all of them on the scalar
  // path.
  for (; i < partials; ++i) {
    const float f = frequenciesHz[i];
    const float a = amplitudes[i];
    // p is the phase in the middle of the hop, which the output uses; adding the second half step
    // stores the phase at its end. The stored value may exceed 1 and is wrapped on the next hop.
    const float p = frac(phase1[i] + f * kappa);
    phase1[i] = p + f * kappa;
    const float psi = frac(phase2[i] + f * mu / (1.0f + f * xi));
    phase2[i] = psi;
    // A cubic in place of a sine: it is 0 at psi = 0, 0.5 and 1, and the factor 20.78 brings its
    // peaks to about 1, so m swings between -sigma and sigma.
    const float m = sigma * 20.78f * psi * (psi - 0.5f) * (psi - 1.0f);
    const Rotation r = phaseRotation(p);
    // Equals a (m - i nu) times the rotation, with nu the constant part and m the slowly swinging
    // one in quadrature to it.
    values[2 * i] = a * (nu * r.im + m * r.re);
    values[2 * i + 1] = a * (m * r.im - nu * r.re);
  }
  // The caller must use only this many entries of frequenciesHz and values; the rest still hold
  // whatever an earlier voice left there.
  return partials;
}
