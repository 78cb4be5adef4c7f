// Colour texts of the themes (colorm::parse, parseColor) under the C locale and a decimal-comma
// locale (de_DE): the same text gives the same colour in both, and malformed text is refused
// with ParseError only.
#include <clocale>
#include <cmath>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "ui/toolkit/ColorParser.h"

namespace {

bool haveGerman = false;

struct Seen {
  bool refused = false;
  colorm::Rgb rgb;
  iplug::igraphics::IColor color;
};

Seen parseAll(const char* text) {
  Seen seen;
  try {
    seen.rgb = colorm::toRgb(colorm::parse(text));
  } catch (const colorm::ParseError&) {
    seen.refused = true;
  }
  seen.color = parseColor(text);
  return seen;
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

void writeSeeds(const std::string& folder) {
  int k = 0;
  for (const char* text : {"#1e90ff", "rgba(10, 20, 30, 0.5)", "hsl(120deg 50% 25% / 40%)", "rebeccapurple",
                           "hwb(90 10% 10%)", "lab(52.2% 40.1 59.9)", "oklch(0.7 0.1 200)", "color(srgb 0.1 0.2 0.3)"})
    fuzz_support::writeBytes(folder + "color" + std::to_string(k++) + ".txt", text, std::strlen(text));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked();
  // A private copy of the German locale, as the colour tests make it (package locales).
  const std::string locales = fuzz_support::scratchFolder();
  const std::string command = "localedef -i de_DE -f UTF-8 '" + locales + "de_DE.UTF-8' > /dev/null 2>&1";
  if (std::system(command.c_str()) == 0) {
    setenv("LOCPATH", locales.c_str(), 1);
    haveGerman = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::setlocale(LC_ALL, "C");
  }
  if (!haveGerman) {
    std::fprintf(stderr, "de_DE.UTF-8 could not be made (localedef, package locales)\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  const std::string text(reinterpret_cast<const char*>(data), size);  // zero-terminated copy
  std::setlocale(LC_ALL, "C");
  const Seen c = parseAll(text.c_str());
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  const Seen german = parseAll(text.c_str());
  std::setlocale(LC_ALL, "C");
  FUZZ_CHECK(c.refused == german.refused);
  if (!c.refused) {
    FUZZ_CHECK(same(c.rgb.red, german.rgb.red) && same(c.rgb.green, german.rgb.green) &&
               same(c.rgb.blue, german.rgb.blue) && same(c.rgb.alpha, german.rgb.alpha));
  }
  FUZZ_CHECK(c.color == german.color);
  return 0;
}
