// Drops on X11 (XDND version 5, the target side): files from another program reach the control
// under the pointer. Dragging a file out is X11DragSource's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cctype>
#include <sstream>

#include "framework/igraphics/x11/X11ErrorTrap.h"
#include "framework/igraphics/x11/X11WindowImpl.h"

namespace iplug {
namespace igraphics {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::string> pathsFromUriList(const std::string& uriList) {
  std::vector<std::string> paths;
  std::istringstream lines(uriList);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(0, 5, "file:") != 0) continue;
    std::string rest = line.substr(5);
    // file:///path or file://localhost/path; file:/path from some programs.
    if (rest.compare(0, 2, "//") == 0) {
      const size_t slash = rest.find('/', 2);
      if (slash == std::string::npos) continue;
      const std::string host = rest.substr(2, slash - 2);
      if (!host.empty() && host != "localhost") continue;  // another machine's file
      rest = rest.substr(slash);
    }
    std::string path;
    bool ok = true;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '%') {
        const int hi = i + 1 < rest.size() ? hexDigit(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? hexDigit(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          ok = false;
          break;
        }
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == 0) {
          ok = false;
          break;
        }
        path += c;
        i += 2;
      } else if (rest[i] == '\0') {
        ok = false;  // a raw NUL, as %00: no file name holds one
        break;
      } else {
        path += rest[i];
      }
    }
    if (ok && !path.empty() && path[0] == '/') paths.push_back(path);
  }
  return paths;
}

bool typeListOffers(unsigned long type, int format, const unsigned char* data, unsigned long count,
                    unsigned long wanted) {
  // Xlib hands a format 32 property as longs; 8 and 16 as bytes and shorts, which read as atoms
  // would run past the data.
  if (data == nullptr || type != XA_ATOM || format != 32) return false;
  const long* atoms = reinterpret_cast<const long*>(data);
  for (unsigned long i = 0; i < count; ++i)
    if (static_cast<unsigned long>(atoms[i]) == wanted) return true;
  return false;
}

std::string uriForPath(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

void X11Window::Impl::replyToDropSource(Atom type, long l1, long l2) {
  // The source is another program's window, which may be gone by now (Xlib's default handler
  // would end the host for the error).
  X11ErrorTrap trap(dpy);
  XEvent out{};
  out.xclient.type = ClientMessage;
  out.xclient.display = dpy;
  out.xclient.window = dropSource;
  out.xclient.message_type = type;
  out.xclient.format = 32;
  out.xclient.data.l[0] = static_cast<long>(win);
  out.xclient.data.l[1] = l1;
  out.xclient.data.l[2] = l2;
  if (type == xdndStatus) {  // a status names its action in the last word
    out.xclient.data.l[2] = 0;
    out.xclient.data.l[3] = 0;
    out.xclient.data.l[4] = l2;
  }
  XSendEvent(dpy, dropSource, False, NoEventMask, &out);
  XFlush(dpy);
}

void X11Window::Impl::handleClientMessage(const XClientMessageEvent& e) {
  X11ErrorTrap trap(dpy);  // reading the source's type list: it may be gone
  if (e.message_type == xdndEnter) {
    dropSource = static_cast<Window>(e.data.l[0]);
    dropAccept = false;
    if ((e.data.l[1] & 1) != 0) {
      // More than three types: the source's XdndTypeList holds them.
      Atom type;
      int format;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy, dropSource, xdndTypeList, 0, 1024, False, XA_ATOM, &type, &format, &count,
                             &after, &data) == Success) {
        dropAccept = typeListOffers(type, format, data, count, uriListType);
        if (data != nullptr) XFree(data);
      }
    } else {
      for (int i = 2; i < 5; ++i) dropAccept |= static_cast<Atom>(e.data.l[i]) == uriListType;
    }
  } else if (e.message_type == xdndPosition) {
    dropSource = static_cast<Window>(e.data.l[0]);
    const int rootX = static_cast<int>((e.data.l[2] >> 16) & 0xFFFF);
    const int rootY = static_cast<int>(e.data.l[2] & 0xFFFF);
    int wx = 0, wy = 0;
    Window child;
    XTranslateCoordinates(dpy, DefaultRootWindow(dpy), win, rootX, rootY, &wx, &wy, &child);
    dropX = static_cast<float>(wx) / scale();
    dropY = static_cast<float>(wy) / scale();
    // Bit 1: send positions even inside this window (the control under the pointer changes).
    replyToDropSource(xdndStatus, dropAccept ? 3 : 2, dropAccept ? static_cast<long>(xdndActionCopy) : 0);
  } else if (e.message_type == xdndDrop) {
    dropSource = static_cast<Window>(e.data.l[0]);
    if (!dropAccept) {
      replyToDropSource(xdndFinished, 0, 0);
      return;
    }
    XConvertSelection(dpy, xdndSelection, uriListType, dropProperty, win, static_cast<Time>(e.data.l[2]));
    XFlush(dpy);
  } else if (e.message_type == xdndLeave) {
    dropSource = 0;
    dropAccept = false;
  }
}

void X11Window::Impl::handleSelection(const XSelectionEvent& e) {
  if (e.selection != xdndSelection || dropSource == 0) return;
  std::string uris;
  if (e.property != None) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, win, dropProperty, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success && data != nullptr) {
      if (format == 8) uris.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
  }
  const std::vector<std::string> paths = pathsFromUriList(uris);
  const bool taken = !paths.empty() && g() != nullptr && g()->OnDrop(paths, dropX, dropY);
  replyToDropSource(xdndFinished, taken ? 1 : 0, taken ? static_cast<long>(xdndActionCopy) : 0);
  dropSource = 0;
}

// Started from the press that asked for it (the export button's action); the drag then runs in
// the window's event handling until it ends.
bool X11Window::DragFileOut(const char* path, const IRECT& /*iconBounds*/) {
  Impl& m = *impl_;
  return path != nullptr && m.drag->begin(path);
}

}  // namespace igraphics
}  // namespace iplug
