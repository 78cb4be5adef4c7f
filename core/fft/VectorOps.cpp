// Float-vector operations: plain loops that the compiler vectorises; sums run in four lanes.
#include "core/fft/VectorOps.h"

#include <cfloat>
#include <cstring>

// Works through caller-owned float arrays in single passes and keeps nothing between calls. The
// elementwise operations write one result per index, while vecDot and vecSumSquares gather four
// partial sums and join them in a fixed order. A count of zero or less leaves the arrays
// untouched.
void vecAdd(float* dst, const float* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] += src[i];
}

void vecMagSquared(const float* in, float* out, int n, bool packed) {
  if (n <= 0) return;
  // Index 0 is left to the line below, because only there can the second float be something other
  // than an imaginary part.
  for (int i = 1; i < n; ++i) out[i] = in[2 * i] * in[2 * i] + in[2 * i + 1] * in[2 * i + 1];
  out[0] = packed ? in[0] * in[0] : in[0] * in[0] + in[1] * in[1];
}

void vecCopy(const float* src, float* dst, int n) {
  // A negative n cast to size_t would become a huge byte count, hence the test.
  if (n > 0) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(float));
}

float vecDot(const float* a, const float* b, int n) {
  float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int k = 0; k < 4; ++k) lane[k] += a[i + k] * b[i + k];
  }
  // The remainder goes into lane 0: with n = 10, two rounds of four fill the lanes and elements 8
  // and 9 are added here.
  for (; i < n; ++i) lane[0] += a[i] * b[i];
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

float vecMaxIndex(const float* a, int n, int* index) {
  float best = -FLT_MAX;
  int at = -1;
  for (int i = 0; i < n; ++i) {
    // The equality test lets a first entry of exactly -FLT_MAX be chosen; after that only a
    // strictly larger value wins, so ties keep the earliest index.
    if (a[i] > best || (at < 0 && a[i] == best)) {
      best = a[i];
      at = i;
    }
  }
  if (index != nullptr) *index = at;
  return best;
}

void vecMulAdd(const float* a, int strideA, const float* b, int strideB, const float* c,
               int strideC, float* out, int strideOut, int n) {
  // Unit strides get their own loop over contiguous elements, which is easier to vectorise; the
  // values are the same as in the strided loop.
  if (strideA == 1 && strideB == 1 && strideC == 1 && strideOut == 1) {
    for (int i = 0; i < n; ++i) out[i] = a[i] * b[i] + c[i];
    return;
  }
  for (int i = 0; i < n; ++i) {
    out[i * strideOut] = a[i * strideA] * b[i * strideB] + c[i * strideC];
  }
}

void vecScale(float* a, int n, float factor) {
  for (int i = 0; i < n; ++i) a[i] *= factor;
}

void vecFill(float* a, int stride, int n, float value) {
  for (int i = 0; i < n; ++i) a[i * stride] = value;
}

// out must not overlap re or im: the first round already writes out[1], which would destroy an
// input not yet read.
void vecInterleave(const float* re, const float* im, float* out, int n) {
  for (int i = 0; i < n; ++i) {
    out[2 * i] = re[i];
    out[2 * i + 1] = im[i];
  }
}

float vecSumSquares(const float* a, int stride, int n) {
  float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int k = 0; k < 4; ++k) {
      // The stride scales the element index, not the lane: with stride 2, the first round reads
      // a[0], a[2], a[4] and a[6].
      const float v = a[(i + k) * stride];
      lane[k] += v * v;
    }
  }
  for (; i < n; ++i) {
    const float v = a[i * stride];
    lane[0] += v * v;
  }
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}
