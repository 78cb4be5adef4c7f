// iplug::IParam: one host parameter. The host and the editor see a normalized position 0..1; the
// shape maps it to the parameter's value. The value is a relaxed atomic: the audio thread (host
// automation) and the UI thread (edits, state reads) write it whole, either may read it. A plug-in
// that keeps its own parameter records gives each IParam a value source instead: the IParam is
// then a view of that record and stores no value of its own.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "framework/IPlugConstants.h"

namespace iplug {

// Where the values of a plug-in's host parameters live when the plug-in keeps them itself. The
// host parameter reads its value there and hands every change made through it there, so there is
// one value and nothing to keep in step.
class IParamValueSource {
 public:
  virtual ~IParamValueSource() = default;
  // Any thread: the current value of host parameter paramIdx, in its units.
  virtual double GetParamValue(int paramIdx) const = 0;
  // A change made through the host parameter (host automation on the audio thread with its
  // sampleOffset in the block, a host-side edit or a state on the UI thread with -1); value is
  // already constrained to the parameter. Never allocates, locks or waits: it may run on the
  // audio thread.
  virtual void SetParamValue(int paramIdx, double value, EParamSource source, int sampleOffset) = 0;
};

class IParam {
 public:
  enum EParamType { kTypeNone, kTypeBool, kTypeInt, kTypeEnum, kTypeDouble };
  enum EParamUnit { kUnitCustom = 0 };
  enum EFlags { kFlagsNone = 0, kFlagStepped = 1 };

  // Normalized position <-> value. Linear: min + x (max - min); power curve: min + x^e (max - min);
  // exponential: min (max / min)^x (needs min > 0).
  struct Shape {
    enum Kind { kLinear, kPowCurve, kExp };
    Kind kind = kLinear;
    double exponent = 1.0;
  };
  struct ShapeLinear : Shape {
    ShapeLinear() : Shape{kLinear, 1.0} {}
  };
  struct ShapePowCurve : Shape {
    explicit ShapePowCurve(double shape) : Shape{kPowCurve, shape} {}
  };
  struct ShapeExp : Shape {
    ShapeExp() : Shape{kExp, 1.0} {}
  };

  IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "",
               int flags = kFlagsNone, const char* group = "");
  void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label = "", int flags = kFlagsNone, const char* group = "",
                  const Shape& shape = ShapeLinear(), EParamUnit unit = kUnitCustom);
  // The text shown for an integer parameter's value (the host's value strings).
  void SetDisplayText(double value, const char* text);
  // Where the plug-in formats its values itself (units, names): the text of a value, and the value
  // a text stands for (false when it stands for none). Set at construction on the UI thread; the
  // host may call them from any thread, so they must only read.
  using DisplayFunc = std::function<std::string(double value)>;
  using TextToValueFunc = std::function<bool(const std::string& text, double& value)>;
  void SetDisplayFunc(DisplayFunc display) { displayFunc_ = std::move(display); }
  void SetTextToValueFunc(TextToValueFunc textToValue) { textToValue_ = std::move(textToValue); }
  // The title a host shows where room is short (at most a few characters); empty: the name.
  void SetShortName(const char* shortName) { shortName_ = shortName != nullptr ? shortName : ""; }

  // At construction, after Init: from here on the value is source's value of paramIdx (null: the
  // IParam keeps its own again).
  void SetValueSource(IParamValueSource* source, int paramIdx) {
    source_ = source;
    sourceIdx_ = paramIdx;
  }
  bool HasValueSource() const { return source_ != nullptr; }

  double FromNormalized(double normalized) const;
  double ToNormalized(double value) const;
  // Rounds to the step of a stepped parameter, then clamps into min..max. A NaN gives the default.
  double Constrain(double value) const;

  double Value() const {
    return source_ != nullptr ? source_->GetParamValue(sourceIdx_) : value_.load(std::memory_order_relaxed);
  }
  double GetNormalized() const { return ToNormalized(Value()); }
  // Constrains the value and stores it, or hands it to the value source with who set it and where
  // in the block.
  void Set(double value, EParamSource source = kDelegate, int sampleOffset = -1);
  void SetNormalized(double normalized, EParamSource source = kDelegate, int sampleOffset = -1) {
    Set(FromNormalized(normalized), source, sampleOffset);
  }
  void SetToDefault() { Set(default_); }

  const char* GetName() const { return name_.c_str(); }
  const char* GetShortName() const { return shortName_.empty() ? GetName() : shortName_.c_str(); }
  const char* GetLabel() const { return label_.c_str(); }
  const char* GetGroup() const { return group_.c_str(); }
  EParamType Type() const { return type_; }
  const Shape& GetShape() const { return shape_; }
  double GetMin() const { return min_; }
  double GetMax() const { return max_; }
  double GetDefault() const { return default_; }
  double GetStep() const { return step_; }
  bool IsStepped() const { return (flags_ & kFlagStepped) != 0; }
  int NDisplayTexts() const { return static_cast<int>(displayTexts_.size()); }
  // The display text set for value, or null.
  const char* GetDisplayTextAtValue(double value) const;
  // The value's display text (the display function's, else a stepped value's name), else the
  // number with the label.
  std::string GetDisplay(double value) const;
  // The value text stands for, constrained: the text-to-value function's, else a stepped value's
  // name, else the number text starts with (blanks around it and a unit after it are ignored).
  // False, leaving value alone, when text stands for no value.
  bool ValueFromText(const std::string& text, double& value) const;
  std::string GetDisplay() const { return GetDisplay(Value()); }

 private:
  std::string name_;
  std::string shortName_;
  std::string label_;
  std::string group_;
  EParamType type_ = kTypeNone;
  Shape shape_;
  double min_ = 0.0;
  double max_ = 1.0;
  double default_ = 0.0;
  double step_ = 1.0;
  int flags_ = kFlagsNone;
  std::map<int, std::string> displayTexts_;  // integer value -> text; set on the UI thread at set-up
  DisplayFunc displayFunc_;
  TextToValueFunc textToValue_;
  std::atomic<double> value_{0.0};  // unused while a value source is set
  IParamValueSource* source_ = nullptr;
  int sourceIdx_ = -1;
  static_assert(std::atomic<double>::is_always_lock_free);
};

}  // namespace iplug
