// The eight-lane band kernel. Only the functions marked for AVX2 use its instructions; everything
// else in this file is built for the baseline, so nothing here runs on a CPU without it unless
// asked through bandRecursionKernel8.
#include "engine/voice/KernelAvx2.h"

#include <algorithm>
#include <cassert>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
// Lets a single function use AVX2 without building the whole file for it. Helpers need the mark as
// well, or the compiler cannot inline the intrinsics into them. The attribute does not itself turn
// on fused multiply-adds, which would change the rounding.
#define ORVEK_AVX2 __attribute__((target("avx2")))
#endif

namespace {

// Added to denominators so that all-zero input divides by a tiny number instead of zero.
constexpr float kEps = 1e-30f;  // as in bandRecursionKernel

#if defined(__x86_64__)
// r[k] becomes column k of the 8 x 8 matrix whose rows r[0..7] were.
ORVEK_AVX2 inline void transpose8(__m256 (&r)[8]) {
  // Three stages: interleave neighbouring rows, join the pairs into groups of four, then join the
  // 128-bit halves. After the second stage u[k] holds the upper four rows' part of column k in its
  // low half and of column k + 4 in its high half, for k 0 to 3; u[k + 4] holds the same for the
  // lower four rows.
  __m256 t[8], u[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = _mm256_unpacklo_ps(r[2 * k], r[2 * k + 1]);
    t[2 * k + 1] = _mm256_unpackhi_ps(r[2 * k], r[2 * k + 1]);
  }
  for (int k = 0; k < 2; ++k) {
    u[4 * k] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], _MM_SHUFFLE(1, 0, 1, 0));
    u[4 * k + 1] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], _MM_SHUFFLE(3, 2, 3, 2));
    u[4 * k + 2] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE(1, 0, 1, 0));
    u[4 * k + 3] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  for (int k = 0; k < 4; ++k) {
    // 0x20 joins the two low halves and 0x31 the two high ones.
    r[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
    r[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
  }
}

// Eight interleaved complex values at p: their real and imaginary parts in order.
ORVEK_AVX2 inline void loadComplex8(const float* p, __m256& re, __m256& im) {
  const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
  // Per 128-bit half: a0 a2 b0 b2 | a4 a6 b4 b6; the 64-bit pairs then go back into order.
  const __m256 r = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  const __m256 i = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  re = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), _MM_SHUFFLE(3, 1, 2, 0)));
  im = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(i), _MM_SHUFFLE(3, 1, 2, 0)));
}

// The inverse of loadComplex8: writes sixteen floats at p, which need no alignment.
ORVEK_AVX2 inline void storeComplex8(float* p, __m256 re, __m256 im) {
  const __m256 lo = _mm256_unpacklo_ps(re, im);  // re0 im0 re1 im1 | re4 im4 re5 im5
  const __m256 hi = _mm256_unpackhi_ps(re, im);  // re2 im2 re3 im3 | re6 im6 re7 im7
  _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

ORVEK_AVX2 inline __m256 set8(float v) { return _mm256_set1_ps(v); }

// x minus its floor. Truncation rounds towards zero, so where the result lies above x one more is
// taken off: -0.25 truncates to 0, becomes -1 and gives 0.75. x must fit a 32-bit integer.
ORVEK_AVX2 inline __m256 frac8(__m256 x) {
  __m256 t = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x));
  t = _mm256_sub_ps(t, _mm256_and_ps(_mm256_cmp_ps(t, x, _CMP_GT_OS), set8(1.0f)));
  return _mm256_sub_ps(x, t);
}

// Polynomial approximation of the cosine and sine of p turns, for p from 0 to 1, which is why
// callers pass it through frac8. p = 0 gives (1, 0) and p = 0.5 gives (-1, 0); at p = 0.25 it
// gives about (0.005, 1.001), so the length is only close to 1.
ORVEK_AVX2 inline void phaseRotation8(__m256 p, __m256& c, __m256& s) {
  const __m256 u = _mm256_mul_ps(_mm256_mul_ps(set8(4.0f), p), _mm256_sub_ps(set8(1.0f), p));
  const __m256 u2 = _mm256_mul_ps(u, u);
  c = _mm256_sub_ps(set8(1.0f), _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(set8(0.5268947f), u2),
                                                            set8(1.4731053f)),
                                              u2));
  const __m256 poly = _mm256_add_ps(
      _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(set8(1.2080399f), u), set8(1.7851804f)), u),
      set8(3.320247f));
  s = _mm256_mul_ps(_mm256_mul_ps(poly, _mm256_sub_ps(set8(0.5f), p)), u);
}

// std::max(x, c) and std::min(x, c), which keep x when it is NaN (max_ps and min_ps keep their
// second operand).
ORVEK_AVX2 inline __m256 maxOf(__m256 x, __m256 c) { return _mm256_max_ps(c, x); }
ORVEK_AVX2 inline __m256 minOf(__m256 x, __m256 c) { return _mm256_min_ps(c, x); }

// w0 table[j] + w1 table[j + 1] in each lane.
ORVEK_AVX2 inline __m256 blendAt(const float* table, __m256i j, __m256 w0, __m256 w1) {
  // Gathers with a scale of 4 bytes, one float per index. The second reads table[j + 1], so the
  // table needs an entry after the largest j.
  return _mm256_add_ps(_mm256_mul_ps(w0, _mm256_i32gather_ps(table, j, 4)),
                       _mm256_mul_ps(w1, _mm256_i32gather_ps(table + 1, j, 4)));
}

