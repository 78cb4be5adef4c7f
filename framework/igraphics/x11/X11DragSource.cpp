// The source side of XDND: the target under the pointer, the messages to it, the data it asks for.
#include "framework/igraphics/x11/X11DragSource.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>

#include "framework/igraphics/x11/X11ErrorTrap.h"
#include "framework/igraphics/x11/X11Window.h"

namespace iplug {
namespace igraphics {

namespace {

constexpr long kOurVersion = 5;
constexpr long kOldestVersion = 3;  // before 3, XdndAware meant something else: not spoken
constexpr int kMaxTreeDepth = 64;   // window levels walked down from the root
constexpr unsigned int kButtonsMask = Button1Mask | Button2Mask | Button3Mask;
constexpr unsigned int kGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
// How often a quiet drag asks the server whether the button is still held.
constexpr std::chrono::milliseconds kButtonCheckInterval{50};

std::chrono::steady_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

X11DragSource::X11DragSource(Display* dpy, Window source)
    : dpy_(dpy), source_(source), root_(DefaultRootWindow(dpy)) {
  auto atom = [&](const char* name) { return XInternAtom(dpy, name, False); };
  aware_ = atom("XdndAware");
  proxy_ = atom("XdndProxy");
  enter_ = atom("XdndEnter");
  position_ = atom("XdndPosition");
  status_ = atom("XdndStatus");
  leave_ = atom("XdndLeave");
  drop_ = atom("XdndDrop");
  finished_ = atom("XdndFinished");
  selection_ = atom("XdndSelection");
  typeList_ = atom("XdndTypeList");
  copy_ = atom("XdndActionCopy");
  uriList_ = atom("text/uri-list");
  textUtf8_ = atom("text/plain;charset=utf-8");
  utf8String_ = atom("UTF8_STRING");
  targets_ = atom("TARGETS");
}

X11DragSource::~X11DragSource() {
  if (phase_ == Phase::kDragging || phase_ == Phase::kAwaitStatus) leave();
  end(DragOutcome::kCancelled);
}

bool X11DragSource::begin(const std::string& path, const DragTimeouts& timeouts) {
  if (path.empty() || path[0] != '/') return false;
  if (active()) {
    leave();
    end(DragOutcome::kCancelled);
  }
  Window r = 0, c = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(dpy_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask) || (mask & kButtonsMask) == 0)
    return false;  // the press is over: nothing to drag with
  plainCursor_ = XCreateFontCursor(dpy_, XC_fleur);
  acceptCursor_ = XCreateFontCursor(dpy_, XC_hand2);
  if (XGrabPointer(dpy_, source_, False, kGrabMask, GrabModeAsync, GrabModeAsync, None, plainCursor_, CurrentTime) !=
      GrabSuccess) {
    end(DragOutcome::kNone);
    return false;
  }
  XGrabKeyboard(dpy_, source_, False, GrabModeAsync, GrabModeAsync, CurrentTime);  // for Escape
  XSetSelectionOwner(dpy_, selection_, source_, CurrentTime);
  if (XGetSelectionOwner(dpy_, selection_) != source_) {
    end(DragOutcome::kNone);
    return false;
  }
  const Atom types[] = {uriList_, textUtf8_};
  XChangeProperty(dpy_, source_, typeList_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(types),
                  2);
  path_ = path;
  timeouts_ = timeouts;
  phase_ = Phase::kDragging;
  outcome_ = DragOutcome::kNone;
  target_ = Target{};
  accepted_ = statusPending_ = positionPending_ = false;
  time_ = CurrentTime;
  nextButtonCheck_ = Clock::now() + kButtonCheckInterval;
  moveTo(rx, ry);
  XFlush(dpy_);
  return true;
}

void X11DragSource::end(DragOutcome outcome) {
  const bool wasActive = active() || plainCursor_ != 0;
  phase_ = Phase::kIdle;
  if (outcome != DragOutcome::kNone) outcome_ = outcome;
  if (!wasActive) return;
  XUngrabKeyboard(dpy_, CurrentTime);
  XUngrabPointer(dpy_, CurrentTime);
  if (XGetSelectionOwner(dpy_, selection_) == source_) XSetSelectionOwner(dpy_, selection_, None, CurrentTime);
  XDeleteProperty(dpy_, source_, typeList_);
  if (plainCursor_ != 0) XFreeCursor(dpy_, plainCursor_);
  if (acceptCursor_ != 0) XFreeCursor(dpy_, acceptCursor_);
  plainCursor_ = acceptCursor_ = 0;
  target_ = Target{};
  XFlush(dpy_);
}

bool X11DragSource::handle(XEvent& e) {
  if (!active()) return false;
  const bool input = e.type == MotionNotify || e.type == ButtonPress || e.type == ButtonRelease ||
                     e.type == KeyPress || e.type == KeyRelease || e.type == EnterNotify || e.type == LeaveNotify;
  // After the release the pointer and keys are the editor's again, while a target finishes.
  if (input && phase_ != Phase::kDragging) return false;
  switch (e.type) {
    case MotionNotify:
      while (XCheckTypedEvent(dpy_, MotionNotify, &e)) {
      }
      time_ = e.xmotion.time;
      moveTo(e.xmotion.x_root, e.xmotion.y_root);
      break;
    case ButtonRelease:
      time_ = e.xbutton.time;
      release(e.xbutton.x_root, e.xbutton.y_root);
      break;
    case KeyPress:
      if (XLookupKeysym(&e.xkey, 0) == XK_Escape) {
        leave();
        end(DragOutcome::kCancelled);
      }
      break;
    case ButtonPress:
    case KeyRelease:
    case EnterNotify:
    case LeaveNotify:
      break;  // the drag's own input: not the editor's
    case ClientMessage:
      if (e.xclient.message_type == status_ && target_.window != 0 &&
          static_cast<Window>(e.xclient.data.l[0]) == target_.window) {
        onStatus(e.xclient.data.l[1]);
      } else if (e.xclient.message_type == finished_ && phase_ == Phase::kAwaitFinish &&
                 static_cast<Window>(e.xclient.data.l[0]) == target_.window) {
        // Version 5 says whether the target took the data; before it, finishing is taking.
        const bool taken = target_.version < 5 || (e.xclient.data.l[1] & 1) != 0;
        end(taken ? DragOutcome::kDropped : DragOutcome::kRefused);
      } else {
        return false;
      }
      break;
    case SelectionRequest:
      if (e.xselectionrequest.selection != selection_) return false;
      answer(e.xselectionrequest);
      break;
    case SelectionClear:
      if (e.xselectionclear.selection != selection_) return false;
      if (phase_ == Phase::kDragging || phase_ == Phase::kAwaitStatus) {
        leave();  // another drag began somewhere: ours is over
        end(DragOutcome::kCancelled);
      }
      break;
    default:
      return false;
  }
  poll();
  return true;
}

void X11DragSource::poll() {
  if (!active()) return;
  const Clock::time_point now = Clock::now();
  if (phase_ == Phase::kDragging && now >= nextButtonCheck_) {
    // A release the grab did not deliver (another program took the pointer) ends the drag too.
    nextButtonCheck_ = now + kButtonCheckInterval;
    Window r = 0, c = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (XQueryPointer(dpy_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask) && (mask & kButtonsMask) == 0 &&
        XPending(dpy_) == 0)  // a release already queued is handled as it comes
      release(rx, ry);
  }
  if ((phase_ == Phase::kAwaitStatus || phase_ == Phase::kAwaitFinish) && now >= deadline_) {
    if (phase_ == Phase::kAwaitStatus) leave();  // after a drop there is nothing to take back
    end(DragOutcome::kTimedOut);
  }
  XFlush(dpy_);
}

long X11DragSource::awareVersion(Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long version = -1;
  if (XGetWindowProperty(dpy_, w, aware_, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && type == XA_ATOM && format == 32 && count == 1)
    version = reinterpret_cast<const long*>(data)[0];
  if (data != nullptr) XFree(data);
  return version;
}

Window X11DragSource::windowProperty(Window w, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window value = 0;
  if (XGetWindowProperty(dpy_, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && type == XA_WINDOW && format == 32 && count == 1)
    value = static_cast<Window>(reinterpret_cast<const long*>(data)[0]);
  if (data != nullptr) XFree(data);
  return value;
}

// The walk down from the root: the first window on the way that speaks XDND.
X11DragSource::Target X11DragSource::targetAt(int x, int y) {
  X11ErrorTrap trap(dpy_);  // any window on the way may go at any moment
  Target found;
  Window w = root_;
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    Window child = 0;
    int cx = 0, cy = 0;
    if (!XTranslateCoordinates(dpy_, root_, w, x, y, &cx, &cy, &child) || child == 0) break;
    if (child == source_) break;  // over the editor itself: nothing to drop on
    w = child;
    const long version = awareVersion(w);
    if (version < kOldestVersion) continue;
    found.window = w;
    found.version = std::min(version, kOurVersion);
    found.sendTo = w;
    // A proxy counts only when it names itself as its own proxy (a stale property otherwise).
    const Window proxy = windowProperty(w, proxy_);
    if (proxy != 0 && windowProperty(proxy, proxy_) == proxy) found.sendTo = proxy;
    break;
  }
  if (trap.errors() > 0) return Target{};
  return found;
}

void X11DragSource::send(Atom type, long l1, long l2, long l3, long l4) {
  X11ErrorTrap trap(dpy_);  // the target may be gone
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = dpy_;
  e.xclient.window = target_.window;  // the target's own id, even when its proxy gets the message
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(source_);
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(dpy_, target_.sendTo, False, NoEventMask, &e);
}

void X11DragSource::moveTo(int x, int y) {
  x_ = x;
  y_ = y;
  const Target t = targetAt(x, y);
  if (t.window != target_.window) {
    leave();
    target_ = t;
    // Two types: they fit in the message, so the target need not read XdndTypeList.
    if (target_.window != 0)
      send(enter_, target_.version << 24, static_cast<long>(uriList_), static_cast<long>(textUtf8_), 0);
  }
  if (target_.window == 0) return;
  if (statusPending_) {
    positionPending_ = true;  // sent when the target has answered the last one
  } else {
    sendPosition();
  }
}

void X11DragSource::sendPosition() {
  const long point = (static_cast<long>(x_ & 0xFFFF) << 16) | (y_ & 0xFFFF);
  send(position_, 0, point, static_cast<long>(time_), static_cast<long>(copy_));
  statusPending_ = true;
  positionPending_ = false;
}

void X11DragSource::onStatus(long flags) {
  statusPending_ = false;
  accepted_ = (flags & 1) != 0;
  if (phase_ == Phase::kDragging)
    XChangeActivePointerGrab(dpy_, kGrabMask, accepted_ ? acceptCursor_ : plainCursor_, CurrentTime);
  if (positionPending_) {
    sendPosition();
  } else if (phase_ == Phase::kAwaitStatus) {
    dropOrLeave();
  }
}

void X11DragSource::leave() {
  if (target_.window != 0) send(leave_, 0, 0, 0, 0);
  target_ = Target{};
  accepted_ = statusPending_ = positionPending_ = false;
}

void X11DragSource::release(int x, int y) {
  if (x != x_ || y != y_) moveTo(x, y);
  // The grab goes now: the pointer is the user's again while a target finishes.
  XUngrabKeyboard(dpy_, CurrentTime);
  XUngrabPointer(dpy_, CurrentTime);
  if (target_.window == 0) {
    end(DragOutcome::kNoTarget);
  } else if (statusPending_ || positionPending_) {
    phase_ = Phase::kAwaitStatus;  // the answer about where the pointer is now decides
    deadline_ = Clock::now() + seconds(timeouts_.statusSeconds);
  } else {
    dropOrLeave();
  }
}

void X11DragSource::dropOrLeave() {
  if (!accepted_) {
    leave();
    end(DragOutcome::kRefused);
    return;
  }
  send(drop_, 0, static_cast<long>(time_), 0, 0);
  phase_ = Phase::kAwaitFinish;
  deadline_ = Clock::now() + seconds(timeouts_.finishSeconds);
}

void X11DragSource::answer(const XSelectionRequestEvent& request) {
  X11ErrorTrap trap(dpy_);  // the requestor may be gone
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = dpy_;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  // Requestors of the oldest kind name no property: the target's name serves.
  const Atom property = request.property != None ? request.property : request.target;
  std::string text;
  if (request.target == uriList_) {
    text = uriForPath(path_) + "\r\n";
  } else if (request.target == textUtf8_ || request.target == utf8String_) {
    text = path_;
  }
  if (!text.empty()) {
    XChangeProperty(dpy_, request.requestor, property, request.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    reply.xselection.property = property;
  } else if (request.target == targets_) {
    const Atom offered[] = {targets_, uriList_, textUtf8_, utf8String_};
    XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 4);
    reply.xselection.property = property;
  }
  XSendEvent(dpy_, request.requestor, False, NoEventMask, &reply);
}

}  // namespace igraphics
}  // namespace iplug
