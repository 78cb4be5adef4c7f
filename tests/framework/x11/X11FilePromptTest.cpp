// The editor window's file prompts: against a fake file chooser portal on a private session bus
// (dbus-daemon, started here with a configuration that activates nothing), then the fallback
// programs (fake zenity and kdialog scripts), then no chooser at all. The window lives in a host
// window on a virtual X server (Xvfb, started here), so the editor's state while a prompt is open is checked too:
// the window is drawn again when uncovered, and Escape in it gives the prompt up.
#include <cairo.h>
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/IPlugVST3.h"
#include "framework/igraphics/IControl.h"
#include "framework/igraphics/IGraphics.h"
#include "framework/igraphics/x11/X11Window.h"
#include "tests/support/TestSupport.h"
#include "tools/vst3-host/AbiHost.h"

// The host's own life (its timer and window), from the window tests' harness; it brings Xlib.
#include "X11Harness.h"

// Last: Xlib's macros (None, Bool, Status) would break the C++ headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace iplug::igraphics;
using Clock = std::chrono::steady_clock;

// ---- Servers started for the tests ---------------------------------------------------------------

// Starts a server that writes one line (its display number or bus address) to the descriptor
// "{fd}" in its arguments stands for, and returns that line ("" with error set when it does not
// start). The server is killed when this process ends, even when it is killed itself.
std::string startServer(std::vector<std::string> args, pid_t& pid, std::string& error) {
  int fds[2];
  if (pipe(fds) != 0) return error = "no pipe", "";
  for (std::string& a : args) {
    const size_t at = a.find("{fd}");
    if (at != std::string::npos) a.replace(at, 4, std::to_string(fds[1]));
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    close(fds[0]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string line;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (pid > 0 && Clock::now() < deadline && line.find('\n') == std::string::npos) {
    if (poll(&p, 1, 200) <= 0) continue;
    char c[256];
    const ssize_t n = read(fds[0], c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (line.find('\n') == std::string::npos) {
    error = args[0] + " did not start";
    return "";
  }
  return line.substr(0, line.find('\n'));
}

struct Servers {
  static Servers& instance() {
    static Servers servers;
    return servers;
  }
  std::string display, bus, displayError, busError;

 private:
  Servers() {
    display = startServer({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "800x600x24", "-nolisten", "tcp",
                           "-noreset"},
                          xvfb_, displayError);
    if (!display.empty()) setenv("DISPLAY", (":" + display).c_str(), 1);
    // A bus of our own that activates no service: whatever portal the machine has stays out.
    const std::string config = folder_.path() + "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir=" << folder_.path() << "</listen><auth>EXTERNAL</auth>\n"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    bus = startServer({"dbus-daemon", "--config-file=" + config, "--print-address={fd}", "--nofork"}, daemon_,
                      busError);
    if (!busError.empty()) busError += " (is Debian's dbus installed?)";
  }
  ~Servers() {
    for (pid_t pid : {daemon_, xvfb_}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  testing_support::TempFolder folder_;
  pid_t xvfb_ = 0, daemon_ = 0;
};

// ---- The fake portal: owns org.freedesktop.portal.Desktop on its own connection and thread -------

// Any D-Bus value as text: strings quoted, byte arrays as b"..." with their zeros as \0.
std::string quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == 0) {
      out += "\\0";
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string describe(DBusMessageIter* it) {
  const int type = dbus_message_iter_get_arg_type(it);
  DBusMessageIter inner;
  std::string out;
  switch (type) {
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH: {
      const char* s = nullptr;
      dbus_message_iter_get_basic(it, &s);
      return quote(s);
    }
    case DBUS_TYPE_BOOLEAN: {
      dbus_bool_t b = FALSE;
      dbus_message_iter_get_basic(it, &b);
      return b ? "true" : "false";
    }
    case DBUS_TYPE_UINT32: {
      dbus_uint32_t u = 0;
      dbus_message_iter_get_basic(it, &u);
      return std::to_string(u);
    }
    case DBUS_TYPE_ARRAY:
      dbus_message_iter_recurse(it, &inner);
      if (dbus_message_iter_get_element_type(it) == DBUS_TYPE_BYTE) {
        const char* bytes = nullptr;
        int n = 0;
        dbus_message_iter_get_fixed_array(&inner, &bytes, &n);
        return "b" + quote(std::string(bytes, static_cast<size_t>(n)));
      }
      for (; dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID; dbus_message_iter_next(&inner))
        out += (out.empty() ? "" : ", ") + describe(&inner);
      return "[" + out + "]";
    case DBUS_TYPE_STRUCT:
      dbus_message_iter_recurse(it, &inner);
      for (; dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_INVALID; dbus_message_iter_next(&inner))
        out += (out.empty() ? "" : ", ") + describe(&inner);
      return "(" + out + ")";
    case DBUS_TYPE_VARIANT: {
      dbus_message_iter_recurse(it, &inner);
      char* signature = dbus_message_iter_get_signature(&inner);
      out = std::string(signature) + " " + describe(&inner);
      dbus_free(signature);
      return out;
    }
    default:
      return "?" + std::to_string(type);
  }
}

class FakePortal {
 public:
  enum class Mode {
    kAnswer,     // Response 0 with the URIs
    kCancel,     // Response 1
    kEnd,        // Response 2
    kNoChooser,  // the call fails: no FileChooser in this portal
    kHold,       // no Response; waits for the request's Close
  };
  struct Call {
    std::string method, parentWindow, title, sender, path;
    std::map<std::string, std::string> options;  // key -> signature and value (describe)
  };

  FakePortal(Mode mode, std::vector<std::string> uris = {}, std::function<void()> whileOpen = nullptr)
      : mode_(mode), uris_(std::move(uris)), whileOpen_(std::move(whileOpen)) {
    dbus_threads_init_default();  // this connection lives on a thread of its own
    DBusError e;
    dbus_error_init(&e);
    conn_ = dbus_connection_open_private(Servers::instance().bus.c_str(), &e);
    if (conn_ != nullptr && dbus_bus_register(conn_, &e) &&
        dbus_bus_request_name(conn_, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) ==
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
      ok_ = true;
      thread_ = std::thread([this] { run(); });
    }
    dbus_error_free(&e);
  }
  ~FakePortal() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (conn_ != nullptr) {
      if (ok_) {
        // Released at once, so the next test's portal (or its absence) is what the bus sees.
        dbus_bus_release_name(conn_, "org.freedesktop.portal.Desktop", nullptr);
      }
      dbus_connection_close(conn_);
      dbus_connection_unref(conn_);
    }
  }
  bool ok() const { return ok_; }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  void run() {
    while (!stop_) {
      dbus_connection_read_write(conn_, 20);
      while (DBusMessage* m = dbus_connection_pop_message(conn_)) {
        handle(m);
        dbus_message_unref(m);
      }
    }
  }
  void handle(DBusMessage* m) {
    if (dbus_message_is_method_call(m, "org.freedesktop.portal.Request", "Close")) {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      return;
    }
    const bool open = dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile");
    const bool save = dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "SaveFile");
    if (!open && !save) return;
    if (mode_ == Mode::kNoChooser) {
      DBusMessage* error = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "No such interface");
      dbus_connection_send(conn_, error, nullptr);
      dbus_message_unref(error);
      dbus_connection_flush(conn_);
      return;
    }
    Call call;
    call.method = open ? "OpenFile" : "SaveFile";
    call.sender = dbus_message_get_sender(m);
    DBusMessageIter args, dict;
    dbus_message_iter_init(m, &args);
    const char* s = nullptr;
    dbus_message_iter_get_basic(&args, &s);
    call.parentWindow = s;
    dbus_message_iter_next(&args);
    dbus_message_iter_get_basic(&args, &s);
    call.title = s;
    dbus_message_iter_next(&args);
    std::string token;
    for (dbus_message_iter_recurse(&args, &dict); dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&dict)) {
      DBusMessageIter entry;
      dbus_message_iter_recurse(&dict, &entry);
      const char* key = nullptr;
      dbus_message_iter_get_basic(&entry, &key);
      dbus_message_iter_next(&entry);
      call.options[key] = describe(&entry);
      if (std::string(key) == "handle_token") {
        DBusMessageIter value;
        dbus_message_iter_recurse(&entry, &value);
        dbus_message_iter_get_basic(&value, &s);
        token = s;
      }
    }
    // The request path as the portal documents it: the sender's unique name without its colon
    // and with its dots as underscores, then the caller's token.
    std::string sender = call.sender.substr(1);
    for (char& c : sender)
      if (c == '.') c = '_';
    call.path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(call);
    }
    DBusMessage* reply = dbus_message_new_method_return(m);
    const char* path = call.path.c_str();
    dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
    dbus_connection_send(conn_, reply, nullptr);
    dbus_message_unref(reply);
    dbus_connection_flush(conn_);
    if (whileOpen_) whileOpen_();
    if (mode_ == Mode::kHold) {
      // Waits for the caller's Close; without one after five seconds it ends the request itself
      // (response 2), so a caller that cannot give up fails its test instead of hanging it.
      const auto deadline = Clock::now() + std::chrono::seconds(5);
      while (Clock::now() < deadline) {
        dbus_connection_read_write(conn_, 20);
        while (DBusMessage* next = dbus_connection_pop_message(conn_)) {
          handle(next);
          dbus_message_unref(next);
        }
        if (closed()) return;
      }
    }
    DBusMessage* signal = dbus_message_new_signal(path, "org.freedesktop.portal.Request", "Response");
    dbus_message_set_destination(signal, call.sender.c_str());
    DBusMessageIter out, results, entry, variant, list;
    dbus_message_iter_init_append(signal, &out);
    const dbus_uint32_t code = mode_ == Mode::kAnswer ? 0 : mode_ == Mode::kCancel ? 1 : 2;
    dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &code);
    dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &results);
    if (mode_ == Mode::kAnswer) {
      const char* key = "uris";
      dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
      dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
      dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
      dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
      for (const std::string& uri : uris_) {
        const char* u = uri.c_str();
        dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &u);
      }
      dbus_message_iter_close_container(&variant, &list);
      dbus_message_iter_close_container(&entry, &variant);
      dbus_message_iter_close_container(&results, &entry);
    }
    dbus_message_iter_close_container(&out, &results);
    dbus_connection_send(conn_, signal, nullptr);
    dbus_message_unref(signal);
    dbus_connection_flush(conn_);
  }

  Mode mode_;
  std::vector<std::string> uris_;
  std::function<void()> whileOpen_;
  DBusConnection* conn_ = nullptr;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Call> calls_;  // guarded by mutex_
  bool closed_ = false;      // guarded by mutex_
};

