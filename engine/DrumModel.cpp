// Drum models and the per-voice frame generator that turns a blob pair into band frames.
#include "engine/DrumModel.h"

int drumModelCount() { return kDrumModelCount; }

const char* drumModelName(int index) {
  if (index < 0 || index >= kDrumModelCount) return "";
  return drumModels[index].name;
}
