// The module's exported entry points, as a Linux VST3 host finds them with dlsym. Only these three
// symbols leave the shared library (module/exports.map).
//
// The product's own parts (its factory, its editor) are linked into the module and register
// themselves as the library is loaded, so nothing here names them.
#include "framework/vst3/Vst3Factory.h"

extern "C" {

__attribute__((visibility("default"))) vst3::IPluginFactory* GetPluginFactory() {
  return vst3::moduleFactory();
}

// Called once after dlopen and before the factory is asked for.
__attribute__((visibility("default"))) bool ModuleEntry(void* /*sharedLibraryHandle*/) { return true; }

// Before dlclose: the factory and the host context it holds are given back, so an unloaded module
// leaves nothing behind.
__attribute__((visibility("default"))) bool ModuleExit() {
  vst3::releaseModuleFactory();
  return true;
}

}  // extern "C"
