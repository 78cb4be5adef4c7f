// Shared test helpers.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

namespace testing_support {
namespace {

// mkdtemp overwrites the six X's in place, so the pattern has to be a writable string. On failure
// the test is marked failed and a path is still returned, which lets the constructors that call
// this finish normally.
std::string makeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvek-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return "/nonexistent/";
  }
  return pattern + "/";
}

}  // namespace

// The old value is copied into a string before setenv runs, because the pointer from getenv may
// not survive a change to the environment. Nested roots work as long as they are destroyed in
// reverse order.
TempDataRoot::TempDataRoot() : path_(makeTempFolder()) {
  if (const char* old = std::getenv("ORVEK_DATA_ROOT")) {
    previous_ = old;
    hadPrevious_ = true;
  }
  ::setenv("ORVEK_DATA_ROOT", path_.c_str(), 1);
}

TempDataRoot::~TempDataRoot() {
  // hadPrevious_ tells a variable that was unset from one that was set to an empty text; the first
  // must be removed again, not set to "".
  if (hadPrevious_) {
    ::setenv("ORVEK_DATA_ROOT", previous_.c_str(), 1);
  } else {
    ::unsetenv("ORVEK_DATA_ROOT");
  }
  // The error_code overload reports a failed removal here instead of throwing, since an exception
  // leaving a destructor would end the whole test run.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TempFolder::TempFolder() : path_(makeTempFolder()) {}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string joinNumbers(const std::vector<float>& values) {
  std::string text;
  char number[32];
  for (float v : values) {
    // The longest results, such as "-1.17549435e-38 ", take 16 characters, well within the buffer.
    // Every value is followed by a space, the last one too.
    std::snprintf(number, sizeof number, "%.9g ", static_cast<double>(v));
    text += number;
  }
  return text;
}

// Reading stops at the first text that does not parse as a number: "1.5 2 x 3" gives 1.5 and 2.
std::vector<double> parseNumbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

std::string hexBytes(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    // High half first: 0xa7 becomes "a7", and 5 becomes "05".
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::string sourcePath(const std::string& relative) {
  return std::string(ORVEK_SOURCE_DIR) + "/" + relative;
}

std::string outputPath(const std::string& fileName) {
  const char* root = std::getenv("ORVEK_TEST_OUTPUT");
  const std::filesystem::path folder = root != nullptr ? root : ORVEK_BINARY_DIR "/test-output";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return (folder / fileName).string();
}

// An empty name counts every thread. Linux keeps at most 15 characters of a thread's name, so a
// longer argument matches nothing.
int threadCount(const std::string& named) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    count += named.empty() || name == named;
  }
  return count;
}

// Input and output go through files in a scratch folder, not pipes, so neither process can block
// on a full pipe. The input file is closed, and so flushed, before the fork. execv does not search
// PATH, so argv[0] must be a path to the program.
static std::string runCommand(const std::vector<std::string>& argv, const std::string& input) {
  TempFolder scratch;
  const std::string inPath = scratch.path() + "stdin";
  const std::string outPath = scratch.path() + "stdout";
  { std::ofstream(inPath, std::ios::binary) << input; }
  const pid_t child = ::fork();
  if (child == 0) {
    std::freopen(inPath.c_str(), "rb", stdin);
    std::freopen(outPath.c_str(), "wb", stdout);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    // Reached only when execv fails. _Exit skips destructors and exit handlers, so the child does
    // not delete the scratch folder the parent still uses.
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream out(outPath, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  // A child killed by a signal counts as failed too. The status printed is the raw wait value:
  // exit code 1 shows as 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "python oracle failed (status " << status << "): " << argv.back();
    return "";
  }
  return text;
}

std::string runPython(const std::string& script, const std::string& input) {
  return runCommand({ORVEK_PYTHON, "-c", script}, input);
}

std::string runPythonFile(const std::string& relativePath, const std::vector<std::string>& args,
                          const std::string& input) {
  std::vector<std::string> argv = {ORVEK_PYTHON, sourcePath(relativePath)};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, input);
}

// ---- allocation counting -------------------------------------------------------------------

namespace {
// Constant initialisation means that malloc can increment this before any constructor has run.
thread_local int64_t allocationsOnThisThread = 0;
}

// The C library's allocations are counted too: the loader takes a dlopen'ed module's thread-local
// storage with malloc (__tls_get_addr on a thread's first use), which no operator new sees. Under
// a sanitizer, which owns malloc, through its allocation hook; elsewhere by interposing malloc,
// calloc and realloc on glibc's own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVEK_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVEK_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef ORVEK_SANITIZER_ALLOCATOR
// The sanitizer runtimes' hook (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
namespace {
void countAllocation(const volatile void* /*ptr*/, size_t /*size*/) {
  ++testing_support::allocationsOnThisThread;
}
[[maybe_unused]] const int kHooksInstalled = __sanitizer_install_malloc_and_free_hooks(countAllocation, nullptr);
}  // namespace
#else
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
// free needs no replacement, because the blocks still come from glibc's own allocator.
void* malloc(size_t size) noexcept {
  ++testing_support::allocationsOnThisThread;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  ++testing_support::allocationsOnThisThread;
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept {
  ++testing_support::allocationsOnThisThread;
  return __libc_realloc(p, size);
}
}
#endif

// Only the difference from the starting value matters, so guards can nest. count() must be called
// on the thread that made the guard.
AllocationGuard::AllocationGuard() : start_(allocationsOnThisThread) {}
AllocationGuard::~AllocationGuard() = default;
int64_t AllocationGuard::count() const { return allocationsOnThisThread - start_; }

}  // namespace testing_support

// Replacements of the global allocation functions: every test executable links this file, so every
// allocation of every thread is counted (per thread, so a guard sees only its own thread).
void* operator new(std::size_t size) {
  // With malloc interposed, one operator new adds two to the counter: one here and one in malloc.
  ++testing_support::allocationsOnThisThread;
  // malloc(0) may return null, which would look like a failure, so an empty request asks for one
  // byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++testing_support::allocationsOnThisThread;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t align) {
  ++testing_support::allocationsOnThisThread;
  const std::size_t a = static_cast<std::size_t>(align);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc requires by the C11
  // rule: 100 bytes at alignment 64 become 128.
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return ::operator new(size, align);
}
// Every form of delete ends in free, which matches the malloc and aligned_alloc used by the
// operators above; changing one side means changing both.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
