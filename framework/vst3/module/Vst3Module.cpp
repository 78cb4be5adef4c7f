// The module's exported entry points, as a Linux VST3 host finds them with dlsym. Only these three
// symbols leave the shared library (module/exports.map).
#include "framework/vst3/Vst3Factory.h"

extern "C" {

__attribute__((visibility("default"))) vst3::IPluginFactory* GetPluginFactory() {
  return vst3::moduleFactory();
}

// Called once after dlopen and before the factory is asked for; nothing to prepare.
__attribute__((visibility("default"))) bool ModuleEntry(void* /*sharedLibraryHandle*/) {
  return true;
}

__attribute__((visibility("default"))) bool ModuleExit() { return true; }

}  // extern "C"
