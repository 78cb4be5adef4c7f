// Inverse real FFT kernels: scalar reference, SSE2 and AVX2, bit for bit the same.
//
// Sections: element arithmetic (the one definition of every float operation), scalar passes, SSE2
// passes, AVX2 passes, set-up and dispatch. A pass of width W handles W consecutive butterflies r;
// butterflies of one twiddle group (r >> t equal) land in blocks of 2^t outputs, so groups smaller
// than W are put in place with lane shuffles, larger ones with plain stores.
#include "core/fft/RealInverseFft.h"

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#define ORVEK_AVX2 __attribute__((target("avx2")))
#endif

namespace {

// Passes below this keep a twiddle per butterfly (groups narrower than eight lanes load them
// whole); later passes keep one per group, so the tables stay near size/2 entries at any size.
constexpr int kExpandedPasses = 3;

struct Buffers {
  const float* re;  // the caller's split spectrum
  const float* im;
  float* a;  // two split complex work buffers: re in [0, half), im in [half, 2 half)
  float* b;
};

// ---- Element arithmetic. z = (X[k] + conj(X[half-k])) + i w_k (X[k] - conj(X[half-k])) folds
// the real spectrum into the spectrum of the half-size complex sequence x[2m] + i x[2m+1].
inline void foldElement(float xr, float xi, float cr, float ci, float tr, float ti, float& zr,
                        float& zi) {
  const float er = xr + cr, ei = xi - ci;
  const float dr = xr - cr, di = xi + ci;
  const float orr = dr * tr - di * ti, oi = dr * ti + di * tr;
  zr = er - oi;
  zi = ei + orr;
}

inline void butterfly(float ar, float ai, float br, float bi, float wr, float wi, float& sr,
                      float& si, float& dr, float& di) {
  sr = ar + br;
  si = ai + bi;
  const float xr = ar - br, xi = ai - bi;
  dr = xr * wr - xi * wi;
  di = xr * wi + xi * wr;
}

// ---- Scalar passes. The fold starts at bin `from` >= 1, so the wide paths finish their tails here.
void foldScalar(const Buffers& buf, const float* tr, const float* ti, int half, int from) {
  float* zr = buf.a;
  float* zi = buf.a + half;
  for (int k = from; k < half; ++k) {
    foldElement(buf.re[k], buf.im[k], buf.re[half - k], buf.im[half - k], tr[k], ti[k], zr[k], zi[k]);
  }
}

void passScalar(const float* x, float* y, const float* wr, const float* wi, int half, int t) {
  const int quarter = half / 2;
  const int s = 1 << t;
  for (int r = 0; r < quarter; ++r) {
    const int pos = r + ((r >> t) << t);
    const int w = t < kExpandedPasses ? r : r >> t;
    butterfly(x[r], x[half + r], x[r + quarter], x[half + r + quarter], wr[w], wi[w], y[pos],
              y[half + pos], y[pos + s], y[half + pos + s]);
  }
}

// The last pass has one twiddle, 1: the difference is not multiplied.
void lastPassScalar(const float* x, float* out, int half) {
  const int quarter = half / 2;
  for (int r = 0; r < quarter; ++r) {
    const float ar = x[r], ai = x[half + r], br = x[r + quarter], bi = x[half + r + quarter];
    out[2 * r] = ar + br;
    out[2 * r + 1] = ai + bi;
    out[2 * (r + quarter)] = ar - br;
    out[2 * (r + quarter) + 1] = ai - bi;
  }
}

#if defined(__x86_64__)
// ---- SSE2 passes (four butterflies at a time).
inline __m128 reverse4(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

int foldSse2(const Buffers& buf, const float* tr, const float* ti, int half) {
  int k = 1;
  for (; k + 4 <= half; k += 4) {
    const __m128 xr = _mm_loadu_ps(buf.re + k), xi = _mm_loadu_ps(buf.im + k);
    const __m128 cr = reverse4(_mm_loadu_ps(buf.re + half - k - 3));
    const __m128 ci = reverse4(_mm_loadu_ps(buf.im + half - k - 3));
    const __m128 wr = _mm_loadu_ps(tr + k), wi = _mm_loadu_ps(ti + k);
    const __m128 er = _mm_add_ps(xr, cr), ei = _mm_sub_ps(xi, ci);
    const __m128 dr = _mm_sub_ps(xr, cr), di = _mm_add_ps(xi, ci);
    const __m128 orr = _mm_sub_ps(_mm_mul_ps(dr, wr), _mm_mul_ps(di, wi));
    const __m128 oi = _mm_add_ps(_mm_mul_ps(dr, wi), _mm_mul_ps(di, wr));
    _mm_storeu_ps(buf.a + k, _mm_sub_ps(er, oi));
    _mm_storeu_ps(buf.a + half + k, _mm_add_ps(ei, orr));
  }
  return k;
}

void passSse2(const float* x, float* y, const float* wr, const float* wi, int half, int t) {
  const int quarter = half / 2;
  const int s = 1 << t;
  for (int r = 0; r < quarter; r += 4) {
    const __m128 ar = _mm_loadu_ps(x + r), ai = _mm_loadu_ps(x + half + r);
    const __m128 br = _mm_loadu_ps(x + r + quarter), bi = _mm_loadu_ps(x + half + r + quarter);
    const __m128 w0 = t < kExpandedPasses ? _mm_loadu_ps(wr + r) : _mm_set1_ps(wr[r >> t]);
    const __m128 w1 = t < kExpandedPasses ? _mm_loadu_ps(wi + r) : _mm_set1_ps(wi[r >> t]);
    const __m128 sr = _mm_add_ps(ar, br), si = _mm_add_ps(ai, bi);
    const __m128 xr = _mm_sub_ps(ar, br), xi = _mm_sub_ps(ai, bi);
    const __m128 dr = _mm_sub_ps(_mm_mul_ps(xr, w0), _mm_mul_ps(xi, w1));
    const __m128 di = _mm_add_ps(_mm_mul_ps(xr, w1), _mm_mul_ps(xi, w0));
    if (s >= 4) {
      const int pos = r + ((r >> t) << t);
      _mm_storeu_ps(y + pos, sr);
      _mm_storeu_ps(y + half + pos, si);
      _mm_storeu_ps(y + pos + s, dr);
      _mm_storeu_ps(y + half + pos + s, di);
    } else if (s == 2) {
      _mm_storeu_ps(y + 2 * r, _mm_movelh_ps(sr, dr));
      _mm_storeu_ps(y + 2 * r + 4, _mm_movehl_ps(dr, sr));
      _mm_storeu_ps(y + half + 2 * r, _mm_movelh_ps(si, di));
      _mm_storeu_ps(y + half + 2 * r + 4, _mm_movehl_ps(di, si));
    } else {
      _mm_storeu_ps(y + 2 * r, _mm_unpacklo_ps(sr, dr));
      _mm_storeu_ps(y + 2 * r + 4, _mm_unpackhi_ps(sr, dr));
      _mm_storeu_ps(y + half + 2 * r, _mm_unpacklo_ps(si, di));
      _mm_storeu_ps(y + half + 2 * r + 4, _mm_unpackhi_ps(si, di));
    }
  }
}

inline void storeComplex4(float* p, __m128 re, __m128 im) {
  _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
  _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
}

void lastPassSse2(const float* x, float* out, int half) {
  const int quarter = half / 2;
  for (int r = 0; r < quarter; r += 4) {
    const __m128 ar = _mm_loadu_ps(x + r), ai = _mm_loadu_ps(x + half + r);
    const __m128 br = _mm_loadu_ps(x + r + quarter), bi = _mm_loadu_ps(x + half + r + quarter);
    storeComplex4(out + 2 * r, _mm_add_ps(ar, br), _mm_add_ps(ai, bi));
    storeComplex4(out + 2 * (r + quarter), _mm_sub_ps(ar, br), _mm_sub_ps(ai, bi));
  }
}

// ---- AVX2 passes (eight butterflies at a time).
ORVEK_AVX2 inline __m256 reverse8(__m256 v) {
  return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

ORVEK_AVX2 int foldAvx2(const Buffers& buf, const float* tr, const float* ti, int half) {
  int k = 1;
  for (; k + 8 <= half; k += 8) {
    const __m256 xr = _mm256_loadu_ps(buf.re + k), xi = _mm256_loadu_ps(buf.im + k);
    const __m256 cr = reverse8(_mm256_loadu_ps(buf.re + half - k - 7));
    const __m256 ci = reverse8(_mm256_loadu_ps(buf.im + half - k - 7));
    const __m256 wr = _mm256_loadu_ps(tr + k), wi = _mm256_loadu_ps(ti + k);
    const __m256 er = _mm256_add_ps(xr, cr), ei = _mm256_sub_ps(xi, ci);
    const __m256 dr = _mm256_sub_ps(xr, cr), di = _mm256_add_ps(xi, ci);
    const __m256 orr = _mm256_sub_ps(_mm256_mul_ps(dr, wr), _mm256_mul_ps(di, wi));
    const __m256 oi = _mm256_add_ps(_mm256_mul_ps(dr, wi), _mm256_mul_ps(di, wr));
    _mm256_storeu_ps(buf.a + k, _mm256_sub_ps(er, oi));
    _mm256_storeu_ps(buf.a + half + k, _mm256_add_ps(ei, orr));
  }
  return k;
}

// Blocks of s sums and s differences, alternating, from eight of each (s = 1, 2 or 4).
ORVEK_AVX2 inline void storeInterleaved8(float* p, __m256 sum, __m256 diff, int s) {
  __m256 lo, hi;
  if (s == 4) {
    lo = sum;
    hi = diff;
  } else if (s == 2) {
    lo = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(sum), _mm256_castps_pd(diff)));
    hi = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(sum), _mm256_castps_pd(diff)));
  } else {
    lo = _mm256_unpacklo_ps(sum, diff);
    hi = _mm256_unpackhi_ps(sum, diff);
  }
  _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

