// The module's VST3 factory (IPluginFactory3) over the framework's PluginFactory: class
// information in the three versions, the host context, and instances as Vst3Component objects.
#pragma once

#include "framework/vst3/Vst3Abi.h"

namespace vst3 {

// The one factory of this module, with a reference added for the caller (GetPluginFactory).
IPluginFactory* moduleFactory();
// ModuleExit: gives back the host context the factory holds and frees the plug-in's factory. A
// host that asks for the factory again afterwards gets one built anew.
void releaseModuleFactory();

}  // namespace vst3
