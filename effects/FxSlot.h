// FxSlot: one of the engine's four effect positions. Owns its effect, fades it in and out with a
// per-sample mix ramp, meters its input and output, and takes new effects from the UI thread
// without locks.
//
// Threads. Audio thread: process, setTempo, target, mix, passDry. UI thread: setEffect, service.
// The editor reads inLevel and outLevel. The UI thread touches the effect only while the slot is
// silent (mix and target 0): it marks the slot (type -111), takes the old effect out and retires
// it; the retired effect is deleted, and the new one set up and published, only once the audio
// thread cannot be inside the slot any more (it was not in the slot, or it has left it since).
// Every audio-thread use of the effect sits inside one AudioUse scope, which is what the UI thread
// checks. The audio thread never waits.
#pragma once

#include <atomic>
#include <cstdint>

#include "effects/FxBase.h"
#include "core/Param.h"
#include "core/Relaxed.h"

// Block peak follower: instant rise, release of about 100 ms; a level not above 1e-9 becomes 0.
// levels: channels entries. Returns the block's largest |x| over all channels.
float peakMeter(Relaxed<float>* levels, const float* const buffers[], int frames, int channels,
                float sampleRate);

class FxSlot {
 public:
  static constexpr int kChunkFrames = 64;     // the crossfade's step is set once per chunk
  static constexpr int kTypeNone = -1;        // nothing installed yet
  static constexpr int kTypeSwapping = -111;  // a replacement is under way
  // Half the step of a 24-bit output: an output whose peak stays at or below it is silence.
  static constexpr float kOutputResolution = 1.0f / 16777216.0f;

  FxSlot() = default;
  ~FxSlot();
  FxSlot(const FxSlot&) = delete;
  FxSlot& operator=(const FxSlot&) = delete;

  // audio thread. in and out may be the same buffers.
  void process(float* const in[2], float* const out[2], int frames);
  // audio thread: passes the engine tempo to the effect, if there is one.
  void setTempo(float bpm);

  // UI thread: installs a newly created effect (owned by the slot from here on) and returns it, or
  // returns null when the slot is not silent or a swap is still under way (the caller then deletes
  // the effect). params: the slot's two effect Params; keepValues keeps their requested values
  // across setupParams (clamped by the new ranges). When the old effect may still be in use, the
  // installation completes in a later service call.
  FxBase* setEffect(FxBase* effect, int newType, float rate, Param* params, bool keepValues);
  // UI thread, every idle tick: deletes a retired effect and completes a pending installation once
  // the audio thread has left the slot. Returns true when no swap is under way any more.
  bool service();
  // UI thread, every idle tick: once a powered-off slot has faded out, clears its effect's audio
  // state here rather than on the audio thread at the next fade-in (a reverb's buffers are
  // megabytes). The effect is taken out of the slot like a swap, reset when the audio thread has
  // left it, and put back. Does nothing while the slot sounds or when the effect has not run since
  // its last clear.
  void clearWhenSilent();
  // Any thread: true while the installation of a keep-values effect sets up its Params, whose
  // listener then hears values that are kept, not edited.
  bool installingKeptValues() const {
    return installingKeptValues_.load(std::memory_order_relaxed);
  }
  // UI thread: a replacement or a clear has been accepted but not yet completed.
  bool swapInProgress() const {
    return retired_ != nullptr || pending_ != nullptr || clearing_ != nullptr;
  }

  // The installed effect; audio thread inside process/setTempo, or UI thread.
  FxBase* effect() const { return fx_.load(std::memory_order_acquire); }
  // audio thread: the effect rests. Once the slot's input has been silent (exactly zero) and its
  // output at or below kOutputResolution for the effect's tail plus one chunk, and the effect has
  // settled (FxBase::settled), process no longer runs the effect while the input stays silent,
  // the mix is not fading and neither effect parameter moves: the output is silence and the
  // effect only advances (FxBase::advance) over those frames, so its clocks stay where process
  // would have taken them. A parameter that moves wakes it until it has settled again.
  bool resting() const {
    const FxBase* fx = fx_.load();
    return restingFx_ != nullptr && restingFx_ == fx && parametersAsAtRest(*fx);
  }
  // audio thread: the engine slept through pieces (count lengths in frames) in which this slot
  // would have run at rest (or silent), one process call each: a resting effect advances over each
  // (after setTempo with bpm when bpm > 0), and the fade grid moves on as those calls would have
  // moved it.
  void restThrough(const int* pieces, int count, float bpm);
  // audio thread: a fade's chunk is under way (it finishes even where the mix meets its target).
  bool fading() const { return fadeChunkLeft_ != 0 && fadeStep_ != 0.0f; }

