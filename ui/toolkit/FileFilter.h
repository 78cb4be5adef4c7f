// The open-file prompt's filter: an extension list ("wav WAV aif") as the pattern the dialog shows,
// within the dialog's fixed buffers.
#pragma once

#include <string>
#include <vector>

struct FileFilter {
  static constexpr size_t kFilterUnits = 256;      // the filter buffer, terminators included
  static constexpr size_t kDefaultExtUnits = 16;   // the default-extension buffer, terminator included

  bool ok = false;          // false: the list does not fit the buffers and is refused
  std::string pattern;      // "*.wav;*.WAV"; empty for an empty list (every file is shown)
  std::string defaultExt;   // the list's first word ("wav"); empty for an empty list
  // The dialog's filter: the pattern as display text, a zero, the pattern, a zero and a final zero.
  std::string filterBuffer() const;
};

// extensionList: extensions without dots, separated by single spaces. Every byte but a space is
// copied; a pattern starts at the start and after every space.
FileFilter buildFileFilter(const std::string& extensionList);

// What the completion handler gets from the dialog's answer: nothing on failure or cancel, else
// the chosen full paths in the dialog's order (empty entries dropped).
std::vector<std::string> chosenFiles(bool dialogSucceeded, const std::vector<std::string>& paths);
