// Where the instrument keeps its files. Everything lives under one data root:
// $ORVEK_DATA_ROOT when set, else $XDG_DATA_HOME/Quillmoor/, else ~/.local/share/Quillmoor/.
// Folder paths end with "/".
#pragma once

#include <string>

std::string dataRootPath();
std::string soundsFolderPath();   // ".blob" sounds; imported sounds under "0 User/"
std::string presetsFolderPath();  // ".orvek" presets
std::string dataFolderPath();
std::string themeFolderPath();
std::string clipboardBlobPath();
std::string userSettingsPath();
std::string sequenceExportPath();

inline constexpr const char* kSoundExtension = ".blob";
inline constexpr const char* kPresetExtension = ".orvek";
