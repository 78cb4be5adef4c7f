// Host parameter shapes, constraint and display.
#include "framework/IParam.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace iplug {

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label,
                     int flags, const char* group) {
  name_ = name != nullptr ? name : "";
  label_ = label != nullptr ? label : "";
  group_ = group != nullptr ? group : "";
  type_ = kTypeInt;
  shape_ = ShapeLinear();
  // Bounds given in reverse order are swapped here, so min_ never exceeds max_.
  min_ = std::fmin(minVal, maxVal);
  max_ = std::fmax(minVal, maxVal);
  step_ = 1.0;
  flags_ = flags | kFlagStepped;
  // Constrain reads the bounds, step and flags, so the default can only be worked out once those
  // are set.
  default_ = Constrain(defaultVal);
  value_.store(default_, std::memory_order_relaxed);  // a value source keeps its own value
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal,
                        double step, const char* label, int flags, const char* group,
                        const Shape& shape, EParamUnit /*unit*/) {
  name_ = name != nullptr ? name : "";
  label_ = label != nullptr ? label : "";
  group_ = group != nullptr ? group : "";
  type_ = kTypeDouble;
  shape_ = shape;
  min_ = std::fmin(minVal, maxVal);
  max_ = std::fmax(minVal, maxVal);
  // Zero, negative or NaN becomes 0, which turns rounding off in Constrain; a positive step rounds
  // only if flags include kFlagStepped.
  step_ = step > 0.0 ? step : 0.0;
  flags_ = flags;
  default_ = Constrain(defaultVal);
  value_.store(default_, std::memory_order_relaxed);
}

void IParam::Set(double value, EParamSource source, int sampleOffset) {
  const double constrained = Constrain(value);
  if (source_ != nullptr) {
    source_->SetParamValue(sourceIdx_, constrained, source, sampleOffset);
  } else {
    value_.store(constrained, std::memory_order_relaxed);
  }
}

void IParam::SetDisplayText(double value, const char* text) {
  // Keys are the nearest integers, so 1.8 and 2 share one text and a later call replaces the
  // earlier one.
  displayTexts_[static_cast<int>(std::lround(value))] = text != nullptr ? text : "";
}

double IParam::FromNormalized(double normalized) const {
  // fmax drops a NaN in favour of 0, so a NaN position lands on the minimum.
  const double x = std::fmin(std::fmax(normalized, 0.0), 1.0);
  double value = min_;
  switch (shape_.kind) {
    case Shape::kLinear:
      value = min_ + x * (max_ - min_);
      break;
    case Shape::kPowCurve:
      value = min_ + std::pow(x, shape_.exponent) * (max_ - min_);
      break;
    case Shape::kExp:
      // Equal moves multiply the value by equal ratios: with 20..20000, position 0.5 gives about
      // 632.
      value = min_ * std::exp(x * std::log(max_ / min_));
      break;
  }
  return Constrain(value);
}

double IParam::ToNormalized(double value) const {
  // An empty range has no position to report, and the divisions below would be by zero.
  if (max_ <= min_) return 0.0;
  const double v = std::fmin(std::fmax(value, min_), max_);
  double x = 0.0;
  switch (shape_.kind) {
    case Shape::kLinear:
      x = (v - min_) / (max_ - min_);
      break;
    case Shape::kPowCurve:
      // Undoes the power curve: for 0..100 with exponent 2, FromNormalized turns 0.5 into 25, and
      // 25 comes back as 0.5.
      x = std::pow((v - min_) / (max_ - min_), 1.0 / shape_.exponent);
      break;
    case Shape::kExp:
      x = std::log(v / min_) / std::log(max_ / min_);
      break;
  }
  // The logarithms give no finite result when min_ is 0, for example; such a position reads as 0.
  return std::isfinite(x) ? std::fmin(std::fmax(x, 0.0), 1.0) : 0.0;
}

double IParam::Constrain(double value) const {
  if (std::isnan(value)) return default_;
  double v = value;
  // Steps count from zero, not from min_, and the clamp comes last so that rounding can't leave
  // the range: with step 5 and range 2..12, 3 becomes 5 and 2 rounds to 0, then returns to 2.
  if (IsStepped() && step_ > 0.0) v = std::round(v / step_) * step_;
  return std::fmin(std::fmax(v, min_), max_);
}

const char* IParam::GetDisplayTextAtValue(double value) const {
  const auto found = displayTexts_.find(static_cast<int>(std::lround(value)));
  return found == displayTexts_.end() ? nullptr : found->second.c_str();
}

std::string IParam::GetDisplay(double value) const {
  if (displayFunc_) return displayFunc_(value);
  if (const char* text = GetDisplayTextAtValue(value); text != nullptr && IsStepped()) return text;
  char number[64];
  if (type_ == kTypeInt) {
    std::snprintf(number, sizeof number, "%d", static_cast<int>(value));
  } else {
    std::snprintf(number, sizeof number, "%.3f", value);
  }
  std::string text = number;
  if (!label_.empty()) text += " " + label_;
  return text;
}

bool IParam::ValueFromText(const std::string& text, double& value) const {
  size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  const std::string trimmed = text.substr(first, last - first);
  if (trimmed.empty()) return false;
  double found = 0.0;
  if (textToValue_) {
    // A text-to-value function has the final say: when it refuses, neither names nor numbers are
    // tried. Parsing into found leaves the caller's value untouched on failure.
    if (!textToValue_(trimmed, found) || std::isnan(found)) return false;
    value = Constrain(found);
    return true;
  }
  if (IsStepped()) {
    // Names must match exactly, including case. The map runs in ascending order, so the lowest
    // value wins if two share a name. Names come before numbers, so a name such as "2" may stand
    // for another value.
    for (const auto& [at, name] : displayTexts_) {
      if (name == trimmed) {
        value = Constrain(at);
        return true;
      }
    }
  }
  char* end = nullptr;
  found = std::strtod(trimmed.c_str(), &end);
  // strtod stops at the first character that doesn't fit: "12.5 Hz" gives 12.5, while "Hz" leaves
  // end at the start and fails. It also accepts "inf" and "nan", which isfinite rejects.
  if (end == trimmed.c_str() || !std::isfinite(found)) return false;
  value = Constrain(found);
  return true;
}

}  // namespace iplug