// ---- The editor: one control filling the window with a known colour -----------------------------

constexpr int kEditorW = 200;
constexpr int kEditorH = 120;
const IColor kFill(255, 40, 120, 200);
constexpr uint32_t kFillPixel = 0x2878C8;

class Fill final : public IControl {
 public:
  using IControl::IControl;
  void Draw(IGraphics& g) override { g.FillRect(kFill, mRECT); }
};

class PromptPlugin final : public iplug::IPlugVST3 {
 public:
  static iplug::Config config() { return x11_test::editorPluginConfig(kEditorW, kEditorH); }
  PromptPlugin() : IPlugVST3(config()) {}
  ~PromptPlugin() override { CloseWindow(); }
  IGraphics* CreateGraphics() override { return new IGraphics(*this, kEditorW, kEditorH); }
  void LayoutUI(IGraphics* g) override { g->AttachControl(new Fill(g->GetBounds())); }
};

// The centre pixel of window w (0xRRGGBB), read on a connection of the caller's.
uint32_t centrePixel(Display* d, Window w) {
  XImage* image = XGetImage(d, w, kEditorW / 2, kEditorH / 2, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0xFFFFFFFFu;
  const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

// Covers window w with another window and takes it away again, as a user moving a dialog over the
// editor would; true when w shows the editor's picture again within two seconds. Any thread.
bool redrawnAfterCover(Window w, const std::string& pngName) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  XSetWindowAttributes attr{};
  attr.override_redirect = True;
  attr.background_pixel = WhitePixel(d, DefaultScreen(d));
  Window cover = XCreateWindow(d, DefaultRootWindow(d), x, y, kEditorW, kEditorH, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel, &attr);
  XMapRaised(d, cover);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XDestroyWindow(d, cover);
  XSync(d, False);
  bool redrawn = false;
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (!redrawn && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    redrawn = centrePixel(d, w) == kFillPixel;
  }
  // The picture as the user saw it while the prompt was open.
  if (XImage* image = XGetImage(d, w, 0, 0, kEditorW, kEditorH, AllPlanes, ZPixmap)) {
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kEditorW, kEditorH);
    unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    for (int py = 0; py < kEditorH; ++py)
      for (int px = 0; px < kEditorW; ++px)
        reinterpret_cast<uint32_t*>(data + py * stride)[px] = static_cast<uint32_t>(XGetPixel(image, px, py)) & 0xFFFFFF;
    cairo_surface_mark_dirty(png);
    cairo_surface_write_to_png(png, testing_support::outputPath(pngName + ".png").c_str());
    cairo_surface_destroy(png);
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return redrawn;
}

// Escape typed into window w (focused first), as a user giving the prompt up. Any thread.
void typeEscape(Window w) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return;
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  const KeyCode code = XKeysymToKeycode(d, XK_Escape);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

// The file: URI Python's pathlib makes of an absolute path (percent-encoded UTF-8).
std::string uriOf(const std::string& path) {
  std::string uri = testing_support::runPython(
      "import pathlib, sys\nsys.stdout.write(pathlib.Path(sys.stdin.buffer.read().decode()).as_uri())\n", path);
  return uri;
}

// ---- The fixture: the editor's X11 window in a host window, the bus, the fallback programs -------

class X11FilePrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    Servers& servers = Servers::instance();
    if (servers.display.empty()) GTEST_SKIP() << "no virtual X server: " << servers.displayError;
    if (servers.bus.empty()) GTEST_SKIP() << "no private session bus: " << servers.busError;
    setenv("DBUS_SESSION_BUS_ADDRESS", servers.bus.c_str(), 1);
    host_ = XOpenDisplay(nullptr);
    ASSERT_NE(host_, nullptr);
    hostWin_ = XCreateSimpleWindow(host_, DefaultRootWindow(host_), 20, 20, kEditorW, kEditorH, 0, 0, 0);
    XMapWindow(host_, hostWin_);
    XSync(host_, False);
    graphics_ = plugin_.OpenWindow(nullptr);
    ASSERT_NE(graphics_, nullptr);
    std::string error;
    auto window = X11Window::Create(hostWin_, kEditorW, kEditorH, 1.f, error);
    ASSERT_NE(window, nullptr) << error;
    window_ = window.get();
    graphics_->SetPlatform(std::move(window));
    // No fallback program unless a test writes one.
    window_->SetFileChooserPrograms(folder_.path() + "zenity", folder_.path() + "kdialog");
    graphics_->SetAllControlsDirty();
    for (int i = 0; i < 5; ++i) {
      window_->ProcessEvents();
      window_->Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(centrePixel(host_, window_->WindowId()), kFillPixel);
  }
  void TearDown() override {
    plugin_.CloseWindow();
    if (host_ != nullptr) {
      if (hostWin_ != 0) XDestroyWindow(host_, hostWin_);
      XCloseDisplay(host_);
    }
  }

  // A fake chooser program at its configured path: records its arguments (one a line) in
  // <name>.args and prints answer. With waitForGo it first waits until <name>.go exists.
  std::string writeProgram(const std::string& name, const std::string& answer, bool waitForGo = false) {
    const std::string path = folder_.path() + name;
    std::ofstream script(path);
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"$@\" > \"$0.args\"\n"
           << (waitForGo ? "while [ ! -e \"$0.go\" ]; do sleep 0.02; done\n" : "")
           << "printf '%s\\n' '" << answer << "'\n";
    script.close();
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string argsOf(const std::string& name) {
    std::ifstream in(folder_.path() + name + ".args");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool ran(const std::string& name) {
    struct stat st;
    return stat((folder_.path() + name + ".args").c_str(), &st) == 0;
  }
  std::string hostParent() const {
    char text[32];
    std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(hostWin_));
    return text;
  }
  // The host's loop as the window's run loop serves it: events and display ticks, until done()
  // or the time is up; true when done.
  bool serve(const std::function<bool()>& done, double seconds = 10.0) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!done()) {
      if (Clock::now() > deadline) return false;
      pollfd p{window_->ConnectionFd(), POLLIN, 0};
      poll(&p, 1, 10);
      window_->ProcessEvents();
      window_->Tick();
    }
    return true;
  }
  // PromptForFile through IGraphics, as the editor calls it: the call returns at once, and the
  // completion's file name comes while the loop is served.
  std::string promptFile(const std::string& name, const std::string& dir, EFileAction action, const char* ext) {
    WDL_String fileName(name.c_str()), path(dir.c_str());
    std::string chosen = "(no completion)";
    bool completed = false;
    graphics_->PromptForFile(fileName, path, action, ext, [&](const WDL_String& f, const WDL_String&) {
      chosen = f.Get();
      completed = true;
    });
    serve([&] { return completed; });
    return chosen;
  }
  std::vector<std::string> promptFiles(const std::string& dir, const char* ext) {
    std::vector<std::string> got = {"(no completion)"};
    bool completed = false;
    graphics_->PromptForFiles(dir.c_str(), ext, true, [&](const std::vector<std::string>& f) {
      got = f;
      completed = true;
    });
    serve([&] { return completed; });
    return got;
  }

  testing_support::TempFolder folder_;
  Display* host_ = nullptr;
  Window hostWin_ = 0;
  PromptPlugin plugin_;
  IGraphics* graphics_ = nullptr;
  X11Window* window_ = nullptr;
};

