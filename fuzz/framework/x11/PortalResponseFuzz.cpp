// The file chooser portal's Response signal (readPortalResponse), from a marshalled D-Bus message
// and without a bus: a chosen answer holds local paths only, any other holds none.
#include <dbus/dbus.h>

#include "framework/igraphics/x11/DesktopPortal.h"
#include "framework/igraphics/x11/X11Window.h"
#include "fuzz/FuzzSupport.h"

using iplug::igraphics::PortalAnswer;
using iplug::igraphics::PortalOutcome;

namespace {

// A Response signal with the code and, for 0, the results {"uris": as, "choices": a(ss)}.
std::vector<uint8_t> response(dbus_uint32_t code, const std::vector<std::string>& uris) {
  // No bus is involved: the message is built in memory and only its marshalled bytes leave this
  // function.
  DBusMessage* m = dbus_message_new_signal("/org/freedesktop/portal/desktop/request/1_42/t",
                                           "org.freedesktop.portal.Request", "Response");
  DBusMessageIter args, dict, entry, variant, array;
  dbus_message_iter_init_append(m, &args);
  // libdbus takes the address of the value here; for the strings below that means the address of a
  // char pointer.
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &code);
  // The dictionary is opened even without URIs, so a cancelled response still carries its two
  // arguments, the second one empty.
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  if (!uris.empty()) {
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    const char* key = "uris";
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
    dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &array);
    for (const std::string& uri : uris) {
      const char* text = uri.c_str();
      dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &text);
    }
    // Containers close from the inside out, each against the iterator that opened it.
    dbus_message_iter_close_container(&variant, &array);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
  }
  dbus_message_iter_close_container(&args, &dict);
  // A sending connection would assign the serial. Without one it stays 0, which D-Bus does not
  // allow in a message, so the seed would not demarshal.
  dbus_message_set_serial(m, 5);
  char* bytes = nullptr;
  int length = 0;
  dbus_message_marshal(m, &bytes, &length);
  // Copied first, because the buffer belongs to libdbus and goes back through dbus_free.
  std::vector<uint8_t> out(bytes, bytes + length);
  dbus_free(bytes);
  dbus_message_unref(m);
  return out;
}

}  // namespace

void writeSeeds(const std::string& folder) {
  fuzz_support::writeBytes(folder + "chosen.dbus",
                           response(0, {iplug::igraphics::uriForPath("/home/u/Kit/kick.wav"),
                                        "file:///tmp/snare.flac"}));
  fuzz_support::writeBytes(folder + "cancelled.dbus", response(1, {}));
  fuzz_support::writeBytes(folder + "ended.dbus", response(2, {}));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // -1 keeps the input out of libFuzzer's corpus. The 65536 byte limit also keeps the cast to int
  // below in range.
  if (size > 1 << 16) return -1;
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* m = dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), &error);
  if (m == nullptr) {
    // Bytes that are no D-Bus message are an ordinary result, but the error text libdbus allocated
    // has to be released.
    dbus_error_free(&error);
    return 0;
  }
  // Demarshalling checks only the wire format, so m may be of any type, with any arguments or
  // none.
  const PortalAnswer answer = iplug::igraphics::readPortalResponse(m);
  // The checks below run after the message is released, so the answer must not point into it.
  dbus_message_unref(m);
  if (answer.outcome == PortalOutcome::kChosen) {
    // A response with code 0 but no usable local path must therefore not come back as kChosen.
    FUZZ_CHECK(!answer.paths.empty());
    for (const std::string& path : answer.paths) FUZZ_CHECK(!path.empty() && path[0] == '/');
  } else {
    FUZZ_CHECK(answer.paths.empty());
  }
  return 0;
}
