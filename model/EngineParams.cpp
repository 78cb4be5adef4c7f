// The display and value functions the engine's Params share with the host texts.
#include "model/EngineParams.h"

#include <cmath>
#include <cstdio>
#include <utility>

void gainToDbText(float value, char* text, int size) {
  if (text == nullptr || size <= 0) return;
  // Ten bytes include the terminator, so nine characters at most, however large the buffer. A gain
  // of 0.5 reads "-6 dB" and 0 reads "-inf dB".
  const int n = size < 10 ? size : 10;
  std::snprintf(text, static_cast<size_t>(n), "%+.0f dB", 20.0 * std::log10(static_cast<double>(value)));
}

// The factor 0.05 is 1/20, which inverts 20 log10: -6 dB gives about 0.501.
float dbToGain(float decibels) { return std::pow(10.0f, decibels * 0.05f); }

void panToText(float value, char* text, int size) {
  if (text == nullptr || size <= 0) return;
  const int n = size < 10 ? size : 10;
  // The side comes from the value before rounding, so -30 reads "30 L" and -0.3 reads "0 L".
  const char side = value < 0.0f ? 'L' : (value > 0.0f ? 'R' : ' ');
  std::snprintf(text, static_cast<size_t>(n), "%.0f %c", std::fabs(static_cast<double>(value)), side);
}

void setParamFunctions(Param& param, Param::DisplayFunction display, Param::ValueFunction value) {
  param.displayFunction = std::move(display);
  param.valueFunction = std::move(value);
}
