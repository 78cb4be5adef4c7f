// The support text of "Show Product Info": product, front end, architecture, host program,
// operating system and the audio settings seen last.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "plugin/Tambrel.h"

namespace {

constexpr int kHostPathLimit = 2048;

// The running program's executable file, or "" when the system does not say.
std::string hostExecutablePath() {
  char path[kHostPathLimit + 1];
  const ssize_t length = ::readlink("/proc/self/exe", path, kHostPathLimit);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// "Linux 6.1" from the kernel release ("6.1.0-18-amd64"); "Linux " alone when it cannot be read.
std::string operatingSystemText() {
  utsname names{};
  int major = 0;
  int minor = 0;
  if (::uname(&names) == 0 && std::sscanf(names.release, "%d.%d", &major, &minor) == 2)
    return "Linux " + std::to_string(major) + "." + std::to_string(minor);
  return "Linux ";
}

const char* architectureText() {
#if defined(__x86_64__)
  return "x86-64";
#elif defined(__aarch64__)
  return "arm64";
#else
  return "unknown";
#endif
}

}  // namespace

std::string Tambrel::productInfoText() const {
  std::string text = "(hit ctrl+c to copy this)\r\n\r\n";
  text += "Product: Orvek\r\nVersion: ";
  text += kVersionText;
  text += "\r\nFormat: ";
  text += GetAPIName();
  text += "\r\n";
  text += "Arch: ";
  text += architectureText();
  text += "\r\n";
  text += "Host: " + hostExecutablePath() + "\r\n";
  text += "OS: " + operatingSystemText() + "\r\n";
  text += "Buffersize: " + std::to_string(lastBlockSize()) + "\r\n";
  text += "Samplerate: " + std::to_string(static_cast<int>(sampleRate())) + "\r\n";
  text += "Channels: " + std::to_string(outputChannelCount()) + "\r\n";
  return text;
}
