// The module's exported entry points, as a Linux VST3 host finds them with dlsym. Only these three
// symbols leave the shared library (module/exports.map).
#include "framework/vst3/Vst3Factory.h"

// The editor library's registration with the plug-in (linked, never included: the module sees the
// framework only). Called before any instance exists, so every instance can open its editor.
void registerTambrelEditor();

extern "C" {

__attribute__((visibility("default"))) vst3::IPluginFactory* GetPluginFactory() {
  registerTambrelEditor();
  return vst3::moduleFactory();
}

// Called once after dlopen and before the factory is asked for.
__attribute__((visibility("default"))) bool ModuleEntry(void* /*sharedLibraryHandle*/) {
  registerTambrelEditor();
  return true;
}

// Before dlclose: the factory and the host context it holds are given back, so an unloaded module
// leaves nothing behind.
__attribute__((visibility("default"))) bool ModuleExit() {
  vst3::releaseModuleFactory();
  return true;
}

}  // extern "C"
