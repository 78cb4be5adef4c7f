// The editor inside a host's X11 window, under a virtual X server (Xvfb, started here on a free
// display): a host window embeds a test editor through the VST3 view, real events are sent with
// XTest (and a small XDND source), and the effects are checked on the plug-in's state, the host's
// edits and the window's picture. Also: the pieces of the window platform that need no server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/IPlugVST3.h"
#include "framework/igraphics/IControl.h"
#include "framework/igraphics/IGraphics.h"
#include "framework/vst3/Vst3Component.h"
#include "tests/support/TestSupport.h"
#include "tools/vst3-host/AbiHost.h"
// Last: it brings Xlib's macros.
#include "X11Harness.h"

namespace {

using namespace iplug::igraphics;
using namespace x11_test;

// ---- Pieces without a server ------------------------------------------------------------------

TEST(X11Pieces, KeysymsBecomeTheVirtualKeysAndTextTheEditorExpects) {
  struct Case {
    unsigned long keysym;
    int vk;
    const char* text;
  };
  const Case cases[] = {
      {XK_a, 'A', "a"},        {XK_Z, 'Z', "Z"},          {XK_7, '7', "7"},
      {XK_Return, iplug::kVK_RETURN, ""}, {XK_Escape, iplug::kVK_ESCAPE, ""},
      {XK_BackSpace, iplug::kVK_BACK, ""}, {XK_Left, iplug::kVK_LEFT, ""},
      {XK_space, iplug::kVK_SPACE, " "},   {XK_KP_5, iplug::kVK_NUMPAD0 + 5, "5"},
      {XK_F3, iplug::kVK_F1 + 2, ""},      {XK_eacute, 0, "\xC3\xA9"},
      {0x10020AC /* euro sign */, 0, "\xE2\x82\xAC"}, {XK_period, 0, "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(virtualKeyForKeysym(c.keysym), c.vk) << std::hex << c.keysym;
    EXPECT_EQ(utf8ForKeysym(c.keysym), c.text) << std::hex << c.keysym;
  }
}

TEST(X11Pieces, UriListsGiveLocalPathsOnly) {
  const std::string list =
      "# a comment\r\nfile:///home/u/My%20Kit/kick.wav\r\nfile://localhost/tmp/snare.flac\r\n"
      "http://example.org/x.wav\r\nfile://otherhost/tmp/y.wav\r\nfile:///bad%zz.wav\r\n"
      "file:///nul%00.wav\r\nfile:/tmp/short.aif\n";
  const std::vector<std::string> expected = {"/home/u/My Kit/kick.wav", "/tmp/snare.flac",
                                             "/tmp/short.aif"};
  EXPECT_EQ(pathsFromUriList(list), expected);
  // A path survives the round trip through its URI, whatever it holds.
  for (const std::string path : {"/tmp/a b/c#d%e.wav", "/tmp/\xC3\xA9t\xC3\xA9.wav", "/x/y?z"})
    EXPECT_EQ(pathsFromUriList(uriForPath(path) + "\r\n"), std::vector<std::string>{path}) << path;
}

TEST(X11Pieces, OnlyWebAddressesAreOpened) {
  EXPECT_TRUE(isWebUrl("https://example.org/manual"));
  EXPECT_TRUE(isWebUrl("HTTP://example.org"));
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "-h", "", "ftp://x",
                          "https://x\n--help", "/usr/bin/xterm"})
    EXPECT_FALSE(isWebUrl(url)) << url;
  EXPECT_FALSE(isWebUrl(nullptr));
}

TEST(X11Pieces, ProgramsRunWithoutAShell) {
  std::string out;
  // The argument reaches the program as one word, metacharacters and all.
  ASSERT_TRUE(runProgram({"printf", "%s", "a; echo injected $(id)"}, out));
  EXPECT_EQ(out, "a; echo injected $(id)");
  EXPECT_FALSE(runProgram({"false"}, out));
  EXPECT_FALSE(runProgram({"/nonexistent/program"}, out));
}

// ---- A test editor: a tab, a knob on parameter 0, a value text, a menu button, a drop zone ---

