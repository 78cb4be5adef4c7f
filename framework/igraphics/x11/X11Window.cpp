// The editor's X11 window: drawing, input, the modal pop-ups of ours (menus, message boxes), the
// text entry, drops (XDND) and the desktop's programs.
//
// Sections: pieces without a server, the connection and window, drawing, input, text entry,
// menus, message boxes, drops, desktop programs.
#include "framework/igraphics/x11/X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "framework/IKeyPress.h"
#include "framework/igraphics/EmbeddedFonts.h"
#include "framework/igraphics/IGraphics.h"
#include "framework/igraphics/IPopupMenu.h"
#include "framework/igraphics/x11/DesktopPortal.h"
#include "framework/igraphics/x11/X11DragSource.h"
#include "framework/igraphics/x11/X11ErrorTrap.h"
#include "framework/igraphics/x11/X11Keyboard.h"
#include "framework/igraphics/x11/X11Settings.h"

extern char** environ;

namespace iplug {
namespace igraphics {

// ---- Pieces without a server ----------------------------------------------------------------------

int virtualKeyForKeysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>('0' + (keysym - XK_0));
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<int>(kVK_NUMPAD0 + (keysym - XK_KP_0));
  if (keysym >= XK_F1 && keysym <= XK_F12) return static_cast<int>(kVK_F1 + (keysym - XK_F1));
  switch (keysym) {
    case XK_BackSpace: return kVK_BACK;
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
    default: return 0;
  }
}

namespace {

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

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string utf8ForKeysym(unsigned long keysym) {
  std::string out;
  // Latin-1 keysyms are their code points; Unicode keysyms carry theirs under 0x01000000.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    appendUtf8(out, static_cast<uint32_t>(keysym));
  } else if ((keysym & 0xFF000000UL) == 0x01000000UL) {
    appendUtf8(out, static_cast<uint32_t>(keysym & 0x00FFFFFFUL));
  } else if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
    out += static_cast<char>('0' + (keysym - XK_KP_0));
  } else if (keysym == XK_KP_Decimal) {
    out += '.';
  } else if (keysym == XK_KP_Subtract) {
    out += '-';
  }
  return out;
}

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

bool isWebUrl(const char* url) {
  if (url == nullptr) return false;
  std::string lower;
  for (const char* p = url; *p != 0 && lower.size() < 8; ++p) lower += static_cast<char>(std::tolower(*p));
  if (lower.compare(0, 7, "http://") != 0 && lower.compare(0, 8, "https://") != 0) return false;
  for (const char* p = url; *p != 0; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20) return false;  // no control characters
  }
  return true;
}

bool runProgram(const std::vector<std::string>& argv, std::string& output, int watchFd,
                const std::function<bool()>& onWatchFd) {
  output.clear();
  if (argv.empty()) return false;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return false;
  }
  char buffer[4096];
  bool stopped = false;  // the watch asked to give the program up
  for (;;) {
    if (onWatchFd && !stopped && onWatchFd()) {
      kill(pid, SIGTERM);
      stopped = true;
    }
    pollfd fds[2] = {{pipeFds[0], POLLIN, 0}, {watchFd, POLLIN, 0}};
    const int ready = poll(fds, onWatchFd && watchFd >= 0 ? 2 : 1, onWatchFd ? 100 : -1);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0 || fds[0].revents == 0) continue;
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return !stopped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

bool programInPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::istringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The menus' and dialogs' look (physical pixels at scale 1).
constexpr double kMenuItemHeight = 22.0;
constexpr double kMenuSeparatorHeight = 9.0;
constexpr double kMenuFontSize = 13.0;
constexpr double kMenuPadding = 24.0;  // left (check mark) and right (sub-menu arrow)
constexpr double kMenuMinWidth = 120.0;

struct Rgb {
  double r, g, b;
};
constexpr Rgb kPopupBackground{0.16, 0.17, 0.19};
constexpr Rgb kPopupHover{0.27, 0.45, 0.75};
constexpr Rgb kPopupText{0.92, 0.92, 0.92};
constexpr Rgb kPopupDisabled{0.50, 0.50, 0.52};
constexpr Rgb kPopupBorder{0.40, 0.41, 0.44};