// [problem][bin] to [bin][lane] (lanes past count repeat problem 0), eight bins at a time.
ORVEK_AVX2 void realsToLanes8(const float* const src[], int count, int n, float (*dst)[8]) {
  const float* in[8];
  // Lanes without a problem of their own repeat problem 0, so they compute on ordinary numbers;
  // lanesToComplex8 drops their results.
  for (int v = 0; v < 8; ++v) in[v] = src[v < count ? v : 0];
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 r[8];
    for (int v = 0; v < 8; ++v) r[v] = _mm256_loadu_ps(in[v] + i);
    transpose8(r);
    // The lane rows are written with aligned stores, so dst must lie on a 32-byte boundary; the
    // sources may lie anywhere.
    for (int k = 0; k < 8; ++k) _mm256_store_ps(dst[i + k], r[k]);
  }
  // The last n % 8 bins, copied one at a time.
  for (; i < n; ++i) {
    for (int v = 0; v < 8; ++v) dst[i][v] = in[v][i];
  }
}

ORVEK_AVX2 void complexToLanes8(const float* const src[], int count, int n, float (*re)[8],
                                float (*im)[8]) {
  const float* in[8];
  for (int v = 0; v < 8; ++v) in[v] = src[v < count ? v : 0];
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 r[8], m[8];
    for (int v = 0; v < 8; ++v) loadComplex8(in[v] + 2 * i, r[v], m[v]);
    transpose8(r);
    transpose8(m);
    for (int k = 0; k < 8; ++k) {
      _mm256_store_ps(re[i + k], r[k]);
      _mm256_store_ps(im[i + k], m[k]);
    }
  }
  for (; i < n; ++i) {
    for (int v = 0; v < 8; ++v) {
      re[i][v] = in[v][2 * i];
      im[i][v] = in[v][2 * i + 1];
    }
  }
}

// A transpose undoes itself, so the same transpose8 turns lanes back into problems. Only the first
// count lanes are written; the others repeat problem 0 and have no destination.
ORVEK_AVX2 void lanesToComplex8(const float (*re)[8], const float (*im)[8], int count, int n,
                                float* const dst[]) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 r[8], m[8];
    for (int k = 0; k < 8; ++k) {
      r[k] = _mm256_load_ps(re[i + k]);
      m[k] = _mm256_load_ps(im[i + k]);
    }
    transpose8(r);
    transpose8(m);
    for (int v = 0; v < count; ++v) storeComplex8(dst[v] + 2 * i, r[v], m[v]);
  }
  for (; i < n; ++i) {
    for (int v = 0; v < count; ++v) {
      dst[v][2 * i] = re[i][v];
      dst[v][2 * i + 1] = im[i][v];
    }
  }
}
#endif

#if defined(__x86_64__)
// Every lane performs bandRecursionKernel's operations in its order (no fused multiply-adds), so
// the results are those of the scalar kernel bit for bit.
ORVEK_AVX2 void kernelLanes(KernelLanes8& lanes, int n) {
  // Solves one tridiagonal complex system per lane, by elimination upwards and substitution
  // downwards. Where p is |r| squared, the result x minimises the sum of b[i] |x[i] - y[i]|^2 and
  // q[i] |x[i + 1] - r[i] x[i]|^2: b pulls each bin to its input, q ties it to its rotated
  // neighbour. y is replaced by x.
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 eps = _mm256_set1_ps(kEps);
  // sPrev is the weight gathered up to the current bin, and yr, yi the weighted sum that belongs
  // to it.
  __m256 sPrev = _mm256_load_ps(lanes.b[0]);
  __m256 yr = _mm256_mul_ps(sPrev, _mm256_load_ps(lanes.yRe[0]));
  __m256 yi = _mm256_mul_ps(sPrev, _mm256_load_ps(lanes.yIm[0]));
  _mm256_store_ps(lanes.yRe[0], yr);
  _mm256_store_ps(lanes.yIm[0], yi);
  for (int i = 1; i < n; ++i) {
    const __m256 qPrev = _mm256_load_ps(lanes.q[i - 1]);
    const __m256 inv = _mm256_div_ps(
        one, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(qPrev, _mm256_load_ps(lanes.p[i - 1])), sPrev), eps));
    // The reciprocal is kept because the downward pass needs the same pivot again.
    _mm256_store_ps(lanes.s[i - 1], inv);
    const __m256 k = _mm256_mul_ps(qPrev, inv);
    const __m256 bi = _mm256_load_ps(lanes.b[i]);
    sPrev = _mm256_add_ps(_mm256_mul_ps(k, sPrev), bi);
    const __m256 rr = _mm256_load_ps(lanes.rRe[i - 1]), ri = _mm256_load_ps(lanes.rIm[i - 1]);
    const __m256 nr =
        _mm256_add_ps(_mm256_mul_ps(k, _mm256_sub_ps(_mm256_mul_ps(rr, yr), _mm256_mul_ps(ri, yi))),
                      _mm256_mul_ps(bi, _mm256_load_ps(lanes.yRe[i])));
    const __m256 ni =
        _mm256_add_ps(_mm256_mul_ps(k, _mm256_add_ps(_mm256_mul_ps(rr, yi), _mm256_mul_ps(ri, yr))),
                      _mm256_mul_ps(bi, _mm256_load_ps(lanes.yIm[i])));
    _mm256_store_ps(lanes.yRe[i], nr);
    _mm256_store_ps(lanes.yIm[i], ni);
    yr = nr;
    yi = ni;
  }
  // The last bin has no upper neighbour, so its pivot is the gathered weight alone. With n = 1
  // both loops are skipped and y becomes b y / (b + eps), practically the input, or 0 where b is
  // 0.
  const __m256 last = _mm256_div_ps(one, _mm256_add_ps(sPrev, eps));
  yr = _mm256_mul_ps(yr, last);
  yi = _mm256_mul_ps(yi, last);
  _mm256_store_ps(lanes.yRe[n - 1], yr);
  _mm256_store_ps(lanes.yIm[n - 1], yi);
  // Each bin needs the finished value of the one above it, so this runs from the top down. The
  // signs here multiply by the conjugate of r, where the upward pass multiplied by r itself.
  for (int i = n - 2; i >= 0; --i) {
    const __m256 rr = _mm256_load_ps(lanes.rRe[i]), ri = _mm256_load_ps(lanes.rIm[i]);
    const __m256 qi = _mm256_load_ps(lanes.q[i]), si = _mm256_load_ps(lanes.s[i]);
    const __m256 nr = _mm256_mul_ps(
        _mm256_add_ps(_mm256_load_ps(lanes.yRe[i]),
                      _mm256_mul_ps(qi, _mm256_add_ps(_mm256_mul_ps(rr, yr), _mm256_mul_ps(ri, yi)))),
        si);
    const __m256 ni = _mm256_mul_ps(
        _mm256_add_ps(_mm256_load_ps(lanes.yIm[i]),
                      _mm256_mul_ps(qi, _mm256_sub_ps(_mm256_mul_ps(rr, yi), _mm256_mul_ps(ri, yr)))),
        si);
    _mm256_store_ps(lanes.yRe[i], nr);
    _mm256_store_ps(lanes.yIm[i], ni);
    yr = nr;
    yi = ni;
  }
}
#endif

}  // namespace