constexpr int kEditorW = 320, kEditorH = 200;
const IRECT kTabRect(10, 10, 90, 40);
const IRECT kKnobRect(110, 10, 190, 90);
const IRECT kValueRect(110, 100, 190, 125);
const IRECT kMenuRect(10, 60, 90, 90);
const IRECT kDropRect(210, 10, 310, 190);
const IRECT kAskRect(10, 140, 90, 170);

struct EditorState {
  std::atomic<int> tab{0};
  std::atomic<int> draws{0};
  std::atomic<bool> drawnOffMainThread{false};
  std::thread::id mainThread = std::this_thread::get_id();
  std::string typed;
  std::string chosen;
  int menusShown = 0;
  int answer = -1;
  bool noEditor = false;  // the plug-in makes no graphics context
  std::vector<std::string> dropped;
};

class Painted : public IControl {
 public:
  Painted(const IRECT& r, EditorState& s, int param = kNoParameter) : IControl(r, param), s_(s) {}
  void note() {
    s_.draws.fetch_add(1);
    if (std::this_thread::get_id() != s_.mainThread) s_.drawnOffMainThread = true;
  }

 protected:
  EditorState& s_;
};

class Tab final : public Painted {
 public:
  using Painted::Painted;
  void OnMouseDown(float, float, const IMouseMod&) override {
    s_.tab = 1 - s_.tab;
    SetDirty(false);
  }
  void Draw(IGraphics& g) override {
    note();
    g.FillRect(s_.tab ? IColor(255, 230, 120, 40) : IColor(255, 60, 60, 70), mRECT);
  }
};

class Knob final : public Painted {
 public:
  using Painted::Painted;
  void OnMouseDown(float, float, const IMouseMod&) override { GetUI()->HideMouseCursor(true, true); }
  void OnMouseDrag(float, float, float, float dY, const IMouseMod&) override {
    SetValue(std::clamp(GetValue() - dY * 0.005, 0.0, 1.0));
    SetDirty(true);
  }
  void OnMouseUp(float, float, const IMouseMod&) override { GetUI()->HideMouseCursor(false, false); }
  void Draw(IGraphics& g) override {
    note();
    g.FillRect(IColor(255, 30, 30, 34), mRECT);
    g.FillArc(IColor(255, 80, 200, 120), mRECT.MW(), 50.f, 35.f, -135.f,
              -135.f + 270.f * static_cast<float>(GetValue()));
  }
};

class ValueText final : public Painted {
 public:
  using Painted::Painted;
  void OnMouseDown(float, float, const IMouseMod&) override {
    GetUI()->CreateTextEntry(*this, IText(14.f), mRECT, "0.50");
  }
  void OnTextEntryCompletion(const char* text, int) override {
    s_.typed = text;
    SetDirty(false);
  }
  void Draw(IGraphics& g) override {
    note();
    g.FillRect(IColor(255, 200, 200, 200), mRECT);
  }
};

class MenuButton final : public Painted {
 public:
  MenuButton(const IRECT& r, EditorState& s) : Painted(r, s) {
    menu_.AddItem("One");
    menu_.AddItem("Two");
    auto* more = new IPopupMenu("More");
    more->AddItem("Three");
    more->AddItem("Four");
    menu_.AddItem("More", more);
    menu_.AddItem("Off", -1, IPopupMenu::Item::kDisabled);
  }
  void OnMouseDown(float, float, const IMouseMod&) override {
    ++s_.menusShown;
    GetUI()->CreatePopupMenu(*this, menu_, mRECT);
  }
  void OnPopupMenuSelection(IPopupMenu* menu, int) override {
    s_.chosen = menu->GetChosenItem()->GetText();
  }
  void Draw(IGraphics& g) override {
    note();
    g.FillRect(IColor(255, 70, 90, 160), mRECT);
  }

 private:
  IPopupMenu menu_;
};

class AskButton final : public Painted {
 public:
  using Painted::Painted;
  void OnMouseDown(float, float, const IMouseMod&) override {
    s_.answer = GetUI()->ShowMessageBox("Replace the kit?\nThe sounds of all tracks change.", "Orvek", kMB_YESNO);
  }
  void Draw(IGraphics& g) override {
    note();
    g.FillRect(IColor(255, 150, 60, 60), mRECT);
  }
};

