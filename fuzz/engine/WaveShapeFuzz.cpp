// A wave shape as the engine block holds it (WaveShape::read): a shape whose fields do not all fit
// stays as it was; one that is taken keeps its points in range and reads back as itself.
#include <cmath>

#include "model/WaveShape.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::vector<uint8_t> bytesOf(const WaveShape& shape, bool omitCount) {
  int n = 0;
  shape.write(nullptr, n, 0, omitCount);
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  int position = 0;
  shape.write(bytes.data(), position, n, omitCount);
  return bytes;
}

}  // namespace

void writeSeeds(const std::string& folder) {
  WaveShape shape(16);
  std::vector<uint8_t> seed = {0};  // the form byte the target takes first: count, 16 points
  std::vector<uint8_t> bytes = bytesOf(shape, false);
  seed.insert(seed.end(), bytes.begin(), bytes.end());
  fuzz_support::writeBytes(folder + "peak.shape", seed);
  shape.insertPoint(0.3f, 0.2f, -0.5f);
  shape.insertPoint(0.7f, 0.9f, 0.5f);
  seed = {0};
  bytes = bytesOf(shape, false);
  seed.insert(seed.end(), bytes.begin(), bytes.end());
  fuzz_support::writeBytes(folder + "points.shape", seed);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return -1;
  // The first byte: with or without the count, and one of the engine's sizes.
  const bool omitCount = (data[0] & 1) != 0;
  const int maximum = (data[0] & 2) != 0 ? 4 : 16;
  WaveShape shape(maximum);
  shape.count = omitCount ? maximum : shape.count.load();
  const std::vector<uint8_t> before = bytesOf(shape, omitCount);
  int position = 0;
  const int n = shape.read(data + 1, position, static_cast<int>(size - 1), omitCount);
  if (position > static_cast<int>(size - 1)) {
    FUZZ_CHECK(bytesOf(shape, omitCount) == before);
    return 0;
  }
  FUZZ_CHECK(n == position);
  FUZZ_CHECK(shape.count >= 0 && shape.count <= shape.maximum());
  for (int i = 0; i < shape.count; ++i) {
    const WavePoint& p = shape.points[static_cast<size_t>(i)];
    FUZZ_CHECK(p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f);
    FUZZ_CHECK(p.curve >= -1.0f && p.curve <= 1.0f);
  }
  for (int k = 0; k <= 64; ++k) FUZZ_CHECK(std::isfinite(shape.eval(k / 64.0f)));
  const std::vector<uint8_t> taken = bytesOf(shape, omitCount);
  WaveShape other(maximum);
  other.count = shape.count.load();
  int again = 0;
  other.read(taken.data(), again, static_cast<int>(taken.size()), omitCount);
  FUZZ_CHECK(again == static_cast<int>(taken.size()));
  FUZZ_CHECK(bytesOf(other, omitCount) == taken);
  return 0;
}
