// BandSynth::setFx: the UI thread's idle-tick hand-over. Swaps an effect whose slot wants another
// type (or was prepared for another rate) once the slot is silent, clears the effect of a slot that
// was switched off, applies the LFOs' loop switches to their shapes, and publishes changed track
// sounds into the tracks' rings.
#include <cstddef>

#include "engine/BandSynth.h"

void BandSynth::setFx() {  // UI thread
  modMatrix.syncLfoLoops();
  if (!ready) return;
  bool allInstalled = true;
  for (int s = 0; s < kFxSlotCount; ++s) {
    FxSlot& slot = fxSlots[s];
    const std::vector<FxBase*>& list = s < 2 ? sendFxTypes : mainFxTypes;
    slot.service();  // frees a retired effect, completes a pending installation
    const int t = int(params[size_t(fxSlotParamIndex(s, FxSlotParam::kType))].effectiveValue());
    if (t < 0 || t >= int(list.size())) continue;
    const bool stale = t != slot.type.load() || slot.sampleRate != sampleRate;
    if (stale && !slot.swapInProgress() && slot.mix == 0.0f && slot.target == 0.0f &&
        sampleRate > 1.0f) {
      FxBase* fx = list[size_t(t)]->create();
      Param* slotParams = &params[size_t(fxSlotParamIndex(s, FxSlotParam::kFirst))];
      // The same type made again for a new rate keeps the user's values, as a state load does.
      const bool keep = keepEffectValues != 0 || t == slot.type.load();
      if (slot.setEffect(fx, t, sampleRate, slotParams, keep) == nullptr) delete fx;
    } else if (!stale) {
      slot.clearWhenSilent();  // a powered-off slot's buffers are cleared here, not at fade-in
    }
    if (slot.type.load() != t) allInstalled = false;
  }
  if (keepEffectValues && allInstalled) keepEffectValues = 0;

  for (Track& track : tracks) {
    for (int i = 0; i < 2; ++i) track.rings[i].publish(track.sounds.slot(i));
  }
}

bool BandSynth::isKeptEffectValue(const Param* param) const {  // any thread
  for (int s = 0; s < kFxSlotCount; ++s) {
    const Param* first = &params[size_t(fxSlotParamIndex(s, FxSlotParam::kFirst))];
    if (param >= first && param < first + 2) return fxSlots[s].installingKeptValues();
  }
  return false;
}