TEST_F(X11FilePrompt, OpenAsksThePortalWithTheFilterFolderAndWindowAndDecodesItsUris) {
  // Paths with spaces, non-ASCII and characters URIs must escape, encoded by Python's pathlib.
  const std::vector<std::string> paths = {"/tmp/My Kits/kick one.wav", "/tmp/Caf\xC3\xA9/snare #2.WAV",
                                          "/tmp/\xE6\x89\x93/100% hat.aif"};
  std::vector<std::string> uris;
  for (const std::string& p : paths) uris.push_back(uriOf(p));
  ASSERT_EQ(uris[0], "file:///tmp/My%20Kits/kick%20one.wav");  // the oracle itself, once
  const std::string folder = "/tmp/Start \xC3\xA9";
  struct Case {
    bool multiple;
    std::vector<std::string> expected;
  };
  for (const Case& c : {Case{true, paths}, Case{false, {paths[0]}}}) {
    FakePortal portal(FakePortal::Mode::kAnswer, c.multiple ? uris : std::vector<std::string>{uris[0]});
    ASSERT_TRUE(portal.ok());
    std::vector<std::string> got;
    if (c.multiple) {
      got = promptFiles(folder, "wav WAV aif");
    } else {
      got = {promptFile("", folder, EFileAction::Open, "wav WAV aif")};
    }
    EXPECT_EQ(got, c.expected) << "multiple " << c.multiple;
    const std::vector<FakePortal::Call> calls = portal.calls();
    ASSERT_EQ(calls.size(), 1u);
    const FakePortal::Call& call = calls[0];
    EXPECT_EQ(call.method, "OpenFile");
    EXPECT_EQ(call.parentWindow, hostParent());
    EXPECT_FALSE(call.title.empty());
    std::map<std::string, std::string> o = call.options;
    EXPECT_EQ(o["multiple"], c.multiple ? "b true" : "b false");
    EXPECT_EQ(o["filters"], "a(sa(us)) [(\"*.wav *.WAV *.aif\", [(0, \"*.wav\"), (0, \"*.WAV\"), (0, \"*.aif\")])]");
    EXPECT_EQ(o["current_filter"], "(sa(us)) (\"*.wav *.WAV *.aif\", [(0, \"*.wav\"), (0, \"*.WAV\"), (0, \"*.aif\")])");
    EXPECT_EQ(o["current_folder"], "ay b\"/tmp/Start \xC3\xA9\\0\"");
    EXPECT_EQ(o.count("current_name"), 0u);
    EXPECT_EQ(o["handle_token"].substr(0, 2), "s ");
  }
  EXPECT_FALSE(ran("zenity"));
}

