// The host side of the window tests: a virtual X server (Xvfb) started on a free display, a run
// loop and a frame as a Linux host offers them, a user at the keyboard and mouse (XTest on a
// connection of its own), an XDND source that drops files, and pictures written as PNGs.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/IPlugVST3.h"
#include "framework/igraphics/x11/X11Window.h"
#include "tests/support/TestSupport.h"
#include "tools/vst3-host/AbiHost.h"

// Last: Xlib's macros (None, Bool, Status) would break the C++ headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "framework/igraphics/x11/X11ErrorTrap.h"

namespace x11_test {

using Clock = std::chrono::steady_clock;

// ---- The virtual X server ---------------------------------------------------------------------

class VirtualDisplay {
 public:
  static VirtualDisplay& instance() {
    static VirtualDisplay display;
    return display;
  }
  bool ok() const { return !name_.empty(); }
  const std::string& error() const { return error_; }

 private:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) {
      error_ = "no pipe";
      return;
    }
    // -displayfd: Xvfb picks a free display number and writes it when it is ready.
    const std::string fdText = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fdText, "-screen", "0", "2048x1536x24",
                                     "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Forked by hand: the server goes when this process goes, even when it is killed.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      close(fds[0]);
      execvp("Xvfb", argv.data());
      _exit(127);
    }
    if (pid_ < 0) {
      close(fds[0]);
      close(fds[1]);
      pid_ = 0;
      error_ = "Xvfb could not be started";
      return;
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
      if (poll(&p, 1, 200) <= 0) continue;
      char c[16];
      const ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      error_ = "Xvfb did not start (is Debian's xvfb installed?)";
      return;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", name_.c_str(), 1);
    // A server that held this number a moment ago may still hold its abstract socket while it
    // exits (the tests start and end servers in parallel): wait until a connection is taken.
    for (int tries = 0; tries < 50; ++tries) {
      if (Display* probe = XOpenDisplay(name_.c_str())) {
        XCloseDisplay(probe);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid_ = 0;
  std::string name_;
  std::string error_;
};

// ---- The host side: run loop, frame, window ---------------------------------------------------

// The host's UI-thread loop, served by the test between its steps.
using TestRunLoop = abihost::PollingRunLoop;

class TestFrame final : public abihost::HostObject<vst3::IPlugFrame> {
 public:
  explicit TestFrame(TestRunLoop* loop) : loop_(loop) {}
  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override {
    if (vst3::FUnknown::iid == iid || vst3::IPlugFrame::iid == iid) {
      addRef();
      *obj = this;
      return vst3::kResultOk;
    }
    if (loop_ != nullptr && vst3::Linux::IRunLoop::iid == iid) return loop_->queryInterface(iid, obj);
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  // As a host does: its own window takes the new size, then the view is told.
  vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* rect) override {
    resizes.push_back(*rect);
    if (resizeHostWindow) resizeHostWindow(rect->getWidth(), rect->getHeight());
    return view->onSize(rect);
  }
  std::vector<vst3::ViewRect> resizes;
  std::function<void(int, int)> resizeHostWindow;

 private:
  TestRunLoop* loop_;
};

// A host's top-level window, mapped (the map waited for), that hears its own structure changes.
inline Window mapHostWindow(Display* dpy, int x, int y, unsigned width, unsigned height) {
  const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, width, height, 0, 0, 0);
  XSelectInput(dpy, win, StructureNotifyMask);
  XMapWindow(dpy, win);
  for (XEvent e;;) {
    XNextEvent(dpy, &e);
    if (e.type == MapNotify && e.xmap.window == win) break;
  }
  return win;
}

// ---- The host's own life on its UI thread ----------------------------------------------------

// What a DAW does on its main loop while our editor is open: a 10 ms timer of its own (its
// meters), a window of its own pinged every 50 ms (as a desktop pings a window to see that it
// responds) and answered from the same loop, and another thread of its own asking the plug-in for
// its state every 5 ms. measure() serves the loop for a while and gives the figures.
class HostActivity {
 public:
  struct Figures {
    int ticks = 0;             // of the 10 ms timer
    double largestGapMs = 0;   // between two ticks
    int pings = 0, answered = 0;
    int stateCalls = 0;
    double medianStateMs = 0, slowestStateMs = 0;
  };

  explicit HostActivity(TestRunLoop& loop) : loop_(loop) {
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ != nullptr) {
      win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 8, 8, 0, 0, 0);
      ping_ = XInternAtom(dpy_, "HOST_PING", False);
      XFlush(dpy_);
    }
  }
  ~HostActivity() {
    if (dpy_ == nullptr) return;
    XDestroyWindow(dpy_, win_);
    XCloseDisplay(dpy_);
  }
  HostActivity(const HostActivity&) = delete;
  HostActivity& operator=(const HostActivity&) = delete;
  bool ok() const { return dpy_ != nullptr; }

  // Serves the loop for seconds with the host's work on it; getState runs on another thread.
  Figures measure(double seconds, const std::function<void()>& getState) {
    Figures f;
    auto last = Clock::now();
    const int timer = loop_.addHostTimer(std::chrono::milliseconds(10), [&] {
      const auto now = Clock::now();
      if (f.ticks > 0) f.largestGapMs = std::max(f.largestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
      if (++f.ticks % 5 == 0) {  // every 50 ms
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = win_;
        e.xclient.message_type = ping_;
        e.xclient.format = 32;
        XSendEvent(dpy_, win_, False, NoEventMask, &e);
        XFlush(dpy_);
        ++f.pings;
      }
    });
    const int window = loop_.addHostFd(ConnectionNumber(dpy_), [&] {
      while (XPending(dpy_) > 0) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == ClientMessage && e.xclient.message_type == ping_) ++f.answered;
      }
    });
    std::atomic<bool> stop{false};
    std::vector<double> stateMs;
    std::thread other([&] {
      while (!stop.load()) {
        const auto t0 = Clock::now();
        getState();
        stateMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    loop_.runFor(seconds);
    stop.store(true);
    other.join();
    loop_.removeHostWork(timer);
    loop_.removeHostWork(window);
    // A ping sent just before the end is answered on the next turn.
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type == ClientMessage && e.xclient.message_type == ping_) ++f.answered;
    }
    f.stateCalls = static_cast<int>(stateMs.size());
    if (!stateMs.empty()) {
      std::sort(stateMs.begin(), stateMs.end());
      f.medianStateMs = stateMs[stateMs.size() / 2];
      f.slowestStateMs = stateMs.back();
    }
    return f;
  }

 private:
  TestRunLoop& loop_;
  Display* dpy_ = nullptr;
  Window win_ = 0;
  Atom ping_ = 0;
};

