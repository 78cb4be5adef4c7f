// Preset files (Tambrel::loadPreset): a file that is refused changes neither the instance's state
// nor its preset name; one that is taken names the preset after the file and saves as a preset
// file that loads back whole.
#include "fuzz/FuzzSupport.h"
#include "plugin/Paths.h"
#include "plugin/Tambrel.h"

namespace {

std::vector<uint8_t> stateOf(const Tambrel& t) {
  std::vector<uint8_t> bytes(1 << 20);
  const int n = t.writeState(bytes.data(), static_cast<int>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::min<int>(n, static_cast<int>(bytes.size()))));
  return bytes;
}

Tambrel* instance = nullptr;

}  // namespace

void writeSeeds(const std::string& folder) {
  Tambrel fresh;
  fresh.sequencer().addStep(1, 1024, 1024, 90);
  fresh.engine().params[3].setNormalized(0.25f);
  const std::string path = folder + "saved.orvek";
  fresh.savePreset(path);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::useScratchDataRoot();
  writeSeedsWhenAsked();
  instance = new Tambrel;
  instance->setPresetName("before");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return -1;
  Tambrel& t = *instance;
  const std::string path = presetsFolderPath() + "input.orvek";
  fuzz_support::writeBytes(path, data, size);
  t.setPresetName("before");
  const std::vector<uint8_t> before = stateOf(t);
  const bool clean = t.loadPreset(path);
  if (t.presetName() == "before") {
    // Refused (or empty): nothing taken.
    FUZZ_CHECK(!clean);
    FUZZ_CHECK(stateOf(t) == before);
    return 0;
  }
  FUZZ_CHECK(t.presetName() == "input");
  const std::string saved = presetsFolderPath() + "again.orvek";
  FUZZ_CHECK(t.savePreset(saved));
  const std::vector<uint8_t> taken = stateOf(t);
  FUZZ_CHECK(t.loadPreset(saved));
  FUZZ_CHECK(stateOf(t) == taken);
  return 0;
}