void setColor(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// The framework's built-in face (no fontconfig lookup): made once, kept for the process.
cairo_font_face_t* popupFace() {
  static cairo_font_face_t* face = [] () -> cairo_font_face_t* {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    for (size_t i = 0; i < kFrameworkFontCount; ++i) {
      if (std::strcmp(kFrameworkFontTable[i].name, "Roboto-Regular") != 0) continue;
      FT_Face ft = nullptr;
      if (FT_New_Memory_Face(library, kFrameworkFontTable[i].data,
                             static_cast<FT_Long>(kFrameworkFontTable[i].size), 0, &ft) != 0)
        return nullptr;
      return cairo_ft_font_face_create_for_ft_face(ft, 0);
    }
    return nullptr;
  }();
  return face;
}

void selectFont(cairo_t* cr, double size) {
  if (cairo_font_face_t* face = popupFace()) {
    cairo_set_font_face(cr, face);
  } else {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }
  cairo_set_font_size(cr, size);
}

double textWidth(const std::string& text, double size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(s);
  selectFont(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return ext.x_advance;
}

}  // namespace

// ---- The connection and window ------------------------------------------------------------------

namespace {

// Xlib's default error handler ends the process: while we check the host's window id, errors are
// counted instead (the handler is the process's, so the previous one comes back right after).
int gXErrors = 0;
int countXError(Display*, XErrorEvent*) {
  ++gXErrors;
  return 0;
}

}  // namespace

struct X11Window::Impl {
  X11Window* owner = nullptr;
  Display* dpy = nullptr;
  Window parent = 0;
  Window win = 0;
  Visual* visual = nullptr;
  int depth = 0;
  int width = 0;   // physical pixels
  int height = 0;
  Cursor invisibleCursor = 0;

  Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndDrop = 0,
       xdndFinished = 0, xdndLeave = 0, xdndSelection = 0, xdndActionCopy = 0, xdndTypeList = 0,
       uriListType = 0, dropProperty = 0;

  // Mouse state (editor pixels).
  bool leftHeld = false;
  bool rightHeld = false;
  float lastX = 0.f, lastY = 0.f;
  bool menuAteRelease = false;  // a modal pop-up took the release of the press that opened it
  bool cursorLocked = false;
  int lockRootX = 0, lockRootY = 0;

  // Text entry (physical pixels of the window), UTF-8 text with byte positions.
  Window entryWin = 0;
  IRECT entryBounds;  // editor pixels
  IText entryStyle;
  std::string entryText;
  size_t caret = 0;
  size_t anchor = 0;  // selection from anchor to caret

  // A drop in progress.
  Window dropSource = 0;
  bool dropAccept = false;
  float dropX = 0.f, dropY = 0.f;

  std::string zenity = "zenity";
  std::string kdialog = "kdialog";

  X11Settings settings;  // the desktop's double-click time
  std::unique_ptr<X11DragSource> drag;  // a file dragged out to another program
  std::unique_ptr<X11Keyboard> keyboard;  // what keys type, in the user's layout

  IGraphics* g() const { return owner->GetGraphics(); }
  float scale() const { return g() != nullptr ? g()->GetTotalScale() : owner->GetScreenScale(); }
  IMouseMod modFor(unsigned int state, bool left, bool right) const {
    return IMouseMod(left, right, (state & ShiftMask) != 0, (state & ControlMask) != 0,
                     (state & Mod1Mask) != 0);
  }

  void putPixels(int x, int y, int w, int h);
  void handle(XEvent& e);
  void handleButton(const XButtonEvent& e, bool press);
  void handleMotion(const XMotionEvent& e);
  void handleKey(XKeyEvent& e, bool press);
  void handleClientMessage(const XClientMessageEvent& e);
  void handleSelection(const XSelectionEvent& e);

  void drawEntry();
  bool entryKey(const IKeyPress& key, unsigned long keysym);
  void closeEntry(bool complete);

  void waitForMap(Window w);
  Window makePopup(int x, int y, int w, int h);
  void putSurface(Window w, cairo_surface_t* surface);
  void rootOf(float editorX, float editorY, int& rootX, int& rootY) const;
  void screenSize(int& w, int& h) const {
    w = DisplayWidth(dpy, DefaultScreen(dpy));
    h = DisplayHeight(dpy, DefaultScreen(dpy));
  }

  // File prompts (desktop programs section).
  bool pumpWhileModal();
  std::string portalParent() const;
  std::vector<std::string> chooserProgram(const PortalFileRequest& r) const;
  std::vector<std::string> chooseFiles(const PortalFileRequest& r);
};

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
  m.dropProperty = XInternAtom(dpy, "ORVEK_DROP", False);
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
  m.drag.reset();  // a drag under way lets go while the connection is still open
  if (m.entryWin != 0) XDestroyWindow(m.dpy, m.entryWin);
  if (m.invisibleCursor != 0) XFreeCursor(m.dpy, m.invisibleCursor);
  if (m.win != 0) XDestroyWindow(m.dpy, m.win);  // gone already when the host destroyed its own
  XCloseDisplay(m.dpy);
  X11ErrorTrap::release(m.dpy);
}

int X11Window::ConnectionFd() const { return ConnectionNumber(impl_->dpy); }
unsigned long X11Window::WindowId() const { return impl_->win; }
void* X11Window::GetWindow() { return reinterpret_cast<void*>(impl_->win); }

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
  x = std::max(0, x);
  y = std::max(0, y);
  w = std::min(w, pw - x);
  h = std::min(h, ph - y);
  if (w <= 0 || h <= 0) return;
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
  XFlush(m.dpy);
}

void X11Window::Impl::handle(XEvent& e) {
  if (settings.handle(e) || drag->handle(e) || keyboard->handle(e)) return;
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
    case DestroyNotify:
      // The host destroyed its window and ours with it.
      if (e.xdestroywindow.window == win) win = entryWin = 0;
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
    menuAteRelease = false;
    graphics->OnMouseDown(x, y, modFor(e.state, left, !left));
    if (menuAteRelease) {
      // A menu or dialog opened by this press took its release.
      menuAteRelease = false;
      leftHeld = rightHeld = false;
      if (graphics->GetCapturedControl() != nullptr) graphics->OnMouseUp(lastX, lastY, modFor(e.state, left, !left));
    }
  } else {
    if ((left && !leftHeld) || (!left && !rightHeld)) return;
    if (left) leftHeld = false; else rightHeld = false;
    graphics->OnMouseUp(x, y, modFor(e.state, left, !left));
    if (!leftHeld && !rightHeld) graphics->OnMouseOver(x, y, modFor(e.state, false, false));
  }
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

