// A blob record (Blob::read, as ".blob" files and the state hold it): a record that is refused
// leaves the blob as it was; one that is taken writes a record that reads back whole.
#include "model/blob/Blob.h"
#include "fuzz/FuzzSupport.h"

void writeSeeds(const std::string& folder) {
  Blob blob;
  fuzz_support::writeBytes(folder + "even.blob", blob.toBytes());
  const float position[2] = {0.3f, 0.6f}, delta[2] = {0.05f, -0.04f}, radius[2] = {0.2f, 0.1f};
  blob.drag(position, delta, radius);
  fuzz_support::writeBytes(folder + "dragged.blob", blob.toBytes());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return -1;
  static Blob blob;
  const std::vector<uint8_t> before = blob.toBytes();
  int position = 0;
  const int n = blob.read(data, static_cast<int>(size), &position);
  if (n <= 1) {
    FUZZ_CHECK(blob.toBytes() == before);
    return 0;
  }
  FUZZ_CHECK(n == kBlobRecordSize && position == n);
  const std::vector<uint8_t> taken = blob.toBytes();
  Blob other;
  FUZZ_CHECK(other.read(taken.data(), static_cast<int>(taken.size()), nullptr) == kBlobRecordSize);
  // (Not byte for byte: the curves are rebuilt from rounded steps and sanitised again.)
  FUZZ_CHECK(other.toBytes().size() == taken.size());
  return 0;
}
