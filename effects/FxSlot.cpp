// FxSlot: mix ramps, meters and the lock-free effect hand-over.
#include "effects/FxSlot.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

float peakMeter(Relaxed<float>* levels, const float* const buffers[], int frames, int channels,
                float sampleRate) {
  const float t = sampleRate > 0.0f ? float(frames) / sampleRate : 0.0f;  // seconds in the block
  const float release = sampleRate > 0.0f ? t / (t + 0.1f) : 1.0f;
  float largest = 0.0f;
  for (int c = 0; c < channels; ++c) {
    const float* x = buffers[c];
    float peak = 0.0f;
    int i = 0;
#if defined(__SSE2__)
    // Four running peaks: maxps(v, p) keeps p where v is NaN, as std::max(p, v) does, and the
    // largest of a set is the same in any order, so the peak is the scalar loop's.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peaks = _mm_setzero_ps();
    for (; i + 4 <= frames; i += 4) peaks = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), magnitude), peaks);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peaks);
    for (float v : lanes) peak = std::max(peak, v);
#endif
    for (; i < frames; ++i) peak = std::max(peak, std::fabs(x[i]));
    float level = levels[c];
    level += (peak > level ? 1.0f : release) * (peak - level);
    levels[c] = level > 1e-9f ? level : 0.0f;
    largest = std::max(largest, peak);
  }
  return largest;
}

FxSlot::~FxSlot() {
  delete fx_.load();
  delete retired_;
  delete pending_;
  delete clearing_;
}

void FxSlot::setTempo(float bpm) {
  AudioUse use(*this);
  if (FxBase* fx = fx_.load()) fx->setTempo(bpm);
}

void FxSlot::process(float* const in[2], float* const out[2], int frames) {
  AudioUse use(*this);
  const float rate = sampleRate;
  const float inputPeak = peakMeter(inLevel, in, frames, 2, rate);
  const float maxStep = 300.0f / (rate + 1.0f);  // largest mix change per frame, ~10 ms fades
  FxBase* fx = fx_.load();
  const int installed = type.load(std::memory_order_acquire);
  const float goal = target;
  float m = mix;

  // A ramp that is under way finishes its chunk even when the mix touches 0 or 1 inside it.
  const bool steady = fadeChunkLeft_ == 0 || fadeStep_ == 0.0f;
  if (fx != nullptr && installed >= 0 && (m > 0.0f || goal > 0.0f || !steady)) {
    if (m == 0.0f && steady) fx->reset();  // a fade-in starts from silence (cheap once cleared)
    if (inputPeak == 0.0f && m == goal && steady && restingFx_ == fx &&
        parametersAsAtRest(*fx)) {
      restBlock(*fx, in, out, frames);
      advanceFadeGrid(frames, goal);
      return;
    }
    restingFx_ = nullptr;
    ranSinceClear_.store(true, std::memory_order_relaxed);
    if (m == 1.0f && goal == 1.0f && steady) {
      fx->process(in, out, frames);
      advanceFadeGrid(frames, goal);
    } else {
      const float dry = passDry ? 1.0f : 0.0f;
      float wetL[kChunkFrames];
      float wetR[kChunkFrames];
      float* const wet[2] = {wetL, wetR};
      for (int o = 0; o < frames;) {
        // The ramp's chunks lie on the slot's own grid of frames, not on this call's start, so
        // the fade is the same however the calls cut it.
        if (fadeChunkLeft_ <= 0) {
          fadeChunkLeft_ = kChunkFrames;
          fadeStep_ = std::clamp((goal - m) / float(kChunkFrames), -maxStep, maxStep);
          fadeGoal_ = goal;
        } else if (goal != fadeGoal_) {  // a new target inside a chunk: its remaining frames
          fadeStep_ = std::clamp((goal - m) / float(fadeChunkLeft_), -maxStep, maxStep);
          fadeGoal_ = goal;
        }
        const int n = std::min(fadeChunkLeft_, frames - o);
        float* const chunkIn[2] = {in[0] + o, in[1] + o};
        fx->process(chunkIn, wet, n);
        const float step = fadeStep_;
        for (int j = 0; j < n; ++j) {
          const float d = dry * (1.0f - m);
          out[0][o + j] = d * in[0][o + j] + m * wetL[j];
          out[1][o + j] = d * in[1][o + j] + m * wetR[j];
          m += step;
        }
        fadeChunkLeft_ -= n;
        o += n;
        if (fadeChunkLeft_ == 0 && std::fabs(m - goal) < 0.0001f) m = goal;
      }
      mix = m;
    }
    const float outputPeak = peakMeter(outLevel, out, frames, 2, rate);
    noteQuiet(*fx, inputPeak, outputPeak, frames, rate);
    return;
  }
  quietFrames_ = 0;
  restingFx_ = nullptr;

  // Silent: a main slot passes its input on, a send slot outputs nothing (never its dry bus).
  const size_t bytes = sizeof(float) * size_t(std::max(frames, 0));
  for (int c = 0; c < 2; ++c) {
    outLevel[c] = passDry ? inLevel[c].load() : 0.0f;
    if (!passDry) {
      std::memset(out[c], 0, bytes);
    } else if (out[c] != in[c]) {
      std::memmove(out[c], in[c], bytes);
    }
  }
  mix = 0.0f;
  advanceFadeGrid(frames, 0.0f);
}