#if defined(__x86_64__)
// Turns each drift, in turns, into a complex rotation. Returns how many bins were done, a multiple
// of eight; the rest up to N is left to the caller. N = 83 returns 80.
ORVEK_AVX2 int driftRotations8(const float* drift, float* rotation, int N) {
  int n = 0;
  for (; n + 8 <= N; n += 8) {
    __m256 c, s;
    phaseRotation8(frac8(_mm256_loadu_ps(drift + n)), c, s);
    storeComplex8(rotation + 2 * n, c, s);
  }
  return n;
}

// Rotates each band state by its phase in place, writes the squared length of each rotation to
// energy and scales precision1. As the states and precisions are updated in place, a bin must go
// through only once per hop. Returns the number of bins done.
ORVEK_AVX2 int advanceBandStates8(const float* rotation, const float* phase, float* energy,
                                  float* precision1, float* bandA, int N) {
  int n = 0;
  for (; n + 8 <= N; n += 8) {
    __m256 rr, ri;
    loadComplex8(rotation + 2 * n, rr, ri);
    // Computed rather than taken as 1, because phaseRotation8 gives only nearly unit length.
    _mm256_storeu_ps(energy + n, _mm256_add_ps(_mm256_mul_ps(rr, rr), _mm256_mul_ps(ri, ri)));
    __m256 c, s;
    phaseRotation8(frac8(_mm256_loadu_ps(phase + n)), c, s);
    __m256 ar, ai;
    loadComplex8(bandA + 2 * n, ar, ai);
    const __m256 nr = _mm256_sub_ps(_mm256_mul_ps(ar, c), _mm256_mul_ps(ai, s));
    const __m256 ni = _mm256_add_ps(_mm256_mul_ps(ar, s), _mm256_mul_ps(ai, c));
    const __m256 mag = _mm256_add_ps(_mm256_mul_ps(nr, nr), _mm256_mul_ps(ni, ni));
    // An empty state keeps a thousandth of its precision, so it hardly counts. From a magnitude of
    // about 1e-10 on (1e-20 squared, times 1e20) the gate is fully open.
    const __m256 gate =
        _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(mag, set8(1e20f)), set8(0.001f)), set8(1.0f));
    _mm256_storeu_ps(precision1 + n, _mm256_mul_ps(_mm256_loadu_ps(precision1 + n), gate));
    // The tiny offsets keep the state from being exactly zero. They come after the gate, which
    // must judge the state without them.
    storeComplex8(bandA + 2 * n, _mm256_add_ps(nr, set8(1e-30f)), _mm256_add_ps(ni, set8(1e-10f)));
  }
  return n;
}