void X11Window::HideMouseCursor(bool hide, bool lock) {
  Impl& m = *impl_;
  XDefineCursor(m.dpy, m.win, hide ? m.invisibleCursor : None);
  if (hide && lock) {
    Window root, child;
    int wx, wy;
    unsigned int mask;
    XQueryPointer(m.dpy, m.win, &root, &child, &m.lockRootX, &m.lockRootY, &wx, &wy, &mask);
    m.cursorLocked = true;
  } else {
    m.cursorLocked = false;
  }
  XFlush(m.dpy);
}

void X11Window::ReleaseMouseCapture() {
  impl_->leftHeld = impl_->rightHeld = false;
  XUngrabPointer(impl_->dpy, CurrentTime);
}

// ---- Text entry ---------------------------------------------------------------------------------

namespace {

size_t prevCharStart(const std::string& s, size_t pos) {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

size_t nextCharStart(const std::string& s, size_t pos) {
  if (pos >= s.size()) return s.size();
  ++pos;
  while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

void X11Window::ShowTextEntry(const IText& style, const IRECT& bounds, const char* text) {
  Impl& m = *impl_;
  if (m.entryWin != 0) HideTextEntry();
  if (m.win == 0) return;  // the host's window is gone
  const float s = m.scale();
  m.entryBounds = bounds;
  m.entryStyle = style;
  m.entryText = text != nullptr ? text : "";
  m.caret = m.entryText.size();
  m.anchor = 0;  // the whole text selected: typing replaces it
  const int x = static_cast<int>(std::floor(bounds.L * s));
  const int y = static_cast<int>(std::floor(bounds.T * s));
  const int w = std::max(8, static_cast<int>(std::ceil(bounds.W() * s)));
  const int h = std::max(8, static_cast<int>(std::ceil((bounds.B - bounds.T) * s)));
  XSetWindowAttributes attr{};
  attr.event_mask = ExposureMask | ButtonPressMask | KeyPressMask | KeyReleaseMask;
  attr.background_pixel = 0xFFFFFF;
  m.entryWin = XCreateWindow(m.dpy, m.win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attr);
  XMapRaised(m.dpy, m.entryWin);
  // Keys reach the entry through the editor window's focus (the host keeps focus in its frame).
  XSetInputFocus(m.dpy, m.win, RevertToParent, CurrentTime);
  m.drawEntry();
  XFlush(m.dpy);
}

void X11Window::HideTextEntry() {
  Impl& m = *impl_;
  if (m.entryWin == 0) return;
  XDestroyWindow(m.dpy, m.entryWin);
  m.entryWin = 0;
  m.putPixels(0, 0, m.width, m.height);
  XFlush(m.dpy);
}

void X11Window::Impl::closeEntry(bool complete) {
  IGraphics* graphics = g();
  const std::string text = entryText;
  if (graphics == nullptr) {
    owner->HideTextEntry();
    return;
  }
  // The context hides the entry through HideTextEntry before the control hears the text.
  if (complete) {
    graphics->CompleteTextEntry(text.c_str());
  } else {
    graphics->CancelTextEntry();
  }
  if (entryWin != 0) owner->HideTextEntry();
}

bool X11Window::Impl::entryKey(const IKeyPress& key, unsigned long keysym) {
  const size_t selStart = std::min(anchor, caret);
  const size_t selEnd = std::max(anchor, caret);
  auto eraseSelection = [&] {
    entryText.erase(selStart, selEnd - selStart);
    caret = anchor = selStart;
  };
  switch (key.VK) {
    case kVK_RETURN:
      closeEntry(true);
      return true;
    case kVK_ESCAPE:
      closeEntry(false);
      return true;
    case kVK_BACK:
      if (selStart != selEnd) {
        eraseSelection();
      } else if (caret > 0) {
        const size_t p = prevCharStart(entryText, caret);
        entryText.erase(p, caret - p);
        caret = anchor = p;
      }
      break;
    case kVK_DELETE:
      if (selStart != selEnd) {
        eraseSelection();
      } else if (caret < entryText.size()) {
        entryText.erase(caret, nextCharStart(entryText, caret) - caret);
      }
      break;
    case kVK_LEFT:
      caret = key.S ? prevCharStart(entryText, caret) : (selStart != selEnd ? selStart : prevCharStart(entryText, caret));
      if (!key.S) anchor = caret;
      break;
    case kVK_RIGHT:
      caret = key.S ? nextCharStart(entryText, caret) : (selStart != selEnd ? selEnd : nextCharStart(entryText, caret));
      if (!key.S) anchor = caret;
      break;
    case kVK_HOME:
      caret = 0;
      if (!key.S) anchor = caret;
      break;
    case kVK_END:
      caret = entryText.size();
      if (!key.S) anchor = caret;
      break;
    default:
      if (key.C && (keysym == XK_a || keysym == XK_A)) {
        anchor = 0;
        caret = entryText.size();
      } else if (key.utf8[0] != 0 && !key.C) {
        eraseSelection();
        entryText.insert(caret, key.utf8);
        caret += std::strlen(key.utf8);
        anchor = caret;
      } else {
        return false;
      }
      break;
  }
  drawEntry();
  return true;
}

void X11Window::Impl::drawEntry() {
  if (entryWin == 0) return;
  XWindowAttributes attr;
  if (XGetWindowAttributes(dpy, entryWin, &attr) == 0) return;
  const int w = attr.width, h = attr.height;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const double size = std::max(8.0, static_cast<double>(entryStyle.mSize) * scale());
  selectFont(cr, size);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  const double pad = 3.0 * scale();
  const double baseline = (h + fe.ascent - fe.descent) / 2.0;
  auto widthTo = [&](size_t pos) {
    cairo_text_extents_t te;
    cairo_text_extents(cr, entryText.substr(0, pos).c_str(), &te);
    return te.x_advance;
  };
  const size_t selStart = std::min(anchor, caret), selEnd = std::max(anchor, caret);
  if (selStart != selEnd) {
    cairo_set_source_rgb(cr, kPopupHover.r, kPopupHover.g, kPopupHover.b);
    cairo_rectangle(cr, pad + widthTo(selStart), (h - fe.height) / 2.0, widthTo(selEnd) - widthTo(selStart), fe.height);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, pad, baseline);
  cairo_show_text(cr, entryText.c_str());
  const double cx = std::floor(pad + widthTo(caret)) + 0.5;
  cairo_move_to(cr, cx, (h - fe.height) / 2.0);
  cairo_line_to(cr, cx, (h + fe.height) / 2.0);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  cairo_destroy(cr);
  putSurface(entryWin, surface);
  cairo_surface_destroy(surface);
}

// ---- Pop-up windows -------------------------------------------------------------------------------

void X11Window::Impl::putSurface(Window w, cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int sw = cairo_image_surface_get_width(surface);
  const int sh = cairo_image_surface_get_height(surface);
  XImage* image = XCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)),
                               static_cast<unsigned>(DefaultDepth(dpy, DefaultScreen(dpy))), ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(surface)),
                               static_cast<unsigned>(sw), static_cast<unsigned>(sh), 32,
                               cairo_image_surface_get_stride(surface));
  if (image == nullptr) return;
  GC gc = XCreateGC(dpy, w, 0, nullptr);
  XPutImage(dpy, w, gc, image, 0, 0, 0, 0, static_cast<unsigned>(sw), static_cast<unsigned>(sh));
  XFreeGC(dpy, gc);
  image->data = nullptr;
  XDestroyImage(image);
}