void FxSlot::restThrough(const int* pieces, int count, float bpm) {
  AudioUse use(*this);
  FxBase* fx = fx_.load();
  const bool rests = fx != nullptr && restingFx_ == fx && type.load(std::memory_order_acquire) >= 0;
  if (rests && bpm > 0.0f) fx->setTempo(bpm);
  for (int i = 0; i < count; ++i) {
    const int frames = pieces[i];
    if (rests) {
      fx->advance(frames);
      restedFrames += uint64_t(std::max(frames, 0));
    }
    advanceFadeGrid(frames, mix);
  }
}

void FxSlot::noteQuiet(const FxBase& fx, float inputPeak, float outputPeak, int frames, float rate) {
  if (inputPeak != 0.0f || !(outputPeak <= kOutputResolution)) {
    quietFrames_ = 0;
    return;
  }
  quietFrames_ += frames;
  const int64_t restAfter = int64_t(double(fx.tailSeconds()) * rate) + kChunkFrames;
  if (quietFrames_ >= restAfter && mayRest && fx.settled()) {
    restingFx_ = &fx;
    const Param* p = fx.params();
    for (int i = 0; i < 2; ++i) restValues_[i] = p != nullptr ? p[i].effectiveValue() : 0.0f;
  }
}

// A resting effect's block: silence out (a main slot passes its silent input on) while the effect
// advances over it.
void FxSlot::restBlock(FxBase& fx, float* const in[2], float* const out[2], int frames) {
  fx.advance(frames);
  restedFrames += uint64_t(std::max(frames, 0));
  const size_t bytes = sizeof(float) * size_t(std::max(frames, 0));
  for (int c = 0; c < 2; ++c) {
    if (!passDry) {
      std::memset(out[c], 0, bytes);
    } else if (out[c] != in[c]) {
      std::memmove(out[c], in[c], bytes);
    }
  }
  peakMeter(outLevel, out, frames, 2, sampleRate);
}

void FxSlot::advanceFadeGrid(int frames, float restingMix) {
  fadeChunkLeft_ = ((fadeChunkLeft_ - frames) % kChunkFrames + kChunkFrames) % kChunkFrames;
  fadeStep_ = 0.0f;
  fadeGoal_ = restingMix;
}

bool FxSlot::retiredIsUnused() const {
  // seq_cst against AudioUse: a scope that opens after the effect was taken out finds fx_ null.
  return inUse_.load() == 0 || useCount_.load() != retiredAt_;
}

FxBase* FxSlot::setEffect(FxBase* effect, int newType, float rate, Param* params,
                          bool keepValues) {
  assert(effect != nullptr && newType >= 0);
  if (mix != 0.0f || target != 0.0f) return nullptr;
  if (!service()) return nullptr;  // the previous swap or clear has not finished

  takeOut();
  retired_ = taken_;
  taken_ = nullptr;
  pending_ = effect;
  pendingType_ = newType;
  pendingRate_ = rate;
  pendingParams_ = params;
  pendingKeepValues_ = keepValues;
  service();
  return effect;
}

void FxSlot::clearWhenSilent() {
  if (mix != 0.0f || target != 0.0f || swapInProgress()) return;
  if (!ranSinceClear_.load(std::memory_order_relaxed)) return;
  const int installed = type.load();
  if (installed < 0 || fx_.load() == nullptr) return;
  takeOut();
  clearing_ = taken_;
  taken_ = nullptr;
  clearingType_ = installed;
  service();
}

void FxSlot::takeOut() {
  type.store(kTypeSwapping);
  taken_ = fx_.exchange(nullptr);
  retiredAt_ = useCount_.load();
}

bool FxSlot::service() {
  if (retired_ != nullptr || clearing_ != nullptr) {
    if (!retiredIsUnused()) return false;
  }
  if (retired_ != nullptr) {
    delete retired_;
    retired_ = nullptr;
  }
  if (clearing_ != nullptr) {
    FxBase* effect = clearing_;
    clearing_ = nullptr;
    ranSinceClear_.store(false, std::memory_order_relaxed);
    effect->reset();
    fx_.store(effect);
    type.store(clearingType_, std::memory_order_release);  // published last
  }
  if (pending_ != nullptr) install();
  return true;
}

void FxSlot::install() {
  FxBase* effect = pending_;
  Param* params = pendingParams_;
  if (pendingKeepValues_) {
    const float kept[2] = {params[0].requestedValue, params[1].requestedValue};
    installingKeptValues_.store(true, std::memory_order_relaxed);
    effect->setupParams(params);
    params[0].setValue(kept[0]);
    params[1].setValue(kept[1]);
    installingKeptValues_.store(false, std::memory_order_relaxed);
  } else {
    effect->setupParams(params);
  }
  sampleRate = pendingRate_;
  effect->prepare(pendingRate_);
  pending_ = nullptr;
  fx_.store(effect);
  type.store(pendingType_, std::memory_order_release);  // published last
}