class DropZone final : public Painted {
 public:
  using Painted::Painted;
  void OnDropMultiple(const std::vector<const char*>& paths) override {
    for (const char* p : paths) s_.dropped.push_back(p);
  }
  void Draw(IGraphics& g) override {
    note();
    g.FillRect(IColor(255, 40, 70, 60), mRECT);
  }
};

class EditorPlugin final : public iplug::IPlugVST3 {
 public:
  static iplug::Config config() {
    iplug::Config c;
    c.nParams = 1;
    c.channelIOStr = "0-2";
    c.plugType = iplug::kInstrument;
    c.plugHasUI = true;
    c.plugWidth = kEditorW;
    c.plugHeight = kEditorH;
    return c;
  }
  explicit EditorPlugin(EditorState& s) : IPlugVST3(config()), s_(s) {
    GetParam(0)->InitDouble("Knob", 0.5, 0.0, 1.0, 0.0001);
  }
  ~EditorPlugin() override { CloseWindow(); }
  IGraphics* CreateGraphics() override {
    return s_.noEditor ? nullptr : new IGraphics(*this, kEditorW, kEditorH);
  }
  void LayoutUI(IGraphics* g) override {
    g->AttachControl(new Painted(g->GetBounds(), s_));
    g->AttachControl(new Tab(kTabRect, s_));
    auto* knob = new Knob(kKnobRect, s_, 0);
    knob->SetValue(GetParam(0)->GetNormalized());
    g->AttachControl(knob);
    g->AttachControl(new ValueText(kValueRect, s_));
    g->AttachControl(new MenuButton(kMenuRect, s_));
    g->AttachControl(new DropZone(kDropRect, s_));
    g->AttachControl(new AskButton(kAskRect, s_));
  }

 private:
  EditorState& s_;
};

// ---- The fixture: a host window with the editor embedded through the VST3 view ------------------

class X11Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualDisplay& display = VirtualDisplay::instance();
    if (!display.ok()) GTEST_SKIP() << "no virtual X server: " << display.error();
    host_ = XOpenDisplay(nullptr);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    close();
    if (host_ != nullptr) {
      if (hostWin_ != 0) XDestroyWindow(host_, hostWin_);
      XCloseDisplay(host_);
    }
  }

  // Opens the editor in a new host window. withLoop: the frame offers the run loop.
  void open(bool withLoop, float contentScale = 1.f) {
    hostWin_ = XCreateSimpleWindow(host_, DefaultRootWindow(host_), 40, 30, 600, 400, 0, 0, 0);
    XSelectInput(host_, hostWin_, StructureNotifyMask);
    XMapWindow(host_, hostWin_);
    for (XEvent e;;) {
      XNextEvent(host_, &e);
      if (e.type == MapNotify) break;
    }
    component_ = new vst3::Vst3Component(std::make_unique<EditorPlugin>(state_));
    ASSERT_EQ(component_->initialize(&app_), vst3::kResultOk);  // the context offers no run loop
    component_->setComponentHandler(&handler_);
    frame_ = std::make_unique<TestFrame>(withLoop ? &loop_ : nullptr);
    view_ = component_->createView("editor");
    ASSERT_NE(view_, nullptr);
    ASSERT_EQ(view_->isPlatformTypeSupported("X11EmbedWindowID"), vst3::kResultTrue);
    ASSERT_EQ(view_->isPlatformTypeSupported("HWND"), vst3::kResultFalse);
    void* scaleSupport = nullptr;
    ASSERT_EQ(view_->queryInterface(vst3::IPlugViewContentScaleSupport::iid.bytes, &scaleSupport), vst3::kResultOk);
    static_cast<vst3::IPlugViewContentScaleSupport*>(scaleSupport)->setContentScaleFactor(contentScale);
    static_cast<vst3::IPlugViewContentScaleSupport*>(scaleSupport)->release();
    ASSERT_EQ(view_->setFrame(frame_.get()), vst3::kResultOk);
    ASSERT_EQ(view_->attached(reinterpret_cast<void*>(hostWin_), "X11EmbedWindowID"), vst3::kResultOk);
    vst3::ViewRect size;
    view_->getSize(&size);
    XResizeWindow(host_, hostWin_, static_cast<unsigned>(size.getWidth()), static_cast<unsigned>(size.getHeight()));
    XSync(host_, False);
    child_ = editorWindow();
    ASSERT_NE(child_, 0u) << "no child window in the host's window";
    settle();
  }
  void close() {
    if (view_ != nullptr) {
      view_->removed();
      view_->setFrame(nullptr);
      view_->release();
      view_ = nullptr;
    }
    if (component_ != nullptr) {
      component_->terminate();
      component_->release();
      component_ = nullptr;
    }
  }
  Window editorWindow() {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(host_, hostWin_, &root, &parent, &children, &n);
    const Window w = n > 0 ? children[0] : 0;
    if (children != nullptr) XFree(children);
    return w;
  }
  // Root coordinates of an editor point (editor pixels).
  void rootOf(float x, float y, int& rx, int& ry, float scale = 1.f) {
    Window c;
    XTranslateCoordinates(host_, child_, DefaultRootWindow(host_), static_cast<int>(x * scale),
                          static_cast<int>(y * scale), &rx, &ry, &c);
  }
  void settle() {
    if (frame_ != nullptr && loop_.handlers() > 0) loop_.runFor(0.15);
  }
  void click(float x, float y, float scale = 1.f) {
    int rx, ry;
    rootOf(x, y, rx, ry, scale);
    user_.moveTo(rx, ry);
    user_.button(true);
    user_.button(false);
  }
  iplug::igraphics::IGraphics* ui() {
    // The test's own plug-in object inside the component.
    return plugin()->GetUI();
  }
  EditorPlugin* plugin() { return static_cast<EditorPlugin*>(&component_->plugin()); }
  std::vector<uint32_t> grab(int& w, int& h) {
    XWindowAttributes a;
    XGetWindowAttributes(host_, child_, &a);
    w = a.width;
    h = a.height;
    XImage* image = XGetImage(host_, child_, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y * w + x)] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixels;
  }

  Display* host_ = nullptr;
  Window hostWin_ = 0;
  Window child_ = 0;
  EditorState state_;
  TestRunLoop loop_;
  abihost::HostApplication app_;
  abihost::ComponentHandler handler_;
  std::unique_ptr<TestFrame> frame_;
  vst3::Vst3Component* component_ = nullptr;
  vst3::IPlugView* view_ = nullptr;
  User user_;
};