// Replaces each bin of bandA by itself rescaled plus bandB weighted by amplitude times noise mix.
// Without noise the result has magnitude amp * q whatever the input's was: amp 1, q 1 and an input
// of magnitude 2 give a scale of 0.5. Returns the number of bins done.
ORVEK_AVX2 int shapeBinOutputs8(const float* amp, const float* noiseMix, float* bandA,
                                const float* bandB, float q, int N) {
  const __m256 q8 = set8(q);
  int n = 0;
  for (; n + 8 <= N; n += 8) {
    const __m256 a = _mm256_loadu_ps(amp + n);
    const __m256 ab = _mm256_mul_ps(a, _mm256_loadu_ps(noiseMix + n));
    __m256 yr, yi, br, bi;
    loadComplex8(bandA + 2 * n, yr, yi);
    loadComplex8(bandB + 2 * n, br, bi);
    const __m256 mag = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(yr, yr), _mm256_mul_ps(yi, yi)));
    // The last term only matters when both the state and the noise share are zero; the scale then
    // stays finite and the output is 0.
    const __m256 scale = _mm256_div_ps(_mm256_mul_ps(_mm256_add_ps(ab, a), q8),
                                       _mm256_add_ps(_mm256_add_ps(mag, ab), set8(1e-30f)));
    storeComplex8(bandA + 2 * n, _mm256_add_ps(_mm256_mul_ps(yr, scale), _mm256_mul_ps(ab, br)),
                  _mm256_add_ps(_mm256_mul_ps(yi, scale), _mm256_mul_ps(ab, bi)));
  }
  return n;
}
// Eight table indices that lie within eight of each other: their values picked by lane from one
// plain load at base (the same values, so the same bits) instead of a gather, which costs several
// times as much on some AVX2 processors. The caller's maxBase keeps the loads inside its table.
struct NearBands {
  // When false, base and offset must not be used for loading: base may be negative, or a lane may
  // lie out of reach.
  bool near;
  int base;
  __m256i offset;  // j - base, 0..7
};
// index[0..7] against base = min(index[0], index[7], maxBase).
ORVEK_AVX2 inline NearBands nearIndices(const int* index, int maxBase) {
  // The end indices are only a guess at the smallest; the test below checks all lanes, so unsorted
  // indices merely fall back to gathers. With maxBase 44, indices 46 to 48 get base 44 and offsets
  // 2 to 4.
  const __m256i j = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index));
  const int base = std::min(std::min(index[0], index[7]), maxBase);
  const __m256i offset = _mm256_sub_epi32(j, _mm256_set1_epi32(base));
  const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), offset),
                                          _mm256_cmpgt_epi32(offset, _mm256_set1_epi32(7)));
  // testz gives 1 when no bit is set, meaning no lane was outside.
  return {base >= 0 && _mm256_testz_si256(outside, outside) != 0, base, offset};
}
// Bands j and j + 1 of eight range bins read from the analysis tables' entries 0..80.
ORVEK_AVX2 inline NearBands nearBands(const int* band) { return nearIndices(band, kBandCount - 8); }
// Only for n.near. Loads table[base] to table[base + 7] and hands each lane its own entry.
ORVEK_AVX2 inline __m256 pickNear(const float* table, const NearBands& n) {
  return _mm256_permutevar8x32_ps(_mm256_loadu_ps(table + n.base), n.offset);
}
// As blendAt, but from two plain loads, the second reaching up to table[base + 8].
ORVEK_AVX2 inline __m256 blendNear(const float* table, const NearBands& n, __m256 w0, __m256 w1) {
  return _mm256_add_ps(
      _mm256_mul_ps(w0, _mm256_permutevar8x32_ps(_mm256_loadu_ps(table + n.base), n.offset)),
      _mm256_mul_ps(w1, _mm256_permutevar8x32_ps(_mm256_loadu_ps(table + n.base + 1), n.offset)));
}

// Both branches multiply and add the same values in the same order, so the choice affects only
// speed.
ORVEK_AVX2 inline __m256 blendBands(const float* table, const NearBands& n, __m256i j, __m256 w0,
                                    __m256 w1) {
  return n.near ? blendNear(table, n, w0, w1) : blendAt(table, j, w0, w1);
}

