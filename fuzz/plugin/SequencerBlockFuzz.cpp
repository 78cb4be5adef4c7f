// The sequencer block (Sequencer::readState) of every state version: whatever it takes writes a
// block that reads back as itself, and its steps stay inside the reserved room and the pattern.
#include "fuzz/FuzzSupport.h"
#include "plugin/Sequencer.h"

namespace {

constexpr int kVersions[] = {2308, 0x00010010, 0x00010011, 0x00020003};

std::vector<uint8_t> blockOf(const Sequencer& s) {
  std::vector<uint8_t> bytes(65536);
  const int n = s.writeState(bytes.data(), static_cast<int>(bytes.size()));
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

}  // namespace

void writeSeeds(const std::string& folder) {
  Sequencer s;
  std::vector<uint8_t> seed = {3};  // the version index byte the target takes first
  std::vector<uint8_t> block = blockOf(s);
  seed.insert(seed.end(), block.begin(), block.end());
  fuzz_support::writeBytes(folder + "empty.seq", seed);
  for (int t = 0; t < 8; ++t) s.addStep(t, 1024 * t, 512, 20 + 10 * t);
  s.addStep(2, 4096, 2048, 127);
  s.param(Sequencer::kBpm).setValue(97.0f);
  seed = {3};
  block = blockOf(s);
  seed.insert(seed.end(), block.begin(), block.end());
  fuzz_support::writeBytes(folder + "steps.seq", seed);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return -1;
  const int version = kVersions[data[0] % 4];
  Sequencer s;
  const int n = s.readState(data + 1, static_cast<int>(size - 1), version);
  FUZZ_CHECK(n >= 0);
  for (int t = 0; t < s.trackCount(); ++t) {
    FUZZ_CHECK(static_cast<int>(s.track(t).steps.size()) <= s.reservedSteps());
    FUZZ_CHECK(s.track(t).length >= 1 && s.track(t).length <= s.patternLength());
  }
  const std::vector<uint8_t> block = blockOf(s);
  Sequencer other;
  FUZZ_CHECK(other.readState(block.data(), static_cast<int>(block.size()), 0x00020003) ==
             static_cast<int>(block.size()));
  FUZZ_CHECK(blockOf(other) == block);
  return 0;
}
