// The theme store and the theme text format.
#include "ui/toolkit/StyleOwner.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/Text.h"
#include "ui/toolkit/ColorParser.h"
#include "ui/toolkit/ThemeText.h"

using iplug::igraphics::IColor;

namespace {

// Theme text is cut into lines, and loadLine files each one it accepts into one of three maps by
// its key prefix; lookups and the recolouring methods work on those maps. Variables are resolved
// while a line loads, so a variable has to be defined before the line that names it, and changing
// it later leaves colours and numbers already stored as they were.
bool endsLine(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// glibc's RAND_MAX is 2^31 - 1; the low 15 bits keep the draws the same on every platform.
int rand15() { return std::rand() & 0x7FFF; }

}  // namespace

void StyleOwner::loadStyle(const char* text, int32_t length, bool clear) {
  if (clear) {
    // Emptying comes before the null and length check, so a null text with clear set still empties
    // both maps.
    colors_.clear();
    values_.clear();
  }
  if (text == nullptr || length <= 0) return;
  int32_t at = 0;
  while (at < length && text[at] != '\0') {
    while (at < length && (text[at] == '\n' || text[at] == '\r' || text[at] == ' ')) ++at;
    int32_t end = at;
    while (end < length && !endsLine(text[end])) ++end;
    // A '#' marks a comment only as the first character after the skipped blanks, so a hex colour
    // after the colon stays intact.
    if (end > at && text[at] != '#') loadLine(std::string(text + at, text + end));
    at = end;
  }
}

void StyleOwner::loadStyle(const std::string& text, bool clear) {
  // Theme files are small; a text beyond the 32-bit length is cut rather than misread.
  const size_t length = std::min<size_t>(text.size(), INT32_MAX);
  loadStyle(text.data(), static_cast<int32_t>(length), clear);
}

void StyleOwner::loadLine(const std::string& line) {
  const std::vector<std::string> pieces = splitByChar(line, ':');
  if (pieces.size() < 2) return;
  const std::string key = trimSpaces(pieces[0]);
  std::string value = trimSpaces(pieces[1]);
  // There is one lookup and no recursion; an unknown name stays as literal text and goes on to the
  // parsers below.
  if (value.starts_with("var_")) {
    const auto variable = variables_.find(value);
    if (variable != variables_.end()) value = variable->second;
  }
  if (key.starts_with("color_")) {
    colors_[key.substr(6)] = parseColor(value.c_str());
  } else if (key.starts_with("value_")) {
    values_[key.substr(6)] = parseFloat(value.data(), static_cast<int>(value.size()));
  } else if (key.starts_with("var_")) {
    variables_[key] = value;
  }
}

IColor StyleOwner::getColor(std::string_view key) const {
  return getColorOr(key, IColor(255, 150, 150, 150));
}

IColor StyleOwner::getColorOr(std::string_view key, IColor fallback) const {
  const auto found = colors_.find(key);
  return found != colors_.end() ? found->second : fallback;
}

float StyleOwner::getValue(std::string_view key, float fallback) const {
  const auto found = values_.find(key);
  return found != values_.end() ? found->second : fallback;
}

void StyleOwner::invertColors() {
  for (auto& [key, color] : colors_) {
    color.R = 255 - color.R;
    color.G = 255 - color.G;
    color.B = 255 - color.B;
  }
}

void StyleOwner::randomizeColors() {
  for (auto& [key, color] : colors_) {
    // The assignment order decides which draw each channel gets, so reordering changes the colours
    // a given seed yields.
    color.B = rand15() % 255;
    color.G = rand15() % 255;
    color.R = rand15() % 255;
    color.A = rand15() % 127 + 128;
  }
}
