// The engine's process-wide random state (Lcg, 12345 at load), drawn by the noise spectrum and the
// tonal unison: several instances' audio threads draw from it, so each draw is one atomic update.
#pragma once

#include <cstdint>

uint32_t nextEngineRandom();
// Sets the state (tests and the static tables' start-up only).
void setEngineRandomState(uint32_t state);
