// The desktop's XSETTINGS, read and watched for the editor window (the double-click time).
#include "framework/igraphics/x11/X11Settings.h"

#include <X11/Xatom.h>

#include <climits>

#include "framework/igraphics/x11/X11ErrorTrap.h"

namespace iplug {
namespace igraphics {

namespace {

// The property's layout: a 12-byte header (byte order, 3 unused, serial, count), then records of
// type (1), unused (1), name length (2), name padded to 4, last-change serial (4) and a body.
constexpr size_t kHeaderBytes = 12;
constexpr unsigned char kTypeInteger = 0, kTypeString = 1, kTypeColor = 2;
constexpr unsigned char kLsbFirst = 0, kMsbFirst = 1;
// Double-click times outside this range (milliseconds) are taken for a broken setting.
constexpr int32_t kMinDoubleClickMs = 10, kMaxDoubleClickMs = 5000;

size_t padded(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

}  // namespace

bool xsettingsInteger(const unsigned char* data, size_t size, const std::string& name, int32_t& value) {
  if (data == nullptr || size < kHeaderBytes) return false;
  const bool msb = data[0] == kMsbFirst;
  if (data[0] != kMsbFirst && data[0] != kLsbFirst) return false;
  auto card16 = [&](size_t at) {
    return msb ? static_cast<uint32_t>(data[at] << 8 | data[at + 1])
               : static_cast<uint32_t>(data[at + 1] << 8 | data[at]);
  };
  auto card32 = [&](size_t at) {
    return msb ? (static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
                  static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3])
               : (static_cast<uint32_t>(data[at + 3]) << 24 | static_cast<uint32_t>(data[at + 2]) << 16 |
                  static_cast<uint32_t>(data[at + 1]) << 8 | data[at]);
  };
  const uint32_t count = card32(8);
  size_t at = kHeaderBytes;
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - at < 4) return false;
    const unsigned char type = data[at];
    const size_t nameLength = card16(at + 2);
    at += 4;
    if (size - at < padded(nameLength) + 4) return false;
    const std::string recordName(reinterpret_cast<const char*>(data + at), nameLength);
    at += padded(nameLength) + 4;  // the name and the last-change serial
    switch (type) {
      case kTypeInteger:
        if (size - at < 4) return false;
        if (recordName == name) {
          value = static_cast<int32_t>(card32(at));
          found = true;
        }
        at += 4;
        break;
      case kTypeString: {
        if (size - at < 4) return false;
        const size_t length = card32(at);
        at += 4;
        if (length > size - at || padded(length) > size - at) return false;
        at += padded(length);
        break;
      }
      case kTypeColor:
        if (size - at < 8) return false;
        at += 8;
        break;
      default:
        return false;  // a record of unknown size: nothing after it can be read
    }
  }
  return found;
}

void X11Settings::start(Display* dpy, int screen) {
  dpy_ = dpy;
  root_ = RootWindow(dpy, screen);
  selection_ = XInternAtom(dpy, ("_XSETTINGS_S" + std::to_string(screen)).c_str(), False);
  settingsAtom_ = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
  managerAtom_ = XInternAtom(dpy, "MANAGER", False);
  // A manager that starts later announces itself to the root window's StructureNotify listeners.
  XWindowAttributes rootAttr;
  XGetWindowAttributes(dpy, root_, &rootAttr);
  XSelectInput(dpy, root_, rootAttr.your_event_mask | StructureNotifyMask);
  findOwner();
  read();
}

void X11Settings::findOwner() {
  X11ErrorTrap trap(dpy_);
  // Held while looking and selecting, so the owner cannot go in between unseen.
  XGrabServer(dpy_);
  owner_ = XGetSelectionOwner(dpy_, selection_);
  if (owner_ != 0) XSelectInput(dpy_, owner_, StructureNotifyMask | PropertyChangeMask);
  XUngrabServer(dpy_);
  if (trap.errors() > 0) owner_ = 0;
}

void X11Settings::read() {
  doubleClickMs_ = kDefaultDoubleClickMs;
  if (owner_ == 0) return;
  X11ErrorTrap trap(dpy_);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The whole property (a few kilobytes at most; 256 KiB read at most).
  const int status = XGetWindowProperty(dpy_, owner_, settingsAtom_, 0, 65536, False, AnyPropertyType, &type,
                                        &format, &count, &after, &data);
  if (status == Success && data != nullptr && format == 8) {
    int32_t ms = 0;
    if (xsettingsInteger(data, count, "Net/DoubleClickTime", ms) && ms >= kMinDoubleClickMs &&
        ms <= kMaxDoubleClickMs)
      doubleClickMs_ = ms;
  }
  if (data != nullptr) XFree(data);
}

bool X11Settings::handle(const XEvent& e) {
  if (dpy_ == nullptr) return false;
  if (e.type == ClientMessage && e.xclient.window == root_ && e.xclient.message_type == managerAtom_ &&
      static_cast<Atom>(e.xclient.data.l[1]) == selection_) {
    findOwner();
    read();
    return true;
  }
  if (owner_ == 0) return false;
  if (e.type == PropertyNotify && e.xproperty.window == owner_) {
    if (e.xproperty.atom == settingsAtom_) read();
    return true;
  }
  if (e.type == DestroyNotify && e.xdestroywindow.window == owner_) {
    owner_ = 0;
    findOwner();  // a new manager may already hold the selection
    read();
    return true;
  }
  return false;
}

}  // namespace igraphics
}  // namespace iplug
