// The XSETTINGS property reader (xsettingsInteger), without an X server: never reads outside the
// bytes, and finds what a well-formed property written around the input says.
#include "framework/igraphics/x11/X11Settings.h"
#include "fuzz/FuzzSupport.h"

using iplug::igraphics::xsettingsInteger;

namespace {

// An _XSETTINGS_SETTINGS property, as a settings manager writes it.
class SettingsBytes {
 public:
  explicit SettingsBytes(bool msb) : msb_(msb) {
    bytes_ = {static_cast<unsigned char>(msb ? 1 : 0), 0, 0, 0};  // MSBFirst, LSBFirst
    card32(7);  // serial
    card32(0);  // record count, set by take
  }
  SettingsBytes& integer(const std::string& name, int32_t v) {
    header(0, name);
    card32(static_cast<uint32_t>(v));
    return *this;
  }
  SettingsBytes& string(const std::string& name, const std::string& v) {
    header(1, name);
    card32(static_cast<uint32_t>(v.size()));
    bytes_.insert(bytes_.end(), v.begin(), v.end());
    pad();
    return *this;
  }
  SettingsBytes& color(const std::string& name) {
    header(2, name);
    card32(0x11223344);
    card32(0x55667788);
    return *this;
  }
  std::vector<unsigned char> take() {
    std::vector<unsigned char> out = bytes_;
    for (int i = 0; i < 4; ++i)
      out[8 + static_cast<size_t>(i)] = static_cast<unsigned char>(msb_ ? records_ >> (24 - 8 * i) : records_ >> (8 * i));
    return out;
  }

 private:
  void header(unsigned char type, const std::string& name) {
    ++records_;
    bytes_.push_back(type);
    bytes_.push_back(0);
    card16(static_cast<uint32_t>(name.size()));
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    pad();
    card32(3);
  }
  void card16(uint32_t v) {
    for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<unsigned char>(msb_ ? v >> (8 - 8 * i) : v >> (8 * i)));
  }
  void card32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<unsigned char>(msb_ ? v >> (24 - 8 * i) : v >> (8 * i)));
  }
  void pad() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  bool msb_;
  uint32_t records_ = 0;
  std::vector<unsigned char> bytes_;
};

}  // namespace

void writeSeeds(const std::string& folder) {
  for (const bool msb : {false, true}) {
    const std::vector<unsigned char> bytes = SettingsBytes(msb)
                                                 .string("Net/ThemeName", "Adwaita-dark")
                                                 .color("Gtk/Bg")
                                                 .integer("Net/DoubleClickTime", 250)
                                                 .take();
    fuzz_support::writeBytes(folder + (msb ? "msb.xsettings" : "lsb.xsettings"), bytes.data(), bytes.size());
  }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return -1;
  // Exactly the input's bytes on the heap, so a read past them shows.
  const std::vector<unsigned char> property(data, data + size);
  int32_t value = 0;
  xsettingsInteger(property.data(), property.size(), "Net/DoubleClickTime", value);
  // The input as a string setting between two integers: the integers are still found.
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool msb : {false, true}) {
    const std::vector<unsigned char> bytes =
        SettingsBytes(msb).integer("A", 1).string(text, text).integer("Net/DoubleClickTime", 321).take();
    int32_t found = 0;
    FUZZ_CHECK(xsettingsInteger(bytes.data(), bytes.size(), "Net/DoubleClickTime", found) || text.size() > 0xFFFF);
    FUZZ_CHECK(found == 321 || text.size() > 0xFFFF);
  }
  return 0;
}