TEST_F(X11Editor, TheEditorIsAChildOfTheHostWindowAndItsPictureIsTheHeadlessOne) {
  open(true);
  int w = 0, h = 0;
  std::vector<uint32_t> onScreen = grab(w, h);
  ASSERT_EQ(w, kEditorW);
  ASSERT_EQ(h, kEditorH);
  // The same editor drawn without a window.
  EditorState headlessState;
  EditorPlugin headless(headlessState);
  IGraphics* g = headless.OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  g->OnFrame();
  std::vector<uint32_t> expected(static_cast<size_t>(w * h));
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t a = g->GetPixels()[static_cast<size_t>(y) * static_cast<size_t>(g->PixelStride() / 4) + static_cast<size_t>(x)] & 0xFFFFFF;
      expected[static_cast<size_t>(y * w + x)] = a;
      const uint32_t b = onScreen[static_cast<size_t>(y * w + x)];
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    }
  }
  writePng(onScreen, w, h, "x11_editor_window.png");
  writePng(expected, w, h, "x11_editor_headless.png");
  EXPECT_LE(worst, 2) << "window picture differs from the headless one";
  EXPECT_EQ(onScreen[static_cast<size_t>(25 * w + 50)], 0x3C3C46u);  // the tab, off
  EXPECT_FALSE(state_.drawnOffMainThread);
}

TEST_F(X11Editor, AClickOnTheTabSwitchesItAndTheWindowShowsIt) {
  open(true);
  click(50, 25);
  ASSERT_TRUE(loop_.runUntil([&] { return state_.tab == 1; }));
  settle();
  int w, h;
  const std::vector<uint32_t> pixels = grab(w, h);
  EXPECT_EQ(pixels[static_cast<size_t>(25 * w + 50)], 0xE67828u);  // the tab, on
  writePng(pixels, w, h, "x11_editor_tab_on.png");
}

