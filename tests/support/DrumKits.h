// Real drum recordings for the tests: Debian's hydrogen-data kits, decoded by sox.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testing_support {

inline const char* const kDrumKits = "/usr/share/hydrogen/data/drumkits/";

inline bool haveDrumKits() {
  return std::filesystem::exists(std::string(kDrumKits) + "GMRockKit");
}

// Decodes any audio file, or makes a sox signal, as 32-bit float mono at `rate` (sox -D: no
// dither). soxArgs are the sox arguments before the output (the input and its options).
inline std::vector<float> soxSamples(const std::string& soxArgs, int rate,
                                     const std::string& effects = "") {
  TempFolder folder;
  const std::string out = folder.path() + "out.f32";
  const std::string command = "sox -D " + soxArgs + " -t raw -e floating-point -b 32 -c 1 -r " +
                              std::to_string(rate) + " " + out + " " + effects + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out, std::ios::binary);
  std::vector<float> samples;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  return samples;
}

// A kit's file (path below the kits folder) as float mono at `rate`.
inline std::vector<float> drumRecording(const std::string& kitFile, int rate) {
  return soxSamples("\"" + std::string(kDrumKits) + kitFile + "\"", rate);
}

}  // namespace testing_support

// Real recordings fail, rather than skip, under CI.
#define REQUIRE_DRUM_KITS()                                                                  \
  do {                                                                                       \
    if (!testing_support::haveDrumKits()) {                                                  \
      if (std::getenv("CI") != nullptr) FAIL() << "hydrogen-data is not installed";          \
      GTEST_SKIP() << "hydrogen-data is not installed (scripts/install-deps)";               \
    }                                                                                        \
  } while (0)
