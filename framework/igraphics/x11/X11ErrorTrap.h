// X11ErrorTrap: while one lives, X errors of one connection are counted instead of ending the
// process (Xlib's default handler exits). Windows of other programs (a drop target, the settings
// owner) may vanish at any moment, so every request about them runs under a trap. Errors of other
// connections go on to the handler that was installed before. UI thread; traps do not nest across
// connections.
#pragma once

#include <X11/Xlib.h>

namespace iplug {
namespace igraphics {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* dpy) : dpy_(dpy) {
    XSync(dpy_, False);  // errors of earlier requests are not ours to count
    outer_ = current_;
    current_ = this;
    previous_ = XSetErrorHandler(&X11ErrorTrap::onError);
  }
  ~X11ErrorTrap() {
    XSync(dpy_, False);  // the replies to our requests arrive while the trap still counts
    XSetErrorHandler(previous_);
    current_ = outer_;
  }
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // The errors so far (after the requests sent reached the server).
  int errors() {
    XSync(dpy_, False);
    return errors_;
  }

 private:
  static int onError(Display* dpy, XErrorEvent* event) {
    for (X11ErrorTrap* t = current_; t != nullptr; t = t->outer_) {
      if (t->dpy_ == dpy) {
        ++t->errors_;
        return 0;
      }
    }
    X11ErrorTrap* outermost = current_;
    while (outermost != nullptr && outermost->outer_ != nullptr) outermost = outermost->outer_;
    auto handler = outermost != nullptr ? outermost->previous_ : nullptr;
    return handler != nullptr ? handler(dpy, event) : 0;
  }

  Display* dpy_;
  int errors_ = 0;
  XErrorHandler previous_ = nullptr;
  X11ErrorTrap* outer_ = nullptr;
  static inline X11ErrorTrap* current_ = nullptr;
};

}  // namespace igraphics
}  // namespace iplug
