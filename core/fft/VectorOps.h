// Small float-vector operations of the engine's inner loops. Counts and strides are in elements;
// none of them allocates, so all are safe on the audio thread.
#pragma once

#include <algorithm>

// dst[i] += src[i]
void vecAdd(float* dst, const float* src, int n);
// in holds n interleaved complex values; out[i] = |in_i|^2. With packed set, in[1] is the packed
// Nyquist term and is dropped: out[0] = in[0]^2.
void vecMagSquared(const float* in, float* out, int n, bool packed);
// dst[i] = src[i]; the ranges may overlap.
void vecCopy(const float* src, float* dst, int n);
float vecDot(const float* a, const float* b, int n);
// The largest a[i] and, through index when not null, its first index; -1 and -FLT_MAX for n <= 0.
// NaN entries are never chosen.
float vecMaxIndex(const float* a, int n, int* index);
// out[i * strideOut] = a[i * strideA] * b[i * strideB] + c[i * strideC]
void vecMulAdd(const float* a, int strideA, const float* b, int strideB, const float* c,
               int strideC, float* out, int strideOut, int n);
// a[i] *= factor
void vecScale(float* a, int n, float factor);
// a[i * stride] = value
void vecFill(float* a, int stride, int n, float value);
// out[2i] = re[i], out[2i + 1] = im[i]
void vecInterleave(const float* re, const float* im, float* out, int n);
// sum of a[i * stride]^2
float vecSumSquares(const float* a, int stride, int n);

inline int clampInt(int x, int lo, int hi) { return std::min(std::max(x, lo), hi); }
inline float clampFloat(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
