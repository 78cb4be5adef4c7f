// The editor's X11 window: the connection, the window and its picture, and its events, which it
// hands to the context or to the pop-up that is open (menus, message boxes, a file prompt). The
// text entry, menus, message boxes, drops and the desktop's programs are in files of their own.
//
// Sections: pieces without a server, the connection and window, drawing, input.
#include "framework/igraphics/x11/X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/IKeyPress.h"
#include "framework/igraphics/IGraphics.h"
#include "framework/igraphics/IPopupMenu.h"
#include "framework/igraphics/x11/X11Desktop.h"
#include "framework/igraphics/x11/X11DragSource.h"
#include "framework/igraphics/x11/X11ErrorTrap.h"
#include "framework/igraphics/x11/X11Keyboard.h"
#include "framework/igraphics/x11/X11Menu.h"
#include "framework/igraphics/x11/X11MessageBox.h"
#include "framework/igraphics/x11/X11Settings.h"
#include "framework/igraphics/x11/X11WindowImpl.h"

namespace iplug {
namespace igraphics {

// ---- Pieces without a server ----------------------------------------------------------------------

int virtualKeyForKeysym(unsigned long keysym) {
  // Both cases of a letter give the same code, that of the capital: XK_c and XK_C both become 'A'
  // + 2 = 'C'. Whether Shift was down travels separately in IKeyPress. The subtraction works
  // because each of these keysym ranges is contiguous.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>('0' + (keysym - XK_0));
  // Keypad digits keep codes of their own, apart from the top row, although utf8ForKeysym gives
  // both the same text. With Num Lock off the same keys arrive as XK_KP_Home, XK_KP_Left and so
  // on, which the switch below maps to the navigation keys.
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<int>(kVK_NUMPAD0 + (keysym - XK_KP_0));
  if (keysym >= XK_F1 && keysym <= XK_F12) return static_cast<int>(kVK_F1 + (keysym - XK_F1));
  switch (keysym) {
    case XK_BackSpace: return kVK_BACK;
    // Shift+Tab commonly arrives as XK_ISO_Left_Tab rather than XK_Tab, so both must map to the
    // same key for backwards tabbing to be seen.
    case XK_Tab: case XK_ISO_Left_Tab: return kVK_TAB;
    case XK_Return: case XK_KP_Enter: return kVK_RETURN;
    case XK_Shift_L: case XK_Shift_R: return kVK_SHIFT;
    case XK_Control_L: case XK_Control_R: return kVK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: return kVK_MENU;
    case XK_Escape: return kVK_ESCAPE;
    case XK_space: return kVK_SPACE;
    case XK_Page_Up: case XK_KP_Page_Up: return kVK_PRIOR;
    case XK_Page_Down: case XK_KP_Page_Down: return kVK_NEXT;
    case XK_End: case XK_KP_End: return kVK_END;
    case XK_Home: case XK_KP_Home: return kVK_HOME;
    case XK_Left: case XK_KP_Left: return kVK_LEFT;
    case XK_Up: case XK_KP_Up: return kVK_UP;
    case XK_Right: case XK_KP_Right: return kVK_RIGHT;
    case XK_Down: case XK_KP_Down: return kVK_DOWN;
    case XK_Insert: case XK_KP_Insert: return kVK_INSERT;
    case XK_Delete: case XK_KP_Delete: return kVK_DELETE;
    // Zero means no virtual key, as for punctuation. Such a key press still carries its text from
    // utf8ForKeysym, and that is what the text entry inserts.
    default: return 0;
  }
}

namespace {

// Appends one code point as one to four bytes: the lead byte tells the length and each following
// byte carries six bits under 10xxxxxx. For example 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
// 0xA9. Values from 0x110000 up append nothing.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// The text a key types, empty for keys without any (arrows, function keys); entryKey tells the two
// apart by that. The range 0x7F to 0x9F is left out because it holds control codes. A Unicode
// example: keysym 0x010020AC loses its top byte, leaving 0x20AC, which becomes the three bytes E2
// 82 AC.
std::string utf8ForKeysym(unsigned long keysym) {
  std::string out;
  // Latin-1 keysyms are their code points; Unicode keysyms carry theirs under 0x01000000.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    appendUtf8(out, static_cast<uint32_t>(keysym));
  } else if ((keysym & 0xFF000000UL) == 0x01000000UL) {
    appendUtf8(out, static_cast<uint32_t>(keysym & 0x00FFFFFFUL));
  } else if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
    // Keypad keysyms lie outside both ranges above, so their characters are given by hand.
    out += static_cast<char>('0' + (keysym - XK_KP_0));
  } else if (keysym == XK_KP_Decimal) {
    out += '.';
  } else if (keysym == XK_KP_Subtract) {
    out += '-';
  }
  return out;
}

// ---- The connection and window ------------------------------------------------------------------

namespace {

// Xlib's default error handler ends the process: while we check the host's window id, errors are
// counted instead (the handler is the process's, so the previous one comes back right after).
int gXErrors = 0;
// Xlib ignores the value returned; what matters is that the handler returns at all instead of
// ending the process.
int countXError(Display*, XErrorEvent*) {
  ++gXErrors;
  return 0;
}

}  // namespace

X11Window::Impl::Impl() = default;
X11Window::Impl::~Impl() = default;

X11Window::X11Window() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

std::unique_ptr<X11Window> X11Window::Create(unsigned long parent, int widthPixels, int heightPixels,
                                             float screenScale, std::string& error) {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    error = "cannot open the X display";
    return nullptr;
  }
  const int screen = DefaultScreen(dpy);
  XVisualInfo info;
  // The picture is 32-bit xRGB in native byte order: a TrueColor visual of depth 24 with the
  // usual masks takes it as it is.
  if (XMatchVisualInfo(dpy, screen, 24, TrueColor, &info) == 0 || info.red_mask != 0xFF0000 ||
      info.green_mask != 0xFF00 || info.blue_mask != 0xFF) {
    XCloseDisplay(dpy);
    error = "the X server offers no 24-bit TrueColor visual";
    return nullptr;
  }
  XWindowAttributes parentAttr;
  XSync(dpy, False);
  gXErrors = 0;
  auto* previous = XSetErrorHandler(countXError);
  const bool parentOk = parent != 0 && XGetWindowAttributes(dpy, static_cast<Window>(parent), &parentAttr) != 0;
  XSync(dpy, False);
  XSetErrorHandler(previous);
  if (!parentOk || gXErrors > 0) {
    XCloseDisplay(dpy);
    error = "the host's window is not a window";
    return nullptr;
  }
  // From here on the connection's errors are counted, never fatal (see X11ErrorTrap).
  X11ErrorTrap::adopt(dpy);
  std::unique_ptr<X11Window> w(new X11Window());
  Impl& m = *w->impl_;
  w->screenScale_ = screenScale > 0.f ? screenScale : 1.f;
  m.dpy = dpy;
  m.parent = static_cast<Window>(parent);
  m.visual = info.visual;
  m.depth = info.depth;
  m.width = std::max(1, widthPixels);
  m.height = std::max(1, heightPixels);
  XSetWindowAttributes attr{};
  attr.colormap = XCreateColormap(dpy, RootWindow(dpy, screen), info.visual, AllocNone);
  attr.background_pixel = 0;
  attr.border_pixel = 0;
  attr.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                    EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                    StructureNotifyMask | FocusChangeMask;
  m.win = XCreateWindow(dpy, m.parent, 0, 0, static_cast<unsigned>(m.width),
                        static_cast<unsigned>(m.height), 0, info.depth, InputOutput, info.visual,
                        CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attr);
  // The invisible cursor of knob drags: a 1x1 cursor with an empty mask.
  const char empty = 0;
  Pixmap blank = XCreateBitmapFromData(dpy, m.win, &empty, 1, 1);
  XColor black{};
  m.invisibleCursor = XCreatePixmapCursor(dpy, blank, blank, &black, &black, 0, 0);
  XFreePixmap(dpy, blank);

