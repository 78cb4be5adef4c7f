// The engine's process-wide random state.
#include "engine/EngineRandom.h"

#include "core/Lcg.h"

namespace {

constinit SharedLcg engineRandomState{12345u};

}  // namespace

uint32_t nextEngineRandom() { return engineRandomState.next(); }

void setEngineRandomState(uint32_t state) { engineRandomState.store(state); }
