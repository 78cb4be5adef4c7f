// The engine block (BandSynth::readState): measureState agrees with readState; a refused block
// changes nothing the engine saves; an accepted one saves a block that reads back whole.
#include "engine/BandSynth.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::vector<uint8_t> blockOf(const BandSynth& synth) {
  const int n = synth.writeState(nullptr, 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  synth.writeState(bytes.data(), static_cast<uint32_t>(n));
  return bytes;
}

BandSynth* synth = nullptr;
BandSynth* other = nullptr;

}  // namespace

void writeSeeds(const std::string& folder) {
  BandSynth fresh;
  fuzz_support::writeBytes(folder + "default.engine", blockOf(fresh));
  for (size_t i = 0; i < fresh.params.size(); i += 5) fresh.params[i].setNormalized(0.3f);
  fresh.tracks[1].sounds.a.present = 0;
  fresh.tracks[2].sounds.b.name = "kicks/seed";
  fresh.lfoShapes[0].insertPoint(0.4f, 0.7f, 0.2f);
  fresh.muteMask = 0x0011;
  fuzz_support::writeBytes(folder + "edited.engine", blockOf(fresh));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked();
  synth = new BandSynth;
  other = new BandSynth;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return -1;
  const std::vector<uint8_t> before = blockOf(*synth);
  const int measured = synth->measureState(data, static_cast<uint32_t>(size));
  FUZZ_CHECK(blockOf(*synth) == before);
  const int n = synth->readState(data, static_cast<uint32_t>(size));
  FUZZ_CHECK(n == measured);
  FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= size);
  if (n == 0) {
    FUZZ_CHECK(blockOf(*synth) == before);
    return 0;
  }
  const std::vector<uint8_t> taken = blockOf(*synth);
  FUZZ_CHECK(other->readState(taken.data(), static_cast<uint32_t>(taken.size())) ==
             static_cast<int>(taken.size()));
  // (Not byte for byte: a blob record's curves are rebuilt from rounded steps.)
  FUZZ_CHECK(blockOf(*other).size() == taken.size());
  return 0;
}
