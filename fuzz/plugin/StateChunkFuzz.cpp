// The state chunk reader (Tambrel::readState): a refused chunk changes nothing of what the instance
// saves, its name or its modified mark; an accepted one saves a chunk that reads back whole.
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "plugin/Tambrel.h"

namespace {

std::vector<uint8_t> stateOf(const Tambrel& t) {
  std::vector<uint8_t> bytes(65536);
  int n = t.writeState(bytes.data(), static_cast<int>(bytes.size()));
  if (n > static_cast<int>(bytes.size())) {
    bytes.resize(static_cast<size_t>(n));
    n = t.writeState(bytes.data(), n);
  }
  bytes.resize(static_cast<size_t>(n));
  return bytes;
}

Tambrel* instance = nullptr;
Tambrel* other = nullptr;

}  // namespace

void writeSeeds(const std::string& folder) {
  Tambrel fresh;
  fuzz_support::writeBytes(folder + "default.state", stateOf(fresh));
  // Steps, a name with the modified mark, effect values away from their defaults.
  fresh.sequencer().addStep(0, 0, 1024, 100);
  fresh.sequencer().addStep(3, 2048, 512, 64);
  for (size_t i = 0; i < fresh.engine().params.size(); i += 7) fresh.engine().params[i].setNormalized(0.8f);
  fresh.setPresetName("Seed kit");
  fresh.setModificationCount(3);
  fuzz_support::writeBytes(folder + "edited.state", stateOf(fresh));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::useScratchDataRoot();
  writeSeedsWhenAsked();
  instance = new Tambrel;
  other = new Tambrel;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return -1;
  Tambrel& t = *instance;
  const std::vector<uint8_t> before = stateOf(t);
  const std::string name = t.presetName();
  const int modifications = t.modificationCount();
  const int n = t.readState(data, static_cast<int>(size));
  FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= size);
  if (n == 0) {
    FUZZ_CHECK(std::strlen(t.statusText()) > 0);
    FUZZ_CHECK(stateOf(t) == before);
    FUZZ_CHECK(t.presetName() == name);
    FUZZ_CHECK(t.modificationCount() == modifications);
    return 0;
  }
  const std::vector<uint8_t> taken = stateOf(t);
  FUZZ_CHECK(other->readState(taken.data(), static_cast<int>(taken.size())) == static_cast<int>(taken.size()));
  // (Not byte for byte: a blob record's curves are rebuilt from rounded steps.)
  FUZZ_CHECK(stateOf(*other).size() == taken.size());
  return 0;
}
