// Host parameters made from engine Params.
#include "plugin/HostParams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// Turns an engine Param into a host parameter: its full and short names, its range and curve, and
// the conversions between value and text. initHostParam ties the steps together, building the
// names first and then choosing a stepped or a continuous setup. Continuous parameters keep a
// pointer to their Param for showing and parsing values, so that Param must outlive the host
// parameter and stay at its address. Text typed by the user is checked by formatting candidate
// values and comparing the results.
void hostParamName(const Param& param, char* text, int size) {
  const char* name = param.name != nullptr ? param.name : "";
  if (param.group != nullptr) {
    std::snprintf(text, static_cast<size_t>(size), "%s %s", param.group, name);
  } else {
    std::snprintf(text, static_cast<size_t>(size), "%s", name);
  }
}

namespace {

// The editor draws at most 64 characters of a value (the knob's value row).
constexpr int kValueTextSize = 64;

// Display and parsing both go through this function, which is what lets paramValueFromText
// recognise a text that was shown earlier.
std::string paramText(const Param& param, float value) {
  char text[kValueTextSize] = {0};
  param.formatValue(text, sizeof text, value);
  return text;
}

struct ShortWord {
  const char* name;
  const char* word;
};
// The host parameters' names, shortened; a name not listed is used without its blanks.
constexpr ShortWord kShortWords[] = {
    {"Filter", "Filt"},     {"Send 1", "Snd1"},      {"Send 2", "Snd2"},
    {"Timescale", "Time"},  {"Frequency", "Freq"},   {"Contrast", "Cntr"},
    {"Transform", "Trans"}, {"Density", "Dens"},     {"Amount", "Amt"},
    {"Oscillator", "Osc"},  {"Stretch", "Strch"},    {"Key Track", "KeyTrk"},
    {"Sustain Pos", "SusPos"}, {"Glide Time", "Glide"},
};

// "Track 3" -> "T3", "Mod5" -> "M5", "Global" -> "G": the initial and the group's number.
std::string groupPrefix(const char* group) {
  std::string prefix;
  if (group == nullptr || group[0] == 0) return prefix;
  prefix += group[0];
  for (const char* c = group; *c != 0; ++c) {
    // All digits are kept, so "Track 12" gives "T12" and stays distinct from "T1".
    if (*c >= '0' && *c <= '9') prefix += *c;
  }
  return prefix;
}

}  // namespace

void hostParamShortName(const Param& param, char* text, int size) {
  const char* name = param.name != nullptr ? param.name : "";
  std::string word;
  for (const ShortWord& entry : kShortWords) {
    if (std::strcmp(entry.name, name) == 0) word = entry.word;
  }
  // A name missing from the table only loses its blanks: "Attack Time" becomes "AttackTime".
  if (word.empty()) {
    for (const char* c = name; *c != 0; ++c) {
      if (*c != ' ') word += *c;
    }
  }
  const std::string prefix = groupPrefix(param.group);
  std::string title = prefix.empty() ? word : prefix + " " + word;
  // "Track 3" with "Filter" gives "T3 Filt" and fits; "Track 12" with "Sustain Pos" gives "T12
  // SusPos" and is cut to "T12 SusP".
  if (title.size() > 8) title.resize(8);
  std::snprintf(text, static_cast<size_t>(size), "%s", title.c_str());
}

bool paramValueFromText(const Param& param, const std::string& text, double& value) {
  if (param.curveType == Param::kStepped) {
    const int lo = static_cast<int>(param.fromNormalized(0.0f));
    const int hi = static_cast<int>(param.fromNormalized(1.0f));
    // The range may run downwards, hence min and max. Steps are tried in ascending order and the
    // first exact match wins; if none matches, the text is read as a number below.
    for (int v = std::min(lo, hi); v <= std::max(lo, hi); ++v) {
      if (paramText(param, static_cast<float>(v)) == text) {
        value = v;
        return true;
      }
    }
  }
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // Text with no leading number leaves end at the start. The NaN test is separate because strtod
  // accepts "nan" as a number; a suffix, as in "12 dB", is ignored.
  if (end == text.c_str() || std::isnan(number)) return false;
  double fallback = NAN;
  // The negated number is tried for texts shown without their sign. A candidate that formats back
  // to exactly the typed text wins at once.
  for (const double typed : {number, -number}) {
    const float v = param.valueFunction ? param.valueFunction(static_cast<float>(typed))
                                        : static_cast<float>(typed);
    if (!std::isfinite(v)) continue;
    if (paramText(param, v) == text) {
      value = v;
      return true;
    }
    // Keeps the first finite candidate, so typing more digits than the display shows still gives a
    // value. NaN marks that none was found, as with "inf" when there is no valueFunction.
    if (std::isnan(fallback)) fallback = v;
  }
  if (std::isnan(fallback)) return false;
  value = fallback;
  return true;
}

void initHostParam(iplug::IParam& hostParam, const Param& param) {
  char name[100];
  hostParamName(param, name, sizeof name);
  // A modulated Param starts from its modulatedValue, the others from their plain value.
  const float current = param.modulated ? param.modulatedValue.load() : param.value.load();
  if (param.curveType == Param::kStepped) {
    const int minimum = static_cast<int>(param.fromNormalized(0.0f));
    const int maximum = static_cast<int>(param.fromNormalized(1.0f));
    hostParam.InitInt(name, static_cast<int>(current), minimum, maximum, "", 0, "");
    // Value names count from the Param's minimum (name k is value minimum + k).
    for (int k = 0; k < param.valueNameCount; ++k)
      hostParam.SetDisplayText(minimum + k, param.valueNames[k]);
  } else {
    // Curve types other than the two tested below stay linear.
    iplug::IParam::Shape shape = iplug::IParam::ShapeLinear();
    if (param.curveType == Param::kSignedPower) shape = iplug::IParam::ShapePowCurve(param.shape);
    if (param.curveType == Param::kExponential) shape = iplug::IParam::ShapeExp();
    hostParam.InitDouble(name, current, param.fromNormalized(0.0f), param.fromNormalized(1.0f),
                         0.001, "", 0, param.group != nullptr ? param.group : "", shape,
                         iplug::IParam::kUnitCustom);
  }
  char shortName[16];
  hostParamShortName(param, shortName, sizeof shortName);
  hostParam.SetShortName(shortName);
  // A stepped parameter shows its value names, as set above.
  if (param.curveType == Param::kStepped) return;
  // The lambdas capture this pointer by value; capturing the reference parameter's Param by copy
  // would format with a snapshot of its settings.
  const Param* source = &param;
  hostParam.SetDisplayFunc(
      [source](double value) { return paramText(*source, static_cast<float>(value)); });
  hostParam.SetTextToValueFunc([source](const std::string& text, double& value) {
    return paramValueFromText(*source, text, value);
  });
}

