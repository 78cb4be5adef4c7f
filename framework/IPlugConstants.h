// Framework constants shared by the plug-in base, its parameters and the host: sample type,
// parameter change sources, bus directions.
#pragma once

namespace iplug {

// The audio buffers of this framework carry 32-bit floats.
using sample = float;

// Who caused a parameter change; passed to OnParamChange and OnParamChangeUI.
enum EParamSource {
  kReset = 0,         // the framework re-announces every value (set-up); no value changed
  kHost = 1,          // host automation or a host-side edit
  kPresetRecall = 2,  // a state or preset was read
  kUI = 3,            // the plug-in's own editor (SendParameterValueFromUI)
  kDelegate = 4,      // the plug-in itself, from code
  kUnknown = 5,
};

enum ERoute { kInput = 0, kOutput = 1 };

}  // namespace iplug
