// EffectRack: effect hand-over on the UI thread, the slots' run and rest on the audio thread, and the
// value ranges an installation still pending from a state read will apply.
//
// Sections: hand-over; run and rest; state values.
#include "engine/fx/EffectRack.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/fft/VectorOps.h"
#include "effects/FxBase.h"

namespace {

const std::vector<FxBase*>& slotTypes(int slot) { return slot < 2 ? sendFxTypes : mainFxTypes; }

}  // namespace

// ---- Hand-over --------------------------------------------------------------------------------

void EffectRack::service(float sampleRate) {  // UI thread
  bool allInstalled = true;
  for (int s = 0; s < kFxSlotCount; ++s) {
    FxSlot& slot = slots_[s];
    const std::vector<FxBase*>& list = slotTypes(s);
    slot.service();  // frees a retired effect, completes a pending installation
    const int t = int(params_[fxSlotParamIndex(s, FxSlotParam::kType)].effectiveValue());
    if (t < 0 || t >= int(list.size())) continue;
    const bool stale = t != slot.type.load() || slot.sampleRate != sampleRate;
    if (stale && !slot.swapInProgress() && slot.mix == 0.0f && slot.target == 0.0f &&
        sampleRate > 1.0f) {
      FxBase* fx = list[size_t(t)]->create();
      Param* slotParams = &params_[fxSlotParamIndex(s, FxSlotParam::kFirst)];
      // The same type made again for a new rate keeps the user's values, as a state load does.
      const bool keep = keepValues_ != 0 || t == slot.type.load();
      if (slot.setEffect(fx, t, sampleRate, slotParams, keep) == nullptr) delete fx;
    } else if (!stale) {
      slot.clearWhenSilent();  // a powered-off slot's buffers are cleared here, not at fade-in
    }
    if (slot.type.load() != t) allInstalled = false;
  }
  if (keepValues_ && allInstalled) keepValues_ = 0;
}

bool EffectRack::isKeptEffectValue(const Param* param) const {  // any thread
  for (int s = 0; s < kFxSlotCount; ++s) {
    const Param* first = &params_[fxSlotParamIndex(s, FxSlotParam::kFirst)];
    if (param >= first && param < first + 2) return slots_[s].installingKeptValues();
  }
  return false;
}

// ---- Run and rest -----------------------------------------------------------------------------

void EffectRack::run(float** outputs, int channels, int pos, int frames, float* const sendBus[2][2],
                     double tempo, float sampleRate) {  // audio thread
  if (!on_ || frames <= 0) return;
  float* mainL = outputs[0] ? outputs[0] + pos : nullptr;
  float* mainR = outputs[1 % channels] ? outputs[1 % channels] + pos : nullptr;
  for (int s = 0; s < kFxSlotCount; ++s) {
    FxSlot& slot = slots_[s];
    slot.target = slotTarget(s, sampleRate);
    if (s < 2) {
      if (slot.mix == 0.0f && slot.target == 0.0f) continue;  // nothing to add: skipped entirely
      slot.setTempo(float(tempo));
      if (!(slot.sampleRate > 0.0f)) continue;
      float* const bus[2] = {sendBus[s][0], sendBus[s][1]};
      slot.process(bus, bus, frames);
      if (mainL != nullptr) vecAdd(mainL, bus[0], frames);
      if (mainR != nullptr) vecAdd(mainR, bus[1], frames);
    } else {
      slot.passDry = 1;
      if (!(slot.sampleRate > 0.0f)) continue;
      if (mainL != nullptr && mainR != nullptr && mainL != mainR) {
        float* const io[2] = {mainL, mainR};
        slot.process(io, io, frames);
      } else {
        // A mono host or a missing channel: run the slot on a copy and write back what exists.
        float* l = copy_[0];
        float* r = copy_[1];
        for (int i = 0; i < frames; ++i) {
          l[i] = mainL ? mainL[i] : 0.0f;
          r[i] = mainR ? mainR[i] : (mainL ? mainL[i] : 0.0f);
        }
        float* const io[2] = {l, r};
        slot.process(io, io, frames);
        if (mainL != nullptr && mainL == mainR) {
          for (int i = 0; i < frames; ++i) mainL[i] = 0.5f * (l[i] + r[i]);
        } else {
          if (mainL != nullptr) std::memcpy(mainL, l, sizeof(float) * size_t(frames));
          if (mainR != nullptr) std::memcpy(mainR, r, sizeof(float) * size_t(frames));
        }
      }
    }
  }
}

