// FxBase defaults and the effect registry.
#include "effects/FxBase.h"

#include <mutex>

#include "effects/ChorusDelay.h"
#include "effects/Dynamics.h"
#include "effects/PlateReverb.h"
#include "effects/RoomReverb.h"
#include "effects/Saturation.h"
#include "effects/SpringReverb.h"

// Supplies the defaults an effect inherits when it has no audio state to clear, tempo to follow or
// motion to continue, and builds the registry of effect types. defineParams initialises two
// caller-owned parameters and keeps their address, through which value and normalized read later.
// initFxRegistry fills the type lists, then derives the name lists from them, so an index means
// the same effect in both.
void FxBase::setupParams(Param* params) { params_ = params; }
void FxBase::reset() {}
void FxBase::setTempo(float) {}
void FxBase::advance(int) {}

void FxBase::defineParams(Param* params, const FxParamSpec (&specs)[2]) {
  for (int i = 0; i < 2; ++i) {
    const FxParamSpec& s = specs[i];
    // Overwrites the current value with the default; FxSlot::install therefore saves requested
    // values before setupParams when they must survive.
    params[i].init(s.curve, s.minimum, s.maximum, s.shape, s.format, s.name, s.defaultValue,
                   /*exported=*/0, /*groupText=*/nullptr, /*firstStateVersion=*/0);
  }
  params_ = params;
}

std::vector<FxBase*> sendFxTypes;
std::vector<FxBase*> mainFxTypes;
std::vector<const char*> sendFxNames;
std::vector<const char*> mainFxNames;

namespace {

// One prototype per class, built on first use, destroyed at exit. Never prepared or processed.
template <typename Fx>
FxBase* prototype() {
  static Fx fx;
  return &fx;
}

void fillNames(const std::vector<FxBase*>& types, std::vector<const char*>& names) {
  names.resize(types.size());
  for (size_t i = 0; i < types.size(); ++i) names[i] = types[i]->getName();
}

}  // namespace

void initFxRegistry() {
  static std::once_flag built;
  std::call_once(built, [] {
    sendFxTypes = {prototype<FxChorus>(),     prototype<ReverbDiffuser>(),
                   prototype<ReverbPlate>(),  prototype<ReverbHall>(),
                   prototype<ReverbSpring>(), prototype<FxTempoDelay>(),
                   prototype<ParaCompress>(), prototype<ParaDist>()};
    mainFxTypes = {prototype<CompGlue>(),    prototype<CompOptical>(), prototype<CompVinyl>(),
                   prototype<CompLimiter>(), prototype<CompTape>(),    prototype<Distorter>()};
    // Must follow both type assignments, because fillNames takes its length and order from them.
    fillNames(mainFxTypes, mainFxNames);
    fillNames(sendFxTypes, sendFxNames);
  });
}
