// BandSynth: construction, parameter look-up, notes and rendering.
#include "engine/BandSynth.h"

#include <cstring>

BandSynth::BandSynth() {}

void BandSynth::init(float rate, int /*flags*/) {
  sampleRate = rate;
  ready = 1;
}

void BandSynth::reset(int /*flags*/) { hopFramesLeft = 0; }

void BandSynth::render(float** outputs, int frames, int channels, int offset) {
  if (outputs == nullptr || frames <= 0) return;
  for (int c = 0; c < channels; ++c) {
    if (outputs[c] != nullptr) std::memset(outputs[c] + offset, 0, sizeof(float) * frames);
  }
}

void BandSynth::noteOn(int, float, int, int) {}
void BandSynth::setController(int, float, int) {}
void BandSynth::setNotePressure(float, int, int) {}
void BandSynth::setFx() {}

int BandSynth::findParamIndex(const char* group, const char* name) const {
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    const bool groupMatches = (group == nullptr) ? p.group == nullptr
                                                 : p.group != nullptr && std::strcmp(p.group, group) == 0;
    if (groupMatches && p.name != nullptr && std::strcmp(p.name, name) == 0) return int(i);
  }
  return -1;
}

Param* BandSynth::findParam(const char* group, const char* name) {
  const int i = findParamIndex(group, name);
  return i < 0 ? nullptr : &params[i];
}
