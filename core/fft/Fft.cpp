// Real FFT: the forward transform over KissFFT repacked into the two layouts, the inverse our own.
#include "core/fft/Fft.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include <kiss_fftr.h>

#include "core/fft/SimdPath.h"

// Forward transforms go through KissFFT and inverse ones through inverse_, with the layouts
// converted on the way. forward pads its input in work_, has KissFFT fill spectrum_ with size/2 +
// 1 complex bins and packs those into size floats; inversePacked uses the same work_ to pull an
// interleaved spectrum apart. The cast of spectrum_ to KissFFT's bins rests on this size check.
static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float), "KissFFT must be built for float");

// Stops at k = 30, the last power of two an int holds; zero, negatives and values such as 48 give
// -1.
int log2OfPowerOfTwo(int n) {
  for (int k = 0; k < 31; ++k) {
    if (n == (1 << k)) return k;
  }
  return -1;
}

// inverse_ is declared before log2Size_ and so is built first: it must clamp the argument itself,
// not read the member.
Fft::Fft(int log2Size, int mode)
    : mode_(mode == kFftSplit ? kFftSplit : kFftInterleaved),
      inverse_(std::clamp(log2Size, kMinLog2Size, kMaxLog2Size)),
      log2Size_(std::clamp(log2Size, kMinLog2Size, kMaxLog2Size)),
      size_(1 << log2Size_) {
  assert(log2Size == log2Size_ && "FFT size out of range");
  assert((mode == 0 || mode == 1 || mode == 2) && "unknown FFT layout");
  forwardSetup_ = kiss_fftr_alloc(size_, 0, nullptr, nullptr);
  if (forwardSetup_ == nullptr) throw std::bad_alloc();
  work_.assign(static_cast<size_t>(size_), 0.0f);
  spectrum_.assign(static_cast<size_t>(size_ + 2), 0.0f);
  scale_ = 1.0f / static_cast<float>(size_);
}

Fft::~Fft() {
  kiss_fftr_free(forwardSetup_);
}

void Fft::forward(const float* in, float* out, int count) {
  const int n = std::clamp(count, 0, size_);
  float* frame = work_.data();
  if (n > 0) std::memmove(frame, in, static_cast<size_t>(n) * sizeof(float));
  std::fill(frame + n, frame + size_, 0.0f);

  kiss_fft_cpx* bins = reinterpret_cast<kiss_fft_cpx*>(spectrum_.data());
  kiss_fftr(forwardSetup_, frame, bins);

  const int half = size_ / 2;
  if (mode_ == kFftSplit) {
    float* re = out;
    float* im = out + half;
    // With size 8 the five bins become re = r0 r1 r2 r3 and im = r4 i1 i2 i3.
    re[0] = bins[0].r;
    im[0] = bins[half].r;
    for (int k = 1; k < half; ++k) {
      re[k] = bins[k].r;
      im[k] = bins[k].i;
    }
  } else {
    out[0] = bins[0].r;
    out[1] = bins[half].r;
    for (int k = 1; k < half; ++k) {
      out[2 * k] = bins[k].r;
      out[2 * k + 1] = bins[k].i;
    }
  }
}

void Fft::inverseSplit(const float* re, const float* im, float* out) {
  inverse_.run(re, im, out, simdPath());
}

void Fft::inversePacked(const float* data, float* out) {
  const int half = size_ / 2;
  if (mode_ == kFftSplit) {
    inverse_.run(data, data + half, out, simdPath());
    return;
  }
  float* re = work_.data();
  float* im = re + half;
  for (int k = 0; k < half; ++k) {
    re[k] = data[2 * k];
    im[k] = data[2 * k + 1];
  }
  inverse_.run(re, im, out, simdPath());
}
