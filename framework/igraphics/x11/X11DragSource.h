// X11DragSource: dragging a file out of the editor window into another program (a host's track,
// a file manager), as the source side of XDND (version 5, down to 3 for older targets).
//
// A drag starts on a press that is still held (the export button's action calls it from its
// mouse handler) and then runs inside the window's normal event handling: it is not modal,
// because the likeliest target, the host's own window, is served by the same UI thread that
// would wait in a modal loop and could never answer. It takes the pointer and keyboard, and ends
// at the release, at Escape, when another program takes the pointer or the selection, or when a
// target stops answering (timeouts, checked on every event and display refresh). UI thread.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>

namespace iplug {
namespace igraphics {

enum class DragOutcome {
  kNone,        // no drag has ended yet
  kDropped,     // a target took the file
  kRefused,     // released over a target that did not accept it
  kNoTarget,    // released where no program takes drops (or over the editor itself)
  kCancelled,   // Escape, or another program took the pointer or the selection
  kTimedOut,    // a target stopped answering
};

struct DragTimeouts {
  double statusSeconds = 1.0;  // after the release, for the target's answer to the last position
  double finishSeconds = 5.0;  // after the drop, for the target to say it is done
};

class X11DragSource {
 public:
  // source: the editor's window on the connection dpy (the drag's messages come to it).
  X11DragSource(Display* dpy, Window source);
  ~X11DragSource();  // a drag under way ends (left, pointer and selection given back)
  X11DragSource(const X11DragSource&) = delete;
  X11DragSource& operator=(const X11DragSource&) = delete;

  // Starts dragging the file at path (absolute). False, with nothing changed, when no button is
  // held or the pointer cannot be taken.
  bool begin(const std::string& path, const DragTimeouts& timeouts = {});
  bool active() const { return phase_ != Phase::kIdle; }
  // Takes the events of a drag under way: true when e was one of them (then nobody else sees it).
  bool handle(XEvent& e);
  // The timeouts, and a release the pointer grab did not deliver; called on every event burst
  // and display refresh.
  void poll();
  DragOutcome lastOutcome() const { return outcome_; }

 private:
  using Clock = std::chrono::steady_clock;
  enum class Phase { kIdle, kDragging, kAwaitStatus, kAwaitFinish };
  struct Target {
    Window window = 0;  // the XDND-aware window under the pointer
    Window sendTo = 0;  // where its messages go: the window or its proxy
    long version = 0;   // the version both sides speak
  };

  void end(DragOutcome outcome);
  Target targetAt(int x, int y);
  long awareVersion(Window w);
  Window windowProperty(Window w, Atom property);
  void send(Atom type, long l1, long l2, long l3, long l4);
  void moveTo(int x, int y);
  void sendPosition();
  void onStatus(long flags);
  void leave();
  void release(int x, int y);
  void dropOrLeave();
  void answer(const XSelectionRequestEvent& request);

  Display* dpy_;
  Window source_;
  Window root_;
  Atom aware_ = 0, proxy_ = 0, enter_ = 0, position_ = 0, status_ = 0, leave_ = 0, drop_ = 0, finished_ = 0,
       selection_ = 0, typeList_ = 0, copy_ = 0, uriList_ = 0, textUtf8_ = 0, utf8String_ = 0, targets_ = 0;
  Cursor plainCursor_ = 0, acceptCursor_ = 0;

  std::string path_;
  DragTimeouts timeouts_;
  Phase phase_ = Phase::kIdle;
  DragOutcome outcome_ = DragOutcome::kNone;
  Clock::time_point deadline_;
  Clock::time_point nextButtonCheck_;
  Target target_;
  bool accepted_ = false;
  bool statusPending_ = false;    // a position was sent and not answered yet
  bool positionPending_ = false;  // the pointer moved while waiting: one more position to send
  int x_ = 0, y_ = 0;             // root coordinates of the pointer
  Time time_ = CurrentTime;       // of the latest pointer event
};

}  // namespace igraphics
}  // namespace iplug
