// Diffuser and room reverb: send effects.
#pragma once

#include <algorithm>

#include "effects/FxBase.h"

class ReverbDiffuser : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Length", 50.0f},
      {Param::kSignedPower, 0.0f, 300.0f, 2.0f, "%.0f ms", "Pre-delay", 10.0f}};
  const char* getName() const override { return "Diffuser"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new ReverbDiffuser; }
  void prepare(float sampleRate) override { sampleRate_ = sampleRate; }
  // Wet only; silent until its processing lands.
  void process(float* const[2], float* const out[2], int frames) override {
    std::fill_n(out[0], frames, 0.0f);
    std::fill_n(out[1], frames, 0.0f);
  }

 private:
  float sampleRate_ = 0.0f;
};

class ReverbHall : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Length", 50.0f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Color", 50.0f}};
  const char* getName() const override { return "Room Reverb"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new ReverbHall; }
  void prepare(float sampleRate) override { sampleRate_ = sampleRate; }
  // Wet only; silent until its processing lands.
  void process(float* const[2], float* const out[2], int frames) override {
    std::fill_n(out[0], frames, 0.0f);
    std::fill_n(out[1], frames, 0.0f);
  }

 private:
  float sampleRate_ = 0.0f;
};

