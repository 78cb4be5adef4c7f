// Real FFT of a power-of-two size with a choice of two spectrum layouts.
//
// Layouts of an N-point spectrum (N floats, forward sign e^-i, inverse unscaled):
//   interleaved (kFftInterleaved): [X0.re, X(N/2).re, X1.re, X1.im, X2.re, X2.im, ...]
//   split (kFftSplit):              re = [X0.re, X1.re, ... X(N/2-1).re]         in [0, N/2)
//                                   im = [X(N/2).re, X1.im, ... X(N/2-1).im]     in [N/2, N)
// Bin 0 and the Nyquist bin are real, so the Nyquist value rides in the slot of bin 0's imaginary
// part in both layouts. The inverse of the forward transform is N times the input.
//
// Each Fft owns its transform state and work buffers: separate objects may run on separate
// threads. The transforms allocate nothing and may run in place (out may equal in, re or data).
// The inverse runs on the SIMD path in use (simdPath()), with the same bits on every path.
#pragma once

#include <vector>

#include "core/fft/RealInverseFft.h"

struct kiss_fftr_state;  // KissFFT's real-transform setup

// The k < 32 with 2^k = n, else -1.
int log2OfPowerOfTwo(int n);

enum FftMode : int {
  kFftSplit = 0,
  kFftInterleaved = 1,  // a requested mode 2 is also interleaved
};

class Fft {
 public:
  static constexpr int kMinLog2Size = 1;
  static constexpr int kMaxLog2Size = 24;

  // UI thread (allocates). log2Size in kMinLog2Size..kMaxLog2Size.
  Fft(int log2Size, int mode);
  ~Fft();
  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;

  int size() const { return size_; }
  int log2Size() const { return log2Size_; }
  int mode() const { return mode_; }
  float scale() const { return scale_; }  // 1 / size, the factor that undoes forward + inverse

  // Any thread that owns this object. The first count inputs (0..size) are used, the rest of the
  // frame is zero; out receives size floats in this object's layout.
  void forward(const float* in, float* out, int count);
  // re and im hold size/2 floats each, split layout (im[0] is the Nyquist value); out: size floats.
  void inverseSplit(const float* re, const float* im, float* out);
  // data holds size floats in this object's layout; out: size floats.
  void inversePacked(const float* data, float* out);

 private:
  int mode_;
  kiss_fftr_state* forwardSetup_ = nullptr;
  RealInverseFft inverse_;
  std::vector<float> work_;      // size floats: the padded frame, or an interleaved spectrum split
  std::vector<float> spectrum_;  // size/2 + 1 complex bins (re, im pairs), KissFFT's own layout
  float scale_;
  int log2Size_;
  int size_;
};
