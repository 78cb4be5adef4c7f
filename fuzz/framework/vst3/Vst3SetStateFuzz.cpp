// The built VST3 module's setState, as a host calls it, followed by a block: a refused stream
// leaves getState byte for byte and the bypass switch; an accepted one saves a stream that
// restores whole; the block after either is finite.
#include <cmath>

#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "fuzz/FuzzSupport.h"
#include "tools/vst3-host/AbiHost.h"

namespace {

constexpr vst3::ParamID kBypassId = 0x00010000;
constexpr int kBlock = 128;

abihost::Module* module = nullptr;
abihost::HostApplication* host = nullptr;
abihost::Instance* instance = nullptr;

std::vector<uint8_t> saved() {
  std::vector<uint8_t> bytes;
  FUZZ_CHECK(instance->saveState(bytes));
  return bytes;
}

}  // namespace

void writeSeeds(const std::string& folder) {
  // The offline host's streams of a fresh instance and of one with steps, bypassed.
  iplug::PluginFactory* factory = GetPluginFactory();
  iplug::OfflineHost offline(*factory);
  factory->release();
  iplug::IByteChunk stream;
  offline.saveState(stream);
  fuzz_support::writeBytes(folder + "fresh.vst3state", stream.GetData(), static_cast<size_t>(stream.Size()));
  offline.plugin().SetBypassed(true);
  iplug::IByteChunk bypassed;
  offline.saveState(bypassed);
  fuzz_support::writeBytes(folder + "bypassed.vst3state", bypassed.GetData(), static_cast<size_t>(bypassed.Size()));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::useScratchDataRoot();
  writeSeedsWhenAsked();
  module = new abihost::Module(ORVEK_VST3_BUNDLE);
  FUZZ_CHECK(module->loaded());
  host = new abihost::HostApplication;
  instance = new abihost::Instance(*module, *host);
  FUZZ_CHECK(instance->ok());
  FUZZ_CHECK(instance->start(48000.0, kBlock, 1));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return -1;
  const std::vector<uint8_t> before = saved();
  const double bypass = instance->controller()->getParamNormalized(kBypassId);
  abihost::MemoryStream stream(std::vector<uint8_t>(data, data + size));
  if (instance->component()->setState(&stream) != vst3::kResultOk) {
    FUZZ_CHECK(saved() == before);
    FUZZ_CHECK(instance->controller()->getParamNormalized(kBypassId) == bypass);
  } else {
    const std::vector<uint8_t> taken = saved();
    abihost::MemoryStream again(taken);
    FUZZ_CHECK(instance->component()->setState(&again) == vst3::kResultOk);
    // (Not byte for byte: a blob record's curves are rebuilt from rounded steps.)
    FUZZ_CHECK(saved().size() == taken.size());
  }
  FUZZ_CHECK(instance->process(kBlock) == vst3::kResultOk);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kBlock; ++i) FUZZ_CHECK(std::isfinite(instance->channel(c)[i]));
  return 0;
}
