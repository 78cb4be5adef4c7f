// The fonts built into the framework (its default face), generated from installed packages by
// cmake/Resources.cmake.
#pragma once

#include <cstddef>
#include <cstdint>

namespace iplug {
namespace igraphics {

struct EmbeddedFile {
  uint64_t size;              // bytes, without the zero byte that follows them
  const char* name;           // the font id ("Roboto-Regular")
  const unsigned char* data;
};

}  // namespace igraphics
}  // namespace iplug

// Sorted by name (generated).
extern const iplug::igraphics::EmbeddedFile kFrameworkFontTable[];
extern const size_t kFrameworkFontCount;