float EffectRack::slotTarget(int s, float sampleRate) const {
  const FxSlot& slot = slots_[s];
  const int wanted = int(params_[fxSlotParamIndex(s, FxSlotParam::kType)].effectiveValue());
  const bool on = params_[fxSlotParamIndex(s, FxSlotParam::kPower)].effectiveValue() > 0.5f;
  // An effect prepared for another rate fades out too, so service re-creates it at this one.
  return slot.type.load(std::memory_order_acquire) == wanted && on && slot.sampleRate == sampleRate
             ? 1.0f
             : 0.0f;
}

bool EffectRack::atRest(float sampleRate) const {  // audio thread
  if (!on_) return true;
  for (int s = 0; s < kFxSlotCount; ++s) {
    const FxSlot& slot = slots_[s];
    const float target = slotTarget(s, sampleRate);
    const bool off = slot.mix == 0.0f && target == 0.0f;
    if (slot.fading() || (!off && !(slot.resting() && slot.mix == target))) return false;
  }
  return true;
}

// The pieces' slot calls as run would make them on silence, each resting: the effects advance over
// each piece as the call they would have had, the fade grids move on. Nothing that decides a slot's
// call changes between the pieces of one render.
void EffectRack::rest(const int* pieces, int count, double tempo, float sampleRate) {
  if (!on_) return;
  for (int s = 0; s < kFxSlotCount; ++s) {
    FxSlot& slot = slots_[s];
    slot.target = slotTarget(s, sampleRate);
    const bool send = s < 2;
    if (send && slot.mix == 0.0f && slot.target == 0.0f) continue;
    if (!send) slot.passDry = 1;
    // A send slot also hears the tempo then, as before each of its calls.
    if (slot.sampleRate > 0.0f) {
      slot.restThrough(pieces, count, send ? float(tempo) : 0.0f);
    } else if (send) {
      slot.setTempo(float(tempo));
    }
  }
}

// ---- State values -----------------------------------------------------------------------------

void EffectRack::notePendingRanges() {  // UI thread
  for (int s = 0; s < kFxSlotCount; ++s) {
    PendingRanges& pending = pending_[s];
    pending.type = -1;
    const std::vector<FxBase*>& list = slotTypes(s);
    const int t = int(params_[fxSlotParamIndex(s, FxSlotParam::kType)].effectiveValue());
    // The installed type keeps its ranges, which the values were read into.
    if (t < 0 || t >= int(list.size()) || t == slots_[s].type.load()) continue;
    // The ranges come from a fresh effect of that type: the prototypes are shared by every
    // instance and keep the Params they are given.
    const std::unique_ptr<FxBase> scratch(list[size_t(t)]->create());
    Param defined[2];
    scratch->setupParams(defined);
    for (int i = 0; i < 2; ++i) {
      const float a = defined[i].fromNormalized(0.0f);
      const float b = defined[i].fromNormalized(1.0f);
      pending.low[i] = std::fmin(a, b);
      pending.high[i] = std::fmax(a, b);
    }
    pending.type = t;
  }
}

float EffectRack::stateValue(int index) const {  // UI thread
  const Param& param = params_[index];
  const int offset = index - kFirstFxSlotParam;
  if (offset < 0 || offset >= kFxSlotCount * kFxSlotParamCount) return param.value;
  const int s = offset / kFxSlotParamCount;
  const int i = offset % kFxSlotParamCount - FxSlotParam::kFirst;
  const PendingRanges& pending = pending_[s];
  if (i < 0 || i > 1 || pending.type < 0 || keepValues_ == 0) return param.value;
  // Still waiting for that installation: the value it will set (the request, clamped as
  // Param::setValue clamps it).
  const int t = int(params_[fxSlotParamIndex(s, FxSlotParam::kType)].effectiveValue());
  if (t != pending.type || slots_[s].type.load() == t) return param.value;
  return std::fmin(std::fmax(param.requestedValue.load(), pending.low[i]), pending.high[i]);
}
