// Shared test helpers: a temporary data root, the Python oracle, allocation counting, artefacts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A fresh temporary folder that is the data root for the fixture's lifetime (ORVEK_DATA_ROOT).
// Nothing a test does may write outside it.
class TempDataRoot {
 public:
  TempDataRoot();
  ~TempDataRoot();
  TempDataRoot(const TempDataRoot&) = delete;
  TempDataRoot& operator=(const TempDataRoot&) = delete;
  const std::string& path() const { return path_; }  // ends with "/"

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// A temporary folder removed with everything in it at destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }  // ends with "/"

 private:
  std::string path_;
};

// Runs Debian's python3 (with numpy, scipy, mido) on a script text, feeding stdin; returns stdout.
// Fails the current test (and returns "") when the interpreter exits non-zero.
std::string runPython(const std::string& script, const std::string& input = "");
// The same on a script file under the source tree (tests/...), with arguments.
std::string runPythonFile(const std::string& relativePath, const std::vector<std::string>& args,
                          const std::string& input = "");

// Values as text for an oracle's stdin: space-separated, 9 significant digits (float round trip).
std::string joinNumbers(const std::vector<float>& values);
// Every number in an oracle's output, in order.
std::vector<double> parseNumbers(const std::string& text);
// Bytes as lower-case hex, as Python's bytes.hex() writes them.
std::string hexBytes(const std::vector<uint8_t>& bytes);

std::string sourcePath(const std::string& relative);  // path in the source tree
// Folder for artefacts that help when a test fails (WAV, CSV, PNG), created on demand.
std::string outputPath(const std::string& fileName);

// The threads of this process (from /proc/self/task), all of them or those of one name.
int threadCount(const std::string& named = "");

// Counts allocations (operator new and the C library's malloc, calloc and realloc) made by the
// current thread while a guard is alive.
class AllocationGuard {
 public:
  AllocationGuard();
  ~AllocationGuard();
  AllocationGuard(const AllocationGuard&) = delete;
  AllocationGuard& operator=(const AllocationGuard&) = delete;
  int64_t count() const;

 private:
  int64_t start_;
};

}  // namespace testing_support
