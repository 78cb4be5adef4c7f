// The data root and the fixed folders below it.
#include "plugin/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Builds each location from one root that is worked out anew on every call, so a changed
// environment variable shows at the next call. The first source that is not empty wins, and the
// fixed names are appended to it. Nothing is created or looked up in the data folders here.
std::string withSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// An unset variable and an empty one both give "", so callers need one test.
std::string nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string homeFolder() {
  std::string home = nonEmptyEnv("HOME");
  if (home.empty()) {
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
      home = entry->pw_dir;
  }
  return home.empty() ? std::string("/tmp") : home;
}

}  // namespace

std::string dataRootPath() {
  if (std::string root = nonEmptyEnv("ORVEK_DATA_ROOT"); !root.empty()) return withSeparator(root);
  if (std::string xdg = nonEmptyEnv("XDG_DATA_HOME"); !xdg.empty())
    return withSeparator(xdg) + "Quillmoor/";
  // HOME=/home/u gives "/home/u/.local/share/Quillmoor/".
  return withSeparator(homeFolder()) + ".local/share/Quillmoor/";
}

std::string soundsFolderPath() { return dataRootPath() + "Orvek Sounds/"; }
std::string presetsFolderPath() { return dataRootPath() + "Orvek Presets/"; }
std::string dataFolderPath() { return dataRootPath() + "Orvek Data/"; }
std::string themeFolderPath() { return dataFolderPath() + "Theme/"; }
std::string clipboardBlobPath() { return dataFolderPath() + "clipboard.blob"; }
std::string userSettingsPath() { return dataFolderPath() + "userSettings.dat"; }
std::string sequenceExportPath() { return dataFolderPath() + "sequence_export.mid"; }