ORVEK_AVX2 void passAvx2(const float* x, float* y, const float* wr, const float* wi, int half,
                         int t) {
  const int quarter = half / 2;
  const int s = 1 << t;
  for (int r = 0; r < quarter; r += 8) {
    const __m256 ar = _mm256_loadu_ps(x + r), ai = _mm256_loadu_ps(x + half + r);
    const __m256 br = _mm256_loadu_ps(x + r + quarter);
    const __m256 bi = _mm256_loadu_ps(x + half + r + quarter);
    const __m256 w0 = t < kExpandedPasses ? _mm256_loadu_ps(wr + r) : _mm256_set1_ps(wr[r >> t]);
    const __m256 w1 = t < kExpandedPasses ? _mm256_loadu_ps(wi + r) : _mm256_set1_ps(wi[r >> t]);
    const __m256 sr = _mm256_add_ps(ar, br), si = _mm256_add_ps(ai, bi);
    const __m256 xr = _mm256_sub_ps(ar, br), xi = _mm256_sub_ps(ai, bi);
    const __m256 dr = _mm256_sub_ps(_mm256_mul_ps(xr, w0), _mm256_mul_ps(xi, w1));
    const __m256 di = _mm256_add_ps(_mm256_mul_ps(xr, w1), _mm256_mul_ps(xi, w0));
    if (s >= 8) {
      const int pos = r + ((r >> t) << t);
      _mm256_storeu_ps(y + pos, sr);
      _mm256_storeu_ps(y + half + pos, si);
      _mm256_storeu_ps(y + pos + s, dr);
      _mm256_storeu_ps(y + half + pos + s, di);
    } else {
      storeInterleaved8(y + 2 * r, sr, dr, s);
      storeInterleaved8(y + half + 2 * r, si, di, s);
    }
  }
}

