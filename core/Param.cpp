// Param curves, formatting and state fields.
#include "core/Param.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Bytes.h"

namespace {

// Zero counts as positive, so multiplying by the sign never wipes out a magnitude.
float sgn(float y) { return y < 0.0f ? -1.0f : 1.0f; }

void warnCheckFailed() { std::fputs("Warning: check is false!\n", stdout); }

// Index of value v among value names starting at minimum.
int nameIndex(float v, float minimum) {
  // The value is truncated toward zero, not rounded: 2.9 with minimum 1 becomes 2 and gives index
  // 1.
  return static_cast<int>(static_cast<float>(static_cast<int>(v)) - minimum);
}

// Text for a value that has no name: the number itself, so the text always means something.
void formatPlainNumber(char* text, int size, float v) {
  std::snprintf(text, static_cast<size_t>(size), "%g", static_cast<double>(v));
}

}  // namespace

void Param::init(int32_t curve, float minimumValue, float maximumValue, float shapeValue,
                 const char* formatText, const char* nameText, float defaultVal, int32_t exported,
                 const char* groupText, int32_t firstStateVersion) {
  // The text pointers are stored, not copied, so the strings must outlive the Param.
  format = formatText;
  name = nameText;
  minimum = minimumValue;
  maximum = maximumValue;
  shape = shapeValue;
  curveType = curve;
  if (groupText != nullptr) group = groupText;
  defaultValue = defaultVal;
  // Must follow the curve, the ends and the shape, since setValue clamps with them.
  setValue(defaultVal);
  hostIndex = exported - 1;
  firstVersion = firstStateVersion;
}

void Param::setEnumNames(const char* const* names, int32_t count) {
  valueNames = names;
  valueNameCount = count;
}

void Param::setSnapPoints(float a, float b, float c, float d) {
  snapValues[0] = a;
  snapCount = 1;
  const float rest[3] = {b, c, d};
  for (int slot = 1; slot <= 3; ++slot) {
    if (rest[slot - 1] != kNoSnap) {
      snapValues[slot] = rest[slot - 1];
      // Ends as one past the last value given: setSnapPoints(0, 0.5) leaves a count of 2.
      snapCount = slot + 1;
    }
  }
}

float Param::fromNormalized(float x) const {
  const float range = maximum - minimum;
  switch (curveType) {
    case kLinear:
      return range * x + minimum;
    case kSignedPower:
      // The power is applied to the magnitude and the sign put back, because modulation can make x
      // negative and pow of a negative base with a fractional exponent is NaN. With shape 2 and
      // ends 0 and 10, x = 0.5 gives 2.5.
      return std::pow(std::fabs(x), shape) * sgn(x) * range + minimum;
    case kPowerOfValue: {
      // Here the ends apply before the power: with ends -2 and 2 and shape 3, x = 0.75 gives y = 1
      // and the value 1, while x = 1 gives 8.
      const float y = range * x + minimum;
      return std::pow(std::fabs(y), shape) * sgn(y);
    }
    case kExponential:
      // Equal steps of x multiply the value by equal factors: from 20 to 20000, x = 0.5 gives
      // about 632. Both ends must be nonzero and of one sign for the logarithm to exist.
      return minimum * std::exp(x * std::log(maximum / minimum));
    case kLogarithmic:
      // The lower bound keeps the logarithm finite when the argument reaches zero or below; the
      // result then stops at about -69 times shape.
      return shape * std::log(std::fmax(range * x + minimum, 1e-30f));
    case kStepped:
      return std::floor(range * x + minimum + 0.5f);
    default:
      warnCheckFailed();
      return -1.0f;
  }
}

float Param::toNormalized(float v) const {
  const float range = maximum - minimum;
  switch (curveType) {
    case kLinear:
      return (v - minimum) / range;
    case kSignedPower: {
      const float n = (v - minimum) / range;
      return std::pow(std::fabs(n), 1.0f / shape) * sgn(n);
    }
    case kPowerOfValue:
      return (std::pow(std::fabs(v), 1.0f / shape) * sgn(v) - minimum) / range;
    case kExponential:
      return std::log(v / minimum) / std::log(maximum / minimum);
    case kLogarithmic:
      return (std::exp(v / shape) - minimum) / range;
    case kStepped:
      // A Param with a single step has range 0; dividing by at least 1 gives position 0 instead of
      // 0/0.
      return (v - minimum) / std::fmax(range, 1.0f);
    default:
      warnCheckFailed();
      return -1.0f;
  }
}

void Param::setValue(float v) {
  if (std::isnan(v)) return;
  // Stored before the equality test and the clamp, so it keeps what the caller asked for even when
  // value ends up different.
  requestedValue = v;
  if (v == value) return;
  // Both ends are computed and then ordered, because a curve may fall as x rises, for example with
  // minimum above maximum.
  const float a = fromNormalized(0.0f);
  const float b = fromNormalized(1.0f);
  const float lo = std::fmin(a, b);
  const float hi = std::fmax(a, b);
  value = std::fmin(std::fmax(v, lo), hi);
  // Runs on the calling thread after the new value is stored. Asking again for an out-of-range
  // value notifies again: with range 0 to 1 and value 1, setValue(2) stores 1 and still calls.
  if (listener != nullptr) listener->valueChanged(this);
}

