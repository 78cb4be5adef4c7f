// Unscaled inverse real FFT from a split half spectrum, one algorithm on every SIMD path.
//
// The size/2-point complex transform runs as radix-2 Stockham passes over split real and
// imaginary arrays: every pass reads element r and r + size/4 for r in 0..size/4 and writes its sum
// and twiddled difference, so the lanes of any width hold independent butterflies. The scalar, SSE2
// and AVX2 kernels perform the same float operations in the same order (no fused multiply-adds),
// so they give the same bits. The last pass writes the interleaved time samples straight to the
// output and the first reads the caller's spectrum, so no copy surrounds the transform.
#pragma once

#include <vector>

#include "core/fft/SimdPath.h"

class RealInverseFft {
 public:
  // UI thread (allocates). log2Size >= 1: a transform of 2^log2Size real samples.
  explicit RealInverseFft(int log2Size);

  int size() const { return size_; }

  // Any thread that owns this object; allocates nothing. re and im hold size/2 floats each, split
  // layout (im[0] is the Nyquist value); out receives size floats and may equal re or im.
  void run(const float* re, const float* im, float* out, SimdPath path);

 private:
  int size_;
  int half_;    // complex points of the inner transform
  int stages_;  // log2(half_)
  std::vector<float> preRe_, preIm_;      // e^(+2 pi i k / size), k < half_
  std::vector<float> stageRe_, stageIm_;  // every pass but the last, from stageOffset_[pass]
  std::vector<int> stageOffset_;
  std::vector<float> work_;               // two split complex buffers of half_ points
};
