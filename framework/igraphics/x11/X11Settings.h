// X11Settings: the desktop's settings that the editor follows, read from the XSETTINGS manager of
// the screen (the owner of the _XSETTINGS_S<screen> selection publishes them in its
// _XSETTINGS_SETTINGS property): the double-click time, Net/DoubleClickTime. Read when the window
// opens and again whenever the manager changes the property, goes away or a new one starts;
// without a manager, or with a property that does not parse, the default holds. UI thread.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace iplug {
namespace igraphics {

// The default double-click time when the desktop gives none (milliseconds).
constexpr int kDefaultDoubleClickMs = 400;

// The integer setting name in the bytes of an _XSETTINGS_SETTINGS property, in the byte order the
// property states. False when the bytes are malformed (truncated, a bad byte-order byte, a record
// running past the end) or hold no integer of that name.
bool xsettingsInteger(const unsigned char* data, size_t size, const std::string& name, int32_t& value);

class X11Settings {
 public:
  // Starts watching the settings manager of screen (selects the manager's announcements on the
  // root window) and reads the settings.
  void start(Display* dpy, int screen);
  // Takes the events about the manager (its property, its end, a new manager); true when e was
  // one of them.
  bool handle(const XEvent& e);
  // Seconds; the desktop's value when it gives a sensible one, else the default.
  double doubleClickSeconds() const { return doubleClickMs_ / 1000.0; }

 private:
  void findOwner();
  void read();

  Display* dpy_ = nullptr;
  Window root_ = 0;
  Window owner_ = 0;
  Atom selection_ = 0, settingsAtom_ = 0, managerAtom_ = 0;
  int doubleClickMs_ = kDefaultDoubleClickMs;
};

}  // namespace igraphics
}  // namespace iplug