// Interpolates the band analysis to the range bins, eight at a time, and decides how much of each
// bin's amplitude moves to another bin. Returns the number of bins done; the remaining rangeCount
// % 8 are the caller's.
ORVEK_AVX2 int prepareRangeBins8(const RateTables& tables, const RangeBinInputs& in,
                                 const RangeBinOutputs& out) {
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 share = set8(in.resonantShare), base = set8(in.noiseBase);
  const __m256 first = set8(in.firstPhase);
  // The margin of 1.001 leaves room for the bin after the target: with 100 range bins the position
  // stops at 98.999, so bins 98 and 99 both exist.
  const __m256 top = set8(float(in.rangeCount) - 1.001f), sparse = set8(float(in.sparseCount));
  int k = 0;
  for (; k + 8 <= in.rangeCount; k += 8) {
    const __m256i j = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables.rangeBand + k));
    const __m256 w0 = _mm256_loadu_ps(tables.rangeWeight0 + k);
    const __m256 w1 = _mm256_loadu_ps(tables.rangeWeight1 + k);
    const __m256 normaliser = _mm256_loadu_ps(tables.rangeNormaliser + k);
    const NearBands near = nearBands(tables.rangeBand + k);
    const __m256 amp = _mm256_mul_ps(blendBands(in.frame, near, j, w0, w1), normaliser);
    const __m256 w1k = blendBands(in.w1, near, j, w0, w1);
    // The floor, applied before the squaring below, keeps both precisions at 0.04 or more.
    const __m256 p1 = maxOf(_mm256_add_ps(w1k, set8(0.3f)), set8(0.2f));
    const __m256 p2 = maxOf(_mm256_add_ps(blendBands(in.w2, near, j, w0, w1), set8(0.4f)), set8(0.2f));
    const __m256 phi = blendBands(in.phase, near, j, w0, w1);
    const __m256 kf = _mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    // Range bins lie a quarter of a turn apart, starting at firstPhase: bin 4 is at firstPhase +
    // 1.
    const __m256 binPhase = _mm256_add_ps(first, _mm256_mul_ps(set8(0.25f), kf));
    // A bin leaks only when the phase is more than 0.4 from its own. The share then rises by 5 per
    // unit, times w1: with w1 = 1, a distance of 0.5 moves half the amplitude and 0.6 all of it.
    const __m256 away = _mm256_mul_ps(
        _mm256_sub_ps(_mm256_and_ps(_mm256_sub_ps(phi, binPhase), absMask), set8(0.4f)), set8(5.0f));
    const __m256 leak = minOf(_mm256_mul_ps(maxOf(away, set8(0.0f)), maxOf(w1k, set8(0.0f))), set8(1.0f));
    // An ordered comparison, so a NaN counts as not leaking and the bin keeps its amplitude.
    const __m256 leaking = _mm256_cmp_ps(leak, set8(1e-9f), _CMP_GT_OQ);
    // The inverse of binPhase: the bin whose own phase is phi, clamped to the range and counted
    // after the sparse bins.
    const __m256 t = _mm256_add_ps(
        minOf(maxOf(_mm256_mul_ps(_mm256_sub_ps(phi, first), set8(4.0f)), set8(0.0f)), top), sparse);
    const __m256i it = _mm256_cvttps_epi32(t);
    const __m256 moved = _mm256_mul_ps(amp, leak);
    _mm256_storeu_ps(out.rest + k, _mm256_blendv_ps(amp, _mm256_sub_ps(amp, moved), leaking));
    _mm256_storeu_ps(out.moved + k, moved);
    _mm256_storeu_ps(out.fraction + k, _mm256_sub_ps(t, _mm256_cvtepi32_ps(it)));
    // Target -1 marks a bin that gives nothing away. Where it leaks, rest and moved split amp
    // between them; elsewhere rest is the whole of amp.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.target + k),
                        _mm256_blendv_epi8(_mm256_set1_epi32(-1), it, _mm256_castps_si256(leaking)));
    _mm256_storeu_ps(out.precision1 + k, _mm256_mul_ps(p1, p1));
    _mm256_storeu_ps(out.precision2 + k, _mm256_mul_ps(p2, p2));
    _mm256_storeu_ps(out.noiseMix + k,
                     _mm256_add_ps(_mm256_mul_ps(blendBands(in.w3, near, j, w0, w1), share), base));
    _mm256_storeu_ps(out.phase + k, phi);
    _mm256_storeu_ps(out.drift + k, blendBands(in.drift, near, j, w0, w1));
  }
  return k;
}
// Derives two sharpness weights, a phase and a drift per band from three frames. It reads one
// entry on either side of each band, so F0 and F1 must be valid at index -1 and all three at index
// count. Returns the number of bands done.
ORVEK_AVX2 int analyseBands8(const float* F0, const float* F1, const float* F2, const float* t1,
                             const float* t2, const float* t3, const float (*quadratic)[kBandCount], int count,
                             const BandAnalysisOut& out) {
  const __m256 eps = set8(kEps);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  int b = 0;
  for (; b + 8 <= count; b += 8) {
    const __m256 f0m = _mm256_loadu_ps(F0 + b - 1), f0c = _mm256_loadu_ps(F0 + b);
    const __m256 f0p = _mm256_loadu_ps(F0 + b + 1);
    const __m256 f1m = _mm256_loadu_ps(F1 + b - 1), f1c = _mm256_loadu_ps(F1 + b);
    const __m256 f1p = _mm256_loadu_ps(F1 + b + 1);
    const __m256 f2c = _mm256_loadu_ps(F2 + b), f2p = _mm256_loadu_ps(F2 + b + 1);
    const __m256 L = _mm256_add_ps(f0m, f1m), M = _mm256_add_ps(f0c, f1c), R = _mm256_add_ps(f0p, f1p);
    // Offset of the peak towards the stronger neighbour: 0 when both sides are equal, about 2.35
    // when everything lies in R, and 0 for silence thanks to eps.
    const __m256 delta = _mm256_div_ps(
        _mm256_sub_ps(R, L),
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(set8(0.4249418f), _mm256_add_ps(R, L)),
                                    _mm256_mul_ps(set8(1.026078f), M)),
                      eps));
    const __m256 t = _mm256_div_ps(set8(1.0f), _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(L, M), R), eps));
    const __m256 k = _mm256_mul_ps(M, t);
    const __m256 a = _mm256_mul_ps(_mm256_and_ps(_mm256_sub_ps(L, R), absMask), t);
    // Grows with the middle band's share k and the imbalance a of its neighbours. A flat spectrum
    // (k = 1/3, a = 0) leaves about t1; a lone middle band (k = 1) adds about 5.29. Zero is the
    // second operand of max, so a NaN becomes 0 too.
    const __m256 w1 = _mm256_max_ps(
        _mm256_add_ps(
            _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(k, k), set8(0.112f)), set8(3.0308092f)),
                              _mm256_mul_ps(_mm256_sub_ps(k, set8(0.333f)), set8(3.8979936f))),
                _mm256_mul_ps(set8(2.8152032f), _mm256_mul_ps(a, a))),
            _mm256_loadu_ps(t1 + b)),
        zero);
    // The same measure across time: P, Q and U are the three frames, each summed over bands b and
    // b + 1.
    const __m256 P = _mm256_add_ps(f0c, f0p), Q = _mm256_add_ps(f1c, f1p), U = _mm256_add_ps(f2c, f2p);
    const __m256 tt = _mm256_div_ps(set8(1.0f), _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(P, Q), U), eps));
    const __m256 k2 = _mm256_mul_ps(Q, tt);
    const __m256 a2 = _mm256_mul_ps(_mm256_and_ps(_mm256_sub_ps(P, U), absMask), tt);
    const __m256 w2 = _mm256_max_ps(
        _mm256_mul_ps(
            _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(k2, k2), set8(0.112f)), set8(1.8380917f)),
                              _mm256_mul_ps(_mm256_sub_ps(k2, set8(0.333f)), set8(3.5223093f))),
                _mm256_mul_ps(set8(2.5911577f), _mm256_mul_ps(a2, a2))),
            _mm256_loadu_ps(t2 + b)),
        zero);
    _mm256_storeu_ps(out.w1 + b, w1);
    _mm256_storeu_ps(out.w2 + b, w2);
    _mm256_storeu_ps(out.w3 + b, _mm256_min_ps(_mm256_add_ps(w1, w2), set8(1.0f)));
    const __m256 q0 = _mm256_loadu_ps(quadratic[0] + b);
    const __m256 q1 = _mm256_loadu_ps(quadratic[1] + b);
    const __m256 q2 = _mm256_loadu_ps(quadratic[2] + b);
    // Evaluates q0 + q1 delta + q2 delta^2, with coefficients of its own for each band.
    _mm256_storeu_ps(out.phase + b,
                     _mm256_add_ps(q0, _mm256_mul_ps(_mm256_add_ps(q1, _mm256_mul_ps(q2, delta)), delta)));
    // Zero when the outer frames are equal. With everything in the third frame it is about -0.48
    // times t3, and with everything in the first the same with a plus sign.
    const __m256 num = _mm256_mul_ps(_mm256_mul_ps(set8(-0.25f), _mm256_loadu_ps(t3 + b)), _mm256_sub_ps(U, P));
    const __m256 den = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(set8(0.51741993f), _mm256_add_ps(U, P)), _mm256_mul_ps(set8(1.1453495f), Q)),
        eps);
    _mm256_storeu_ps(out.drift + b, _mm256_div_ps(num, den));
  }
  return b;
}
// Makes frame[i] as the band's density above the baseline times the time density at its shifted
// position. dens is overwritten with the reduced value, so a range must go through only once.
// Returns the first band not done.
ORVEK_AVX2 int bandFrame8(const float* bandPositions, const int* interval, const float* timeDensity,
                          float shift, float densityBaseline, float* dens, float* frame, int i0,
                          int i1) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 zero = _mm256_setzero_ps();
  int i = i0;
  for (; i + 8 <= i1; i += 8) {
    const __m256 x = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i), lane)),
                                   set8(shift));
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(interval + i));
    // Eight bands' intervals mostly lie within eight of each other (49 positions over 80 bands):
    // then two plain loads picked by lane (the same values), else gathers. Positions 0..52 exist.
    const NearBands near = nearIndices(interval + i, 52 - 8);
    const __m256 start = near.near ? pickNear(bandPositions, near) : _mm256_i32gather_ps(bandPositions, at, 4);
    const __m256 end =
        near.near ? pickNear(bandPositions + 1, near) : _mm256_i32gather_ps(bandPositions + 1, at, 4);
    const __m256 span = _mm256_sub_ps(end, start);
    // An interval of zero length counts as position 0; the blend throws away the quotient of its
    // division by zero.
    const __m256 within = _mm256_blendv_ps(zero, _mm256_div_ps(_mm256_sub_ps(x, start), span),
                                           _mm256_cmp_ps(span, zero, _CMP_GT_OQ));
    // Eight intervals make one step between time-density nodes: the middle of interval 20 gives
    // 20.5 / 8 = 2.5625, a blend of nodes 2 and 3.
    const __m256 p = _mm256_div_ps(_mm256_add_ps(within, _mm256_cvtepi32_ps(at)), set8(8.0f));
    // The scalar indexOf(p, 0, 7): 0 below 0 (and for NaN), 7 from 7 on, else trunc(p).
    __m256i ci = _mm256_cvttps_epi32(p);
    // The limits are tested on the float, because the conversion turns values too large for an
    // integer into a negative number.
    ci = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_set1_epi32(7)),
                                              _mm256_castsi256_ps(ci),
                                              _mm256_cmp_ps(p, set8(7.0f), _CMP_LT_OQ)));
    // Must come after the upper limit: a NaN fails both comparisons, getting 7 first and then 0.
    ci = _mm256_castps_si256(_mm256_blendv_ps(_mm256_setzero_ps(), _mm256_castsi256_ps(ci),
                                              _mm256_cmp_ps(p, zero, _CMP_GE_OQ)));
    // Taken from the limited index, so a p below 0 or above 8 extends the line of the end segment.
    const __m256 fr = _mm256_sub_ps(p, _mm256_cvtepi32_ps(ci));
    const __m256 density = maxOf(_mm256_sub_ps(_mm256_loadu_ps(dens + i), set8(densityBaseline)), zero);
    _mm256_storeu_ps(dens + i, density);
    // ci is 0..7: the nodes at ci and ci + 1 picked by lane from nodes 0..7 and 1..8.
    const __m256 td = _mm256_add_ps(
        _mm256_mul_ps(_mm256_sub_ps(set8(1.0f), fr),
                      _mm256_permutevar8x32_ps(_mm256_loadu_ps(timeDensity), ci)),
        _mm256_mul_ps(fr, _mm256_permutevar8x32_ps(_mm256_loadu_ps(timeDensity + 1), ci)));
    _mm256_storeu_ps(frame + i, _mm256_mul_ps(td, density));
  }
  return i;
}
// Finds for each band the position interval holding i - shift, walking upwards from idx. Some
// later position must reach the largest value asked for, as the walk has no other bound. Returns
// the first band not done, with idx ready for it.
ORVEK_AVX2 int bandIntervals8(const float* bandPositions, float shift, int i0, int i1, int& idx,
                              int* interval) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int i = i0;
  int walked = idx;
  for (; i + 8 <= i1; i += 8) {
    const int from = walked;
    // The largest value of this group; walking to it covers the intervals of all eight lanes.
    const float final = static_cast<float>(i + 7) - shift;
    while (bandPositions[walked + 1] < final) ++walked;
    const __m256 x = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i), lane)),
                                   set8(shift));
    __m256i passed = _mm256_setzero_si256();
    float edge = -std::numeric_limits<float>::infinity();
    for (int m = from + 1; m <= walked; ++m) {
      // The running maximum makes a lane stop at the first edge it does not pass, as a one-by-one
      // walk would. With edges 3, 2, 5 and x = 2.5, no edge counts, although 2 lies below x.
      edge = std::max(edge, bandPositions[m]);
      // A true comparison is -1 in each lane, so subtracting it counts one more edge passed.
      passed = _mm256_sub_epi32(passed, _mm256_castps_si256(_mm256_cmp_ps(x, set8(edge), _CMP_GT_OQ)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(interval + i),
                        _mm256_add_epi32(_mm256_set1_epi32(from), passed));
  }
  idx = walked;
  return i;
}
// Fills 48 positions, six segments of eight, by reading the curves at an interpolated row. It
// reads timeRow[0] to timeRow[6] and 48 columns in each of six rows.
ORVEK_AVX2 void bandPositions8(const float* timeRow, const float* curves, int rowLength,
                               float* out) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 t = _mm256_div_ps(_mm256_cvtepi32_ps(lane), set8(8.0f));  // (j % 8) / 8
  const __m256 oneMinusT = _mm256_sub_ps(set8(1.0f), t);
  // The eight steps run from node s up to 7/8 of the way to s + 1; the next segment starts exactly
  // on that node.
  for (int s = 0; s < 6; ++s) {
    const __m256 p = _mm256_add_ps(_mm256_mul_ps(oneMinusT, set8(timeRow[s])),
                                   _mm256_mul_ps(t, set8(timeRow[s + 1])));
    // indexOf(p, 0, 4): 0 below 0 (and for NaN), 4 from 4 on, else trunc(p).
    __m256i k = _mm256_cvttps_epi32(p);
    k = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_set1_epi32(4)),
                                             _mm256_castsi256_ps(k),
                                             _mm256_cmp_ps(p, set8(4.0f), _CMP_LT_OQ)));
    k = _mm256_castps_si256(_mm256_blendv_ps(_mm256_setzero_ps(), _mm256_castsi256_ps(k),
                                             _mm256_cmp_ps(p, _mm256_setzero_ps(), _CMP_GE_OQ)));
    // Row position 5 becomes k = 4 with f = 1, which is row 5 exactly. Values outside 0 to 5
    // extend the line of the nearest pair.
    const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(k));
    // Rows k and k + 1 (k 0..4) of the eight columns, chosen by lane among the six rows' plain
    // loads (the same values as gathers give).
    __m256 row[6];
    for (int r = 0; r < 6; ++r) row[r] = _mm256_loadu_ps(curves + r * rowLength + 8 * s);
    // Lanes with k = 0 keep these starting rows, so the loop only has to handle 1 to 4.
    __m256 lower = row[0], upper = row[1];
    for (int r = 1; r < 5; ++r) {
      const __m256 here = _mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_set1_epi32(r)));
      lower = _mm256_blendv_ps(lower, row[r], here);
      upper = _mm256_blendv_ps(upper, row[r + 1], here);
    }
    _mm256_storeu_ps(out + 8 * s, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(set8(1.0f), f), lower),
                                                _mm256_mul_ps(f, upper)));
  }
}
// Adds half of a three-point weighted sum of the offsets to each of the 48 positions, in place, so
// a second call would add it again. Ten offsets are read, 0 to 9.
ORVEK_AVX2 int offsetSpline8(const int* first, const float* w0, const float* w1, const float* w2,
                             const float* offsets, float* positions) {
  // first[j] is 0..5 for j < 48, so offsets i, i + 1 and i + 2 are picked by lane from offsets
  // 0..7, 1..8 and 2..9 (the same values as gathers give, at a fraction of their cost).
  const __m256 from0 = _mm256_loadu_ps(offsets);
  const __m256 from1 = _mm256_loadu_ps(offsets + 1);
  const __m256 from2 = _mm256_loadu_ps(offsets + 2);
  for (int j = 0; j < 48; j += 8) {
    const __m256i i0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + j));
    const __m256 sum = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(w0 + j), _mm256_permutevar8x32_ps(from0, i0)),
                      _mm256_mul_ps(_mm256_loadu_ps(w1 + j), _mm256_permutevar8x32_ps(from1, i0))),
        _mm256_mul_ps(_mm256_loadu_ps(w2 + j), _mm256_permutevar8x32_ps(from2, i0)));
    _mm256_storeu_ps(positions + j,
                     _mm256_add_ps(_mm256_loadu_ps(positions + j), _mm256_mul_ps(set8(0.5f), sum)));
  }
  return 48;
}
// re' = (re rr + (im (-ri))) + g n_re and im' = (im rr + re ri) + g n_im: the scalar loop's
// re rr - im ri and re ri + im rr, the subtraction as the addition of the negated product and the
// sum's terms swapped, both exact.
ORVEK_AVX2 int advanceNoiseStates8(const float* noiseRe, const float* noiseIm, const float* gain,
                                   const float* noise, float* state, int bins) {
  // Steps by four, since one vector holds four complex bins. All the arrays have two floats per
  // bin: noiseRe holds rr twice, noiseIm holds -ri and then ri, and gain is given for both parts.
  int i = 0;
  for (; i + 4 <= bins; i += 4) {
    const __m256 b = _mm256_loadu_ps(state + 2 * i);
    // Swaps the real and imaginary part of each bin, so that the cross terms need a single
    // multiplication.
    const __m256 swapped = _mm256_permute_ps(b, _MM_SHUFFLE(2, 3, 0, 1));
    const __m256 turned = _mm256_add_ps(_mm256_mul_ps(b, _mm256_loadu_ps(noiseRe + 2 * i)),
                                        _mm256_mul_ps(swapped, _mm256_loadu_ps(noiseIm + 2 * i)));
    _mm256_storeu_ps(state + 2 * i,
                     _mm256_add_ps(turned, _mm256_mul_ps(_mm256_loadu_ps(gain + 2 * i),
                                                         _mm256_loadu_ps(noise + 2 * i))));
  }
  return i;
}
#else
// Without x86-64 these functions report nothing done, by returning 0 or the start index, so the
// caller's own loop covers the whole range.
int advanceNoiseStates8(const float*, const float*, const float*, const float*, float*, int) {
  return 0;
}
int offsetSpline8(const int*, const float*, const float*, const float*, const float*, float*) {
  return 0;
}
// Has no count to return and leaves out untouched, so the result must come from elsewhere on these
// builds.
void bandPositions8(const float*, const float*, int, float*) {}
int bandFrame8(const float*, const int*, const float*, float, float, float*, float*, int i0, int) {
  return i0;
}
int bandIntervals8(const float*, float, int i0, int, int&, int*) { return i0; }
int analyseBands8(const float*, const float*, const float*, const float*, const float*,
                  const float*, const float (*)[kBandCount], int, const BandAnalysisOut&) {
  return 0;
}
int prepareRangeBins8(const RateTables&, const RangeBinInputs&, const RangeBinOutputs&) {
  return 0;
}
int driftRotations8(const float*, float*, int) { return 0; }
int advanceBandStates8(const float*, const float*, float*, float*, float*, int) { return 0; }
int shapeBinOutputs8(const float*, const float*, float*, const float*, float, int) { return 0; }
#endif