  Relaxed<float> inLevel[2];   // editor reads; peak of the input per channel
  Relaxed<float> outLevel[2];  // editor reads; peak of the output per channel
  Relaxed<float> sampleRate = 0.0f;  // rate of the installed effect; written by the UI thread
  Relaxed<float> target = 0.0f;      // 0 or 1; written by the render before every process
  Relaxed<float> mix = 0.0f;         // current mix 0..1; written by the audio thread
  uint8_t passDry = 0;               // 1 on the main slots; audio thread only
  bool mayRest = true;  // audio thread; tests clear it to keep the effect awake for comparison
  uint64_t restedFrames = 0;  // audio thread writes; frames the effect rested through (tests)
  std::atomic<int> type{kTypeNone};  // list index of the installed effect; UI writes, audio reads

 private:
  // Brackets one audio-thread use of the effect; the UI thread frees nothing while one is open
  // that began before the effect was taken out.
  class AudioUse {
   public:
    explicit AudioUse(FxSlot& slot) : slot_(slot) { slot_.inUse_.store(1); }
    ~AudioUse() {
      slot_.useCount_.fetch_add(1);
      slot_.inUse_.store(0);
    }
    AudioUse(const AudioUse&) = delete;
    AudioUse& operator=(const AudioUse&) = delete;

   private:
    FxSlot& slot_;
  };
  friend class FxSlotTestAccess;

  bool retiredIsUnused() const;
  // audio thread: counts quiet frames after a block that ran the effect; starts the rest.
  void noteQuiet(const FxBase& fx, float inputPeak, float outputPeak, int frames, float rate);
  void restBlock(FxBase& fx, float* const in[2], float* const out[2], int frames);
  // The effect's two parameters have the values they had when the rest began.
  bool parametersAsAtRest(const FxBase& fx) const {
    const Param* p = fx.params();
    return p == nullptr ||
           (p[0].effectiveValue() == restValues_[0] && p[1].effectiveValue() == restValues_[1]);
  }
  // audio thread: frames passed at rest (mix steady at restingMix); the fade grid moves on.
  void advanceFadeGrid(int frames, float restingMix);
  void install();
  // Takes the installed effect out into taken_ (type kTypeSwapping) and notes the use count.
  void takeOut();

  std::atomic<FxBase*> fx_{nullptr};  // published after prepare; UI writes, audio reads
  std::atomic<int> inUse_{0};         // audio thread inside an AudioUse
  std::atomic<uint32_t> useCount_{0}; // AudioUse scopes completed
  // UI thread only.
  FxBase* retired_ = nullptr;  // taken out, possibly still in use by the audio thread
  uint32_t retiredAt_ = 0;     // useCount_ when it was taken out
  FxBase* pending_ = nullptr;  // accepted, installed once retired_ is gone
  int pendingType_ = kTypeNone;
  float pendingRate_ = 0.0f;
  Param* pendingParams_ = nullptr;
  bool pendingKeepValues_ = false;
  FxBase* taken_ = nullptr;     // just taken out by takeOut
  FxBase* clearing_ = nullptr;  // taken out to be reset, then put back with clearingType_
  int clearingType_ = kTypeNone;
  std::atomic<bool> ranSinceClear_{false};  // audio thread sets it when the effect ran
  // Audio thread only: frames of silent input and quiet output in a row, and the effect that rests
  // (null when none; a swapped-in effect never inherits the rest).
  int64_t quietFrames_ = 0;
  const FxBase* restingFx_ = nullptr;
  float restValues_[2] = {0.0f, 0.0f};  // the effect's parameters when the rest began
  std::atomic<bool> installingKeptValues_{false};  // written: UI thread, inside install
  // The mix ramp, audio thread only: frames left in the current chunk of the slot's fade grid
  // (0: the next frame starts a chunk), the per-frame step for it and the target it heads for.
  int fadeChunkLeft_ = 0;
  float fadeStep_ = 0.0f;
  float fadeGoal_ = 0.0f;
};
