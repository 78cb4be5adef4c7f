// iplug::PluginFactory: what a module offers its host. The host asks GetPluginFactory for it,
// enumerates its classes and creates instances through it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/IPlugVST3.h"

namespace iplug {

using ClassID = std::array<uint32_t, 4>;

struct FactoryInfo {
  static constexpr int32_t kUnicode = 16;  // strings are UTF-8 here (UTF-16 for a VST3 host)
  std::string vendor;
  std::string url;
  std::string email;
  int32_t flags = kUnicode;
};

struct ClassInfo {
  static constexpr int32_t kManyInstances = 0x7FFFFFFF;
  static constexpr uint32_t kSimpleModeSupported = 2;
  // Builds one instance; null when it cannot. Called from PluginFactory::createInstance.
  using CreateFunction = IPlugVST3* (*)(void* context);

  ClassID cid{};
  int32_t cardinality = kManyInstances;
  std::string category;       // "Audio Module Class"
  std::string name;
  uint32_t classFlags = 0;
  std::string subCategories;  // "|"-separated
  std::string vendor;
  std::string version;        // "2.0.3"
  std::string sdkVersion;
  CreateFunction create = nullptr;
};

class PluginFactory {
 public:
  static constexpr const char* kAudioModuleClass = "Audio Module Class";

  explicit PluginFactory(FactoryInfo info) : info_(std::move(info)) {}

  void addClass(ClassInfo info) { classes_.push_back(std::move(info)); }

  const FactoryInfo& getFactoryInfo() const { return info_; }
  int countClasses() const { return static_cast<int>(classes_.size()); }
  const ClassInfo* getClassInfo(int index) const {
    return index >= 0 && index < countClasses() ? &classes_[static_cast<size_t>(index)] : nullptr;
  }
  // An instance of the class cid, owned by the caller; null for an unknown class or a failure.
  std::unique_ptr<IPlugVST3> createInstance(const ClassID& cid, void* context = nullptr) const;

  // Reference counting as hosts expect; the factory itself lives as long as the module.
  int addRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
  int release() { return references_.fetch_sub(1, std::memory_order_relaxed) - 1; }
  int referenceCount() const { return references_.load(std::memory_order_relaxed); }

 private:
  FactoryInfo info_;
  std::vector<ClassInfo> classes_;
  std::atomic<int> references_{0};
};

// The process-wide lock that serialises instance creation (created on first use).
std::mutex& instanceCreationMutex();

}  // namespace iplug

// The module's entry point, defined by the plug-in: builds the factory on the first call and
// afterwards only adds a reference to it. The caller releases its reference when done.
iplug::PluginFactory* GetPluginFactory();
// Defined by the plug-in beside it: frees the factory when the module is unloaded (no caller
// may hold it any more); a later GetPluginFactory builds a new one.
void FreePluginFactory();
