// Host parameters made from engine Params.
#include "plugin/HostParams.h"

#include <cstdio>

// Describes an engine Param to the host: the name is built first, then range and current value are
// taken from the Param itself. Stepped Params become integers with named values; the others become
// doubles whose shape follows the curve. Names too long for the buffer are cut but still
// terminated.
void hostParamName(const Param& param, char* text, int size) {
  const char* name = param.name != nullptr ? param.name : "";
  if (param.group != nullptr) {
    std::snprintf(text, static_cast<size_t>(size), "%s %s", param.group, name);
  } else {
    std::snprintf(text, static_cast<size_t>(size), "%s", name);
  }
}

void initHostParam(iplug::IParam& hostParam, const Param& param) {
  char name[100];
  hostParamName(param, name, sizeof name);
  const float current = param.modulated ? param.modulatedValue.load() : param.value.load();
  if (param.curveType == Param::kStepped) {
    // Both ends come from the Param's own mapping of normalized 0 and 1, so the host's range
    // cannot drift from the engine's.
    const int minimum = static_cast<int>(param.fromNormalized(0.0f));
    const int maximum = static_cast<int>(param.fromNormalized(1.0f));
    hostParam.InitInt(name, static_cast<int>(current), minimum, maximum, "", 0, "");
    // Value names count from the Param's minimum (name k is value minimum + k).
    for (int k = 0; k < param.valueNameCount; ++k)
      hostParam.SetDisplayText(minimum + k, param.valueNames[k]);
    // Stops here so that the double set-up below does not replace the integer one.
    return;
  }
  iplug::IParam::Shape shape = iplug::IParam::ShapeLinear();
  if (param.curveType == Param::kSignedPower) shape = iplug::IParam::ShapePowCurve(param.shape);
  if (param.curveType == Param::kExponential) shape = iplug::IParam::ShapeExp();
  hostParam.InitDouble(name, current, param.fromNormalized(0.0f), param.fromNormalized(1.0f), 0.001,
                       "", 0, param.group != nullptr ? param.group : "", shape,
                       iplug::IParam::kUnitCustom);
}