void X11Window::Impl::waitForMap(Window w) {
  XEvent e;
  XSync(dpy, False);
  XIfEvent(
      dpy, &e,
      [](Display*, XEvent* ev, XPointer arg) -> Bool {
        return ev->type == MapNotify && ev->xmap.window == *reinterpret_cast<Window*>(arg);
      },
      reinterpret_cast<XPointer>(&w));
}

Window X11Window::Impl::makePopup(int x, int y, int w, int h) {
  XSetWindowAttributes attr{};
  attr.override_redirect = True;
  attr.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                    KeyPressMask | StructureNotifyMask;
  attr.background_pixel = 0x2B2D31;
  Window popup = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWEventMask | CWBackPixel, &attr);
  XMapRaised(dpy, popup);
  waitForMap(popup);
  return popup;
}

void X11Window::Impl::rootOf(float editorX, float editorY, int& rootX, int& rootY) const {
  const float s = scale();
  Window child;
  XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), static_cast<int>(std::lround(editorX * s)),
                        static_cast<int>(std::lround(editorY * s)), &rootX, &rootY, &child);
}

// ---- Menus ----------------------------------------------------------------------------------------

namespace {

struct MenuLevel {
  IPopupMenu* menu = nullptr;
  Window win = 0;
  int x = 0, y = 0, w = 0, h = 0;  // root coordinates, physical pixels
  int hover = -1;
  std::vector<int> tops;  // item tops inside the window, plus the bottom
};

bool choosable(const IPopupMenu::Item* item) {
  return item != nullptr && item->GetEnabled() && !item->GetIsSeparator() && !item->GetIsTitle();
}

}  // namespace