TEST_F(X11FilePrompt, SaveOffersTheNameAndFolderAndTheExtensionIsAppended) {
  FakePortal portal(FakePortal::Mode::kAnswer, {uriOf("/tmp/Presets/Groove \xC3\xA9t\xC3\xA9")});
  ASSERT_TRUE(portal.ok());
  EXPECT_EQ(promptFile("Groove", "/tmp/Presets", EFileAction::Save, "orvek"),
            "/tmp/Presets/Groove \xC3\xA9t\xC3\xA9.orvek");
  const std::vector<FakePortal::Call> calls = portal.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "SaveFile");
  EXPECT_EQ(calls[0].parentWindow, hostParent());
  std::map<std::string, std::string> o = calls[0].options;
  EXPECT_EQ(o["current_name"], "s \"Groove\"");
  EXPECT_EQ(o["current_folder"], "ay b\"/tmp/Presets\\0\"");
  EXPECT_EQ(o["filters"], "a(sa(us)) [(\"*.orvek\", [(0, \"*.orvek\")])]");
  EXPECT_EQ(o.count("multiple"), 0u);
}

TEST_F(X11FilePrompt, ACancelledOrEndedChooserIsNoChoiceAndNoOtherProgramAsks) {
  writeProgram("zenity", "/tmp/from zenity.wav");
  for (FakePortal::Mode mode : {FakePortal::Mode::kCancel, FakePortal::Mode::kEnd}) {
    FakePortal portal(mode);
    ASSERT_TRUE(portal.ok());
    EXPECT_EQ(promptFile("", "/tmp", EFileAction::Open, "wav"), "");
    EXPECT_EQ(promptFiles("/tmp", "wav"), std::vector<std::string>{});
    EXPECT_EQ(portal.calls().size(), 2u);
  }
  EXPECT_FALSE(ran("zenity"));
}