// ---- A user at the keyboard and mouse: XTest on a connection of its own ------------------------

class User {
 public:
  User() = default;
  ~User() {
    if (dpy_ == nullptr) return;
    XCloseDisplay(dpy_);
    iplug::igraphics::X11ErrorTrap::release(dpy_);
  }
  // Opened on first use: the fixture starts the server after its members are made. Its errors
  // are counted, not fatal: a pop-up listed by popups() may close before its attributes are read.
  Display* dpy() {
    if (dpy_ == nullptr) {
      dpy_ = XOpenDisplay(nullptr);
      if (dpy_ != nullptr) iplug::igraphics::X11ErrorTrap::adopt(dpy_);
    }
    return dpy_;
  }
  void moveTo(int x, int y) {
    XTestFakeMotionEvent(dpy(), -1, x, y, CurrentTime);
    XFlush(dpy());
  }
  void moveBy(int dx, int dy) {
    XTestFakeRelativeMotionEvent(dpy(), dx, dy, CurrentTime);
    XFlush(dpy());
  }
  void button(bool press, unsigned int b = 1) {
    XTestFakeButtonEvent(dpy(), b, press ? True : False, CurrentTime);
    XFlush(dpy());
  }
  void key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy(), sym);
    XTestFakeKeyEvent(dpy(), code, True, CurrentTime);
    XTestFakeKeyEvent(dpy(), code, False, CurrentTime);
    XFlush(dpy());
  }
  void pointer(int& x, int& y) {
    Window root, child;
    int wx, wy;
    unsigned int mask;
    XQueryPointer(dpy(), DefaultRootWindow(dpy()), &root, &child, &x, &y, &wx, &wy, &mask);
  }
  // The override-redirect windows on the screen (our pop-ups), in stacking order.
  std::vector<XWindowAttributes> popups(std::vector<Window>* ids = nullptr) {
    std::vector<XWindowAttributes> found;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(dpy(), DefaultRootWindow(dpy()), &root, &parent, &children, &n);
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy(), children[i], &a) && a.override_redirect && a.map_state == IsViewable) {
        found.push_back(a);
        if (ids != nullptr) ids->push_back(children[i]);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }
  bool waitForPopups(size_t count, double seconds = 5.0) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < deadline) {
      if (popups().size() == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  Display* dpy_ = nullptr;
};

// ---- An XDND source on a connection of its own: offers files as text/uri-list ---------------

class XdndSource {
 public:
  // Runs the host's loop until the condition holds or the time is up; true when it held.
  using Pump = std::function<bool(const std::function<bool()>&)>;
  struct Result {
    bool aware = false;      // the target window announced XDND version 5 or later
    bool accepted = false;   // its XdndStatus accepted the offer
    bool copy = false;       // ... with the copy action
    bool finished = false;   // its XdndFinished reported success
  };

  XdndSource() {
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ != nullptr) window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~XdndSource() {
    if (dpy_ == nullptr) return;
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
  }
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  // From here on the source offers its types in an XdndTypeList property of that format (0: in
  // the XdndEnter message, as before). Format 32 holds five atoms, text/uri-list among them;
  // formats 8 and 16 hold the same bytes (40 of them), which only a reader that takes them for
  // 8-byte atoms sees as an offer.
  void offerTypeList(int format) { typeListFormat_ = format; }

  // Enter, position at the root point (rx, ry), drop; answers the target's request for the data.
  Result drop(Window target, int rx, int ry, const std::vector<std::string>& files, const Pump& pump) {
    Result result;
    if (dpy_ == nullptr) return result;
    files_ = files;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, target, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success && data != nullptr) {
      result.aware = count == 1 && *reinterpret_cast<long*>(data) >= 5;
      XFree(data);
    }
    XSetSelectionOwner(dpy_, atom("XdndSelection"), window_, CurrentTime);
    if (typeListFormat_ != 0) {
      const long types[5] = {static_cast<long>(atom("text/uri-list")), static_cast<long>(atom("TEXT")),
                             static_cast<long>(atom("STRING")), static_cast<long>(atom("UTF8_STRING")),
                             static_cast<long>(atom("text/plain"))};
      const int items = typeListFormat_ == 32 ? 5 : static_cast<int>(sizeof types) * 8 / typeListFormat_;
      XChangeProperty(dpy_, window_, atom("XdndTypeList"), XA_ATOM, typeListFormat_, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(types), items);
      send(target, "XdndEnter", (5L << 24) | 1, 0, 0, 0);
    } else {
      send(target, "XdndEnter", 5L << 24, static_cast<long>(atom("text/uri-list")), 0, 0);
    }
    send(target, "XdndPosition", 0, (static_cast<long>(rx) << 16) | ry, CurrentTime,
         static_cast<long>(atom("XdndActionCopy")));
    XEvent e;
    if (!waitFor("XdndStatus", e, pump)) return result;
    result.accepted = (e.xclient.data.l[1] & 1) == 1;
    result.copy = static_cast<Atom>(e.xclient.data.l[4]) == atom("XdndActionCopy");
    send(target, "XdndDrop", 0, CurrentTime, 0, 0);
    if (!waitFor("XdndFinished", e, pump)) return result;
    result.finished = (e.xclient.data.l[1] & 1) == 1;
    return result;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }
  void send(Window target, const char* message, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = atom(message);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(window_);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(dpy_, target, False, NoEventMask, &e);
    XFlush(dpy_);
  }
  bool waitFor(const char* message, XEvent& out, const Pump& pump) {
    return pump([&] {
      while (XPending(dpy_) > 0) {
        XNextEvent(dpy_, &out);
        if (out.type == SelectionRequest) {
          answer(out.xselectionrequest);
        } else if (out.type == ClientMessage && out.xclient.message_type == atom(message)) {
          return true;
        }
      }
      return false;
    });
  }
  // The target asks for the data: the files as a URI list.
  void answer(const XSelectionRequestEvent& request) {
    std::string uris;
    for (const std::string& f : files_) uris += iplug::igraphics::uriForPath(f) + "\r\n";
    XChangeProperty(dpy_, request.requestor, request.property, atom("text/uri-list"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = request.property;
    reply.xselection.time = request.time;
    XSendEvent(dpy_, request.requestor, False, NoEventMask, &reply);
    XFlush(dpy_);
  }

  Display* dpy_ = nullptr;
  Window window_ = 0;
  std::vector<std::string> files_;
  int typeListFormat_ = 0;
};

// The picture of window w as the server holds it, 0xRRGGBB per pixel, row by row.
// The configuration of the tests' small editor-only instruments: no audio in, stereo out, an
// editor of width x height and nParams host parameters.
inline iplug::Config editorPluginConfig(int width, int height, int nParams = 0) {
  iplug::Config c;
  c.nParams = nParams;
  c.channelIOStr = "0-2";
  c.plugType = iplug::kInstrument;
  c.plugHasUI = true;
  c.plugWidth = width;
  c.plugHeight = height;
  return c;
}

inline std::vector<uint32_t> grabWindow(Display* dpy, Window window, int& w, int& h) {
  XWindowAttributes a;
  XGetWindowAttributes(dpy, window, &a);
  w = a.width;
  h = a.height;
  std::vector<uint32_t> pixels(static_cast<size_t>(w * h));
  XImage* image = XGetImage(dpy, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y * w + x)] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixels;
}

inline void writePng(const std::vector<uint32_t>& pixels, int w, int h, const std::string& name) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  auto* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    std::memcpy(data + y * stride, pixels.data() + y * w, static_cast<size_t>(w) * 4);
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, testing_support::outputPath(name).c_str());
  cairo_surface_destroy(s);
}

}  // namespace x11_test