ORVEK_AVX2 void lastPassAvx2(const float* x, float* out, int half) {
  const int quarter = half / 2;
  for (int r = 0; r < quarter; r += 8) {
    const __m256 ar = _mm256_loadu_ps(x + r), ai = _mm256_loadu_ps(x + half + r);
    const __m256 br = _mm256_loadu_ps(x + r + quarter);
    const __m256 bi = _mm256_loadu_ps(x + half + r + quarter);
    // Real and imaginary parts alternate: the same shuffle as blocks of one.
    storeInterleaved8(out + 2 * r, _mm256_add_ps(ar, br), _mm256_add_ps(ai, bi), 1);
    storeInterleaved8(out + 2 * (r + quarter), _mm256_sub_ps(ar, br), _mm256_sub_ps(ai, bi), 1);
  }
}
#endif

}  // namespace

// ---- Set-up and dispatch.
RealInverseFft::RealInverseFft(int log2Size)
    : size_(1 << log2Size), half_(size_ / 2), stages_(log2Size - 1) {
  assert(log2Size >= 1 && log2Size < 31);
  const double twoPi = 2.0 * std::numbers::pi;
  preRe_.resize(size_t(half_));
  preIm_.resize(size_t(half_));
  for (int k = 0; k < half_; ++k) {
    preRe_[size_t(k)] = float(std::cos(twoPi * k / size_));
    preIm_[size_t(k)] = float(std::sin(twoPi * k / size_));
  }
  // Pass t spans groups of n = half / 2^t points; butterfly r of it turns by e^(+2 pi i p / n)
  // with p = r >> t. The last pass (n = 2) turns by 1 and keeps no table.
  const int quarter = half_ / 2;
  for (int t = 0; t + 1 < stages_; ++t) {
    stageOffset_.push_back(int(stageRe_.size()));
    const int n = half_ >> t;
    const int entries = t < kExpandedPasses ? quarter : quarter >> t;
    for (int e = 0; e < entries; ++e) {
      const int p = t < kExpandedPasses ? e >> t : e;
      stageRe_.push_back(float(std::cos(twoPi * p / n)));
      stageIm_.push_back(float(std::sin(twoPi * p / n)));
    }
  }
  work_.assign(size_t(4) * size_t(half_), 0.0f);
}

