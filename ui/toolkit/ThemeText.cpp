// Text helpers of the theme format.
#include "ui/toolkit/ThemeText.h"

#include <cctype>

// Trims, upper-cases and parses theme text in three independent helpers that keep no state between
// calls.
std::string trimSpaces(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string toUpper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a signed char can hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

float parseFloat(const char* text, int length) {
  if (text == nullptr || length <= 0) return 0;
  const auto digit = [&](int at) {
    return static_cast<float>(static_cast<unsigned char>(text[at]) - '0');
  };
  int at = 0;
  while (at < length && text[at] == ' ') ++at;
  bool negative = false;
  if (at < length && text[at] == '-') {
    negative = true;
    ++at;
  }
  float value = 0;
  bool point = false;
  while (at < length) {
    if (text[at] == '.') {
      point = true;
      ++at;
      break;
    }
    // For "12.5" value goes 0, 1, 12 here; the fraction loop then adds 5 x 0.1, giving 12.5.
    value = value * 10.0f + digit(at++);
  }
  if (point) {
    float weight = 1;
    while (at < length) {
      weight *= 0.1f;
      value += digit(at++) * weight;
    }
  }
  return negative ? -value : value;
}