TEST_F(X11Editor, AKnobDragIsOneHostGestureWithTheCursorHiddenAndHeld) {
  open(true);
  const double before = component_->getParamNormalized(0);
  int rx, ry;
  rootOf(kKnobRect.MW(), kKnobRect.MH(), rx, ry);
  user_.moveTo(rx, ry);
  loop_.runFor(0.05);
  user_.button(true);
  loop_.runFor(0.05);
  for (int i = 0; i < 8; ++i) {
    user_.moveBy(0, -5);
    loop_.runFor(0.03);
  }
  int px, py;
  user_.pointer(px, py);
  EXPECT_NEAR(px, rx, 1);
  EXPECT_NEAR(py, ry, 1) << "the pointer should stay where the drag began";
  user_.button(false);
  ASSERT_TRUE(loop_.runUntil([&] {
    return !handler_.calls.empty() && handler_.calls.back().kind == 'e';
  }));
  const double after = component_->getParamNormalized(0);
  EXPECT_NEAR(after - before, 40 * 0.005, 0.011);  // 40 pixels up, 0.005 per pixel
  ASSERT_GE(handler_.calls.size(), 3u);
  EXPECT_EQ(handler_.calls.front().kind, 'b');
  EXPECT_EQ(handler_.calls.back().kind, 'e');
  int performs = 0;
  for (const auto& c : handler_.calls) {
    EXPECT_EQ(c.id, 0u);
    performs += c.kind == 'p';
  }
  EXPECT_GE(performs, 1);
  EXPECT_NEAR(handler_.calls[handler_.calls.size() - 2].value, after, 1e-9);
}

TEST_F(X11Editor, AValueIsTypedIntoTheTextEntryAndEscapeCancelsAnother) {
  open(true);
  click(kValueRect.MW(), kValueRect.MH());
  ASSERT_TRUE(loop_.runUntil([&] { return ui()->TextEntryOpen(); }));
  loop_.runFor(0.05);
  for (KeySym k : {XK_BackSpace, XK_0, XK_period, XK_7, XK_5, XK_Return}) user_.key(k);
  ASSERT_TRUE(loop_.runUntil([&] { return !state_.typed.empty(); }));
  EXPECT_EQ(state_.typed, "0.75");  // the selected text was replaced
  EXPECT_FALSE(ui()->TextEntryOpen());
  // A second entry: Escape closes it without a value.
  state_.typed.clear();
  loop_.runFor(IGraphics::kDoubleClickSeconds + 0.05);  // a second press, not a double click
  click(kValueRect.MW(), kValueRect.MH());
  ASSERT_TRUE(loop_.runUntil([&] { return ui()->TextEntryOpen(); }));
  user_.key(XK_9);
  user_.key(XK_Escape);
  ASSERT_TRUE(loop_.runUntil([&] { return !ui()->TextEntryOpen(); }));
  EXPECT_EQ(state_.typed, "");
}

TEST_F(X11Editor, AMenuItemIsChosenInARealPopupWindowThroughItsSubMenu) {
  open(true);
  // The menu is modal: it runs its own loop while this "user" moves and clicks.
  std::thread userThread([] {
    User u;
    if (!u.waitForPopups(1)) {
      ADD_FAILURE() << "no pop-up window";
      u.key(XK_Escape);
      return;
    }
    XWindowAttributes menu = u.popups()[0];
    // "More" is the third item (22 px each, after a 1 px border).
    u.moveTo(menu.x + 30, menu.y + 1 + 2 * 22 + 11);
    if (!u.waitForPopups(2)) {
      ADD_FAILURE() << "the sub-menu did not open";
      u.key(XK_Escape);
      return;
    }
    std::vector<XWindowAttributes> both = u.popups();
    const XWindowAttributes sub = both[1];
    {
      // A picture of the menu and its sub-menu, as the screen shows them.
      const int x0 = menu.x, y0 = menu.y;
      const int w = sub.x + sub.width - x0, h = std::max(menu.y + menu.height, sub.y + sub.height) - y0;
      XImage* image = XGetImage(u.dpy(), DefaultRootWindow(u.dpy()), x0, y0, static_cast<unsigned>(w),
                                static_cast<unsigned>(h), AllPlanes, ZPixmap);
      std::vector<uint32_t> pixels(static_cast<size_t>(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y * w + x)] = static_cast<uint32_t>(XGetPixel(image, x, y));
      XDestroyImage(image);
      writePng(pixels, w, h, "x11_editor_menu.png");
    }
    u.moveTo(sub.x + 30, sub.y + 1 + 22 + 11);  // "Four"
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    u.button(true);
    u.button(false);
  });
  click(kMenuRect.MW(), kMenuRect.MH());
  const bool chosen = loop_.runUntil([&] { return !state_.chosen.empty(); });
  userThread.join();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(state_.chosen, "Four");
  EXPECT_TRUE(user_.popups().empty());
  // The editor still takes clicks: the menu let the pointer go.
  click(50, 25);
  EXPECT_TRUE(loop_.runUntil([&] { return state_.tab == 1; }));
}

