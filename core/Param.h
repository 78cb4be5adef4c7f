// Param: the program's parameter record. Maps a value to a normalized position 0..1 along one of six
// curves, formats it, carries two modulation offsets, remembers what the engine last used and tells
// one listener when the value changes.
//
// Threads: the UI thread sets values (knobs, states, presets, host-side edits through the plug-in),
// the audio thread too (host automation through the plug-in), and the audio thread writes offsets,
// the modulated value and the heard value. There is no lock; every shared field is a single value
// written whole (a relaxed atomic).
#pragma once

#include <cstdint>
#include <functional>

#include "core/Relaxed.h"

struct Param {
  enum Curve : int32_t {
    kLinear = 0,
    kSignedPower = 1,
    kPowerOfValue = 2,
    kExponential = 3,
    kLogarithmic = 4,
    kStepped = 5,
  };
  // An argument of setSnapPoints that stands for no value.
  static constexpr float kNoSnap = 1e35f;

  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void valueChanged(Param* param) = 0;
  };

  // Writes the value's text into text (size bytes, always terminated).
  using DisplayFunction = std::function<void(float value, char* text, int size)>;
  // Turns a number a user typed into a value (decibels to gain, say).
  using ValueFunction = std::function<float(float typed)>;

  int32_t curveType = kLinear;
  const char* name = nullptr;
  const char* group = nullptr;   // "Track 1", "Global", "Mod1", ...; null when none
  const char* format = nullptr;  // printf format, or for stepped Params value names split by "|"
  const char* const* valueNames = nullptr;  // value minimum + k has name k
  DisplayFunction displayFunction;
  ValueFunction valueFunction;
  int32_t valueNameCount = 0;
  int32_t firstVersion = 0;  // state version that first stored this Param
  Listener* listener = nullptr;
  Relaxed<float> value = 0.0f;
  float defaultValue = 0.0f;
  Relaxed<float> modulatedValue = __builtin_nanf("");
  Relaxed<float> heardValue = 0.0f;      // engine, after each render: the value it used
  Relaxed<float> requestedValue = 0.0f;  // last setValue argument before clamping
  Relaxed<float> offsetA = 0.0f;         // modulation offsets, normalized units
  Relaxed<float> offsetB = 0.0f;
  int32_t ownIndex = -1;   // position in the engine's list
  int32_t hostIndex = -1;  // host parameter index; -1 when not exported
  Relaxed<int32_t> modulated = 0;         // 1 while offsetA + offsetB != 0
  Relaxed<int32_t> modulatedInBlock = 0;  // set with the modulated value; cleared by clearModulation
  Relaxed<int32_t> heardFlag = 0;         // engine, after each render: modulatedInBlock of that block
  float minimum = 0.0f;  // curve ends (for kPowerOfValue, before the power)
  float maximum = 1.0f;
  float shape = 1.0f;    // exponent of kSignedPower and kPowerOfValue, scale of kLogarithmic
  float snapValues[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int32_t snapCount = 0;

  // exported: 1 for a host parameter, 0 otherwise (the engine fills in the real host index).
  void init(int32_t curve, float minimumValue, float maximumValue, float shapeValue,
            const char* formatText, const char* nameText, float defaultVal, int32_t exported,
            const char* groupText, int32_t firstStateVersion);
  void setEnumNames(const char* const* names, int32_t count);
  void setSnapPoints(float a, float b = kNoSnap, float c = kNoSnap, float d = kNoSnap);

  float fromNormalized(float x) const;
  float toNormalized(float v) const;
  // Clamps into the curve's range and tells the listener whenever v differs from the stored value.
  // A NaN is ignored: the value stays as it was.
  void setValue(float v);
  float setNormalized(float x);

  // The modulated value while modulated, else the value: what the engine and the editor read.
  float effectiveValue() const { return modulated ? modulatedValue.load() : value.load(); }

  void addModulationA(float d);
  void addModulationB(float d);
  void updateModulatedValue();
  void clearModulation();
  float offsetFromDefault() const;
  bool isCentredDefault() const;

  void formatValue(char* text, int size, float v) const;
  void getDisplayText(char* text, int size) const { formatValue(text, size, value); }

  void writeValue(uint8_t* buffer, int& position, int size) const;
  // version < firstVersion (and >= 0): the stored state predates this Param, so it takes its
  // default and the position stays; version -1 always reads.
  void readValue(const uint8_t* buffer, int& position, int size, int version);
};
