// The user settings file (readKeyValueFile, UserSettings): whatever a file holds reads as a map
// that the writer writes and the reader reads back as the same map.
#include "fuzz/FuzzSupport.h"
#include "plugin/Paths.h"
#include "plugin/UserSettings.h"

void writeSeeds(const std::string& folder) {
  const std::string path = folder + "userSettings.dat";
  UserSettings settings(path);
  settings.load();  // the first-run file
  settings.set("ui_size_percent", "125");
  settings.set("ui_theme", "Dark/Night.txt");
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::useScratchDataRoot();
  writeSeedsWhenAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return -1;
  const std::string path = fuzz_support::scratchFolder() + "userSettings.dat";
  fuzz_support::writeBytes(path, data, size);
  UserSettings settings(path);
  settings.load();
  const SettingsMap read = settings.map();
  (void)settings.get("ui_theme", true);
  (void)settings.get("ui_size_percent", false);
  FUZZ_CHECK(settings.map() == read);
  const std::string again = fuzz_support::scratchFolder() + "again.dat";
  FUZZ_CHECK(writeKeyValueFile(again, read));
  SettingsMap back;
  readKeyValueFile(again, back);
  FUZZ_CHECK(back == read);
  return 0;
}
