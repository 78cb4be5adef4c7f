// The drop's text/uri-list (pathsFromUriList) and the XdndTypeList check (typeListOffers), without
// an X server: every path is absolute and holds no NUL, survives the round trip through its URI,
// and a type list is read only within its items.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

#include "framework/igraphics/x11/X11Window.h"
#include "fuzz/FuzzSupport.h"

using iplug::igraphics::pathsFromUriList;
using iplug::igraphics::typeListOffers;
using iplug::igraphics::uriForPath;

void writeSeeds(const std::string& folder) {
  std::string list;
  for (const char* path : {"/home/u/My Kit/kick.wav", "/tmp/\xC3\xA9t\xC3\xA9.flac", "/x/a%b#c.aif"})
    list += uriForPath(path) + "\r\n";
  fuzz_support::writeBytes(folder + "drop.uris", list.data(), list.size());
  const std::string mixed = "# comment\r\nfile://localhost/tmp/s.wav\r\nhttp://example.org/x.wav\r\nfile:/tmp/short.aif\n";
  fuzz_support::writeBytes(folder + "mixed.uris", mixed.data(), mixed.size());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return -1;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& path : pathsFromUriList(text)) {
    FUZZ_CHECK(!path.empty() && path[0] == '/');
    FUZZ_CHECK(path.find('\0') == std::string::npos);
    FUZZ_CHECK(pathsFromUriList(uriForPath(path) + "\r\n") == std::vector<std::string>{path});
  }
  // The same bytes as a property of each format, in a buffer of exactly their size: Xlib's
  // item count for that format.
  std::vector<unsigned char> property(data, data + size);
  for (const int format : {8, 16, 32}) {
    const unsigned long count = format == 32 ? size / sizeof(long) : size / static_cast<size_t>(format / 8);
    typeListOffers(XA_ATOM, format, property.data(), count, 1);
  }
  return 0;
}