  m.xdndAware = XInternAtom(dpy, "XdndAware", False);
  m.xdndEnter = XInternAtom(dpy, "XdndEnter", False);
  m.xdndPosition = XInternAtom(dpy, "XdndPosition", False);
  m.xdndStatus = XInternAtom(dpy, "XdndStatus", False);
  m.xdndDrop = XInternAtom(dpy, "XdndDrop", False);
  m.xdndFinished = XInternAtom(dpy, "XdndFinished", False);
  m.xdndLeave = XInternAtom(dpy, "XdndLeave", False);
  m.xdndSelection = XInternAtom(dpy, "XdndSelection", False);
  m.xdndActionCopy = XInternAtom(dpy, "XdndActionCopy", False);
  m.xdndTypeList = XInternAtom(dpy, "XdndTypeList", False);
  m.uriListType = XInternAtom(dpy, "text/uri-list", False);
  m.dropProperty = XInternAtom(dpy, "IGRAPHICS_DROP", False);
  const long xdndVersion = 5;
  XChangeProperty(dpy, m.win, m.xdndAware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&xdndVersion), 1);
  m.settings.start(dpy, screen);
  m.drag = std::make_unique<X11DragSource>(dpy, m.win);
  m.keyboard = std::make_unique<X11Keyboard>(dpy);
  XMapWindow(dpy, m.win);
  XFlush(dpy);
  return w;
}

