// CSS colour parser and converter to sRGB.
//
// Sections: text scanning and numbers; named colours; the grammar (hex, functions, color());
// conversion to sRGB; parseColor.
#include "ui/toolkit/ColorParser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

namespace colorm {
namespace {

// ---- Text scanning and numbers ---------------------------------------------------------------

bool isWhite(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Folds ASCII only and ignores the locale, so bytes above 127 pass through unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Returns 0..15, or -1 for any other character. The '\0' that peek gives past the end also yields
// -1, which ends the digit loop in parseHex.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// <0, 0, >0 like strcmp, ASCII letters folded to lower case.
int compareIgnoreCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes, so the order does not depend on whether char is signed.
    const unsigned char ca = static_cast<unsigned char>(lowerAscii(a[i]));
    const unsigned char cb = static_cast<unsigned char>(lowerAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- Named colours ---------------------------------------------------------------------------

struct NamedColor {
  const char* name;  // lower case
  const char* hex;   // "#rrggbb"
};

// The 148 named colours of CSS Color 4, sorted by name.
constexpr NamedColor kNamedColors[] = {
#include "ui/toolkit/NamedColors.inc"
};
// Catches an entry lost from or added to the included table at compile time.
static_assert(std::size(kNamedColors) == 148);

// The strict comparison rejects duplicate names as well as misplaced ones.
constexpr bool namedColorsSorted() {
  for (size_t i = 1; i < std::size(kNamedColors); ++i)
    if (!(std::string_view(kNamedColors[i - 1].name) < std::string_view(kNamedColors[i].name)))
      return false;
  return true;
}
static_assert(namedColorsSorted(), "binary search needs the table in name order");

// Searches the half-open range [lo, hi). Each miss also drops mid, so the range shrinks every
// round and an unknown name ends in null. The whole argument must match, so a name followed by
// other characters is not found.
const char* findNamedColor(std::string_view name) {
  size_t lo = 0;
  size_t hi = std::size(kNamedColors);
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;  // first probe: index 73, "lightgrey"
    const int order = compareIgnoreCase(name, kNamedColors[mid].name);
    if (order == 0) return kNamedColors[mid].hex;
    if (order < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return nullptr;
}

// ---- Grammar ---------------------------------------------------------------------------------

struct Form {
  // Matched without regard to case, and only when "(" follows directly.
  const char* name;
  int32_t space;
  // The sign and size steer readValue. With lab's 125, "40%" becomes 50 and a plain 40 stays 40;
  // with hsl's -100, "40%" becomes 40 and a plain 40 is an error.
  double refs[3];  // per channel: > 0 scale of 100%, 0 an angle, < 0 percentage only
  bool commas;     // the comma-separated syntax is allowed
};

// The order of "rgb" and "rgba" does not matter, because the parenthesis must come right after the
// compared length.
constexpr Form kForms[] = {
    {"rgb", kSrgb255, {255, 255, 255}, true},
    {"rgba", kSrgb255, {255, 255, 255}, true},
    {"hsl", kHsl, {0, -100, -100}, true},
    {"hsla", kHsl, {0, -100, -100}, true},
    {"hwb", kHwb, {0, -100, -100}, false},
    {"lab", kLab, {100, 125, 125}, false},
    {"lch", kLch, {100, 150, 0}, false},
    {"oklab", kOklab, {1, 0.4, 0.4}, false},
    {"oklch", kOklch, {1, 0.4, 0}, false},
    {"xyzD50", kXyzD50, {1, 1, 1}, false},
    {"xyzD65", kXyzD65, {1, 1, 1}, false},
    {"color", kNone, {1, 1, 1}, false},  // the space follows as the first argument
};

struct PredefinedSpace {
  const char* name;
  int32_t space;
};

// Names for the first argument of color(). "xyz" and "xyz-d65" lead to the same space.
constexpr PredefinedSpace kPredefinedSpaces[] = {
    {"srgb", kSrgb},           {"srgb-linear", kSrgbLinear},   {"display-p3", kDisplayP3},
    {"a98-rgb", kA98Rgb},      {"prophoto-rgb", kProphotoRgb}, {"rec2020", kRec2020},
    {"xyz", kXyzD65},          {"xyz-d50", kXyzD50},           {"xyz-d65", kXyzD65},
};

struct Value {
  double number = 0;
  // Remembered after scaling so that parseFunction can refuse rgb() channels that mix percentages
  // and plain numbers.
  bool percent = false;
};

// Reads the text once from left to right. rest_ is a view of what is still unread and is shortened
// by advance; text_ keeps the start of the input for the error message. Neither owns the
// characters, so the text must outlive the parser.
class Parser {
 public:
  explicit Parser(const char* text) : text_(text), rest_(text) {}

  // Tries hex first, then the functional forms, then the names. An unknown function name matches
  // no form, falls through to the name search and fails there.
  Color parse() {
    skipWhite();
    if (peek() == '#') {
      advance(1);
      return parseHex();
    }
    for (const Form& form : kForms) {
      const size_t length = std::strlen(form.name);
      if (rest_.size() > length && rest_[length] == '(' &&
          equalsIgnoreCase(rest_.substr(0, length), form.name)) {
        advance(length + 1);
        return parseFunction(form);
      }
    }
    const char* hex = findNamedColor(rest_);
    if (hex == nullptr) fail();
    // A named colour continues in the table's own hex text, past its "#", so both notations share
    // parseHex.
    rest_ = std::string_view(hex + 1);
    return parseHex();
  }

 private:
  [[noreturn]] void fail() const { throw ParseError(text_); }
  // Gives '\0' past the end, which lets the scanners look ahead without their own length checks.
  char peek(size_t at = 0) const { return at < rest_.size() ? rest_[at] : '\0'; }
  // count must not exceed what is left in rest_; remove_prefix does not check it.
  void advance(size_t count) { rest_.remove_prefix(count); }
  void skipWhite() {
    while (!rest_.empty() && isWhite(rest_.front())) advance(1);
  }
  void expect(char c) {
    if (rest_.empty() || rest_.front() != c) fail();
    advance(1);
  }

  // Takes up to eight digits and ignores what follows them. Counts other than 3, 4, 6 and 8 fail.
  Color parseHex() {
    int digits[8];
    size_t count = 0;
    while (count < 8 && hexDigit(peek()) >= 0) {
      digits[count++] = hexDigit(peek());
      advance(1);
    }
    Color color;
    color.space = kSrgb255;
    switch (count) {
      case 3:
      case 4:
        // Multiplying by 17 doubles the digit: "a" is 10, and 10 * 17 = 170 = 0xaa.
        for (int i = 0; i < 3; ++i) color.values[i] = digits[i] * 17;
        // The same value as the doubled digit over 255, since 17 * 15 = 255.
        if (count == 4) color.alpha = digits[3] / 15.0;
        break;
      case 6:
      case 8:
        // Two digits per channel: "1e" gives 1 * 16 + 14 = 30.
        for (int i = 0; i < 3; ++i) color.values[i] = digits[2 * i] * 16 + digits[2 * i + 1];
        if (count == 8) color.alpha = (digits[6] * 16 + digits[7]) / 255.0;
        break;
      default:
        fail();
    }
    return color;
  }

  // Entered just after the opening parenthesis. The separator after the first value decides
  // between the comma syntax and the space syntax, and the two cannot be mixed within one colour.
  Color parseFunction(const Form& form) {
    Color color;
    color.space = form.space;
    skipWhite();
    if (form.space == kNone) {
      // color(<space> ...): the name must be followed by white space.
      for (const PredefinedSpace& predefined : kPredefinedSpaces) {
        const size_t length = std::strlen(predefined.name);
        // Requiring white space after the name keeps "srgb" from matching the start of
        // "srgb-linear", and "xyz" the start of "xyz-d50".
        if (rest_.size() > length && isWhite(rest_[length]) &&
            equalsIgnoreCase(rest_.substr(0, length), predefined.name)) {
          color.space = predefined.space;
          advance(length);
          break;
        }
      }
      if (color.space == kNone) fail();
      skipWhite();
    }

    Value values[3];
    values[0] = readValue(form.refs[0]);
    // readValue has already skipped trailing white space, so peek sees the separator itself. In a
    // form without commas, a comma here makes the next readNumber fail.
    if (form.commas && peek() == ',') {
      for (int i = 1; i < 3; ++i) {
        expect(',');
        skipWhite();
        values[i] = readValue(form.refs[i]);
      }
      if (peek() == ',') {
        advance(1);
        skipWhite();
        // With a reference of 1, "50%" and "0.5" both give 0.5. Alpha is not limited to 0..1 here;
        // channelByte limits the final byte.
        color.alpha = readValue(1).number;
      }
    } else {
      values[1] = readValue(form.refs[1]);
      values[2] = readValue(form.refs[2]);
      if (peek() == '/') {
        advance(1);
        skipWhite();
        color.alpha = readValue(1).number;
      }
    }
    expect(')');  // anything after the parenthesis is ignored

    // For rgb() either all three channels are percentages or none is: "rgb(50%, 0, 0)" fails.
    // Alpha is exempt.
    if (form.space == kSrgb255 &&
        (values[0].percent != values[1].percent || values[0].percent != values[2].percent))
      fail();
    for (int i = 0; i < 3; ++i) color.values[i] = values[i].number;
    return color;
  }

  // A number in the CSS grammar: [+-]? (digits | digits "." digits | "." digits) exponent?,
  // exponent = [eE] [+-]? digits. No "inf", "nan", hex floats or locale decimal separators.
  double readNumber() {
    size_t at = 0;
    bool plus = false;
    if (peek() == '+' || peek() == '-') {
      plus = peek() == '+';
      ++at;
    }
    // Counts digits on both sides of the point, so ".5" is accepted and a lone sign or point is
    // not.
    size_t digits = 0;
    while (isDigit(peek(at))) ++at, ++digits;
    // The point is taken only when a digit follows. In "5." it stays behind, is read as a unit by
    // readValue and fails there.
    if (peek(at) == '.' && isDigit(peek(at + 1))) {
      ++at;
      while (isDigit(peek(at))) ++at, ++digits;
    }
    if (digits == 0) fail();
    if (peek(at) == 'e' || peek(at) == 'E') {
      size_t exponent = at + 1;
      if (peek(exponent) == '+' || peek(exponent) == '-') ++exponent;
      // An "e" without exponent digits is left in place for the unit scan instead of spoiling the
      // number.
      if (isDigit(peek(exponent))) {
        at = exponent;
        while (isDigit(peek(at))) ++at;
      }
    }
    // from_chars accepts a leading minus but not a leading plus, so the plus is stepped over.
    const char* first = rest_.data() + (plus ? 1 : 0);
    const char* last = rest_.data() + at;
    double number = 0;
    const std::from_chars_result result =
        std::from_chars(first, last, number, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != last) fail();  // out of the double range
    advance(at);
    return number;
  }

  // Reads one number with its unit, scales it by ref as described in Form, and skips the white
  // space after it so that the caller stands on the next separator or value.
  Value readValue(double ref) {
    Value value;
    value.number = readNumber();
    size_t length = 0;
    // The unit runs up to white space, ")", "," or "/". Values written without a gap, as in
    // "50%50%", therefore produce the unknown unit "%50%" and fail.
    while (length < rest_.size()) {
      const char c = rest_[length];
      if (isWhite(c) || c == ')' || c == ',' || c == '/') break;
      ++length;
    }
    const std::string_view unit = rest_.substr(0, length);
    advance(length);
    if (unit.empty()) {
      // A bare number is an error in a percentage-only channel; in an angle channel it counts as
      // degrees.
      if (ref < 0) fail();
    } else if (unit == "%") {
      if (ref == 0) fail();
      // fabs removes the sign, which only marks the channel as percentage only.
      value.number = value.number * std::fabs(ref) / 100;
      value.percent = true;
    } else {
      if (ref != 0) fail();
      // Angles are brought to degrees: 100 grad is 90, 0.25 turn is 90. They are not wrapped here,
      // so hueColor must accept any size and sign.
      if (equalsIgnoreCase(unit, "grad")) {
        value.number *= 0.9;
      } else if (equalsIgnoreCase(unit, "rad")) {
        value.number *= 57.29577951308232;
      } else if (equalsIgnoreCase(unit, "turn")) {
        value.number *= 360;
      } else if (!equalsIgnoreCase(unit, "deg")) {
        fail();
      }
    }
    skipWhite();
    return value;
  }

  const char* text_;
  std::string_view rest_;
};

// ---- Conversion ------------------------------------------------------------------------------

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Row-major matrix times column vector.
constexpr Vec3 multiply(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// In a product a * b, b acts on the vector first. Being constexpr, it lets the combined matrices
// below be computed at compile time.
constexpr Mat3 multiply(const Mat3& a, const Mat3& b) {
  Mat3 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return m;
}

// Matrices of CSS Color Module Level 4's sample conversion code.
constexpr Mat3 kXyzD65ToLinearSrgb = {{
    {12831.0 / 3959, -329.0 / 214, -1974.0 / 3959},
    {-851781.0 / 878810, 1648619.0 / 878810, 36519.0 / 878810},
    {705.0 / 12673, -2585.0 / 12673, 705.0 / 667},
}};
// Lab, LCH, ProPhoto and xyz-d50 values refer to a D50 white, while the matrix to linear sRGB
// expects D65, so they need this adaptation in between.
constexpr Mat3 kBradfordD50ToD65 = {{
    {0.955473421488075, -0.02309845494876471, 0.06325924320057072},
    {-0.0283697093338637, 1.0099953980813041, 0.021041441191917323},
    {0.012314014864481998, -0.020507649298898964, 1.330365926242124},
}};
constexpr Mat3 kP3ToXyzD65 = {{
    {608311.0 / 1250200, 189793.0 / 714400, 198249.0 / 1000160},
    {35783.0 / 156275, 247089.0 / 357200, 198249.0 / 2500400},
    {0, 32229.0 / 714400, 5220557.0 / 5000800},
}};
constexpr Mat3 kA98ToXyzD65 = {{
    {573536.0 / 994567, 263643.0 / 1420810, 187206.0 / 994567},
    {591459.0 / 1989134, 6239551.0 / 9945670, 374412.0 / 4972835},
    {53769.0 / 1989134, 351524.0 / 4972835, 4929758.0 / 4972835},
}};
constexpr Mat3 kProphotoToXyzD50 = {{
    {0.7977666449006423, 0.13518129740053308, 0.0313477341283922},
    {0.2880748288194013, 0.711835234241873, 0.00008993693872564},
    {0, 0, 0.8251046025104602},
}};
constexpr Mat3 kRec2020ToXyzD65 = {{
    {63426534.0 / 99577255, 20160776.0 / 139408157, 47086771.0 / 278816314},
    {26158966.0 / 99577255, 472592308.0 / 697040785, 8267143.0 / 139408157},
    {0, 19567812.0 / 697040785, 295819943.0 / 278816314},
}};
// Adapts from D50 to D65 first, then goes to linear sRGB.
constexpr Mat3 kXyzD50ToLinearSrgb = multiply(kXyzD65ToLinearSrgb, kBradfordD50ToD65);
constexpr Mat3 kProphotoToXyzD65 = multiply(kBradfordD50ToD65, kProphotoToXyzD50);

// OKLab as first published (ten decimals).
constexpr Mat3 kOklabToLmsRoot = {{
    {1, 0.3963377774, 0.2158037573},
    {1, -0.1055613458, -0.0638541728},
    {1, -0.0894841775, -1.2914855480},
}};
// Leads straight to linear sRGB, so the OKLab path does not pass through XYZ.
constexpr Mat3 kLmsToLinearSrgb = {{
    {4.0767416621, -3.3077115913, 0.2309699292},
    {-1.2684380046, 2.6097574011, -0.3413193965},
    {-0.0041960863, -0.7034186147, 1.7076147010},
}};

constexpr double kPi = 3.141592653589793;
// XYZ of the white with chromaticity x = 0.3457, y = 0.3585, scaled to Y = 1: X = x / y and Z = (1
// - x - y) / y.
constexpr Vec3 kD50White = {0.3457 / 0.3585, 1, (1 - 0.3457 - 0.3585) / 0.3585};

// Transfer functions are odd-symmetric: negative values are mirrored.
double srgbDecode(double c) {
  const double a = std::fabs(c);
  // Linear near zero, where a plain power curve would not match. At the limit both branches give
  // about 0.0031308, the limit used by srgbEncode255.
  if (a <= 0.04045) return c / 12.92;
  return std::copysign(std::pow((a + 0.055) / 1.055, 2.4), c);
}

// Encodes and scales to 0..255 in one step: linear 1 gives 255 * (1.055 - 0.055) = 255. Values
// beyond 1 or below 0 pass through unclamped.
double srgbEncode255(double c) {
  const double a = std::fabs(c);
  if (a <= 0.0031308) return 255 * 12.92 * c;
  return std::copysign(255 * (1.055 * std::pow(a, 1 / 2.4) - 0.055), c);
}

double a98Decode(double c) { return std::copysign(std::pow(std::fabs(c), 563.0 / 256), c); }

double prophotoDecode(double c) {
  const double a = std::fabs(c);
  // The branches meet at 1/32: divided by 16 it is 1/512, and (1/32)^1.8 = 2^-9 is the same.
  if (a <= 1.0 / 32) return c / 16;
  return std::copysign(std::pow(a, 1.8), c);
}

double rec2020Decode(double c) {
  const double a = std::fabs(c);
  if (a < 0.08124285829863151) return c / 4.5;
  return std::copysign(std::pow((a + 0.09929682680944) / 1.09929682680944, 1 / 0.45), c);
}

Vec3 encodeLinear(const Vec3& linear) {
  return {srgbEncode255(linear[0]), srgbEncode255(linear[1]), srgbEncode255(linear[2])};
}

// Applies one transfer function to each of the three channels; values must point to at least three
// doubles.
Vec3 decoded(const double* values, double (*decode)(double)) {
  return {decode(values[0]), decode(values[1]), decode(values[2])};
}

// The pure hue of the HSL sextant colours (chroma 1, no offset); a non-finite hue gives NaNs.
Vec3 hueColor(double hue, double chroma) {
  // Must come before the cast to int below, which is undefined for NaN. The NaNs returned here
  // make parseColor answer black.
  if (!std::isfinite(hue)) return {NAN, NAN, NAN};
  double h = std::fmod(hue, 360);
  // fmod keeps the sign of its first argument, so -90 stays -90 and becomes 270 here.
  if (h < 0) h += 360;
  // The second strongest channel, rising and falling across each pair of sextants. Hue 90 gives h
  // / 60 = 1.5 and x = chroma / 2, so case 1 yields half red and full green.
  const double x = chroma * (1 - std::fabs(std::fmod(h / 60, 2) - 1));
  const double c = chroma;
  // A tiny negative hue plus 360 can round to exactly 360, which would be sextant 6. The clamp
  // moves it to 5, where x is 0 and the result is pure red, as for hue 0.
  switch (std::clamp(static_cast<int>(h / 60), 0, 5)) {
    case 0: return {c, x, 0};
    case 1: return {x, c, 0};
    case 2: return {0, c, x};
    case 3: return {0, x, c};
    case 4: return {x, 0, c};
    default: return {c, 0, x};
  }
}

Vec3 labToXyzD50(double l, double a, double b) {
  const double f1 = (l + 16) / 116;
  // With l = 100 and a = b = 0 all three values are 1, and the result is the D50 white itself.
  const double f[3] = {f1 + a / 500, f1, f1 - b / 200};
  Vec3 xyz{};
  for (int i = 0; i < 3; ++i) {
    // Cube above 6/29 and a straight line below. Both give 216/24389 at the limit, so the curve
    // has no step there.
    const double v = f[i] > 6.0 / 29 ? f[i] * f[i] * f[i] : (f[i] - 4.0 / 29) * 108.0 / 841;
    xyz[i] = v * kD50White[i];
  }
  return xyz;
}

Vec3 oklabToLinearSrgb(double l, double a, double b) {
  Vec3 lms = multiply(kOklabToLmsRoot, Vec3{l, a, b});
  // The cube keeps the sign, so negative intermediate values need no special case.
  for (double& v : lms) v = v * v * v;
  return multiply(kLmsToLinearSrgb, lms);
}

Vec3 polarToRectangular(double chroma, double hueDegrees) {
  // A negative chroma counts as 0; otherwise it would flip the colour to the opposite hue.
  const double c = std::max(chroma, 0.0);
  const double h = hueDegrees * kPi / 180;
  // The third element is only filler; callers use the first two as a and b.
  return {c * std::cos(h), c * std::sin(h), 0};
}

// Every branch returns sRGB on the 0..255 scale without a final clamp, so colours outside the sRGB
// gamut give channels below 0 or above 255. The RGB spaces with their own primaries are first
// decoded to linear light, because the matrices hold only for linear values.
Vec3 convert(const Color& color) {
  const double* v = color.values;
  switch (color.space) {
    case kSrgb255:
      return {v[0], v[1], v[2]};
    case kHsl: {
      // Saturation and lightness are limited here, which keeps chroma within 0..1.
      const double s = std::clamp(v[1] / 100, 0.0, 1.0);
      const double l = std::clamp(v[2] / 100, 0.0, 1.0);
      const double chroma = (1 - std::fabs(2 * l - 1)) * s;
      // The offset that lifts all channels to the wanted lightness. hsl(0 100% 25%) has chroma 0.5
      // and m = 0, so red becomes 127.5 and the others 0.
      const double m = l - chroma / 2;
      const Vec3 rgb = hueColor(v[0], chroma);
      return {(rgb[0] + m) * 255, (rgb[1] + m) * 255, (rgb[2] + m) * 255};
    }
    case kHwb: {
      const double w = v[1] / 100;
      const double b = v[2] / 100;
      // When white and black fill the whole mixture the hue disappears and only their ratio
      // counts: 60% and 60% give 0.5 * 255 = 127.5. This also keeps scale below from going
      // negative.
      if (w + b >= 1) {
        const double grey = w / (w + b) * 255;
        return {grey, grey, grey};
      }
      const Vec3 rgb = hueColor(v[0], 1);
      // The share left for the pure hue. hwb(0 20% 30%) has 0.5, so red is (0.5 + 0.2) * 255 =
      // 178.5 and green 0.2 * 255 = 51.
      const double scale = 1 - w - b;
      return {(rgb[0] * scale + w) * 255, (rgb[1] * scale + w) * 255, (rgb[2] * scale + w) * 255};
    }
    case kSrgbLinear:
      return encodeLinear({v[0], v[1], v[2]});
    case kXyzD50:
      return encodeLinear(multiply(kXyzD50ToLinearSrgb, Vec3{v[0], v[1], v[2]}));
    case kLab:
      return encodeLinear(multiply(kXyzD50ToLinearSrgb, labToXyzD50(v[0], v[1], v[2])));
    case kLch: {
      const Vec3 ab = polarToRectangular(v[1], v[2]);
      return encodeLinear(multiply(kXyzD50ToLinearSrgb, labToXyzD50(v[0], ab[0], ab[1])));
    }
    case kXyzD65:
      return encodeLinear(multiply(kXyzD65ToLinearSrgb, Vec3{v[0], v[1], v[2]}));
    case kOklab:
      return encodeLinear(oklabToLinearSrgb(v[0], v[1], v[2]));
    case kOklch: {
      const Vec3 ab = polarToRectangular(v[1], v[2]);
      return encodeLinear(oklabToLinearSrgb(v[0], ab[0], ab[1]));
    }
    case kSrgb:
      return {v[0] * 255, v[1] * 255, v[2] * 255};
    case kDisplayP3:
      return encodeLinear(
          multiply(kXyzD65ToLinearSrgb, multiply(kP3ToXyzD65, decoded(v, srgbDecode))));
    case kA98Rgb:
      return encodeLinear(
          multiply(kXyzD65ToLinearSrgb, multiply(kA98ToXyzD65, decoded(v, a98Decode))));
    case kProphotoRgb:
      return encodeLinear(
          multiply(kXyzD65ToLinearSrgb, multiply(kProphotoToXyzD65, decoded(v, prophotoDecode))));
    case kRec2020:
      return encodeLinear(
          multiply(kXyzD65ToLinearSrgb, multiply(kRec2020ToXyzD65, decoded(v, rec2020Decode))));
    // Reached for kNone, the space of a null text.
    default:
      return {0, 0, 0};
  }
}

}  // namespace

Color parse(const char* text) {
  if (text == nullptr) return Color{};
  return Parser(text).parse();
}

Rgb toRgb(const Color& color) {
  const Vec3 rgb = convert(color);
  Rgb result;
  result.red = rgb[0];
  result.green = rgb[1];
  result.blue = rgb[2];
  // A colour without a space is opaque whatever its alpha field holds.
  result.alpha = color.space == kNone ? 1.0 : color.alpha;
  return result;
}

}  // namespace colorm

namespace {

// Rounded half away from zero, then limited to 0..255; the value must not be NaN.
int channelByte(double value) {
  // The limits are tested on the double, so huge or infinite values do not reach the cast to int.
  const double rounded = std::round(value);
  if (rounded <= 0) return 0;
  if (rounded > 255) return 255;
  return static_cast<int>(rounded);
}

}  // namespace

iplug::igraphics::IColor parseColor(const char* text) {
  const iplug::igraphics::IColor black(255, 0, 0, 0);
  // Parsing reports bad text by throwing; the handler below turns any exception into black, so
  // drawing code needs no error path.
  try {
    const colorm::Rgb rgb = colorm::toRgb(colorm::parse(text));
    // Extreme inputs (a hue of 1e308 turns, a lightness of 1e200) can overflow into NaN.
    if (std::isnan(rgb.red) || std::isnan(rgb.green) || std::isnan(rgb.blue) ||
        std::isnan(rgb.alpha))
      return black;
    // IColor takes alpha first. Clamping happens only here, after the whole conversion, so an
    // alpha of 2 ends as 255.
    return iplug::igraphics::IColor(channelByte(rgb.alpha * 255), channelByte(rgb.red),
                                    channelByte(rgb.green), channelByte(rgb.blue));
  } catch (...) {
    return black;
  }
}
