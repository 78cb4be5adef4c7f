// Diffuser and room reverb: send effects, wet only. Their chunks (16 frames for the diffuser, 64
// for the room) are cut from the stream, not from each call, so the per-chunk glides and taps do
// not depend on how the host splits its blocks.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Lcg.h"
#include "effects/DelayLine.h"
#include "effects/EffectFilters.h"
#include "effects/FxBase.h"

// "Diffuser": a pre-delay, then eight delay-and-rotate steps whose lengths follow Length.
class ReverbDiffuser : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Length", 50.0f},
      {Param::kSignedPower, 0.0f, 300.0f, 2.0f, "%.0f ms", "Pre-delay", 10.0f}};
  static constexpr int kChunkFrames = 16;
  static constexpr int kLines = 8;
  const char* getName() const override { return "Diffuser"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new ReverbDiffuser; }
  void prepare(float sampleRate) override;
  void process(float* const in[2], float* const out[2], int frames) override;
  void reset() override;
  void advance(int frames) override;

 private:
  float lineScale() const;       // of the line capacities, from Length
  int preDelaySamples() const;   // from Pre-delay
  void glideDelays(float scale);  // a new chunk's one-sample steps of the line delays
  DelayLine lines_[kLines];
  MultiDelay preDelay_;
  int delays_[kLines] = {};  // current line delays, samples; glide one sample per chunk
  MergeLowState merge_;
  float sampleRate_ = 0.0f;
  int chunkFrame_ = 0;  // frames of the current chunk already done
  BufferUse use_;
};

// A feedback reverb with modulated taps, twelve diffusion lines, a shelving damping filter, a
// resonant tone filter and mono bass.
class HallEngine {
 public:
  static constexpr int kChunkFrames = 64;
  static constexpr int kTapCapacity = 8256;  // samples, at every rate

  // Settings, read by process.
  float preDelayMs = 5.0f;
  float decaySeconds = 1.0f;  // the level falls by about 30 dB in this time
  float highDamping = 30.0f;  // 0..100
  float bassWidth = 100.0f;   // 0..100; 100 leaves the bass alone
  float tapDepth = 5.0f;      // tap modulation depth
  float toneKHz = 2.0f;       // tone filter frequency
  float toneResonance = 50.0f;

  void prepare(float sampleRate, int channels, float baseSeconds, float ratio);  // UI thread
  void reset();  // audio thread; clears every buffer
  void process(float* const in[], float* const out[], int n);
  void advance(int n);  // as FxBase::advance, with the settings process reads
  void setLfoPhase(float cycles) { lfoPhase_ = cycles; }
  float tailSeconds() const { return tailSeconds_; }  // its delay paths end to end

 private:
  struct Settings {
    float rate, depth, feed, toneF, toneDamping, merge;
    int pre;  // samples
  };
  Settings settings();  // also aims the damping filter's coefficients
  void stepLfo();
  float tapDelay(int tap, float depth) const;  // samples
  void startChunk(float depth, float rate);

  float sampleRate_ = 0.0f;
  int channels_ = 2;
  DelayLine diffusion_[6];  // set A
  DelayLine allpasses_[6];  // set B
  DelayLine taps_[2];
  MultiDelay preDelay_;
  float lfoPhase_ = 0.0f;  // cycles, 0.5 Hz
  TwoPoleState tone_;
  RampedFirstOrderState damping_;
  float tailSeconds_ = 0.0f;  // as FxBase::tailSeconds
  float totalDelay_ = 0.0f;  // samples
  float lineSum_ = 0.0f;     // samples
  MergeLowState merge_;
  int chunkFrame_ = 0;                  // frames of the current chunk already done
  float tapOut_[2][kChunkFrames] = {};  // the taps' output for the current chunk
};

// The seed the next ReverbHall object takes (12345 at load); each takes its own and moves it on.
// Objects are made on the UI thread; tests store it to repeat a run.
extern std::atomic<uint32_t> roomReverbSeeds;

// "Room Reverb": maps Length and Color onto the hall engine.
class ReverbHall : public FxBase {
 public:
  static constexpr FxParamSpec kParams[2] = {
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Length", 50.0f},
      {Param::kLinear, 0.0f, 100.0f, 0.0f, "%.0f", "Color", 50.0f}};
  const char* getName() const override { return "Room Reverb"; }
  void setupParams(Param* params) override { defineParams(params, kParams); }
  FxBase* create() const override { return new ReverbHall; }
  void prepare(float sampleRate) override;
  void process(float* const in[2], float* const out[2], int frames) override;
  void advance(int frames) override;
  // Clears the engine and starts the tap modulation at a random point, drawn from the effect's own
  // generator (the C library's would take a lock shared with other threads).
  void reset() override;

 private:
  void applySettings();  // Length and Color onto the engine's settings
  HallEngine engine_;
  // Drawn by this effect's reset only; every object starts elsewhere.
  Lcg random_{nextSeed()};
  BufferUse use_;

  static uint32_t nextSeed();
};