IPopupMenu* X11Window::ShowPopupMenu(IPopupMenu& menu, const IRECT& anchor) {
  Impl& m = *impl_;
  if (menu.NItems() == 0 || m.win == 0) return nullptr;
  const double s = m.scale();
  const double itemH = std::round(kMenuItemHeight * s);
  const double sepH = std::round(kMenuSeparatorHeight * s);
  const double fontSize = kMenuFontSize * s;
  int screenW = 0, screenH = 0;
  m.screenSize(screenW, screenH);
  std::vector<MenuLevel> levels;

  auto draw = [&](MenuLevel& level) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, level.w, level.h);
    cairo_t* cr = cairo_create(surface);
    setColor(cr, kPopupBackground);
    cairo_paint(cr);
    setColor(cr, kPopupBorder);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, 0.5, 0.5, level.w - 1, level.h - 1);
    cairo_stroke(cr);
    selectFont(cr, fontSize);
    for (int i = 0; i < level.menu->NItems(); ++i) {
      const IPopupMenu::Item* item = level.menu->GetItem(i);
      const double top = level.tops[static_cast<size_t>(i)];
      const double bottom = level.tops[static_cast<size_t>(i) + 1];
      if (item->GetIsSeparator()) {
        setColor(cr, kPopupBorder);
        cairo_move_to(cr, 4, std::floor((top + bottom) / 2) + 0.5);
        cairo_line_to(cr, level.w - 4, std::floor((top + bottom) / 2) + 0.5);
        cairo_stroke(cr);
        continue;
      }
      if (i == level.hover && choosable(item)) {
        setColor(cr, kPopupHover);
        cairo_rectangle(cr, 1, top, level.w - 2, bottom - top);
        cairo_fill(cr);
      }
      setColor(cr, choosable(item) || item->GetSubmenu() != nullptr ? kPopupText : kPopupDisabled);
      const double baseline = top + (bottom - top) / 2 + fontSize * 0.35;
      cairo_move_to(cr, kMenuPadding * s, baseline);
      cairo_show_text(cr, item->GetText());
      if (item->GetChecked()) {
        cairo_move_to(cr, 7 * s, baseline - fontSize * 0.35);
        cairo_line_to(cr, 10 * s, baseline);
        cairo_line_to(cr, 16 * s, baseline - fontSize * 0.75);
        cairo_set_line_width(cr, 1.5 * s);
        cairo_stroke(cr);
      }
      if (item->GetSubmenu() != nullptr) {
        const double cx = level.w - 12 * s, cy = (top + bottom) / 2;
        cairo_move_to(cr, cx, cy - 4 * s);
        cairo_line_to(cr, cx + 4 * s, cy);
        cairo_line_to(cr, cx, cy + 4 * s);
        cairo_close_path(cr);
        cairo_fill(cr);
      }
    }
    cairo_destroy(cr);
    m.putSurface(level.win, surface);
    cairo_surface_destroy(surface);
  };

  auto open = [&](IPopupMenu* sub, int x, int y, int altX) {
    MenuLevel level;
    level.menu = sub;
    double width = kMenuMinWidth * s;
    double height = 2;
    level.tops.push_back(1);
    for (int i = 0; i < sub->NItems(); ++i) {
      const IPopupMenu::Item* item = sub->GetItem(i);
      width = std::max(width, textWidth(item->GetText(), fontSize) + 2 * kMenuPadding * s);
      height += item->GetIsSeparator() ? sepH : itemH;
      level.tops.push_back(static_cast<int>(height - 1));
    }
    level.w = static_cast<int>(std::ceil(width));
    level.h = static_cast<int>(std::ceil(height));
    // Kept on the screen: to the other side of the parent or above the anchor when needed.
    if (x + level.w > screenW) x = std::max(0, altX - level.w);
    if (y + level.h > screenH) y = std::max(0, screenH - level.h);
    level.x = x;
    level.y = y;
    level.win = m.makePopup(x, y, level.w, level.h);
    levels.push_back(level);
    draw(levels.back());
  };
  auto closeFrom = [&](size_t depth) {
    while (levels.size() > depth) {
      XDestroyWindow(m.dpy, levels.back().win);
      levels.pop_back();
    }
  };
  auto itemAt = [&](const MenuLevel& level, int rootX, int rootY) {
    if (rootX < level.x || rootX >= level.x + level.w || rootY < level.y || rootY >= level.y + level.h) return -2;
    const int ly = rootY - level.y;
    for (int i = 0; i < level.menu->NItems(); ++i)
      if (ly >= level.tops[static_cast<size_t>(i)] && ly < level.tops[static_cast<size_t>(i) + 1]) return i;
    return -1;
  };

  int ax = 0, ay = 0, ayTop = 0;
  m.rootOf(anchor.L, anchor.B, ax, ay);
  m.rootOf(anchor.L, anchor.T, ax, ayTop);
  open(&menu, ax, ay, ax);
  if (levels.back().y < ay) {
    // No room below the anchor: the menu opens above it.
    XMoveWindow(m.dpy, levels.back().win, levels.back().x, std::max(0, ayTop - levels.back().h));
    levels.back().y = std::max(0, ayTop - levels.back().h);
  }
  XGrabPointer(m.dpy, levels[0].win, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
               GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  XGrabKeyboard(m.dpy, levels[0].win, False, GrabModeAsync, GrabModeAsync, CurrentTime);

  IPopupMenu* result = nullptr;
  bool done = false;
  int pressedLevel = -1, pressedItem = -1;
  auto hoverAt = [&](size_t depth, int index) {
    MenuLevel& level = levels[depth];
    if (level.hover == index) return;
    level.hover = index;
    closeFrom(depth + 1);
    draw(level);
    const IPopupMenu::Item* item = level.menu->GetItem(index);
    if (item != nullptr && item->GetEnabled() && item->GetSubmenu() != nullptr && item->GetSubmenu()->NItems() > 0)
      open(item->GetSubmenu(), level.x + level.w - 2, level.y + level.tops[static_cast<size_t>(index)] - 1, level.x + 2);
  };
  auto choose = [&](size_t depth, int index) {
    MenuLevel& level = levels[depth];
    const IPopupMenu::Item* item = level.menu->GetItem(index);
    if (!choosable(item) || item->GetSubmenu() != nullptr) return;
    level.menu->SetChosenItemIdx(index);
    result = level.menu;
    done = true;
  };
  while (!done) {
    XEvent e;
    XNextEvent(m.dpy, &e);
    switch (e.type) {
      case Expose:
        for (MenuLevel& level : levels)
          if (level.win == e.xexpose.window) draw(level);
        if (e.xexpose.window == m.win) m.handle(e);
        break;
      case MotionNotify: {
        for (size_t d = levels.size(); d-- > 0;) {
          const int i = itemAt(levels[d], e.xmotion.x_root, e.xmotion.y_root);
          if (i == -2) continue;
          if (i >= 0) hoverAt(d, i);
          break;
        }
        break;
      }
      case ButtonPress: {
        pressedLevel = -1;
        bool inside = false;
        for (size_t d = levels.size(); d-- > 0;) {
          const int i = itemAt(levels[d], e.xbutton.x_root, e.xbutton.y_root);
          if (i == -2) continue;
          inside = true;
          pressedLevel = static_cast<int>(d);
          pressedItem = i;
          break;
        }
        if (!inside) done = true;  // a click outside dismisses
        break;
      }
      case ButtonRelease: {
        if (e.xbutton.button == Button1 || e.xbutton.button == Button3) m.menuAteRelease = true;
        if (pressedLevel < 0) break;
        const size_t d = static_cast<size_t>(pressedLevel);
        if (d < levels.size() && itemAt(levels[d], e.xbutton.x_root, e.xbutton.y_root) == pressedItem &&
            pressedItem >= 0)
          choose(d, pressedItem);
        pressedLevel = -1;
        break;
      }
      case KeyPress: {
        KeySym keysym = XLookupKeysym(&e.xkey, 0);
        MenuLevel& level = levels.back();
        const int n = level.menu->NItems();
        if (keysym == XK_Escape) {
          done = true;
        } else if (keysym == XK_Down || keysym == XK_Up) {
          const int step = keysym == XK_Down ? 1 : -1;
          int i = level.hover;
          for (int k = 0; k < n; ++k) {
            i = (i + step + n) % n;
            if (choosable(level.menu->GetItem(i))) break;
          }
          level.hover = i;
          draw(level);
        } else if (keysym == XK_Left && levels.size() > 1) {
          closeFrom(levels.size() - 1);
        } else if ((keysym == XK_Right || keysym == XK_Return || keysym == XK_KP_Enter) && level.hover >= 0) {
          const IPopupMenu::Item* item = level.menu->GetItem(level.hover);
          if (item != nullptr && item->GetSubmenu() != nullptr) {
            const int hover = level.hover;
            level.hover = -1;
            hoverAt(levels.size() - 1, hover);
          } else if (keysym != XK_Right) {
            choose(levels.size() - 1, level.hover);
          }
        }
        break;
      }
      case DestroyNotify:
        // The host closed its window under the menu: the menu goes with it.
        if (e.xdestroywindow.window == m.win) {
          m.handle(e);
          done = true;
        }
        break;
      default:
        m.settings.handle(e);  // the desktop's settings change while a menu is open too
        break;
    }
  }
  XUngrabKeyboard(m.dpy, CurrentTime);
  XUngrabPointer(m.dpy, CurrentTime);
  closeFrom(0);
  XFlush(m.dpy);
  return result;
}

