// Theme text (StyleOwner::loadStyle): any text loads, the same text gives the same store whether
// it comes as bytes or as a string, and every look-up of what it stored answers.
#include "fuzz/FuzzSupport.h"
#include "ui/toolkit/StyleOwner.h"

void writeSeeds(const std::string& folder) {
  const std::string text =
      "color_preset_bg: #202428\ncolor_knob_shine: rgba(255, 255, 255, 0.25)\nvalue_knob_corner: 4.5\n"
      "var_accent: hsl(200 60% 50%)\ncolor_title: var_accent\nvar_shader: glass.frag\n";
  fuzz_support::writeBytes(folder + "small.txt", text.data(), text.size());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return -1;
  StyleOwner a, b;
  a.loadStyle(reinterpret_cast<const char*>(data), static_cast<int32_t>(size), true);
  b.loadStyle(std::string(reinterpret_cast<const char*>(data), size), true);
  FUZZ_CHECK(a.colors() == b.colors());
  FUZZ_CHECK(a.variables() == b.variables());
  FUZZ_CHECK(a.values().size() == b.values().size());
  for (const auto& [key, color] : a.colors()) FUZZ_CHECK(a.getColor(key) == color);
  for (const auto& [key, value] : a.values()) (void)a.getValue(key, 0.0f);
  return 0;
}