float Param::setNormalized(float x) {
  if (!(x >= 0.0f && x <= 1.0f)) warnCheckFailed();
  // NaN has to leave before the clamp: fmax returns its other operand, so NaN would turn into
  // position 0.
  if (std::isnan(x)) return value;
  setValue(fromNormalized(std::fmin(std::fmax(x, 0.0f), 1.0f)));
  return value;
}

void Param::addModulationA(float d) {
  offsetA += d;
  updateModulatedValue();
}

void Param::addModulationB(float d) {
  offsetB += d;
  updateModulatedValue();
}

void Param::updateModulatedValue() {
  const float sum = offsetA + offsetB;
  // Offsets that cancel, such as 0.25 and -0.25, count as no modulation, and effectiveValue falls
  // back to value.
  if (sum == 0.0f) {
    modulated = 0;
    return;
  }
  modulated = 1;
  // The offsets are added to the position, so they follow the curve: on an exponential 20 to
  // 20000, 632 plus 0.25 gives about 3557. The sum is not clamped and may pass the curve's ends.
  modulatedValue = fromNormalized(toNormalized(value) + sum);
  modulatedInBlock = 1;
}

void Param::clearModulation() {
  modulatedValue = value.load();
  offsetA = 0.0f;
  offsetB = 0.0f;
  modulated = 0;
  modulatedInBlock = 0;
}

float Param::offsetFromDefault() const {
  return toNormalized(effectiveValue()) - toNormalized(defaultValue);
}

bool Param::isCentredDefault() const {
  // Both tests are needed: a range of -1 to 1 with default 0 passes, while 0 to 1 with default 0.5
  // is centred but not zero.
  return std::fabs(toNormalized(defaultValue) - 0.5f) < 0.0001f && defaultValue == 0.0f;
}

void Param::formatValue(char* text, int size, float v) const {
  if (text == nullptr || size <= 0) return;
  if (displayFunction) {
    displayFunction(v, text, size);
    text[size - 1] = 0;
    return;
  }
  if (valueNames != nullptr) {
    const int index = nameIndex(v, minimum);
    // The test on v stops -0.5, which nameIndex truncates to 0, from taking the first name of a
    // list that starts at 0.
    if (index >= 0 && index < valueNameCount && v >= 0.0f && valueNames[index] != nullptr) {
      const char* source = valueNames[index];
      int i = 0;
      for (; i < size && source[i] != 0; ++i) text[i] = source[i] == '|' ? ' ' : source[i];
      if (i < size) text[i] = 0;
      text[size - 1] = 0;
      return;
    }
    formatPlainNumber(text, size, v);
    return;
  }
  if (curveType != kStepped || format == nullptr || std::strchr(format, '|') == nullptr) {
    const char* f = (format == nullptr || format[0] == 0) ? "%.3f" : format;
    // The formats are the program's own literals, one float conversion each.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, static_cast<size_t>(size), f, static_cast<double>(v));
#pragma GCC diagnostic pop
    text[size - 1] = 0;
    return;
  }
  // A stepped Param whose format lists the value names: pick item number index.
  const int index = nameIndex(v, minimum);
  int item = 0;
  const char* start = format;
  // The terminating zero is handled like a separator so that the last item can match: with
  // "Off|On|Auto", minimum 0 and v = 2, item 2 is "Auto". An index outside the list ends at the
  // plain number.
  for (const char* at = format;; ++at) {
    if (*at == '|' || *at == 0) {
      if (item == index) {
        const int length = static_cast<int>(at - start);
        const int copy = length < size - 1 ? length : size - 1;
        std::memcpy(text, start, static_cast<size_t>(copy));
        text[copy] = 0;
        return;
      }
      if (*at == 0) break;
      ++item;
      start = at + 1;
    }
  }
  formatPlainNumber(text, size, v);
}

void Param::writeValue(uint8_t* buffer, int& position, int size) const {
  // Stores the unmodulated value; the offsets are not part of the state.
  writeFloat(buffer, position, size, value);
}

void Param::readValue(const uint8_t* buffer, int& position, int size, int version) {
  if (version >= 0 && version < firstVersion) {
    // Assigned directly, so this path neither clamps nor calls the listener, unlike the setValue
    // path below.
    value = defaultValue;
    requestedValue = defaultValue;
    return;
  }
  // Checked beforehand because readFloat returns 0 for a field that does not fit, and setValue
  // would take that as a real value. A truncated state thus keeps the current value while position
  // still advances.
  if (buffer != nullptr && position >= 0 && static_cast<int64_t>(position) + 4 <= size) {
    setValue(readFloat(buffer, position, size));
  } else {
    position += 4;
  }
}
