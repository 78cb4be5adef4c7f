// Plate reverb: a send effect (wet only), a four-line feedback delay network with eight diffusion
// steps and a Hadamard mix, worked in chunks of 64 frames cut from the stream.
#pragma once

#include <vector>

#include "effects/DelayLine.h"
#include "effects/FxBase.h"

// A ring whose read and write positions advance together: its loop delay is its length.
struct PlateLine {
  std::vector<float> buffer;  // exactly the line's length
  int readPosition = 0;
  int writePosition = 0;
};

// "Plate Reverb".
class ReverbPlate : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Length", 50.0f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Brightness", 50.0f}};
  static constexpr int kChunkFrames = 64;
  static constexpr int kLines = 4;
  static constexpr int kDiffusers = 8;
  const char* getName() const override { return "Plate Reverb"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new ReverbPlate; }
  void prepare(float sampleRate) override;
  void process(float* const in[2], float* const out[2], int frames) override;
  void reset() override;
  void advance(int frames) override;

  int lineLength(int k) const { return static_cast<int>(lines_[k].buffer.size()); }

 private:
  struct Targets {
    float feedback[kLines], damping[kLines], input;
  };
  Targets targets() const;  // from the parameters, once per call
  // A new chunk's steps of the gains; reads the lines' returns into back_ (or, when skipping, only
  // moves their read positions).
  void startChunk(const Targets& t, bool skipping);

  float sampleRate_ = 0.0f;
  float inputGain_ = 0.0f;
  float low_[kLines] = {};       // lowpass states
  float feedback_[kLines] = {};  // feedback gains, gliding
  float damping_[kLines] = {};   // damping coefficients, gliding
  float mix_[kLines][kLines] = {};
  PlateLine lines_[kLines];
  DelayLine diffusers_[kDiffusers];
  // The current chunk: what the lines gave back, and the per-frame steps of the gains.
  int chunkFrame_ = 0;
  float back_[kLines][kChunkFrames] = {};
  float inStep_ = 0.0f;
  float inputRamp_ = 0.0f;  // the input gain within the chunk, frame by frame
  float feedbackStep_[kLines] = {};
  float dampingStep_[kLines] = {};
  BufferUse use_;
};