TEST_F(X11FilePrompt, WithoutAPortalFileChooserZenityThenKdialogAsk) {
  struct Case {
    const char* what;
    bool portal;             // a portal on the bus, without a file chooser
    const char* busAddress;  // "" keeps the private bus
    bool zenity;
  };
  const Case cases[] = {
      {"portal without a file chooser", true, "", true},
      {"no portal on the bus", false, "", true},
      {"no session bus", false, "unix:path=/nonexistent/bus", true},
      {"no portal, only kdialog", false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempFolder programs;
    const std::string zenity = programs.path() + "zenity", kdialog = programs.path() + "kdialog";
    window_->SetFileChooserPrograms(zenity, kdialog);
    for (const char* name : {"zenity", "kdialog"}) unlink((programs.path() + name + ".args").c_str());
    std::ofstream(c.zenity ? zenity : kdialog) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"
                                                  "printf '%s\\n' '/tmp/Kit \xC3\xA9/from program.orvek'\n";
    chmod((c.zenity ? zenity : kdialog).c_str(), 0755);
    std::unique_ptr<FakePortal> portal;
    if (c.portal) portal = std::make_unique<FakePortal>(FakePortal::Mode::kNoChooser);
    if (*c.busAddress != 0) setenv("DBUS_SESSION_BUS_ADDRESS", c.busAddress, 1);
    EXPECT_EQ(promptFile("Groove", "/tmp/Kit \xC3\xA9", EFileAction::Save, "orvek"),
              "/tmp/Kit \xC3\xA9/from program.orvek");
    setenv("DBUS_SESSION_BUS_ADDRESS", Servers::instance().bus.c_str(), 1);
    if (portal) {
      EXPECT_TRUE(portal->ok());
      EXPECT_EQ(portal->calls().size(), 0u);  // refused before it recorded anything
    }
    std::ifstream in(c.zenity ? zenity + ".args" : kdialog + ".args");
    std::stringstream args;
    args << in.rdbuf();
    if (c.zenity) {
      EXPECT_EQ(args.str(), "--file-selection\n--save\n--confirm-overwrite\n--filename=/tmp/Kit \xC3\xA9/Groove\n"
                            "--file-filter=*.orvek\n");
    } else {
      EXPECT_EQ(args.str(), "--getsavefilename\n/tmp/Kit \xC3\xA9/Groove\n*.orvek\n");
    }
  }
}

TEST_F(X11FilePrompt, WithNoChooserAtAllTheNoticeGoesWhereTheEditorSaid) {
  std::vector<std::string> notices;
  graphics_->SetNoticeFunc([&](const char* text) { notices.push_back(text); });
  EXPECT_EQ(promptFile("", "/tmp", EFileAction::Open, "wav"), "");
  EXPECT_EQ(promptFile("Groove", "/tmp", EFileAction::Save, "orvek"), "");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].find("No file chooser"), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("zenity"), std::string::npos) << notices[0];
  // No window of ours opened for it (a message box would be an override-redirect pop-up).
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  XQueryTree(host_, DefaultRootWindow(host_), &root, &parent, &children, &n);
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(host_, children[i], &a) && a.map_state == IsViewable) {
      EXPECT_FALSE(a.override_redirect) << "a pop-up is on the screen";
    }
  }
  if (children != nullptr) XFree(children);
}

