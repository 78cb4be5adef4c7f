// Path and string helpers.
#include "core/Text.h"

#include <cctype>

// Cuts paths and strings by looking for the last or next separator and copying the parts out, with
// no state between calls. stripExtension is cutAtLast with a dot, and matchString lowers both
// sides through toLowerCase when case is ignored. The search here starts at the second-last
// character, so a trailing separator stays with the name.
std::string fileNameOf(const std::string& path) {
  if (path.size() < 2) return path;
  const size_t cut = path.find_last_of("/\\", path.size() - 2);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void splitPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t cut = path.find_last_of("/\\");
  const size_t split = cut == std::string::npos ? 0 : cut + 1;
  // folder is assigned before path is read again for name, so folder must not point at path
  // itself.
  if (folder != nullptr) *folder = path.substr(0, split);
  if (name != nullptr) *name = path.substr(split);
}

std::string cutAtLast(const std::string& text, char c, int keep) {
  const size_t at = text.rfind(c);
  if (at == std::string::npos) return text;
  return keep == 1 ? text.substr(0, at + 1) : text.substr(0, at);
}

std::string stripExtension(const std::string& text) { return cutAtLast(text, '.', 0); }

std::string toLowerCase(const std::string& text) {
  std::string lower = text;
  // std::tolower is defined only for unsigned char values and EOF; a negative char without the
  // cast would be undefined behaviour.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool matchString(const std::string& text, const std::string& pattern, MatchMode mode,
                 bool ignoreCase) {
  if (pattern.empty()) return true;
  if (text.size() < pattern.size()) return false;
  const std::string t = ignoreCase ? toLowerCase(text) : text;
  const std::string p = ignoreCase ? toLowerCase(pattern) : pattern;
  if (mode == MatchMode::kStart) return t.starts_with(p);
  if (mode == MatchMode::kEnd) return t.ends_with(p);
  return t.find(p) != std::string::npos;
}

std::vector<std::string> splitString(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> pieces;
  // An empty delimiter would be found at start again and again without moving it, so the loop
  // below would not end.
  if (delimiter.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  size_t start = 0;
  for (size_t at = text.find(delimiter); at != std::string::npos;
       at = text.find(delimiter, start)) {
    pieces.push_back(text.substr(start, at - start));
    // Resuming behind the delimiter keeps matches from overlapping: "aaa" cut at "aa" gives "" and
    // "a".
    start = at + delimiter.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string> splitByChar(const std::string& text, char c) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t at = text.find(c, start);
    if (at == std::string::npos) at = text.size();
    if (at > start) pieces.push_back(text.substr(start, at - start));
    // After the last piece at equals the size, so start becomes size + 1 and ends the loop.
    start = at + 1;
  }
  return pieces;
}
