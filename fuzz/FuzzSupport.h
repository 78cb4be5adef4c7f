// Pieces every fuzz target shares: the contract check, a private data root and the seed writer
// hook.
//
// A target's LLVMFuzzerTestOneInput asserts the reader's contract with FUZZ_CHECK: a broken
// contract aborts, which libFuzzer reports as a crash together with the input. Each target also
// defines writeSeeds(folder), which writes inputs made by the project's own writers; run with
// ORVEK_FUZZ_WRITE_SEEDS=<folder> the target writes them there and exits (fuzz/make_corpus.sh
// fills the committed corpus that way).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "reader contract broken: %s (%s:%d)\n", #condition, __FILE__,     \
                   __LINE__);                                                                \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

namespace fuzz_support {

inline bool writeBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

inline bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeBytes(path, bytes.data(), bytes.size());
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own under $TMPDIR (or /tmp) for this process, ending with "/"; removed at exit.
inline const std::string& scratchFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orvek-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    static std::string removal;
    removal = "rm -rf '" + pattern + "'";
    std::atexit([] {
      if (std::system(removal.c_str()) != 0) {
      }
    });
    return pattern + "/";
  }();
  return folder;
}

// Points ORVEK_DATA_ROOT at the scratch folder, so the plug-in's files (settings, presets,
// sounds) live there and not in the user's data.
inline void useScratchDataRoot() { setenv("ORVEK_DATA_ROOT", scratchFolder().c_str(), 1); }

}  // namespace fuzz_support

// Defined by each target: its seeds, from the project's own writers, into folder (ends with "/").
void writeSeeds(const std::string& folder);

// Called from LLVMFuzzerInitialize: with ORVEK_FUZZ_WRITE_SEEDS set, writes the seeds and exits.
inline void writeSeedsWhenAsked() {
  const char* folder = std::getenv("ORVEK_FUZZ_WRITE_SEEDS");
  if (folder == nullptr || *folder == '\0') return;
  std::string path = folder;
  if (path.back() != '/') path += '/';
  writeSeeds(path);
  std::exit(0);
}
