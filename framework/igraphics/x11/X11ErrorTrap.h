// X11ErrorTrap: the X errors of the editor's own connections are counted, never fatal. Xlib's
// default handler ends the process, and the windows our requests name can vanish at any moment:
// a drop target or the settings manager quits, a host destroys its window before it detaches the
// view. An adopted connection's errors are counted for as long as it is adopted; errors of other
// connections (the host's) go on to the handler that was installed before. A scoped trap adopts
// its connection for its life and tells how many errors its requests caused. Any thread (each
// connection used by one thread at a time).
#pragma once

#include <X11/Xlib.h>

namespace iplug {
namespace igraphics {

class X11ErrorTrap {
 public:
  // Adoptions nest; release after XCloseDisplay, so errors found while closing are still caught.
  static void adopt(Display* dpy);
  static void release(Display* dpy);

  explicit X11ErrorTrap(Display* dpy);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // The errors the requests since the trap was set have caused (waits for the server's replies).
  int errors();

 private:
  static int errorCount(Display* dpy);
  Display* dpy_;
  int start_ = 0;
};

}  // namespace igraphics
}  // namespace iplug
