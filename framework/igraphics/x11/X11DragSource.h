// X11DragSource: dragging a file out of the editor window into another program (a host's track,
// a file manager), as the source side of XDND (version 5, down to 3 for older targets).
//
// The drag is modal, like our menus: it starts on a press that is still held, takes the pointer
// and keyboard, and runs its own event loop on the editor's connection until the release, Escape,
// or a target's answer; it never waits longer than the timeouts for a target that stops
// answering, and it notices a release the grab did not deliver. While it runs, the editor's own
// events (exposures) go to a callback. UI thread.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>

namespace iplug {
namespace igraphics {

enum class DragOutcome {
  kDropped,     // a target took the file
  kRefused,     // released over a target that did not accept it
  kNoTarget,    // released where no program takes drops (or over the editor itself)
  kCancelled,   // Escape, or another program took the pointer or the selection
  kTimedOut,    // a target stopped answering
  kNotStarted,  // no button held, or the pointer could not be taken
};

struct DragTimeouts {
  double statusSeconds = 1.0;  // after the release, for the target's answer to the last position
  double finishSeconds = 5.0;  // after the drop, for the target to say it is done
};

// Drags the file at path (absolute) from window source, whose connection is dpy. otherEvent gets
// every event the drag does not use itself.
DragOutcome runFileDrag(Display* dpy, Window source, const std::string& path,
                        const std::function<void(XEvent&)>& otherEvent, const DragTimeouts& timeouts = {});

}  // namespace igraphics
}  // namespace iplug