void RealInverseFft::run(const float* re, const float* im, float* out, SimdPath path) {
  Buffers buf{re, im, work_.data(), work_.data() + 2 * half_};
  const int quarter = half_ / 2;
  int lanes = 1;
#if defined(__x86_64__)
  if (path == SimdPath::kAvx2 && quarter >= 8) {
    lanes = 8;
  } else if (path != SimdPath::kScalar && quarter >= 4) {
    lanes = 4;
  }
#else
  (void)path;
  (void)quarter;
#endif

  // Bin 0 pairs with the Nyquist term, which rides in im[0]; the wide loops start at bin 1.
  foldElement(re[0], 0.0f, im[0], 0.0f, preRe_[0], preIm_[0], buf.a[0], buf.a[half_]);
  int folded = 1;
#if defined(__x86_64__)
  if (lanes == 8) {
    folded = foldAvx2(buf, preRe_.data(), preIm_.data(), half_);
  } else if (lanes == 4) {
    folded = foldSse2(buf, preRe_.data(), preIm_.data(), half_);
  }
#endif
  foldScalar(buf, preRe_.data(), preIm_.data(), half_, folded);
  if (stages_ == 0) {
    out[0] = buf.a[0];
    out[1] = buf.a[1];
    return;
  }

  float* x = buf.a;
  float* y = buf.b;
  for (int t = 0; t + 1 < stages_; ++t) {
    const float* wr = stageRe_.data() + stageOffset_[size_t(t)];
    const float* wi = stageIm_.data() + stageOffset_[size_t(t)];
#if defined(__x86_64__)
    if (lanes == 8) {
      passAvx2(x, y, wr, wi, half_, t);
    } else if (lanes == 4) {
      passSse2(x, y, wr, wi, half_, t);
    } else
#endif
    {
      passScalar(x, y, wr, wi, half_, t);
    }
    std::swap(x, y);
  }
#if defined(__x86_64__)
  if (lanes == 8) {
    lastPassAvx2(x, out, half_);
    return;
  }
  if (lanes == 4) {
    lastPassSse2(x, out, half_);
    return;
  }
#endif
  lastPassScalar(x, out, half_);
}
