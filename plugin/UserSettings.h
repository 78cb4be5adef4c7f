// User settings: a few preferences shared by every instance, kept in one small text file of key
// and value lines ("ui_size_percent", "ui_theme"), rewritten whole on every change.
#pragma once

#include <map>
#include <string>

using SettingsMap = std::map<std::string, std::string>;

// Adds the file's key/value line pairs to map (empty lines dropped, an odd last line ignored).
// Always true: a missing file adds nothing.
bool readKeyValueFile(const std::string& path, SettingsMap& map);
// Writes every entry, in key order, as key line and value line.
bool writeKeyValueFile(const std::string& path, const SettingsMap& map);

// The settings map that the plug-in owns. UI thread only.
class UserSettings {
 public:
  explicit UserSettings(std::string path) : path_(std::move(path)) {}

  // At construction of an instance: write the first-run file when there is none, then read it.
  void load();
  // The key's value or ""; with reload, the file is read first (another instance may have changed it).
  std::string get(const std::string& key, bool reload);
  // Sets the key and rewrites the file from this map; the result of the write. An empty or
  // multi-line key or value is refused (false).
  bool set(const std::string& key, const std::string& value);

  const SettingsMap& map() const { return map_; }

 private:
  std::string path_;
  SettingsMap map_;
};
