// Theme files in the open editor (TambrelGUI::loadTheme), "var_shader" and its shader file among
// what they name: any file loads without harm, a non-empty one becomes the theme the settings
// name, and the editor still draws its next tick.
#include "core/Files.h"
#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "fuzz/FuzzSupport.h"
#include "plugin/Paths.h"
#include "plugin/Tambrel.h"
#include "ui/editor/TambrelGUI.h"

namespace {

iplug::OfflineHost* offline = nullptr;
Tambrel* plugin = nullptr;
TambrelGUI* gui = nullptr;

}  // namespace

void writeSeeds(const std::string& folder) {
  const ResourceEntry& theme = editorResource(kResThemeDefault);
  fuzz_support::writeBytes(folder + "Default.txt", theme.data, theme.size);
  const std::string shader = "color_preset_bg: #101010\nvar_shader: ../outside.frag\n";
  fuzz_support::writeBytes(folder + "climbing.txt", shader.data(), shader.size());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::useScratchDataRoot();
  writeSeedsWhenAsked();
  registerTambrelEditor();
  iplug::PluginFactory* factory = GetPluginFactory();
  offline = new iplug::OfflineHost(*factory, "fuzz host");
  factory->release();
  offline->setup(48000.0, 256, 1);
  plugin = &static_cast<Tambrel&>(offline->plugin());
  plugin->OpenWindow(nullptr);
  gui = plugin->findGUI();
  FUZZ_CHECK(gui != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return -1;
  const std::string folder = themeFolderPath();
  FUZZ_CHECK(writeFile(data, size, folder + "fuzz.txt", true));
  gui->loadTheme("fuzz.txt");
  // A non-empty file is the theme now; the setting names it.
  if (size > 0) FUZZ_CHECK(plugin->getUserSetting("ui_theme", false) == "fuzz.txt");
  gui->updateOnDisplayTick();
  return 0;
}
