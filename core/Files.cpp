// Files and folder listings: folders through std::filesystem; reading, the atomic write and the
// access checks through POSIX (O_CLOEXEC, fsync and access have no std::filesystem form).
#include "core/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Follows symbolic links. The error_code overload keeps a missing or unreadable path from
// throwing; it simply counts as no directory.
bool isDirectory(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Reads a whole regular file into out; false when it cannot be opened or read.
template <typename Container>
bool readWhole(const std::string& path, Container& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // The check is made on the open descriptor, not on the path, so the file that was checked is the
  // one that is read even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  out.clear();
  // The reported size only saves reallocations. The loop below reads until read returns 0, so a
  // file that grows, or one that reports size 0 but has content, still comes through whole.
  out.reserve(static_cast<size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      // Drops the chunks already read, so a failure halfway never passes for a shorter file.
      out.clear();
      return false;
    }
    if (got == 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  ::close(fd);
  return true;
}

// Loops because write may accept fewer bytes than asked; data and size then move on to the rest. A
// call interrupted by a signal is repeated.
bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool writeAtomically(const uint8_t* data, size_t size, const std::string& path) {
  static std::atomic<unsigned> counter{0};
  // The process id and the counter keep concurrent writers of one path apart, and O_EXCL makes
  // open fail rather than reuse an existing file. The name extends path itself because rename
  // cannot cross file systems.
  const std::string temp = path + ".tmp" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data, size);
  // The data must be on disk before the rename, or a crash could leave the final name on an
  // incomplete file. The calls to fsync and close stand left of && so that they run even after a
  // failed write; otherwise the descriptor would leak.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && isDirectory(path)) ok = false;  // never replace a folder by a file
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::string withSeparator(const std::string& folder) {
  // An empty folder stays empty: adding a separator would turn it into "/", the root of the file
  // system.
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
  return folder + "/";
}

struct ScanEntry {
  std::string name;
  bool folder;  // a real folder (a symbolic link to one is neither listed nor descended into)
};

// One folder's entries, unsorted. A link is judged by what it points to (a link to a folder only
// when followLinks); a dangling link, and anything that is neither a folder nor a regular file, is
// left out. A folder that cannot be read, or stops being readable, ends the scan without an error.
std::vector<ScanEntry> scanFolder(const std::string& folder, bool skipHidden, bool followLinks) {
  std::vector<ScanEntry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (skipHidden && name.starts_with('.')) continue;
    std::error_code statusError;
    // symlink_status describes the link itself, which is what reveals a link at all; status,
    // called below for links, describes the target.
    fs::file_status status = it->symlink_status(statusError);
    if (statusError) continue;
    if (fs::is_symlink(status)) {
      status = it->status(statusError);
      if (statusError || !fs::exists(status)) continue;  // dangling link
      if (fs::is_directory(status) && !followLinks) continue;
    }
    if (fs::is_directory(status)) {
      entries.push_back({name, true});
    } else if (fs::is_regular_file(status)) {
      entries.push_back({name, false});
    }
  }
  return entries;
}

// toupper is defined only for unsigned char values and EOF, and the bytes of non-ASCII UTF-8
// characters would be negative where char is signed.
int upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }

}  // namespace

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), R_OK) == 0;
}

PathKind pathKind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return PathKind::kNeither;
  // Listing a folder needs read permission, and reaching the entries in it needs search
  // permission, hence both flags.
  if (S_ISDIR(info.st_mode))
    return ::access(path.c_str(), R_OK | X_OK) == 0 ? PathKind::kFolder : PathKind::kNeither;
  if (S_ISREG(info.st_mode))
    return ::access(path.c_str(), R_OK) == 0 ? PathKind::kFile : PathKind::kNeither;
  return PathKind::kNeither;
}

std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  // An unreadable file and an empty one give the same empty result; pathKind or fileExists can
  // tell them apart.
  if (!readWhole(path, bytes)) bytes.clear();
  return bytes;
}