// Solves up to eight problems of n bins together, replacing each y by its result. r, p and q are
// read for all n entries although only the first n - 1 couple bins, so the arrays must be that
// long. lanes is scratch space; nothing in it is needed from an earlier call.
void bandRecursionKernel8(float* const y[], const float* const b[], const float* const r[],
                          const float* const p[], const float* const q[], int count, int n,
                          KernelLanes8& lanes) {
  assert(count >= 1 && count <= KernelLanes8::kLanes && n <= kMaxSynthBins);
  // kernelLanes touches the first and last row without testing n, so an empty problem must stop
  // here.
  if (n <= 0) return;
#if defined(__x86_64__)
  realsToLanes8(b, count, n, lanes.b);
  realsToLanes8(p, count, n, lanes.p);
  realsToLanes8(q, count, n, lanes.q);
  complexToLanes8(r, count, n, lanes.rRe, lanes.rIm);
  complexToLanes8(y, count, n, lanes.yRe, lanes.yIm);
  kernelLanes(lanes, n);
  // Only y goes back; the other inputs are left unchanged.
  lanesToComplex8(lanes.yRe, lanes.yIm, count, n, y);
#else
  (void)y, (void)b, (void)r, (void)p, (void)q, (void)count, (void)lanes;
  // Where assertions are compiled out, the call does nothing and y keeps its input.
  assert(false && "the eight-lane kernel is for x86-64 CPUs with AVX2");
#endif
}