X11Window::~X11Window() {
  Impl& m = *impl_;
  // Open pop-ups close unanswered (their completions belong to an editor that is going), while
  // the connection is still open; a prompt's dialog or program is ended.
  m.menu.reset();
  m.menuCompletion = nullptr;
  m.boxes.clear();
  if (m.prompt != nullptr) m.prompt->cancel();
  m.prompt.reset();
  m.promptCompletion = nullptr;
  m.drag.reset();  // a drag under way lets go while the connection is still open
  if (m.entryWin != 0) XDestroyWindow(m.dpy, m.entryWin);
  if (m.invisibleCursor != 0) XFreeCursor(m.dpy, m.invisibleCursor);
  if (m.win != 0) XDestroyWindow(m.dpy, m.win);  // gone already when the host destroyed its own
  XCloseDisplay(m.dpy);
  X11ErrorTrap::release(m.dpy);
}

// For the caller's wait: readable means that ProcessEvents has something to do. Events that Xlib
// has already queued do not make it readable.
int X11Window::ConnectionFd() const { return ConnectionNumber(impl_->dpy); }
unsigned long X11Window::WindowId() const { return impl_->win; }
// The pointer is the window's X id in disguise, not an address, so it must not be dereferenced. It
// becomes null once the host has destroyed the window.
void* X11Window::GetWindow() { return reinterpret_cast<void*>(impl_->win); }

// Each may be a bare name, looked up in PATH, or a path. An empty string brings back the default
// name.
void X11Window::SetFileChooserPrograms(std::string zenity, std::string kdialog) {
  impl_->zenity = zenity.empty() ? "zenity" : std::move(zenity);
  impl_->kdialog = kdialog.empty() ? "kdialog" : std::move(kdialog);
}

void X11Window::SetWindowSize(int widthPixels, int heightPixels) {
  Impl& m = *impl_;
  m.width = std::max(1, widthPixels);
  m.height = std::max(1, heightPixels);
  XResizeWindow(m.dpy, m.win, static_cast<unsigned>(m.width), static_cast<unsigned>(m.height));
  XFlush(m.dpy);
}

// A resize that starts in the editor: our window changes first, then the host is asked to follow
// if it gave a callback, and last the whole picture is sent. SetWindowSize alone neither asks the
// host nor draws.
void X11Window::ResizeWindow(int widthPixels, int heightPixels) {
  SetWindowSize(widthPixels, heightPixels);
  if (resizeRequest_) resizeRequest_(widthPixels, heightPixels);
  if (GetGraphics() != nullptr) impl_->putPixels(0, 0, impl_->width, impl_->height);
}

// ---- Drawing ------------------------------------------------------------------------------------

void X11Window::Impl::putPixels(int x, int y, int w, int h) {
  IGraphics* graphics = g();
  if (graphics == nullptr || win == 0) return;
  const int pw = graphics->PixelWidth();
  const int ph = graphics->PixelHeight();
  // Tick may pass -1 here because of its extra pixel. The clamp leaves w as it is, so x = -1 with
  // w = 10 sends columns 0 to 9, and the limits below cut whatever passes the right or bottom edge
  // of the picture.
  x = std::max(0, x);
  y = std::max(0, y);
  w = std::min(w, pw - x);
  h = std::min(h, ph - y);
  if (w <= 0 || h <= 0) return;
  // Describes the context's own pixels without copying them. The cast only satisfies the parameter
  // type, as the put below just reads. The whole picture is described, not the rectangle, so the
  // same x and y serve as source and destination.
  XImage* image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<uint32_t*>(graphics->GetPixels())),
                               static_cast<unsigned>(pw), static_cast<unsigned>(ph), 32,
                               graphics->PixelStride());
  if (image == nullptr) return;
  GC gc = XCreateGC(dpy, win, 0, nullptr);
  XPutImage(dpy, win, gc, image, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XFreeGC(dpy, gc);
  image->data = nullptr;  // the context's picture is not ours to free
  XDestroyImage(image);
}