TEST_F(X11Editor, EscapeOrAClickOutsideDismissesAMenu) {
  open(true);
  for (const char* how : {"escape", "outside"}) {
    const std::string mode = how;
    std::thread userThread([mode] {
      User u;
      const bool shown = u.waitForPopups(1);
      EXPECT_TRUE(shown) << mode << ": " << u.popups().size() << " pop-ups";
      if (!shown) {
        u.key(XK_Escape);  // the menu loop must not wait for ever
        return;
      }
      if (mode == "escape") {
        u.key(XK_Escape);
      } else {
        const XWindowAttributes menu = u.popups()[0];
        u.moveTo(menu.x + menu.width + 40, menu.y + menu.height + 40);
        u.button(true);
        u.button(false);
      }
    });
    const int shown = state_.menusShown;
    loop_.runFor(IGraphics::kDoubleClickSeconds + 0.05);  // a second press, not a double click
    click(kMenuRect.MW(), kMenuRect.MH());
    loop_.runUntil([&] { return state_.menusShown > shown && user_.popups().empty(); });
    userThread.join();
    loop_.runFor(0.1);
    EXPECT_TRUE(state_.chosen.empty()) << mode;
    EXPECT_TRUE(user_.popups().empty()) << mode;
  }
}

TEST_F(X11Editor, AMessageBoxIsAModalWindowAnsweredByItsButtonsOrKeys) {
  open(true);
  struct Case {
    const char* how;
    int expected;
  };
  for (const Case c : {Case{"no", kNO}, Case{"return", kYES}, Case{"escape", kNO}}) {
    const std::string how = c.how;
    std::thread userThread([how] {
      User u;
      if (!u.waitForPopups(1)) {
        ADD_FAILURE() << "no message box";
        u.key(XK_Escape);
        return;
      }
      const XWindowAttributes box = u.popups()[0];
      if (how == "no") {
        // The second of two buttons at the bottom right: "No".
        u.moveTo(box.x + box.width - 10 - 40, box.y + box.height - 12 - 13);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        u.button(true);
        u.button(false);
      } else {
        u.key(how == "return" ? XK_Return : XK_Escape);
      }
    });
    state_.answer = -1;
    loop_.runFor(IGraphics::kDoubleClickSeconds + 0.05);
    click(kAskRect.MW(), kAskRect.MH());
    loop_.runUntil([&] { return state_.answer != -1; });
    userThread.join();
    EXPECT_EQ(state_.answer, c.expected) << how;
    EXPECT_TRUE(user_.popups().empty()) << how;
  }
}

TEST_F(X11Editor, AFileDroppedFromAnXdndSourceReachesTheControlUnderThePointer) {
  const std::string kit = "/usr/share/hydrogen/data/drumkits/GMRockKit";
  std::string file = kit + "/Kick-Softest.wav";
  if (access(file.c_str(), R_OK) != 0) file = kit + "/24Ride-1.wav";
  ASSERT_EQ(access(file.c_str(), R_OK), 0) << "hydrogen-data is missing";
  open(true);
  int rx, ry;
  rootOf(kDropRect.MW(), kDropRect.MH(), rx, ry);
  XdndSource source;
  const XdndSource::Result result =
      source.drop(child_, rx, ry, {file}, [&](const std::function<bool()>& done) { return loop_.runUntil(done); });
  EXPECT_TRUE(result.aware) << "the target should say it speaks XDND";
  EXPECT_TRUE(result.accepted) << "the target should accept a URI list";
  EXPECT_TRUE(result.copy);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(state_.dropped, std::vector<std::string>{file});
}

