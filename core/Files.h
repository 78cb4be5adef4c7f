// Whole-file input and output and folder listings. Paths are UTF-8 with "/" separators; folder
// paths end with "/". Nothing here throws: readers return empty results, writers return false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool fileExists(const std::string& path);  // a readable regular file (a folder is not a file)
enum class PathKind : int { kNeither = 0, kFile = 1, kFolder = 2 };
// kFolder: a folder that can be scanned; kFile: a file that can be opened for reading.
PathKind pathKind(const std::string& path);

std::vector<uint8_t> readFileBytes(const std::string& path);
std::string readTextFile(const std::string& path);

// Replaces the file atomically: the bytes go to a temporary file in the same folder, which is then
// renamed over the target, so a failed or interrupted write never destroys the previous file.
// With makeFolders, a missing folder chain is created. True only when every byte reached the disk.
bool writeFile(const void* data, size_t size, const std::string& path, bool makeFolders);
bool writeTextFile(const std::string& text, const std::string& path);
// Creates every missing folder of the path up to its last "/"; true when a folder was created.
bool createParentDirectories(const std::string& path);

struct ListOptions {
  int maxDepth = 999;       // listFiles: sub-folder levels to descend (0: the folder alone)
  bool skipHidden = true;   // listDirectory: skip names starting with "."
  bool sort = false;        // listDirectory: order by compareDirEntries
  bool followFolderLinks = true;  // listDirectory: list symbolic links to folders as folders
};

struct DirEntry {
  std::string name;
  bool folder = false;
};

// Every file below folder as a path relative to it. Names starting with "." are skipped, symbolic
// links to folders are not followed, and each folder's entries come in name order (see
// compareNames) so the result does not depend on the file system.
std::vector<std::string> listFiles(const std::string& folder, const ListOptions& options = {});
void listFilesRecursive(const std::string& root, std::vector<std::string>& output,
                        const ListOptions& options, const std::string& prefix);
std::vector<DirEntry> listDirectory(const std::string& folder, const ListOptions& options);

// Folders before files, then names compared case-insensitively; a prefix comes first.
bool compareDirEntries(const DirEntry& a, const DirEntry& b);
// The name part of compareDirEntries, with a byte-wise tie break for names equal but for case.
bool compareNames(const std::string& a, const std::string& b);