void X11Window::Tick() {
  Impl& m = *impl_;
  IGraphics* graphics = GetGraphics();
  if (graphics == nullptr || m.win == 0) return;
  graphics->OnFrame();
  // Only the regions drawn again go to the server, each on its own.
  const float s = graphics->GetTotalScale();
  for (const IRECT& dirty : graphics->LastFrameRegions()) {
    // One pixel more on each side: anti-aliased edges reach into the neighbouring pixel.
    const int x0 = static_cast<int>(std::floor(dirty.L * s)) - 1;
    const int y0 = static_cast<int>(std::floor(dirty.T * s)) - 1;
    const int x1 = static_cast<int>(std::ceil(dirty.R * s)) + 1;
    const int y1 = static_cast<int>(std::ceil(dirty.B * s)) + 1;
    m.putPixels(x0, y0, x1 - x0, y1 - y0);
  }
  if (m.entryWin != 0) m.drawEntry();
  m.drag->poll();
  m.pollPrompt();  // the portal's bus and the chooser's pipe, read without waiting
  XFlush(m.dpy);  // sends nothing when nothing was queued
}

// ---- Input --------------------------------------------------------------------------------------

void X11Window::ProcessEvents() {
  Impl& m = *impl_;
  while (XPending(m.dpy) > 0) {
    XEvent e;
    XNextEvent(m.dpy, &e);
    m.handle(e);
  }
  m.drag->poll();
  m.pollPrompt();
  XFlush(m.dpy);
}

void X11Window::Impl::handle(XEvent& e) {
  if (settings.handle(e) || drag->handle(e) || keyboard->handle(e)) return;
  if (e.type == DestroyNotify && e.xdestroywindow.window == win) {
    windowGone();
    return;
  }
  // An open box or menu holds the grab: every pointer and key event is its own. Our window's
  // picture is drawn whatever is open.
  if (boxEvent(e) || menuEvent(e) || promptEvent(e)) return;
  IGraphics* graphics = g();
  switch (e.type) {
    case Expose:
      if (e.xexpose.window == win) {
        putPixels(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
      } else if (e.xexpose.window == entryWin) {
        drawEntry();
      }
      break;
    case ButtonPress:
    case ButtonRelease:
      handleButton(e.xbutton, e.type == ButtonPress);
      break;
    case MotionNotify:
      // Only the latest position of a burst matters.
      while (XCheckTypedWindowEvent(dpy, e.xmotion.window, MotionNotify, &e)) {
      }
      handleMotion(e.xmotion);
      break;
    case LeaveNotify:
      if (graphics != nullptr && !leftHeld && !rightHeld && e.xcrossing.window == win &&
          e.xcrossing.mode == NotifyNormal)
        graphics->OnMouseOut();
      break;
    case KeyPress:
    case KeyRelease:
      handleKey(e.xkey, e.type == KeyPress);
      break;
    case ClientMessage:
      handleClientMessage(e.xclient);
      break;
    case SelectionNotify:
      handleSelection(e.xselection);
      break;
    default:
      break;
  }
}

void X11Window::Impl::handleButton(const XButtonEvent& e, bool press) {
  IGraphics* graphics = g();
  if (graphics == nullptr) return;
  const float s = scale();
  const float x = cursorLocked ? lastX : static_cast<float>(e.x) / s;
  const float y = cursorLocked ? lastY : static_cast<float>(e.y) / s;
  if (e.window == entryWin && entryWin != 0) return;  // clicks inside the entry keep it open
  if (press && entryWin != 0) closeEntry(true);  // a click elsewhere completes the entry
  if (e.button == Button4 || e.button == Button5) {
    if (press) graphics->OnMouseWheel(x, y, modFor(e.state, false, false), e.button == Button4 ? 1.f : -1.f);
    return;
  }
  if (e.button != Button1 && e.button != Button3) return;
  const bool left = e.button == Button1;
  if (press) {
    XSetInputFocus(dpy, win, RevertToParent, e.time);
    if (left) leftHeld = true; else rightHeld = true;
    lastX = x;
    lastY = y;
    pressState = e.state;
    const unsigned opened = popupsOpened;
    graphics->OnMouseDown(x, y, modFor(e.state, left, !left));
    // A menu, box or prompt opened by this press takes its release: the press ends when it closes.
    if (popupsOpened != opened) {
      pressWaitsForPopup = true;
      popupClosed();  // answered already
    }
  } else {
    if ((left && !leftHeld) || (!left && !rightHeld)) return;
    if (left) leftHeld = false; else rightHeld = false;
    graphics->OnMouseUp(x, y, modFor(e.state, left, !left));
    if (!leftHeld && !rightHeld) graphics->OnMouseOver(x, y, modFor(e.state, false, false));
  }
}

void X11Window::Impl::popupClosed() {
  if (!pressWaitsForPopup || popupOpen()) return;
  pressWaitsForPopup = false;
  const bool left = leftHeld;
  leftHeld = rightHeld = false;
  IGraphics* graphics = g();
  if (graphics != nullptr && graphics->GetCapturedControl() != nullptr)
    graphics->OnMouseUp(lastX, lastY, modFor(pressState, left, !left));
}

void X11Window::Impl::windowGone() {
  // The host destroyed its window and ours with it: a menu goes as dismissed, boxes are answered
  // as by Escape, a prompt is given up.
  win = entryWin = 0;
  if (menu != nullptr) closeMenu(nullptr);
  while (!boxes.empty()) {
    const EMsgBoxResult escape = X11MessageBox::escapeAnswer(boxes.front().type);
    answerBox(escape);
  }
  endPrompt(true);
}

// Takes editor pixels to root coordinates, where the pop-ups live. The server is asked each time,
// so the answer holds after the host has moved its window.
void X11Window::Impl::rootOf(float editorX, float editorY, int& rootX, int& rootY) const {
  const float s = scale();
  Window child;
  XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), static_cast<int>(std::lround(editorX * s)),
                        static_cast<int>(std::lround(editorY * s)), &rootX, &rootY, &child);
}

