// Instance creation through the module factory.
#include "framework/PluginFactory.h"

#include <new>

namespace iplug {

// Builds plug-in instances by class id and holds the function-local mutex, which C++ initialises
// exactly once even when first calls race.
std::mutex& instanceCreationMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<IPlugVST3> PluginFactory::createInstance(const ClassID& cid, void* context) const {
  for (const ClassInfo& info : classes_) {
    if (info.cid != cid || info.create == nullptr) continue;
    try {
      return std::unique_ptr<IPlugVST3>(info.create(context));
    } catch (const std::bad_alloc&) {
      // Only running out of memory becomes null here; other exceptions reach the caller.
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace iplug
