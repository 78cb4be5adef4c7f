// The open-file prompt's filter and its answer.
#include "ui/toolkit/FileFilter.h"

// Turns an extension list into the prompt's pattern, refusing one too long for the fixed buffers,
// and reduces the dialog's answer to usable paths.
std::string FileFilter::filterBuffer() const {
  if (pattern.empty()) return {};
  std::string buffer = pattern;
  buffer += '\0';
  buffer += pattern;
  buffer += '\0';
  buffer += '\0';
  return buffer;
}

FileFilter buildFileFilter(const std::string& extensionList) {
  FileFilter filter;
  if (extensionList.empty()) {
    filter.ok = true;
    return filter;
  }
  bool startPattern = true;
  for (const char c : extensionList) {
    if (startPattern) {
      if (!filter.pattern.empty()) filter.pattern += ';';
      filter.pattern += "*.";
      startPattern = false;
    }
    if (c == ' ') {
      startPattern = true;
    } else {
      filter.pattern += c;
    }
  }
  // With a single extension find() returns npos, and substr() then takes the whole list.
  filter.defaultExt = extensionList.substr(0, extensionList.find(' '));
  // Twice the pattern plus three zeros; the extension and its zero.
  filter.ok = 2 * filter.pattern.size() + 3 <= FileFilter::kFilterUnits &&
              filter.defaultExt.size() + 1 <= FileFilter::kDefaultExtUnits;
  // A 126-character pattern needs 2 x 126 + 3 = 255 units and fits; 127 needs 257 and is refused.
  // Clearing both texts leaves no partial filter behind.
  if (!filter.ok) {
    filter.pattern.clear();
    filter.defaultExt.clear();
  }
  return filter;
}

std::vector<std::string> chosenFiles(bool dialogSucceeded, const std::vector<std::string>& paths) {
  std::vector<std::string> result;
  if (!dialogSucceeded) return result;
  for (const std::string& path : paths) {
    if (!path.empty()) result.push_back(path);
  }
  return result;
}
