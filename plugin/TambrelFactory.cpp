// The module's factory: one audio module class, Orvek, created under the process-wide lock.
#include <mutex>
#include <new>

#include "framework/PluginFactory.h"
#include "plugin/Tambrel.h"

namespace {

// The class ID: two fixed words, then the maker and plug-in codes.
constexpr iplug::ClassID kTambrelClassID = {0xF2AEE70D, 0x00DE4F4E, iplug::fourCharCode("Qlmr"),
                                            iplug::fourCharCode("Orvk")};

iplug::IPlugVST3* createInstance(void* /*context*/) {
  const std::lock_guard<std::mutex> lock(iplug::instanceCreationMutex());
  try {
    return new Tambrel;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

iplug::PluginFactory* buildFactory() {
  auto* factory = new iplug::PluginFactory(iplug::FactoryInfo{
      "Quillmoor", "https://quillmoor.example/", "support@quillmoor.example",
      iplug::FactoryInfo::kUnicode});
  iplug::ClassInfo info;
  info.cid = kTambrelClassID;
  info.cardinality = iplug::ClassInfo::kManyInstances;
  info.category = iplug::PluginFactory::kAudioModuleClass;
  info.name = "Orvek";
  info.classFlags = iplug::ClassInfo::kSimpleModeSupported;
  info.subCategories = "Instrument|Synth";
  info.vendor = "Quillmoor";
  info.version = Tambrel::kVersionText;
  info.sdkVersion = "VST 3.7.12";
  info.create = createInstance;
  factory->addClass(std::move(info));
  return factory;
}

std::mutex factoryMutex;
iplug::PluginFactory* factory = nullptr;  // under factoryMutex

}  // namespace

iplug::PluginFactory* GetPluginFactory() {
  // Built once and kept until the module is unloaded (FreePluginFactory).
  const std::lock_guard<std::mutex> lock(factoryMutex);
  if (factory == nullptr) factory = buildFactory();
  factory->addRef();
  return factory;
}

void FreePluginFactory() {
  const std::lock_guard<std::mutex> lock(factoryMutex);
  delete factory;
  factory = nullptr;
}