// ---- Message boxes --------------------------------------------------------------------------------

EMsgBoxResult X11Window::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type) {
  Impl& m = *impl_;
  struct Button {
    const char* label;
    EMsgBoxResult result;
  };
  std::vector<Button> buttons;
  EMsgBoxResult escape = kCANCEL;
  switch (type) {
    case kMB_OK: buttons = {{"OK", kOK}}; escape = kOK; break;
    case kMB_OKCANCEL: buttons = {{"OK", kOK}, {"Cancel", kCANCEL}}; break;
    case kMB_YESNO: buttons = {{"Yes", kYES}, {"No", kNO}}; escape = kNO; break;
    case kMB_YESNOCANCEL: buttons = {{"Yes", kYES}, {"No", kNO}, {"Cancel", kCANCEL}}; break;
    case kMB_RETRYCANCEL: buttons = {{"Retry", kRETRY}, {"Cancel", kCANCEL}}; break;
  }
  if (m.win == 0) return escape;  // the host's window is gone: answered as by Escape
  const double s = m.scale();
  const double fontSize = kMenuFontSize * s;
  std::vector<std::string> lines;
  if (caption != nullptr && *caption != 0) lines.push_back(caption);
  std::istringstream body(text != nullptr ? text : "");
  for (std::string line; std::getline(body, line);) lines.push_back(line);
  double width = 260 * s;
  for (const std::string& line : lines) width = std::max(width, textWidth(line, fontSize) + 32 * s);
  const double lineH = std::round(20 * s);
  const double buttonW = std::round(80 * s), buttonH = std::round(26 * s), gap = std::round(10 * s);
  const int w = static_cast<int>(std::ceil(width));
  const int h = static_cast<int>(std::ceil(16 * s + lines.size() * lineH + 16 * s + buttonH + 12 * s));
  int cx = 0, cy = 0;
  IGraphics* graphics = m.g();
  m.rootOf(graphics != nullptr ? graphics->Width() / 2.f : 0.f, graphics != nullptr ? graphics->Height() / 2.f : 0.f, cx, cy);
  Window box = m.makePopup(std::max(0, cx - w / 2), std::max(0, cy - h / 2), w, h);
  const double buttonsLeft = w - buttons.size() * (buttonW + gap);
  const double buttonsTop = h - 12 * s - buttonH;
  int hover = -1;
  auto buttonAt = [&](int x, int y) {
    for (size_t i = 0; i < buttons.size(); ++i) {
      const double bx = buttonsLeft + i * (buttonW + gap);
      if (x >= bx && x < bx + buttonW && y >= buttonsTop && y < buttonsTop + buttonH) return static_cast<int>(i);
    }
    return -1;
  };
  auto draw = [&] {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    setColor(cr, kPopupBackground);
    cairo_paint(cr);
    setColor(cr, kPopupBorder);
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    cairo_stroke(cr);
    selectFont(cr, fontSize);
    for (size_t i = 0; i < lines.size(); ++i) {
      setColor(cr, kPopupText);
      cairo_move_to(cr, 16 * s, 16 * s + (i + 0.7) * lineH);
      cairo_show_text(cr, lines[i].c_str());
    }
    for (size_t i = 0; i < buttons.size(); ++i) {
      const double bx = buttonsLeft + i * (buttonW + gap);
      setColor(cr, static_cast<int>(i) == hover ? kPopupHover : kPopupBorder);
      cairo_rectangle(cr, bx, buttonsTop, buttonW, buttonH);
      cairo_fill(cr);
      setColor(cr, kPopupText);
      const double tw = textWidth(buttons[i].label, fontSize);
      cairo_move_to(cr, bx + (buttonW - tw) / 2, buttonsTop + buttonH / 2 + fontSize * 0.35);
      cairo_show_text(cr, buttons[i].label);
    }
    cairo_destroy(cr);
    m.putSurface(box, surface);
    cairo_surface_destroy(surface);
  };
  draw();
  XGrabPointer(m.dpy, box, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
               GrabModeAsync, None, None, CurrentTime);
  XGrabKeyboard(m.dpy, box, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  EMsgBoxResult result = kNoResult;
  int pressed = -1;
  while (result == kNoResult) {
    XEvent e;
    XNextEvent(m.dpy, &e);
    if (e.type == Expose && e.xexpose.window == box) {
      draw();
    } else if (e.type == Expose && e.xexpose.window == m.win) {
      m.handle(e);
    } else if (e.type == MotionNotify) {
      const int b = buttonAt(e.xmotion.x_root - std::max(0, cx - w / 2), e.xmotion.y_root - std::max(0, cy - h / 2));
      if (b != hover) {
        hover = b;
        draw();
      }
    } else if (e.type == ButtonPress) {
      pressed = buttonAt(e.xbutton.x_root - std::max(0, cx - w / 2), e.xbutton.y_root - std::max(0, cy - h / 2));
    } else if (e.type == ButtonRelease) {
      m.menuAteRelease = true;
      const int b = buttonAt(e.xbutton.x_root - std::max(0, cx - w / 2), e.xbutton.y_root - std::max(0, cy - h / 2));
      if (b >= 0 && b == pressed) result = buttons[static_cast<size_t>(b)].result;
      pressed = -1;
    } else if (e.type == KeyPress) {
      const KeySym keysym = XLookupKeysym(&e.xkey, 0);
      if (keysym == XK_Escape) result = escape;
      if (keysym == XK_Return || keysym == XK_KP_Enter) result = buttons[0].result;
    } else if (e.type == DestroyNotify && e.xdestroywindow.window == m.win) {
      m.handle(e);  // the host closed its window under the box: answered as by Escape
      result = escape;
    } else {
      m.settings.handle(e);
    }
  }
  XUngrabKeyboard(m.dpy, CurrentTime);
  XUngrabPointer(m.dpy, CurrentTime);
  XDestroyWindow(m.dpy, box);
  XFlush(m.dpy);
  return result;
}

// ---- Drops (XDND, version 5: the target side) ------------------------------------------------------

void X11Window::Impl::handleClientMessage(const XClientMessageEvent& e) {
  // The source is another program's window, which may be gone by now (Xlib's default handler
  // would end the host for the error).
  X11ErrorTrap trap(dpy);
  auto reply = [&](Atom type, long l1, long l2) {
    XEvent out{};
    out.xclient.type = ClientMessage;
    out.xclient.display = dpy;
    out.xclient.window = dropSource;
    out.xclient.message_type = type;
    out.xclient.format = 32;
    out.xclient.data.l[0] = static_cast<long>(win);
    out.xclient.data.l[1] = l1;
    out.xclient.data.l[2] = l2;
    if (type == xdndStatus) {
      out.xclient.data.l[2] = 0;
      out.xclient.data.l[3] = 0;
      out.xclient.data.l[4] = l2;
    }
    XSendEvent(dpy, dropSource, False, NoEventMask, &out);
    XFlush(dpy);
  };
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
    reply(xdndStatus, dropAccept ? 3 : 2, dropAccept ? static_cast<long>(xdndActionCopy) : 0);
  } else if (e.message_type == xdndDrop) {
    dropSource = static_cast<Window>(e.data.l[0]);
    if (!dropAccept) {
      reply(xdndFinished, 0, 0);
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
  X11ErrorTrap trap(dpy);  // the source may be gone
  XEvent out{};
  out.xclient.type = ClientMessage;
  out.xclient.display = dpy;
  out.xclient.window = dropSource;
  out.xclient.message_type = xdndFinished;
  out.xclient.format = 32;
  out.xclient.data.l[0] = static_cast<long>(win);
  out.xclient.data.l[1] = taken ? 1 : 0;
  out.xclient.data.l[2] = taken ? static_cast<long>(xdndActionCopy) : 0;
  XSendEvent(dpy, dropSource, False, NoEventMask, &out);
  XFlush(dpy);
  dropSource = 0;
}

// Started from the press that asked for it (the export button's action); the drag then runs in
// the window's event handling until it ends.
bool X11Window::DragFileOut(const char* path, const IRECT& /*iconBounds*/) {
  Impl& m = *impl_;
  return path != nullptr && m.drag->begin(path);
}

double X11Window::GetDoubleClickSeconds() const { return impl_->settings.doubleClickSeconds(); }

// ---- Desktop programs -----------------------------------------------------------------------------

namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> wordsOf(const char* text) {
  std::vector<std::string> words;
  std::istringstream in(text != nullptr ? text : "");
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

constexpr const char* kNoChooser =
    "No file chooser is available: the desktop offers no file chooser portal, and neither zenity "
    "nor kdialog is installed.";

}  // namespace

// While a prompt is open the editor is modal: our window keeps its picture (exposed parts are
// drawn again), its input is dropped, drops are refused, and Escape in it gives the prompt up.
// Returns true on Escape.
bool X11Window::Impl::pumpWhileModal() {
  bool giveUp = false;
  while (XPending(dpy) > 0) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == Expose) {
      handle(e);
    } else if (e.type == KeyPress && e.xkey.window == win) {
      giveUp |= XLookupKeysym(&e.xkey, 0) == XK_Escape;
    } else if (e.type == ButtonRelease) {
      menuAteRelease = true;
    } else if (e.type == ClientMessage) {
      handleClientMessage(e.xclient);
      dropAccept = false;  // the next position is answered "no", a drop "not taken"
    }
  }
  XFlush(dpy);
  return giveUp;
}