std::string readTextFile(const std::string& path) {
  std::string text;
  if (!readWhole(path, text)) text.clear();
  return text;
}

bool writeFile(const void* data, size_t size, const std::string& path, bool makeFolders) {
  // Null data with size 0 is accepted and produces an empty file.
  if (path.empty() || (data == nullptr && size > 0)) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (writeAtomically(bytes, size, path)) return true;
  if (!makeFolders) return false;
  // Folders are made only after a first attempt has failed, so the usual write costs no extra
  // calls. The result is ignored because false can also mean that the folders were already there.
  createParentDirectories(path);
  return writeAtomically(bytes, size, path);
}

bool writeTextFile(const std::string& text, const std::string& path) {
  return writeFile(text.data(), text.size(), path, true);
}

bool createParentDirectories(const std::string& path) {
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos || cut == 0) return false;
  bool created = false;
  // The search starts at 1 to pass over a leading "/". For "/a/b/c.txt" cut is 4, and the loop
  // makes "/a" and then "/a/b", parents first as mkdir requires.
  for (size_t at = path.find('/', 1); at != std::string::npos && at <= cut;
       at = path.find('/', at + 1)) {
    const std::string folder = path.substr(0, at);
    if (::mkdir(folder.c_str(), 0755) == 0) {
      // Trying mkdir before looking means that a folder made by another process in between is
      // accepted. A regular file of that name ends the walk.
      created = true;
    } else if (errno != EEXIST || !isDirectory(folder)) {
      return false;
    }
  }
  return created;
}

bool compareNames(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const int ca = upper(a[i]);
    const int cb = upper(b[i]);
    if (ca != cb) return ca < cb;
  }
  // Length decides before the byte-wise tie break: "ab" comes before "ABC", while "A" comes before
  // "a" only through the last line. Just identical names compare equal, so the sorted order is
  // fully determined.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool compareDirEntries(const DirEntry& a, const DirEntry& b) {
  if (a.folder != b.folder) return a.folder;
  const size_t common = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < common; ++i) {
    const int ca = upper(a.name[i]);
    const int cb = upper(b.name[i]);
    if (ca != cb) return ca < cb;
  }
  // Names that differ only in case compare equal here, so listDirectory's stable sort leaves them
  // in scan order.
  return a.name.size() < b.name.size();
}

void listFilesRecursive(const std::string& root, std::vector<std::string>& output,
                        const ListOptions& options, const std::string& prefix) {
  // Hidden names and folder links are left out here whatever options says; not following links
  // also keeps a link to a parent folder from causing endless recursion.
  std::vector<ScanEntry> entries = scanFolder(root + prefix, true, false);
  std::sort(entries.begin(), entries.end(),
            [](const ScanEntry& a, const ScanEntry& b) { return compareNames(a.name, b.name); });
  for (const ScanEntry& entry : entries) {
    if (entry.folder) {
      // With maxDepth 0 only the files directly in root are listed, with 1 also those one level
      // down. The depth is lowered in a copy, so sibling folders get the same limit.
      if (options.maxDepth >= 1) {
        ListOptions deeper = options;
        deeper.maxDepth = options.maxDepth - 1;
        listFilesRecursive(root, output, deeper, prefix + entry.name + "/");
      }
    } else {
      output.push_back(prefix + entry.name);
    }
  }
}

std::vector<std::string> listFiles(const std::string& folder, const ListOptions& options) {
  std::vector<std::string> output;
  // The separator is needed because the recursion joins root, prefix and names by plain
  // concatenation.
  listFilesRecursive(withSeparator(folder), output, options, "");
  return output;
}

std::vector<DirEntry> listDirectory(const std::string& folder, const ListOptions& options) {
  std::vector<DirEntry> result;
  for (const ScanEntry& entry : scanFolder(withSeparator(folder), options.skipHidden, options.followFolderLinks)) {
    result.push_back({entry.name, entry.folder});
  }
  if (options.sort) std::stable_sort(result.begin(), result.end(), compareDirEntries);
  return result;
}
