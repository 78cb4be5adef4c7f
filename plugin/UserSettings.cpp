// User settings file.
#include "plugin/UserSettings.h"

#include <vector>

#include "core/Files.h"
#include "core/Text.h"

// Keeps a string map in step with a text file in which a value line follows each key line. load()
// seeds a missing file with a theme entry before reading, get() can merge the file in again before
// its lookup, and set() rewrites the file from the whole map. Reading only adds or overwrites, so
// a key gone from the file stays in the map.
bool readKeyValueFile(const std::string& path, SettingsMap& map) {
  const std::vector<std::string> lines = splitByChar(readTextFile(path), '\n');
  // With five lines i stops after 2, so two pairs are read.
  for (size_t i = 0; i + 1 < lines.size(); i += 2) map[lines[i]] = lines[i + 1];
  return true;
}

bool writeKeyValueFile(const std::string& path, const SettingsMap& map) {
  std::string text;
  for (const auto& [key, value] : map) text += key + "\n" + value + "\n";
  return writeTextFile(text, path);
}

void UserSettings::load() {
  if (!fileExists(path_)) {
    map_["ui_theme"] = "Default.txt";
    writeKeyValueFile(path_, map_);
  }
  readKeyValueFile(path_, map_);
}

std::string UserSettings::get(const std::string& key, bool reload) {
  if (reload) readKeyValueFile(path_, map_);
  const auto found = map_.find(key);
  return found == map_.end() ? std::string() : found->second;
}

bool UserSettings::set(const std::string& key, const std::string& value) {
  // Keys and values are single non-empty lines; anything else would shift every later pair.
  if (key.empty() || value.empty() || key.find('\n') != std::string::npos ||
      value.find('\n') != std::string::npos)
    return false;
  map_[key] = value;
  return writeKeyValueFile(path_, map_);
}