TEST_F(X11Editor, WithTheFramesRunLoopNoThreadOfOursRuns) {
  open(true);
  EXPECT_FALSE(component_->usesFallbackThread());
  EXPECT_TRUE(component_->usesHostRunLoop());
  click(50, 25);
  ASSERT_TRUE(loop_.runUntil([&] { return state_.tab == 1; }));
  settle();
  EXPECT_GT(state_.draws, 0);
  EXPECT_FALSE(state_.drawnOffMainThread);
  // Removed: the host context offers no run loop, so the fallback timer comes back.
  view_->removed();
  EXPECT_TRUE(component_->usesFallbackThread());
  EXPECT_EQ(loop_.handlers(), 0u) << "every handler is unregistered";
  view_->setFrame(nullptr);
  view_->release();
  view_ = nullptr;
}

TEST_F(X11Editor, ARefusedAttachLeavesNoWindowAndTheTimerWhereItWas) {
  state_.noEditor = true;
  hostWin_ = XCreateSimpleWindow(host_, DefaultRootWindow(host_), 0, 0, 100, 100, 0, 0, 0);
  XSync(host_, False);
  component_ = new vst3::Vst3Component(std::make_unique<EditorPlugin>(state_));
  ASSERT_EQ(component_->initialize(&app_), vst3::kResultOk);
  frame_ = std::make_unique<TestFrame>(&loop_);
  view_ = component_->createView("editor");
  ASSERT_NE(view_, nullptr);
  view_->setFrame(frame_.get());
  EXPECT_EQ(view_->attached(reinterpret_cast<void*>(hostWin_), "X11EmbedWindowID"), vst3::kResultFalse);
  EXPECT_EQ(editorWindow(), 0u);
  EXPECT_TRUE(component_->usesFallbackThread());
  EXPECT_EQ(loop_.handlers(), 0u);
  EXPECT_EQ(view_->removed(), vst3::kResultFalse);
  // A window id that names no window is refused too.
  state_.noEditor = false;
  EXPECT_EQ(view_->attached(reinterpret_cast<void*>(0x7FFFFFF0UL), "X11EmbedWindowID"), vst3::kResultFalse);
  EXPECT_TRUE(component_->usesFallbackThread());
  EXPECT_EQ(loop_.handlers(), 0u);
}

TEST_F(X11Editor, WithoutARunLoopTheFallbackTimerRunsTheSameTicks) {
  open(false);
  EXPECT_TRUE(component_->usesFallbackThread());
  auto waitFor = [](const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  click(50, 25);
  // The click is handled and the tab drawn again by the fallback thread.
  waitFor([&] { return state_.tab == 1 && state_.drawnOffMainThread; });
  EXPECT_EQ(state_.tab, 1) << "the click was not handled without a run loop";
  EXPECT_TRUE(state_.drawnOffMainThread);
}

TEST_F(X11Editor, ContentScaleDoublesThePictureAndTheHostFrameIsAskedForTheSize) {
  open(true, 2.f);
  vst3::ViewRect size;
  view_->getSize(&size);
  EXPECT_EQ(size.getWidth(), 2 * kEditorW);
  EXPECT_EQ(size.getHeight(), 2 * kEditorH);
  int w, h;
  std::vector<uint32_t> pixels = grab(w, h);
  EXPECT_EQ(w, 2 * kEditorW);
  EXPECT_EQ(pixels[static_cast<size_t>(50 * w + 100)], 0x3C3C46u);  // the tab at twice the size
  writePng(pixels, w, h, "x11_editor_scale200.png");
  click(50, 25, 2.f);
  EXPECT_TRUE(loop_.runUntil([&] { return state_.tab == 1; }));
  // A new scale while open: the host's frame is asked for the new size.
  void* support = nullptr;
  view_->queryInterface(vst3::IPlugViewContentScaleSupport::iid.bytes, &support);
  static_cast<vst3::IPlugViewContentScaleSupport*>(support)->setContentScaleFactor(1.5f);
  static_cast<vst3::IPlugViewContentScaleSupport*>(support)->release();
  ASSERT_FALSE(frame_->resizes.empty());
  EXPECT_EQ(frame_->resizes.back().getWidth(), 480);
  EXPECT_EQ(frame_->resizes.back().getHeight(), 300);
}

}  // namespace
