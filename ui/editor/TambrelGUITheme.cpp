// TambrelGUI's theme loading (a file of the Theme folder over the store, or the built-in theme)
// and the process-wide help map built from the built-in "helpStrings.txt". UI thread (the help
// map at module load).
#include <memory>

#include "core/Files.h"
#include "core/Text.h"
#include "plugin/EditorPort.h"
#include "plugin/Paths.h"
#include "ui/editor/SoundView.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/toolkit/StyleOwner.h"

namespace {

// Built once at module load, then only read; destroyed when the module unloads.
std::unique_ptr<std::map<std::string, std::string>>& helpMapStore() {
  static std::unique_ptr<std::map<std::string, std::string>> map;
  return map;
}

}  // namespace

std::map<std::string, std::string> parseHelpStrings(const std::string& text) {
  std::map<std::string, std::string> map;
  for (const std::string& line : splitString(text, "\n")) {
    const std::vector<std::string> parts = splitString(line, "|");
    if (parts.size() < 2) continue;  // no "|": not an entry
    map[parts[0]] = parts[1];        // a later line replaces an earlier one
  }
  return map;
}

int loadHelpStrings() {
  const ResourceEntry& entry = editorResource(kResHelpStrings);
  const std::string text(reinterpret_cast<const char*>(entry.data), static_cast<size_t>(entry.size));
  if (!helpMapStore()) initHelpStringsMap();
  *helpMapStore() = parseHelpStrings(text);
  return static_cast<int>(splitString(text, "\n").size());
}

void initHelpStringsMap() {
  if (!helpMapStore()) helpMapStore() = std::make_unique<std::map<std::string, std::string>>();
}

void initHelpStrings() { loadHelpStrings(); }

const std::map<std::string, std::string>& helpStrings() {
  static const std::map<std::string, std::string> kEmpty;
  return helpMapStore() ? *helpMapStore() : kEmpty;
}

std::string helpTextFor(const std::string& key) {
  const auto& map = helpStrings();
  const auto it = map.find(key);
  return it != map.end() ? it->second : std::string();
}

bool isSafeThemeFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  if (name.find("..") != std::string::npos) return false;
  return name.find('\0') == std::string::npos;
}

bool isThemeFileName(const std::string& name) {
  // A relative path of plain parts: the menu lists files of sub-folders as "sub/name.txt".
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    if (!isSafeThemeFileName(name.substr(start, slash == std::string::npos ? std::string::npos : slash - start)))
      return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

void TambrelGUI::loadTheme(const std::string& name) {
  // The name may come from the settings file, which anyone can edit: only files of the Theme
  // folder are themes.
  port->setTheme(name, isThemeFileName(name) ? readTextFile(themeFolderPath() + name) : std::string());
  // The built-in theme always goes down first, so a file that names a few keys changes only
  // those, and a theme looks the same whichever theme was shown before it. Missing, unreadable,
  // empty or refused: the built-in theme alone; the setting stays, so the file is looked for again
  // next time.
  const ResourceEntry& builtIn = editorResource(kResStyleDefault);
  style_.loadStyle(reinterpret_cast<const char*>(builtIn.data), static_cast<int32_t>(builtIn.size), true);
  if (!port->themeText().empty()) style_.loadStyle(port->themeText(), false);

  const auto& variables = style_.variables();
  const auto shader = variables.find("var_shader");
  SpectraBlob* blobEditor = sound_->blobEditor();
  if (shader != variables.end() && blobEditor != nullptr) {
    // Only a file inside the Theme folder: a name that climbs out of it keeps the built-in pair.
    const std::string source =
        isSafeThemeFileName(shader->second) ? readTextFile(themeFolderPath() + shader->second) : std::string();
    blobEditor->setShaderSources("", source);  // empty: the built-in shaders
  }

  if (port->isOpenEditor(this)) {
    port->refreshEditor();
  } else {
    refreshTrackControls();  // still inside OnAttached: the plug-in does not know this editor yet
  }
}
