// The process's X error handler while editor connections exist: counts their errors.
#include "framework/igraphics/x11/X11ErrorTrap.h"

#include <mutex>
#include <vector>

namespace iplug {
namespace igraphics {

namespace {

struct Adopted {
  Display* dpy;
  int refs;
  int errors;
};

std::mutex gMutex;  // guards the list below: windows on fallback threads adopt their own connections
std::vector<Adopted> gAdopted;
XErrorHandler gPrevious = nullptr;
bool gInstalled = false;

int onError(Display* dpy, XErrorEvent* event) {
  XErrorHandler forward = nullptr;
  {
    const std::lock_guard<std::mutex> lock(gMutex);
    for (Adopted& a : gAdopted) {
      if (a.dpy == dpy) {
        ++a.errors;
        return 0;
      }
    }
    forward = gPrevious;
  }
  return forward != nullptr ? forward(dpy, event) : 0;
}

}  // namespace

void X11ErrorTrap::adopt(Display* dpy) {
  bool install = false;
  {
    const std::lock_guard<std::mutex> lock(gMutex);
    bool found = false;
    for (Adopted& a : gAdopted) {
      if (a.dpy == dpy) {
        ++a.refs;
        found = true;
      }
    }
    if (!found) gAdopted.push_back({dpy, 1, 0});
    install = !gInstalled;
    gInstalled = true;
  }
  // Outside the lock: Xlib takes its own while it swaps handlers.
  if (install) {
    XErrorHandler previous = XSetErrorHandler(onError);
    const std::lock_guard<std::mutex> lock(gMutex);
    gPrevious = previous;
  }
}

void X11ErrorTrap::release(Display* dpy) {
  bool uninstall = false;
  XErrorHandler previous = nullptr;
  {
    const std::lock_guard<std::mutex> lock(gMutex);
    for (auto it = gAdopted.begin(); it != gAdopted.end(); ++it) {
      if (it->dpy == dpy && --it->refs == 0) {
        gAdopted.erase(it);
        break;
      }
    }
    if (gAdopted.empty() && gInstalled) {
      uninstall = true;
      gInstalled = false;
      previous = gPrevious;
    }
  }
  if (uninstall) {
    // Put back what was there, unless another part of the process has set its own since.
    XErrorHandler current = XSetErrorHandler(previous);
    if (current != onError) XSetErrorHandler(current);
  }
}

int X11ErrorTrap::errorCount(Display* dpy) {
  const std::lock_guard<std::mutex> lock(gMutex);
  for (const Adopted& a : gAdopted)
    if (a.dpy == dpy) return a.errors;
  return 0;
}

X11ErrorTrap::X11ErrorTrap(Display* dpy) : dpy_(dpy) {
  adopt(dpy_);
  XSync(dpy_, False);  // errors of earlier requests are not this trap's
  start_ = errorCount(dpy_);
}

X11ErrorTrap::~X11ErrorTrap() {
  XSync(dpy_, False);  // the errors of our requests arrive while the trap still holds
  release(dpy_);
}

int X11ErrorTrap::errors() {
  XSync(dpy_, False);
  return errorCount(dpy_) - start_;
}

}  // namespace igraphics
}  // namespace iplug