TEST_F(X11FilePrompt, WhileThePortalAsksTheWindowRedrawsAndEscapeClosesTheRequest) {
  const Window editor = window_->WindowId();
  std::atomic<bool> redrawn{false};
  FakePortal portal(FakePortal::Mode::kHold, {}, [&] {
    redrawn = redrawnAfterCover(editor, "x11_prompt_portal_uncovered");
    typeEscape(editor);
  });
  ASSERT_TRUE(portal.ok());
  writeProgram("zenity", "/tmp/from zenity.wav");
  EXPECT_EQ(promptFile("", "/tmp", EFileAction::Open, "wav"), "");
  EXPECT_TRUE(redrawn) << "the editor window stayed blank while the prompt was open";
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (!portal.closed() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(portal.closed()) << "the portal's request was not closed";
  EXPECT_FALSE(ran("zenity"));
}

TEST_F(X11FilePrompt, WhileZenityAsksTheWindowRedrawsAndEscapeEndsIt) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  const std::string zenity = writeProgram("zenity", "/tmp/from zenity.wav", true);
  const Window editor = window_->WindowId();
  std::atomic<bool> redrawn{false}, returned{false};
  std::thread user([&] {
    while (!ran("zenity")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    redrawn = redrawnAfterCover(editor, "x11_prompt_zenity_uncovered");
    typeEscape(editor);
    // A prompt that ignored Escape gets zenity's answer after a while (and fails below).
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (!returned && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ofstream(zenity + ".go").close();
  });
  EXPECT_EQ(promptFile("", "/tmp", EFileAction::Open, "wav"), "");
  returned = true;
  user.join();
  EXPECT_TRUE(redrawn) << "the editor window stayed blank while zenity was open";
  // Given up before it answered: zenity's answer was never read.
}

// While a chooser is open (the portal's dialog, then zenity), the host's loop keeps serving its
// own timer and window: nothing of ours waits for the user. The editor is served from that loop
// as a host's run loop serves it (its descriptor and a display timer); the answer comes when the
// chooser ends.
TEST_F(X11FilePrompt, WhileAChooserIsOpenTheHostsTimerAndWindowGoOn) {
  abihost::PollingRunLoop loop;
  const int events = loop.addHostFd(window_->ConnectionFd(), [&] { window_->ProcessEvents(); });
  const int ticks = loop.addHostTimer(std::chrono::milliseconds(16), [&] { window_->Tick(); });
  x11_test::HostActivity host(loop);
  ASSERT_TRUE(host.ok());
  const x11_test::HostActivity::Figures idle = host.measure(1.0, [] {});
  ASSERT_GT(idle.ticks, 50);
  const std::string zenity = writeProgram("zenity", "/tmp/from zenity.wav", true);
  for (const bool portalAsks : {true, false}) {
    SCOPED_TRACE(portalAsks ? "the portal's dialog" : "zenity");
    std::atomic<bool> release{false};
    std::unique_ptr<FakePortal> portal;
    if (portalAsks) {
      portal = std::make_unique<FakePortal>(FakePortal::Mode::kAnswer, std::vector<std::string>{uriOf("/tmp/from portal.wav")},
                                            [&] {
                                              while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                            });
      ASSERT_TRUE(portal->ok());
    } else {
      setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    }
    WDL_String fileName(""), path("/tmp");
    std::string chosen;
    bool completed = false;
    graphics_->PromptForFile(fileName, path, EFileAction::Open, "wav", [&](const WDL_String& f, const WDL_String&) {
      chosen = f.Get();
      completed = true;
    });
    EXPECT_FALSE(completed) << "answered before the chooser ended";
    const x11_test::HostActivity::Figures f = host.measure(1.0, [] {});
    EXPECT_GE(f.ticks, idle.ticks / 2) << "largest gap " << f.largestGapMs << " ms";
    EXPECT_GE(f.answered, f.pings - 1);
    EXPECT_FALSE(completed);
    if (portalAsks) {
      release = true;
    } else {
      std::ofstream(zenity + ".go").close();
    }
    ASSERT_TRUE(loop.runUntil([&] { return completed; }));
    EXPECT_EQ(chosen, portalAsks ? "/tmp/from portal.wav" : "/tmp/from zenity.wav");
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", Servers::instance().bus.c_str(), 1);
  loop.removeHostWork(events);
  loop.removeHostWork(ticks);
}

}  // namespace
