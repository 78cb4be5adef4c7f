// Chorus and tempo delay: send effects built on modulated delay lines.
#pragma once

#include <algorithm>

#include "effects/FxBase.h"

class FxChorus : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kExponential, 1.0f, 100.0f, 0.0f, "%.1f cent", "Depth", 5.0f},
      {Param::kSignedPower, 0.5f, 10.0f, 2.0f, "%.2f Hz", "Rate", 1.0f}};
  const char* getName() const override { return "Chorus"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new FxChorus; }
  void prepare(float sampleRate) override { sampleRate_ = sampleRate; }
  // Wet only; silent until its processing lands.
  void process(float* const[2], float* const out[2], int frames) override {
    std::fill_n(out[0], frames, 0.0f);
    std::fill_n(out[1], frames, 0.0f);
  }

 private:
  float sampleRate_ = 0.0f;
};

class FxTempoDelay : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 1.0f, 8.0f, 0.0f, "%.1f", "Length", 2.7f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f%%", "Feedback", 50.0f}};
  const char* getName() const override { return "Tempo Delay"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new FxTempoDelay; }
  void prepare(float sampleRate) override { sampleRate_ = sampleRate; }
  // Wet only; silent until its processing lands.
  void process(float* const[2], float* const out[2], int frames) override {
    std::fill_n(out[0], frames, 0.0f);
    std::fill_n(out[1], frames, 0.0f);
  }

 private:
  float sampleRate_ = 0.0f;
};