void X11Window::Impl::handleMotion(const XMotionEvent& e) {
  IGraphics* graphics = g();
  if (graphics == nullptr || e.window != win) return;
  const float s = scale();
  float x = static_cast<float>(e.x) / s;
  float y = static_cast<float>(e.y) / s;
  if (cursorLocked) {
    if (e.x_root == lockRootX && e.y_root == lockRootY) return;  // our own warp
    // The pointer stays put; the editor sees it move by what the mouse moved.
    x = lastX + static_cast<float>(e.x_root - lockRootX) / s;
    y = lastY + static_cast<float>(e.y_root - lockRootY) / s;
    // Putting the pointer back keeps it from reaching the edge of the screen, so a drag has no
    // limit. Each difference is therefore measured from the lock point: locked at 500, an event at
    // 506 with scale 2 adds 3 editor pixels to lastX.
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, lockRootX, lockRootY);
  }
  lastX = x;
  lastY = y;
  if (leftHeld || rightHeld) {
    graphics->OnMouseDrag(x, y, modFor(e.state, leftHeld, rightHeld));
  } else {
    graphics->OnMouseOver(x, y, modFor(e.state, false, false));
  }
}

void X11Window::Impl::handleKey(XKeyEvent& e, bool press) {
  IGraphics* graphics = g();
  if (graphics == nullptr) return;
  const X11Keyboard::Key typed = keyboard->translate(e, press);
  if (typed.swallowed) return;  // a dead key or Compose sequence under way
  const unsigned long keysym = typed.keysym;
  IKeyPress key(typed.text.c_str(), virtualKeyForKeysym(keysym), (e.state & ShiftMask) != 0,
                (e.state & ControlMask) != 0, (e.state & Mod1Mask) != 0);
  if (entryWin != 0) {
    if (press) entryKey(key, keysym);
    return;
  }
  if (press) {
    graphics->OnKeyDown(lastX, lastY, key);
  } else {
    graphics->OnKeyUp(lastX, lastY, key);
  }
}

double X11Window::GetDoubleClickSeconds() const { return impl_->settings.doubleClickSeconds(); }

void X11Window::HideMouseCursor(bool hide, bool lock) {
  Impl& m = *impl_;
  // None removes the window's own cursor, so the parent's shows again.
  XDefineCursor(m.dpy, m.win, hide ? m.invisibleCursor : None);
  if (hide && lock) {
    Window root, child;
    int wx, wy;
    unsigned int mask;
    // The current root position becomes the lock point. It is also where the pointer reappears
    // when the lock ends, since it was returned there after each movement.
    XQueryPointer(m.dpy, m.win, &root, &child, &m.lockRootX, &m.lockRootY, &wx, &wy, &mask);
    m.cursorLocked = true;
  } else {
    m.cursorLocked = false;
  }
  XFlush(m.dpy);
}

void X11Window::ReleaseMouseCapture() {
  Impl& m = *impl_;
  m.leftHeld = m.rightHeld = false;
  // An open menu or box keeps its own grab.
  if (m.menu == nullptr && m.boxes.empty()) XUngrabPointer(m.dpy, CurrentTime);
}

}  // namespace igraphics
}  // namespace iplug
