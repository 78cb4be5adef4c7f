// The saturation effects: tape with a wobbling tone filter and automatic gain, an asymmetric drive
// stage, and a filtered asymmetric fuzz for a send. No buffers; state per channel.
#pragma once

#include <cstdint>

#include "core/Lcg.h"
#include "effects/FxBase.h"

// The tape effect's random state, shared by every CompTape of the process (12345 at load) and drawn
// by their audio threads.
extern SharedLcg tapeRandomState;
// Advances tapeRandomState one step and returns the new state.
uint32_t nextTapeRandom();

// "Tape Simulator" (main).
class CompTape : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Drive", 50.0f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Age", 50.0f}};
  // Wobble and filter targets are set per chunk, cut from the stream (not from each call) so the
  // output does not depend on how the stream is split into calls.
  static constexpr int kChunkFrames = 64;
  const char* getName() const override { return "Tape Simulator"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new CompTape; }
  void prepare(float sampleRate) override { sampleRate_ = sampleRate; }
  void process(float* const in[2], float* const out[2], int frames) override;
  // The wobble draws on and the tone filter's coefficients glide; the filter and saturation states
  // keep what they hold.
  void advance(int frames) override;
  // The automatic gain has come to rest.
  bool settled() const override { return settled_; }

 private:
  // A slow random curve: a quadratic B-spline through three random points, 0..1.
  struct Wobble {
    float phase = 0.0f;
    float r0 = 0.0f, r1 = 0.0f, r2 = 0.0f;
    void advance(float by);
    float value() const;
  };
  struct Channel {
    float s = 0.0f, z = 0.0f;               // tone filter state and integrator
    float u = 0.0f, h = 0.0f;               // saturation stage
    float g = 1.0f;                         // output gain
    float k = 0.0f, m = 0.0f, b = 0.0f;     // frequency, damping and band mix, gliding
    float dk = 0.0f, dm = 0.0f, db = 0.0f;  // their increments per frame in this chunk
    Wobble frequency, mix;
  };

  void startChunk(float w, float a);

  float sampleRate_ = 0.0f;
  Channel channels_[2];
  int chunkFrame_ = 0;  // frames of the current chunk already done
  bool settled_ = false;  // the last frame left both output gains as they were
};

// "Transformer Amp" (main): Gain in dB of drive, Bias makes one half clip harder.
class Distorter : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.0f, 48.0f, 0.0f, "%.0f dB", "Gain", 12.0f},
      {Param::kLinear, -100.0f, 100.0f, 0.0f, "%.0f", "Bias", 20.0f}};
  const char* getName() const override { return "Transformer Amp"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new Distorter; }
  void prepare(float sampleRate) override { sampleRate_ = sampleRate; }
  void process(float* const in[2], float* const out[2], int frames) override;
  bool settled() const override { return settled_; }  // the smoothed gains have come to rest

 private:
  float sampleRate_ = 0.0f;
  float h_[2] = {1.0f, 0.0f};  // smoothed gains, left and right
  bool settled_ = false;       // the last frame left both as they were
};

// "Stereo Fuzz" (send): wet only.
class ParaDist : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f%%", "Drive", 50.0f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Color", 50.0f}};
  const char* getName() const override { return "Stereo Fuzz"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new ParaDist; }
  void prepare(float sampleRate) override { sampleRate_ = sampleRate; }
  void process(float* const in[2], float* const out[2], int frames) override;
  // The coefficients glide on as in the calls process would have had; the filter states keep what
  // they hold.
  void advance(int frames) override;

 private:
  struct Settings {
    float qq, den, da, db;  // the shaper's two terms; the coefficients' steps per frame
  };
  Settings settings(int frames) const;  // from the parameters, once per call of frames
  float sampleRate_ = 0.0f;
  float z_[2] = {0.0f, 0.0f};  // integrators
  float s_[2] = {0.0f, 0.0f};  // filter states
  float a_ = 0.0f, b_ = 0.0f;  // coefficients, gliding
};
