// The dynamics effects: four stereo-linked compressors and a limiter, all per-frame gain computers
// without buffers. Gains are kept in base-2 log units (g) or linear, as each class says.
#pragma once

#include "effects/FxBase.h"

// Each compressor has settled (FxBase::settled) once a frame of silent input leaves its gain state
// as it was: the float recurrence has then reached the point it holds at through silence.
//
// Seconds a compressor's gain takes, at its slowest Speed, to come back from full reduction to
// within the output's resolution: the time its state still shapes what follows a silence.
inline constexpr float kDynamicsTailSeconds = 5.0f;

// "Sticky Compressor" (main): ratio 3 above a threshold that falls as Gain rises; makeup = Gain.
class CompGlue : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.0f, 48.0f, 0.0f, "%.0f dB", "Gain", 6.0f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Speed", 50.0f}};
  const char* getName() const override { return "Sticky Compressor"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new CompGlue; }
  void prepare(float sampleRate) override {
    sampleRate_ = sampleRate;
    tailSeconds_ = kDynamicsTailSeconds;
  }
  void process(float* const in[2], float* const out[2], int frames) override;
  bool settled() const override { return settled_; }

 private:
  float sampleRate_ = 0.0f;
  float g_ = 0.0f;  // gain, log2 units
  bool settled_ = false;  // the last frame left the gain state as it was
};

// "Limiter" (main): input gain Gain, peaks held below a ceiling of -0.2 dB.
class CompLimiter : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.0f, 48.0f, 0.0f, "%.0f dB", "Gain", 0.0f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Speed", 50.0f}};
  const char* getName() const override { return "Limiter"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new CompLimiter; }
  void prepare(float sampleRate) override {
    sampleRate_ = sampleRate;
    tailSeconds_ = kDynamicsTailSeconds;
  }
  void process(float* const in[2], float* const out[2], int frames) override;
  bool settled() const override { return settled_; }

  // ex(0.2 lnPerDb), about -0.2 dB: no output sample reaches it.
  static float ceiling();

 private:
  float sampleRate_ = 0.0f;
  float g1_ = 1.0f;  // first and second smoothed gains, linear
  float g2_ = 1.0f;
  bool settled_ = false;  // the last frame left the gain state as it was
};

// "L.A. Optical" (main): a programme-dependent leveller; large gain differences move faster.
class CompOptical : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.0f, 48.0f, 0.0f, "%.0f dB", "Gain", 12.0f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Speed", 50.0f}};
  const char* getName() const override { return "L.A. Optical"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new CompOptical; }
  void prepare(float sampleRate) override {
    sampleRate_ = sampleRate;
    tailSeconds_ = kDynamicsTailSeconds;
  }
  void process(float* const in[2], float* const out[2], int frames) override;
  bool settled() const override { return settled_; }

 private:
  float sampleRate_ = 0.0f;
  float e_ = 1.0f;  // envelope, linear
  float g_ = 1.0f;  // gain, linear
  bool settled_ = false;  // the last frame left the gain state as it was
};

// "Upward Compressor" (main): raises passages below a threshold with slope 1 - 1/Ratio.
class CompVinyl : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.1f, 10.0f, 0.0f, "%.1f", "Ratio", 2.0f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Speed", 50.0f}};
  const char* getName() const override { return "Upward Compressor"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new CompVinyl; }
  void prepare(float sampleRate) override {
    sampleRate_ = sampleRate;
    tailSeconds_ = kDynamicsTailSeconds;
    g_ = 0.0f;
  }
  void process(float* const in[2], float* const out[2], int frames) override;
  bool settled() const override { return settled_; }
  void reset() override {
    g_ = 0.0f;
    p_ = 0.0f;
  }

 private:
  float sampleRate_ = 0.0f;
  float g_ = 0.0f;  // gain, log2 units
  float p_ = 0.0f;  // decaying peak, linear
  bool settled_ = false;  // the last frame left the gain state as it was
};

// "Compressor" (send): pivots the gain around -15 dB, louder peaks down, quieter up.
class ParaCompress : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.1f, 10.0f, 0.0f, "%.1f", "Ratio", 3.0f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Speed", 50.0f}};
  const char* getName() const override { return "Compressor"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new ParaCompress; }
  void prepare(float sampleRate) override {
    sampleRate_ = sampleRate;
    tailSeconds_ = kDynamicsTailSeconds;
  }
  void process(float* const in[2], float* const out[2], int frames) override;
  bool settled() const override { return settled_; }

 private:
  float sampleRate_ = 0.0f;
  float g_ = 0.0f;  // gain, log2 units
  bool settled_ = false;  // the last frame left the gain state as it was
};