// The window the portal's dialog belongs to: the host's top-level window (the one the window
// manager marks with WM_STATE, else the last one below the root).
std::string X11Window::Impl::portalParent() const {
  const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
  Window w = win, topLevel = win;
  for (;;) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success) {
      if (data != nullptr) XFree(data);
      if (type != 0) {
        topLevel = w;
        break;
      }
    }
    Window root = 0, parentWin = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, w, &root, &parentWin, &children, &n) == 0) break;
    if (children != nullptr) XFree(children);
    topLevel = w;
    if (parentWin == 0 || parentWin == root) break;
    w = parentWin;
  }
  char text[32];
  std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(topLevel));
  return text;
}

// The fallback chooser's command line: zenity, else kdialog; empty when neither is installed.
std::vector<std::string> X11Window::Impl::chooserProgram(const PortalFileRequest& r) const {
  std::string patterns;
  for (const std::string& e : r.extensions) patterns += (patterns.empty() ? "*." : " *.") + e;
  const std::string start = (r.folder.empty() ? std::string(".") : r.folder) + "/" + r.name;
  std::vector<std::string> argv;
  if (programInPath(zenity)) {
    argv = {zenity, "--file-selection"};
    if (r.save) {
      argv.insert(argv.end(), {"--save", "--confirm-overwrite", "--filename=" + start});
    } else {
      if (r.multiple) argv.insert(argv.end(), {"--multiple", "--separator=\n"});
      if (!r.folder.empty()) argv.push_back("--filename=" + r.folder + "/");
    }
    if (!patterns.empty()) argv.push_back("--file-filter=" + patterns);
  } else if (programInPath(kdialog)) {
    if (r.save) {
      argv = {kdialog, "--getsavefilename", start, patterns};
    } else {
      argv = {kdialog, "--getopenfilename", r.folder.empty() ? "." : r.folder, patterns};
      if (r.multiple) argv.insert(argv.begin() + 1, {"--multiple", "--separate-output"});
    }
  }
  return argv;
}

