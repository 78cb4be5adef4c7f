// The blob files of tests/fixtures/blob (built with Python's struct by make_fixtures.py).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/blob/Blob.h"
#include "tests/support/TestSupport.h"

namespace testing_support {

inline std::vector<uint8_t> fixtureBlobBytes(const std::string& name) {
  std::ifstream in(sourcePath("tests/fixtures/blob/" + name + ".blob"), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The fixture read whole (every fixture is a complete 1,137-byte record).
inline Blob fixtureBlob(const std::string& name) {
  const std::vector<uint8_t> bytes = fixtureBlobBytes(name);
  Blob blob;
  EXPECT_EQ(blob.read(bytes.data(), static_cast<int>(bytes.size()), nullptr), 1137) << name;
  return blob;
}

}  // namespace testing_support
