// Path splitting and the small string helpers used across the program (ASCII case rules).
#pragma once

#include <string>
#include <vector>

// The part after the last "/" or "\" that is not the last character: a/b/c.txt -> c.txt,
// a/b/ -> b/; the whole path when there is none.
std::string fileNameOf(const std::string& path);
// folder = up to and including the last "/" or "\" (empty when none); name = the rest.
void splitPath(const std::string& path, std::string* folder, std::string* name);
// Cut after (keep = 1) or before (keep = 0) the last occurrence of c; unchanged without one.
std::string cutAtLast(const std::string& text, char c, int keep);
// Everything before the last "." (also across folder separators: my.folder/name -> my).
std::string stripExtension(const std::string& text);
std::string toLowerCase(const std::string& text);
// Where matchString looks for the pattern.
enum class MatchMode : int { kStart = 0, kEnd = 1, kContains = 2 };
// The text starts with, ends with or contains the pattern. "" always matches; a mode outside the
// three counts as kContains.
bool matchString(const std::string& text, const std::string& pattern, MatchMode mode,
                 bool ignoreCase);
// Pieces between occurrences of delimiter, empty pieces included.
std::vector<std::string> splitString(const std::string& text, const std::string& delimiter);
// Pieces between occurrences of c, empty pieces dropped.
std::vector<std::string> splitByChar(const std::string& text, char c);