// The portal first; zenity or kdialog only when there is no portal with a file chooser (not when
// the user cancelled it); a notice when there is no chooser at all.
std::vector<std::string> X11Window::Impl::chooseFiles(const PortalFileRequest& request) {
  PortalFileRequest r = request;
  r.parentWindow = portalParent();
  const int fd = ConnectionNumber(dpy);
  const std::function<bool()> pump = [this] { return pumpWhileModal(); };
  PortalAnswer answer = runPortalFileChooser(sessionBusAddress(), r, fd, pump);
  if (answer.outcome == PortalOutcome::kChosen) return std::move(answer.paths);
  if (answer.outcome != PortalOutcome::kUnavailable) return {};
  const std::vector<std::string> argv = chooserProgram(r);
  if (argv.empty()) {
    if (g() != nullptr) {
      g()->ShowNotice(kNoChooser);
    } else {
      owner->ShowMessageBox(kNoChooser, "Files", kMB_OK);
    }
    return {};
  }
  std::string output;
  if (!runProgram(argv, output, fd, pump)) return {};
  return splitLines(output);
}

std::vector<std::string> X11Window::PromptForFiles(const std::string& dir, const char* ext, bool multiple) {
  PortalFileRequest r;
  r.multiple = multiple;
  r.title = multiple ? "Open Files" : "Open File";
  r.folder = dir;
  r.extensions = wordsOf(ext);
  std::vector<std::string> paths = impl_->chooseFiles(r);
  if (!multiple && paths.size() > 1) paths.resize(1);
  return paths;
}

std::string X11Window::PromptForFile(const std::string& fileName, const std::string& dir, EFileAction action,
                                     const char* ext) {
  if (action == EFileAction::Open) {
    std::vector<std::string> paths = PromptForFiles(dir, ext, false);
    return paths.empty() ? std::string() : paths[0];
  }
  PortalFileRequest r;
  r.save = true;
  r.title = "Save File";
  r.folder = dir;
  r.name = fileName;
  r.extensions = wordsOf(ext);
  const std::vector<std::string> paths = impl_->chooseFiles(r);
  return paths.empty() ? std::string() : paths[0];
}

bool X11Window::OpenURL(const char* url) {
  if (!isWebUrl(url)) return false;
  std::string output;
  return runProgram({"xdg-open", url}, output);
}

bool X11Window::RevealPath(const char* path, bool select) {
  if (path == nullptr || *path == 0) return false;
  std::string folder = path;
  if (select) {
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, std::max<size_t>(slash, 1));
  }
  std::string output;
  return runProgram({"xdg-open", folder}, output);
}

}  // namespace igraphics
}  // namespace iplug
