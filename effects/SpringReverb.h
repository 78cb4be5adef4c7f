// Spring reverb: a send effect (wet only) whose feedback loop holds a spectral delay (Convolver), a
// wobbling short delay, a soft saturation, two allpasses and a resonant tone filter. Worked in
// chunks of 64 frames cut from the stream.
#pragma once

#include <complex>
#include <memory>
#include <vector>

#include "effects/DelayLine.h"
#include "effects/EffectFilters.h"
#include "effects/FxBase.h"
#include "core/fft/Fft.h"

// A short-time Fourier processor (frames of N, hop N / 4) that delays every frequency bin by its
// own fractional number of frames. Latency: N samples. Streams any block size with the same result.
class Convolver {
 public:
  void init(int frameLength, int channels, bool rotate);  // UI thread
  void setup(int frameLength, int partitions);            // UI thread; partitions a power of two
  // delays in frames (fractional), gains linear; count = N / 2 bins.
  void synthesizeImpulse(const float* delays, const float* gains, int count);  // UI thread
  void process(const float* in, float* out, int n);  // audio thread; in and out may be one buffer
  // Audio thread: n samples of silence pass: the positions and the frame count move on as in
  // process; the rings and the spectra history keep what they hold.
  void skip(int n);
  void clear();       // zeroes the partitions (the spectra history); the rings stay
  void clearRings();  // zeroes the input and output rings: nothing from before is heard again

  int frameLength() const { return frameLength_; }
  int partitionCount() const { return partitionCount_; }

 private:
  void processFrame();

  bool rotate_ = false;  // frames rotated by N / 2 before the transform (unused by the spring)
  int frameLength_ = 0;
  int hop_ = 0;
  std::unique_ptr<Fft> fft_;  // interleaved layout
  std::vector<float> analysis_, synthesis_;
  std::vector<float> inputRing_, outputRing_, spectrum_, time_;  // one channel
  int position_ = 0;
  int boundary_ = 0;
  std::vector<float> partitions_;  // partitionCount_ spectra of N floats (N / 2 complex values)
  int partitionCount_ = 0;
  std::vector<int> frameIndex_;                  // per bin
  std::vector<std::complex<float>> near_, far_;  // per bin: weights of frames i and i + 1 old
  int current_ = 0;
};

// "Spring Reverb".
class ReverbSpring : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Length", 50.0f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Color", 50.0f}};
  static constexpr int kChunkFrames = 64;
  static constexpr int kFrameLength = 256;
  const char* getName() const override { return "Spring Reverb"; }
  // The same two parameters as the room reverb.
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new ReverbSpring; }
  void prepare(float sampleRate) override;
  void process(float* const in[2], float* const out[2], int frames) override;
  void reset() override;
  void advance(int frames) override;

  float meanSpectralDelay() const { return meanDelay_; }  // samples
  const Convolver& convolver() const { return convolver_; }

 private:
  struct Settings {
    float rate, inputGain, toneF, toneDamping;  // decay per sample, gain, tone filter
  };
  Settings settings() const;  // from the parameters, once per call
  // A new chunk's wobble step; returns the loop line's delay (samples) and the decay rate its read
  // applies.
  float stepWobble(float rate, float* readRate);
  void startChunk(float rate);

  Convolver convolver_;
  DelayLine allpassLines_[2];
  DelayLine loop_;
  int allpassDelays_[2] = {0, 0};
  TwoPoleState tone_;
  float sampleRate_ = 0.0f;
  float wobblePhase_ = 0.0f;          // cycles, 2.5 Hz
  float meanDelay_ = 0.0f;            // samples
  int chunkFrame_ = 0;                // frames of the current chunk already done
  float loopOut_[kChunkFrames] = {};  // the loop line's output for the current chunk, saturated
  float toLoop_[kChunkFrames] = {};   // what the chunk writes back into the loop line
  BufferUse use_;
};
