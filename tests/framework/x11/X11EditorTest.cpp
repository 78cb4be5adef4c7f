// The editor inside a host's X11 window, under a virtual X server (Xvfb, started here on a free
// display): a host window embeds a test editor through the VST3 view, real events are sent with
// XTest (and a small XDND source, XDND targets and a settings manager of our own), and the effects
// are checked on the plug-in's state, the host's edits, the window's picture and what the other
// programs received. Also: the pieces of the window platform that need no server.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/IPlugVST3.h"
#include "framework/igraphics/IControl.h"
#include "framework/igraphics/IGraphics.h"
#include "framework/vst3/Vst3Component.h"
#include "plugin/Tambrel.h"
#include "tests/support/TestSupport.h"
#include "tools/vst3-host/AbiHost.h"
#include "ui/editor/TambrelGUI.h"
// Last: it brings Xlib's macros.
#include "X11Harness.h"

#include "framework/igraphics/x11/X11Settings.h"

namespace {

using namespace iplug::igraphics;
using namespace x11_test;

// ---- Pieces without a server ------------------------------------------------------------------

TEST(X11Pieces, KeysymsBecomeTheVirtualKeysAndTextTheEditorExpects) {
  // A `vk` of 0 stands for a key with no virtual key, and an empty `text` for a key that types
  // nothing. The space bar and the keypad digit have both, so the two lookups are checked
  // independently.
  struct Case {
    unsigned long keysym;
    int vk;
    const char* text;
  };
  // The letter's case survives in the text but not in the virtual key: `XK_a` gives 'A' and "a".
  // F3 is reached as F1 + 2 and keypad 5 as NUMPAD0 + 5, so those virtual keys must be
  // consecutive. The euro sign uses X's direct Unicode form, 0x1000000 plus the code point 0x20AC,
  // which becomes three bytes of UTF-8.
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
  // A raw NUL refuses its line as %00 does; the lines around it still count.
  using namespace std::string_literals;
  EXPECT_EQ(pathsFromUriList("file:///a\0b.wav\r\nfile:///c.wav\r\nfile:///d.wav\0\r\n"s),
            std::vector<std::string>{"/c.wav"});
  // A path survives the round trip through its URI, whatever it holds.
  for (const std::string path : {"/tmp/a b/c#d%e.wav", "/tmp/\xC3\xA9t\xC3\xA9.wav", "/x/y?z"})
    EXPECT_EQ(pathsFromUriList(uriForPath(path) + "\r\n"), std::vector<std::string>{path}) << path;
}

TEST(X11Pieces, AnXdndTypeListIsReadOnlyAsAtomsOfFormat32) {
  const unsigned long wanted = 300;
  const long atoms[5] = {17, 18, 300, 19, 20};
  const auto* bytes = reinterpret_cast<const unsigned char*>(atoms);
  struct Case {
    unsigned long type;
    int format;
    const unsigned char* data;
    unsigned long count;
    bool offers;
  };
  const Case cases[] = {
      {XA_ATOM, 32, bytes, 5, true},
      {XA_ATOM, 32, bytes, 2, false},   // the count bounds the read
      {XA_ATOM, 32, bytes, 0, false},
      {XA_ATOM, 16, bytes, 20, false},  // 40 bytes, not 20 atoms
      {XA_ATOM, 8, bytes, 40, false},
      {XA_STRING, 32, bytes, 5, false},
      {XA_ATOM, 32, nullptr, 5, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(typeListOffers(c.type, c.format, c.data, c.count, wanted), c.offers)
        << c.type << " " << c.format << " " << c.count;
}

TEST(X11Pieces, OnlyWebAddressesAreOpened) {
  EXPECT_TRUE(isWebUrl("https://example.org/manual"));
  EXPECT_TRUE(isWebUrl("HTTP://example.org"));
  // Having a colon or a scheme is not enough: only http and https pass, in upper or lower case.
  // The string with a line break shows that the whole text is checked and not just its beginning.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "-h", "", "ftp://x",
                          "https://x\n--help", "/usr/bin/xterm"})
    EXPECT_FALSE(isWebUrl(url)) << url;
  EXPECT_FALSE(isWebUrl(nullptr));
}

TEST(X11Pieces, ProgramsRunWithoutAShell) {
  std::string out;
  // The argument reaches the program as one word, metacharacters and all.
  ASSERT_TRUE(runProgram({"printf", "%s", "a; echo injected $(id)"}, out));
  // `printf %s` adds no line end, so the output must equal the argument byte for byte. A shell
  // would have split it at the semicolon and replaced `$(id)`.
  EXPECT_EQ(out, "a; echo injected $(id)");
  // Starting is not enough for success: `false` runs but exits with a non-zero status, and that
  // counts as a failure just like a program that cannot be found.
  EXPECT_FALSE(runProgram({"false"}, out));
  EXPECT_FALSE(runProgram({"/nonexistent/program"}, out));
}

// An _XSETTINGS_SETTINGS property as the XSETTINGS format lays it out, in either byte order.
class SettingsBytes {
 public:
  // The header takes 12 bytes: the byte-order byte and three unused ones, the serial at offset 4
  // and the record count at offset 8. The first record therefore starts at offset 12, which the
  // tests below use to damage chosen bytes.
  explicit SettingsBytes(bool msbFirst) : msb_(msbFirst) {
    bytes_ = {static_cast<unsigned char>(msbFirst ? 1 : 0), 0, 0, 0};
    card32(7);  // serial
    card32(0);  // the count, set by take()
  }
  // A record of type 0. The cast keeps the bit pattern of a negative value: -300 is written as
  // 0xFFFFFED4, which the reader has to turn back into a signed number.
  SettingsBytes& integer(const std::string& name, int32_t value) {
    header(0, name);
    card32(static_cast<uint32_t>(value));
    return *this;
  }
  // A record of type 1. The stated length is that of the text alone, without its padding: "250"
  // states 3 and occupies 4 bytes.
  SettingsBytes& string(const std::string& name, const std::string& value) {
    header(1, name);
    card32(static_cast<uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    pad();
    return *this;
  }
  // A record of type 2: four 16-bit channels. They fill 8 bytes, so the next record is aligned
  // without padding.
  SettingsBytes& color(const std::string& name) {
    header(2, name);
    for (uint32_t c : {0xFFFFu, 0x8000u, 0u, 0xFFFFu}) card16(c);
    return *this;
  }
  // The bytes; count overrides the number of records the header states.
  std::vector<unsigned char> take(int count = -1) {
    // Works on a copy, so the builder itself keeps a count of 0 and can be extended or taken
    // again. A negative `count` means the true number of records.
    std::vector<unsigned char> out = bytes_;
    const uint32_t n = static_cast<uint32_t>(count < 0 ? records_ : count);
    // Overwrites bytes 8 to 11 in the chosen byte order: a count of 2 becomes 0 0 0 2 with the
    // most significant byte first and 2 0 0 0 otherwise.
    for (int i = 0; i < 4; ++i) out[8 + static_cast<size_t>(i)] = static_cast<unsigned char>(msb_ ? n >> (24 - 8 * i) : n >> (8 * i));
    return out;
  }

 private:
  // The part common to all record types: type, an unused byte, the 16-bit name length, the padded
  // name and a serial. "Net/DoubleClickTime" has 19 characters, so its length field says 19 and
  // one zero byte follows the name.
  void header(unsigned char type, const std::string& name) {
    ++records_;
    bytes_.push_back(type);
    bytes_.push_back(0);
    card16(static_cast<uint32_t>(name.size()));
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    pad();
    card32(3);  // last-change serial
  }
  void card16(uint32_t v) {
    for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<unsigned char>(msb_ ? v >> (8 - 8 * i) : v >> (8 * i)));
  }
  void card32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<unsigned char>(msb_ ? v >> (24 - 8 * i) : v >> (8 * i)));
  }
  // Aligns to the start of the whole property. That equals alignment within a record, because the
  // header is 12 bytes long and each record ends on a multiple of four.
  void pad() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  bool msb_;
  int records_ = 0;
  std::vector<unsigned char> bytes_;
};

// Puts the double-click time behind a string, a colour and another integer. A reader must step
// over each record type by its exact size to find it, and one wrong padding would make it miss the
// setting.
std::vector<unsigned char> desktopSettings(bool msb, int32_t doubleClickMs) {
  return SettingsBytes(msb).string("Net/ThemeName", "Adwaita-dark").color("Gtk/Bg").integer("Net/DndDragThreshold", 8)
      .integer("Net/DoubleClickTime", doubleClickMs).take();
}

TEST(X11Pieces, TheDesktopsDoubleClickTimeIsReadInEitherByteOrderAndBrokenPropertiesGiveNone) {
  // The two byte orders run through the same checks, so a reader that merely used the machine's
  // own order would fail one of the two rounds.
  for (bool msb : {false, true}) {
    int32_t value = 0;
    const std::vector<unsigned char> good = desktopSettings(msb, 250);
    ASSERT_TRUE(xsettingsInteger(good.data(), good.size(), "Net/DoubleClickTime", value)) << msb;
    EXPECT_EQ(value, 250) << msb;
    const std::vector<unsigned char> negative = desktopSettings(msb, -300);
    ASSERT_TRUE(xsettingsInteger(negative.data(), negative.size(), "Net/DoubleClickTime", value)) << msb;
    EXPECT_EQ(value, -300) << "a signed 32-bit value";
    // Every cut of the property is refused (the setting is its last record).
    for (size_t cut = 0; cut < good.size(); ++cut)
      EXPECT_FALSE(xsettingsInteger(good.data(), cut, "Net/DoubleClickTime", value)) << msb << " cut " << cut;
  }
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  };
  std::vector<unsigned char> badOrder = desktopSettings(false, 250);
  // The byte-order byte is 0 or 1. The letter 'l' marks little-endian in the X connection setup,
  // but it has no meaning here and must not be taken for either order.
  badOrder[0] = 'l';
  std::vector<unsigned char> unknownType = SettingsBytes(false).integer("Net/DoubleClickTime", 250).take();
  // Offset 12 is the type byte of the first record, right after the header. The size of an unknown
  // record cannot be known, so nothing behind its type can be read.
  unknownType[12] = 9;
  // In several of these the wanted setting is present and readable by itself. With `take(2)` it is
  // even the first record, yet the call must fail: the property is accepted as a whole or not at
  // all.
  const Case refused[] = {
      {"another byte-order byte", badOrder},
      {"a record of an unknown type", unknownType},
      {"more records stated than present", SettingsBytes(false).integer("Net/DoubleClickTime", 250).take(2)},
      {"the setting as a string", SettingsBytes(true).string("Net/DoubleClickTime", "250").take()},
      {"no such setting", SettingsBytes(false).integer("Net/CursorBlinkTime", 1200).take()},
      {"a string longer than the property", [] {
         std::vector<unsigned char> b = SettingsBytes(false).string("Net/ThemeName", "abcd").integer("Net/DoubleClickTime", 250).take();
         // The offset adds up the header (12), the type, unused byte and name length (4), the
         // 13-character name padded to 16, and the serial (4). Byte 36 is the low byte of the
         // little-endian string length, so 4 turns into 240 and points far past the end.
         b[12 + 4 + 16 + 4] = 0xF0;  // the string's length: 240 bytes
         return b;
       }()},
  };
  for (const Case& c : refused) {
    int32_t value = 0;
    EXPECT_FALSE(xsettingsInteger(c.bytes.data(), c.bytes.size(), "Net/DoubleClickTime", value)) << c.what;
  }
}

// ---- A test editor: a tab, a knob on parameter 0, a value text, a menu button, a drop zone ---

constexpr int kEditorW = 320, kEditorH = 200;
// The rectangles are left, top, right, bottom in editor pixels and do not overlap, so a click at
// the middle of one reaches just that control. The tests write the middle of the tab directly as
// (50, 25); moving this rectangle means changing them too.
const IRECT kTabRect(10, 10, 90, 40);
const IRECT kKnobRect(110, 10, 190, 90);
const IRECT kValueRect(110, 100, 190, 125);
const IRECT kMenuRect(10, 60, 90, 90);
const IRECT kDropRect(210, 10, 310, 190);
const IRECT kAskRect(10, 140, 90, 170);
const IRECT kClickRect(110, 135, 150, 195);
const IRECT kDragRect(155, 135, 205, 195);

// What the controls did, shared by the controls, the plug-in and the test. The fields that a test
// reads while the fallback timer thread may handle clicks or draw are atomic. The plain strings
// and vectors are for tests in which the editor runs on the test's own thread through the run
// loop.
struct EditorState {
  std::atomic<int> tab{0};
  std::atomic<int> draws{0};
  std::atomic<bool> drawnOffMainThread{false};
  // Taken when the state is constructed, so the thread that builds the fixture counts as the main
  // one.
  std::thread::id mainThread = std::this_thread::get_id();
  std::string typed;
  std::string chosen;
  int menusShown = 0;
  // -1 means that no message box has been answered yet; the tests wait for it to change.
  int answer = -1;
  bool noEditor = false;  // the plug-in makes no graphics context
  std::vector<std::string> dropped;
  std::atomic<int> downs{0};
  std::atomic<int> doubleClicks{0};
  std::string dragPath;             // the file the drag button drags out
  std::atomic<int> dragResult{-1};  // what the last drag returned (1 taken, 0 not), -1 before
};

// Base of the test's controls: it ties them to the shared state and records drawing. The state
// must outlive the controls, which hold only a reference to it.
class Painted : public IControl {
 public:
  Painted(const IRECT& r, EditorState& s, int param = kNoParameter) : IControl(r, param), s_(s) {}
  // Called at the start of each `Draw` override below. The flag is only ever set here, so one draw
  // on another thread stays visible to the test however many follow on the main one.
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
    // Flips between 0 and 1, so two clicks restore the first picture. Tests that need to know
    // whether a click arrived compare with the value from before it.
    s_.tab = 1 - s_.tab;
    SetDirty(false);
  }
  void Draw(IGraphics& g) override {
    note();
    // The pixel tests look for these exact colours: (60, 60, 70) is 0x3C3C46 for off, and (230,
    // 120, 40) is 0xE67828 for on.
    g.FillRect(s_.tab ? IColor(255, 230, 120, 40) : IColor(255, 60, 60, 70), mRECT);
  }
};

class Knob final : public Painted {
 public:
  using Painted::Painted;
  // Hides the pointer and holds it in place for the length of the drag; the release undoes both.
  // Without the hold, a long drag would stop at the edge of the screen.
  void OnMouseDown(float, float, const IMouseMod&) override { GetUI()->HideMouseCursor(true, true); }
  void OnMouseDrag(float, float, float, float dY, const IMouseMod&) override {
    // `dY` is negative when the mouse moves up, so subtracting it raises the value. Forty pixels
    // up give 40 * 0.005 = 0.2, for example from 0.5 to 0.7; the clamp stops further movement at
    // the ends of the range.
    SetValue(std::clamp(GetValue() - dY * 0.005, 0.0, 1.0));
    // True here, unlike in the tab: this control is tied to a parameter and the change has to
    // reach the host as an edit.
    SetDirty(true);
  }
  void OnMouseUp(float, float, const IMouseMod&) override { GetUI()->HideMouseCursor(false, false); }
  void Draw(IGraphics& g) override {
    note();
    g.FillRect(IColor(255, 30, 30, 34), mRECT);
    // The arc runs from -135 degrees at value 0 to +135 degrees at value 1, so the default of 0.5
    // ends at 0 degrees. The centre at y 50 is the middle of the knob's rectangle.
    g.FillArc(IColor(255, 80, 200, 120), mRECT.MW(), 50.f, 35.f, -135.f,
              -135.f + 270.f * static_cast<float>(GetValue()));
  }
};

class ValueText final : public Painted {
 public:
  using Painted::Painted;
  void OnMouseDown(float, float, const IMouseMod&) override {
    // The entry starts with "0.50" whatever was typed before, so each test of it begins from the
    // same text.
    GetUI()->CreateTextEntry(*this, IText(14.f), mRECT, "0.50");
  }
  // Receives a confirmed text only. After Escape `typed` stays as it was, which is how the test
  // tells cancelling from confirming.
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
    // The order of the items is part of the tests: the menu test finds "More" as the third row and
    // "Four" as the second row of the sub-menu by pixel position.
    menu_.AddItem("One");
    menu_.AddItem("Two");
    auto* more = new IPopupMenu("More");
    more->AddItem("Three");
    more->AddItem("Four");
    menu_.AddItem("More", more);
    menu_.AddItem("Off", -1, IPopupMenu::Item::kDisabled);
  }
  void OnMouseDown(float, float, const IMouseMod&) override {
    // Counted before the menu opens. The dismissal test needs this, because a menu that was closed
    // again and one that has not opened yet both show no pop-up window.
    ++s_.menusShown;
    GetUI()->CreatePopupMenu(*this, menu_, mRECT);
  }
  void OnPopupMenuSelection(IPopupMenu* menu, int) override {
    // Asks the menu that was passed in and not `menu_`: for an item of the sub-menu the choice is
    // recorded in the sub-menu.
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
    EditorState& s = s_;
    GetUI()->ShowMessageBox("Replace the kit?\nThe sounds of all tracks change.", "Orvek", kMB_YESNO,
                            [&s](EMsgBoxResult r) { s.answer = r; });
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
    // The pointers are copied into strings, so the record does not depend on how long the caller
    // keeps the paths.
    for (const char* p : paths) s_.dropped.push_back(p);
  }
  void Draw(IGraphics& g) override {
    note();
    g.FillRect(IColor(255, 40, 70, 60), mRECT);
  }
};

// Counts single presses and double clicks apart. The second press of a double click raises only
// `doubleClicks`, so the sum of the two grows by one for each press, however it was classified.
class ClickCounter final : public Painted {
 public:
  using Painted::Painted;
  void OnMouseDown(float, float, const IMouseMod&) override { ++s_.downs; }
  void OnMouseDblClick(float, float, const IMouseMod&) override { ++s_.doubleClicks; }
  void Draw(IGraphics& g) override {
    note();
    g.FillRect(IColor(255, 90, 90, 40), mRECT);
  }
};

class DragOutButton final : public Painted {
 public:
  using Painted::Painted;
  void OnMouseDown(float, float, const IMouseMod&) override {
    // Records whether the drag was started. The call does not wait for the drop, so the result is
    // 1 even when the pointer later ends over a window that takes nothing; what became of the file
    // is seen at the target.
    s_.dragResult = GetUI()->InitiateExternalFileDragDrop(s_.dragPath.c_str(), mRECT) ? 1 : 0;
  }
  void Draw(IGraphics& g) override {
    note();
    g.FillRect(IColor(255, 40, 90, 90), mRECT);
  }
};

class EditorPlugin final : public iplug::IPlugVST3 {
 public:
  static iplug::Config config() { return x11_test::editorPluginConfig(kEditorW, kEditorH, 1); }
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
    g->AttachControl(new ClickCounter(kClickRect, s_));
    g->AttachControl(new DragOutButton(kDragRect, s_));
  }

 private:
  EditorState& s_;
};

// ---- The fixture: a host window with the editor embedded through the VST3 view ------------------

class X11Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualDisplay& display = VirtualDisplay::instance();
    // A machine without a virtual X server skips these tests instead of failing them. `TearDown`
    // runs even then, which is why it checks `host_` for null.
    if (!display.ok()) GTEST_SKIP() << "no virtual X server: " << display.error();
    // The host's own connection. Window ids are valid across the whole server, so a window made
    // here can be handed to the editor, which finds it by its id.
    host_ = XOpenDisplay(nullptr);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    // The editor goes first, then the host's window, then the connection: the order of a
    // well-behaved host. `hostWin_` is 0 if a test has already destroyed the window.
    close();
    if (host_ != nullptr) {
      if (hostWin_ != 0) XDestroyWindow(host_, hostWin_);
      XCloseDisplay(host_);
    }
  }

  // Opens the editor in a new host window. withLoop: the frame offers the run loop.
  // plugin: the plug-in to embed (the test editor when null).
  void open(bool withLoop, float contentScale = 1.f, std::unique_ptr<iplug::IPlugVST3> plugin = nullptr) {
    hostWin_ = mapHostWindow(host_, 40, 30, 600, 400);
    if (plugin == nullptr) plugin = std::make_unique<EditorPlugin>(state_);
    component_ = new vst3::Vst3Component(std::move(plugin));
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
  std::vector<uint32_t> grab(int& w, int& h) { return grabWindow(host_, child_, w, h); }

  Display* host_ = nullptr;
  Window hostWin_ = 0;
  Window child_ = 0;
  EditorState state_;
  // Declared before `frame_`, which points to it, so it is destroyed after the frame.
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
  // No window means no timer, so the single frame is drawn by hand.
  g->OnFrame();
  std::vector<uint32_t> expected(static_cast<size_t>(w * h));
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The stride is given in bytes and may be larger than the row, hence the division by 4
      // instead of using `w`. The mask removes the top byte, which the window's picture does not
      // share.
      const uint32_t a = g->GetPixels()[static_cast<size_t>(y) * static_cast<size_t>(g->PixelStride() / 4) + static_cast<size_t>(x)] & 0xFFFFFF;
      expected[static_cast<size_t>(y * w + x)] = a;
      const uint32_t b = onScreen[static_cast<size_t>(y * w + x)];
      // The colour channels are compared one by one. As whole numbers, a difference of one in red
      // would look like 65536.
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    }
  }
  writePng(onScreen, w, h, "x11_editor_window.png");
  writePng(expected, w, h, "x11_editor_headless.png");
  // Allows for rounding of up to 2 steps of 255 in a channel, but not for a shifted or missing
  // shape.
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
  // The pauses let the editor handle each event before the next. Otherwise several moves could
  // arrive together and the pointer would not be put back between them.
  loop_.runFor(0.05);
  user_.button(true);
  loop_.runFor(0.05);
  for (int i = 0; i < 8; ++i) {
    // Eight moves of 5 pixels up, 40 in all. The pointer is held, so each one starts again from
    // where the press was made.
    user_.moveBy(0, -5);
    loop_.runFor(0.03);
  }
  int px, py;
  user_.pointer(px, py);
  EXPECT_NEAR(px, rx, 1);
  EXPECT_NEAR(py, ry, 1) << "the pointer should stay where the drag began";
  user_.button(false);
  // 'b', 'p' and 'e' are the begin, perform and end calls to the host. Waiting for the end also
  // ensures that the list is complete before it is checked.
  ASSERT_TRUE(loop_.runUntil([&] {
    return !handler_.calls.empty() && handler_.calls.back().kind == 'e';
  }));
  const double after = component_->getParamNormalized(0);
  // Half of 0.5 would be wrong here: the expected change is 0.2, with a tolerance of about two
  // pixels (0.01) for movement lost while the pointer is held.
  EXPECT_NEAR(after - before, 40 * 0.005, 0.011);  // 40 pixels up, 0.005 per pixel
  // Fatal, because the last check reads the entry before the final one.
  ASSERT_GE(handler_.calls.size(), 3u);
  EXPECT_EQ(handler_.calls.front().kind, 'b');
  EXPECT_EQ(handler_.calls.back().kind, 'e');
  int performs = 0;
  for (const auto& c : handler_.calls) {
    EXPECT_EQ(c.id, 0u);
    performs += c.kind == 'p';
  }
  EXPECT_GE(performs, 1);
  // The entry before the end call must be the last perform, carrying the value the component now
  // reports; otherwise host and plug-in would disagree after the gesture.
  EXPECT_NEAR(handler_.calls[handler_.calls.size() - 2].value, after, 1e-9);
}

TEST_F(X11Editor, AValueIsTypedIntoTheTextEntryAndEscapeCancelsAnother) {
  open(true);
  click(kValueRect.MW(), kValueRect.MH());
  ASSERT_TRUE(loop_.runUntil([&] { return ui()->TextEntryOpen(); }));
  loop_.runFor(0.05);
  // BackSpace removes the whole selected "0.50" before the new text is typed. Had it removed only
  // one character, the result would be "0.50.75".
  for (KeySym k : {XK_BackSpace, XK_0, XK_period, XK_7, XK_5, XK_Return}) user_.key(k);
  ASSERT_TRUE(loop_.runUntil([&] { return !state_.typed.empty(); }));
  EXPECT_EQ(state_.typed, "0.75");  // the selected text was replaced
  EXPECT_FALSE(ui()->TextEntryOpen());
  // A second entry: Escape closes it without a value.
  state_.typed.clear();
  loop_.runFor(IGraphics::kDoubleClickSeconds + 0.05);  // a second press, not a double click
  click(kValueRect.MW(), kValueRect.MH());
  ASSERT_TRUE(loop_.runUntil([&] { return ui()->TextEntryOpen(); }));
  // Types something first, so that Escape has a changed text to throw away.
  user_.key(XK_9);
  user_.key(XK_Escape);
  ASSERT_TRUE(loop_.runUntil([&] { return !ui()->TextEntryOpen(); }));
  EXPECT_EQ(state_.typed, "");
}

TEST_F(X11Editor, AMenuItemIsChosenInARealPopupWindowThroughItsSubMenu) {
  open(true);
  // This "user" moves and clicks on another thread while the host's loop serves the menu.
  std::thread userThread([] {
    // This thread has a `User` of its own and does not share `user_` with the test's thread, which
    // is busy in the editor's loop at the same time.
    User u;
    // If the window does not appear, Escape is pressed all the same. A menu that opened late would
    // otherwise hold the test's thread in its modal loop and the failure would turn into a hang.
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
      // The rectangle reaches from the menu's corner to the sub-menu's right edge and to the lower
      // of the two bottoms. It is read from the root window because the two menus are separate
      // windows.
      const int w = sub.x + sub.width - x0, h = std::max(menu.y + menu.height, sub.y + sub.height) - y0;
      XImage* image = XGetImage(u.dpy(), DefaultRootWindow(u.dpy()), x0, y0, static_cast<unsigned>(w),
                                static_cast<unsigned>(h), AllPlanes, ZPixmap);
      std::vector<uint32_t> pixels(static_cast<size_t>(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y * w + x)] = static_cast<uint32_t>(XGetPixel(image, x, y));
      XDestroyImage(image);
      writePng(pixels, w, h, "x11_editor_menu.png");
    }
    // Row two of the sub-menu, 1 + 22 + 11 = 34 pixels down. The pause afterwards lets the menu
    // follow the pointer before the button is pressed.
    u.moveTo(sub.x + 30, sub.y + 1 + 22 + 11);  // "Four"
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    u.button(true);
    u.button(false);
  });
  click(kMenuRect.MW(), kMenuRect.MH());
  const bool chosen = loop_.runUntil([&] { return !state_.chosen.empty(); });
  // Joined before the assertion, because a fatal one leaves the function and destroying a thread
  // that is still joinable ends the program.
  userThread.join();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(state_.chosen, "Four");
  // Closing must take down both windows, the menu as well as its sub-menu.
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
        u.key(XK_Escape);  // no menu may stay open after the test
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
  // Return takes the default button, "Yes", and Escape answers "No". The click comes first and
  // reaches "No" by position, so the keys and the buttons are tested separately.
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
    // Reset in each round. The answer of the round before would otherwise end the wait at once,
    // before the new box has opened.
    state_.answer = -1;
    loop_.runFor(IGraphics::kDoubleClickSeconds + 0.05);
    click(kAskRect.MW(), kAskRect.MH());
    loop_.runUntil([&] { return state_.answer != -1; });
    userThread.join();
    EXPECT_EQ(state_.answer, c.expected) << how;
    EXPECT_TRUE(user_.popups().empty()) << how;
  }
}

// The host's own life goes on while the editor asks the user (the host keeps a window and a
// 10 ms timer on the run loop it gave us, and asks for the state from another thread): with a
// menu, a message box or the text entry open, its timer ticks, its window is answered and
// getState is not held up; then each is answered and the answer reaches the control.
TEST_F(X11Editor, WhileAMenuABoxOrTheTextEntryIsOpenTheHostKeepsItsTimerWindowAndState) {
  open(true);
  HostActivity host(loop_);
  ASSERT_TRUE(host.ok());
  auto getState = [this] {
    abihost::MemoryStream stream;
    static_cast<vst3::ComponentSide*>(component_)->getState(&stream);
  };
  const HostActivity::Figures idle = host.measure(1.0, getState);
  ASSERT_GT(idle.ticks, 50);
  struct Case {
    const char* what;
    IRECT opener;
    std::function<bool()> isOpen;
    std::function<void()> answer;
    std::function<bool()> answered;
  };
  const Case cases[] = {
      {"menu", kMenuRect, [&] { return user_.popups().size() == 1; },
       [&] {
         const XWindowAttributes menu = user_.popups()[0];
         user_.moveTo(menu.x + 30, menu.y + 1 + 22 + 11);  // "Two"
         loop_.runFor(0.05);
         user_.button(true);
         user_.button(false);
       },
       [&] { return state_.chosen == "Two"; }},
      {"message box", kAskRect, [&] { return user_.popups().size() == 1; }, [&] { user_.key(XK_Return); },
       [&] { return state_.answer == kYES; }},
      {"text entry", kValueRect, [&] { return ui()->TextEntryOpen(); },
       [&] {
         for (KeySym k : {XK_BackSpace, XK_1, XK_Return}) user_.key(k);
       },
       [&] { return state_.typed == "1"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loop_.runFor(IGraphics::kDoubleClickSeconds + 0.05);  // a second press, not a double click
    click(c.opener.MW(), c.opener.MH());
    ASSERT_TRUE(loop_.runUntil(c.isOpen));
    const HostActivity::Figures f = host.measure(1.0, getState);
    EXPECT_GE(f.ticks, idle.ticks / 2) << "largest gap " << f.largestGapMs << " ms";
    EXPECT_GE(f.answered, f.pings - 1);
    EXPECT_GT(f.stateCalls, 20);
    EXPECT_LE(f.medianStateMs, std::max(1.0, 2 * idle.medianStateMs));
    EXPECT_LT(f.slowestStateMs, 250.0);  // held across the user's wait, it would take the second
    c.answer();
    EXPECT_TRUE(loop_.runUntil(c.answered));
    EXPECT_TRUE(loop_.runUntil([&] { return user_.popups().empty() && !ui()->TextEntryOpen(); }));
  }
}

// Two boxes asked for at once are shown one after the other, each answered in turn.
TEST_F(X11Editor, MessageBoxesAskedForTogetherAreShownInTurn) {
  open(true);
  std::vector<int> answers;
  ui()->ShowMessageBox("First", "Orvek", kMB_OKCANCEL, [&](EMsgBoxResult r) { answers.push_back(r); });
  ui()->ShowMessageBox("Second", "Orvek", kMB_YESNO, [&](EMsgBoxResult r) { answers.push_back(r); });
  ASSERT_TRUE(loop_.runUntil([&] { return user_.popups().size() == 1; }));
  loop_.runFor(0.1);
  EXPECT_EQ(user_.popups().size(), 1u);
  user_.key(XK_Escape);  // the first: Cancel
  ASSERT_TRUE(loop_.runUntil([&] { return answers.size() == 1 && user_.popups().size() == 1; }));
  user_.key(XK_Return);  // the second: Yes
  ASSERT_TRUE(loop_.runUntil([&] { return answers.size() == 2 && user_.popups().empty(); }));
  EXPECT_EQ(answers, (std::vector<int>{kCANCEL, kYES}));
}

TEST_F(X11Editor, AFileDroppedFromAnXdndSourceReachesTheControlUnderThePointer) {
  const std::string kit = "/usr/share/hydrogen/data/drumkits/GMRockKit";
  std::string file = kit + "/Kick-Softest.wav";
  // The second file is tried only if the first cannot be read; the drop itself does not depend on
  // which one is used.
  if (access(file.c_str(), R_OK) != 0) file = kit + "/24Ride-1.wav";
  ASSERT_EQ(access(file.c_str(), R_OK), 0) << "hydrogen-data is missing";
  open(true);
  int rx, ry;
  rootOf(kDropRect.MW(), kDropRect.MH(), rx, ry);
  XdndSource source;
  // Source and editor share this thread. The source therefore gets a function that runs the
  // editor's loop until its own condition holds, or it would wait for replies that the editor
  // never had a chance to send.
  const XdndSource::Result result =
      source.drop(child_, rx, ry, {file}, [&](const std::function<bool()>& done) { return loop_.runUntil(done); });
  EXPECT_TRUE(result.aware) << "the target should say it speaks XDND";
  EXPECT_TRUE(result.accepted) << "the target should accept a URI list";
  EXPECT_TRUE(result.copy);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(state_.dropped, std::vector<std::string>{file});
}

// A source with more than three types lists them in XdndTypeList: read as atoms only when it is a
// list of atoms (format 32); 8- or 16-bit items are no offer (and never read as longs).
TEST_F(X11Editor, AnXdndTypeListCountsOnlyAsAtomsOfFormat32) {
  const std::string kit = "/usr/share/hydrogen/data/drumkits/GMRockKit";
  std::string file = kit + "/Kick-Softest.wav";
  if (access(file.c_str(), R_OK) != 0) file = kit + "/24Ride-1.wav";
  ASSERT_EQ(access(file.c_str(), R_OK), 0) << "hydrogen-data is missing";
  open(true);
  int rx, ry;
  rootOf(kDropRect.MW(), kDropRect.MH(), rx, ry);
  for (const int format : {32, 16, 8}) {
    SCOPED_TRACE("format " + std::to_string(format));
    state_.dropped.clear();
    XdndSource source;
    source.offerTypeList(format);
    const XdndSource::Result result =
        source.drop(child_, rx, ry, {file}, [&](const std::function<bool()>& done) { return loop_.runUntil(done); });
    EXPECT_EQ(result.accepted, format == 32);
    EXPECT_EQ(result.finished, format == 32);
    EXPECT_EQ(state_.dropped, format == 32 ? std::vector<std::string>{file} : std::vector<std::string>{});
  }
}

// A source that closes its window mid-drag (or names no window): its messages are answered into
// the void without taking the host down with an X error.
TEST_F(X11Editor, MessagesFromADropSourceWhoseWindowIsGoneLeaveTheEditorRunning) {
  open(true);
  Display* src = XOpenDisplay(nullptr);
  // Creating and destroying a window gives an id that was valid a moment ago and now names
  // nothing. The XSync ensures that the server has destroyed it before the first message is sent.
  const Window gone = XCreateSimpleWindow(src, DefaultRootWindow(src), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(src, gone);
  XSync(src, False);
  // Builds the messages by hand in the XDND layout: the source window goes in the first field and
  // the rest depends on the message. With no event mask, the server delivers them to the client
  // that created the editor's window.
  auto send = [&](const char* message, long l1, long l2) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = child_;
    e.xclient.message_type = XInternAtom(src, message, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(gone);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    XSendEvent(src, child_, False, NoEventMask, &e);
    XFlush(src);
  };
  int rx, ry;
  rootOf(kDropRect.MW(), kDropRect.MH(), rx, ry);
  // The top byte holds the protocol version, 5. The lowest bit makes the editor read a property
  // from the source window, which fails because that window no longer exists.
  send("XdndEnter", (5L << 24) | 1, 0);  // more than three types: the gone window's list is read
  // The position packs root x into the upper 16 bits and y into the lower 16.
  send("XdndPosition", 0, (static_cast<long>(rx) << 16) | ry);  // answered to the gone window
  send("XdndDrop", 0, CurrentTime);
  loop_.runFor(0.3);
  XCloseDisplay(src);
  // An X error ends the process by default, so getting here and having the click handled is the
  // real test.
  click(50, 25);
  EXPECT_TRUE(loop_.runUntil([&] { return state_.tab == 1; }));
  EXPECT_TRUE(state_.dropped.empty());
}

// Hosts may destroy their window before they detach the view: the editor's window went with it,
// and drawing into it or destroying it again must not end the host with an X error.
TEST_F(X11Editor, AHostThatDestroysItsWindowBeforeDetachingTheViewKeepsRunning) {
  open(true);
  // Destroying a window destroys its children, so the editor's window disappears without the
  // plug-in being told by a call.
  XDestroyWindow(host_, hostWin_);
  // Keeps `TearDown` from destroying the same id again if `open` is not reached a second time.
  hostWin_ = 0;
  XSync(host_, False);
  // Makes the next ticks draw. With nothing changed they might leave the window alone and the case
  // would not be tested.
  ui()->SetAllControlsDirty();
  loop_.runFor(0.2);  // display ticks draw into the window that is gone
  close();
  // A new editor opens and works as before.
  open(true);
  click(50, 25);
  EXPECT_TRUE(loop_.runUntil([&] { return state_.tab == 1; }));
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
  // Set up by hand because `open` insists on a successful attach. The window need not be visible
  // for this.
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
  // The failed attach must not leave the view half attached, so there is nothing for this call to
  // detach.
  EXPECT_EQ(view_->removed(), vst3::kResultFalse);
  // A window id that names no window is refused too.
  state_.noEditor = false;
  // The same view is used again after its first refusal, now with a working plug-in, so this
  // refusal can only come from the window id.
  EXPECT_EQ(view_->attached(reinterpret_cast<void*>(0x7FFFFFF0UL), "X11EmbedWindowID"), vst3::kResultFalse);
  EXPECT_TRUE(component_->usesFallbackThread());
  EXPECT_EQ(loop_.handlers(), 0u);
}

TEST_F(X11Editor, WithoutARunLoopTheFallbackTimerRunsTheSameTicks) {
  open(false);
  EXPECT_TRUE(component_->usesFallbackThread());
  // There is no loop to run here, so the test's thread just sleeps and looks, for at most five
  // seconds. The fields it reads are atomic because the fallback thread writes them meanwhile.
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
  // Pixel (100, 50) is editor point (50, 25) at scale 2. The same colour there shows that the
  // content was enlarged along with the window.
  EXPECT_EQ(pixels[static_cast<size_t>(50 * w + 100)], 0x3C3C46u);  // the tab at twice the size
  writePng(pixels, w, h, "x11_editor_scale200.png");
  click(50, 25, 2.f);
  EXPECT_TRUE(loop_.runUntil([&] { return state_.tab == 1; }));
  // A new scale while open: the host's frame is asked for the new size.
  void* support = nullptr;
  view_->queryInterface(vst3::IPlugViewContentScaleSupport::iid.bytes, &support);
  static_cast<vst3::IPlugViewContentScaleSupport*>(support)->setContentScaleFactor(1.5f);
  static_cast<vst3::IPlugViewContentScaleSupport*>(support)->release();
  // Fatal, since reading the last element of an empty list is undefined. At 1.5 the expected size
  // is 320 * 1.5 = 480 by 200 * 1.5 = 300.
  ASSERT_FALSE(frame_->resizes.empty());
  EXPECT_EQ(frame_->resizes.back().getWidth(), 480);
  EXPECT_EQ(frame_->resizes.back().getHeight(), 300);
}

// ---- Dragging a file out: targets written for the test -------------------------------------------

// A program's window that takes drops (or not), on a connection of its own: it records what the
// drag offers and, when it accepts, fetches the URI list. It runs on a thread of its own, or, like
// a host's own window, on the editor's thread (which then calls pump).
class DropTarget {
 public:
  // The four ways a window can meet a drag: it answers and fetches; it does so with an older
  // version and through a proxy; it announces support but stays silent; or it announces nothing,
  // so that no message should be sent to it.
  enum Kind { kAccepting, kThroughProxy, kSilent, kNotAware };
  DropTarget(Kind kind, int x, int y, int w, int h, bool ownThread = true) : kind_(kind) {
    dpy_ = XOpenDisplay(nullptr);
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                               0, 0, 0xFFFFFF);
    if (kind != kNotAware) {
      // The announced version is what the source has to adapt to; the enter message must then
      // carry 3 or 5 accordingly.
      const long version = kind == kThroughProxy ? 3 : 5;
      XChangeProperty(dpy_, win_, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&version), 1);
    }
    if (kind == kThroughProxy) {
      // An unmapped window takes the messages for the visible one, as desktops do for the root.
      proxy_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
      // The property is set on the proxy as well, pointing to itself. By this a source can tell a
      // living proxy from an id left behind by a program that has ended.
      for (Window w : {win_, proxy_})
        XChangeProperty(dpy_, w, atom("XdndProxy"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&proxy_), 1);
    }
    XSelectInput(dpy_, win_, StructureNotifyMask);
    XMapWindow(dpy_, win_);
    // The window must be on the screen before the constructor returns, or the pointer could pass
    // over the place without finding it.
    for (XEvent e;;) {
      XNextEvent(dpy_, &e);
      if (e.type == MapNotify) break;
    }
    // Started last. From here on, this thread alone uses the connection until the destructor has
    // joined it; with `ownThread` false the caller of `pump` takes that role.
    if (ownThread) thread_ = std::thread([this] { run(); });
  }
  ~DropTarget() {
    // Stop, join, then close: the thread must have left the connection before it goes. Closing it
    // also removes the windows.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    XCloseDisplay(dpy_);
  }
  // Handles what the server has sent.
  void pump() {
    // Never blocks: XNextEvent is called only when an event is waiting. That lets the editor's
    // thread call this between its own events.
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      handle(e);
    }
  }
  struct Seen {
    int enters = 0, positions = 0, leaves = 0, drops = 0;
    long version = -1;
    Window addressedTo = 0;  // the window field of the enter message
    std::vector<std::string> types;
    std::string uriList;
    bool finished = false;
  };
  // Returns a copy made under the lock, so the test can examine it while the target's thread goes
  // on recording.
  Seen seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  Window window() const { return win_; }

 private:
  Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }
  void run() {
    while (!stop_) {
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      // Waits at most 10 ms, so a request to stop is noticed soon even if no event arrives.
      poll(&p, 1, 10);
      pump();
    }
  }
  // The action has a different place in the two replies: the fifth field in XdndStatus and the
  // third in XdndFinished, hence the separate arguments. The first field names the visible window
  // even if the message came through the proxy.
  void reply(const char* message, long l1, long l2, long l4) {
    XEvent out{};
    out.xclient.type = ClientMessage;
    out.xclient.window = source_;
    out.xclient.message_type = atom(message);
    out.xclient.format = 32;
    out.xclient.data.l[0] = static_cast<long>(win_);
    out.xclient.data.l[1] = l1;
    out.xclient.data.l[2] = l2;
    out.xclient.data.l[4] = l4;
    XSendEvent(dpy_, source_, False, NoEventMask, &out);
    XFlush(dpy_);
  }
  void handle(const XEvent& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The answer to the request made at the drop. A property of None means that the source could
    // not convert the data; the list then stays empty and the source is told that the drop failed.
    if (e.type == SelectionNotify) {
      if (e.xselection.property != None) {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads up to 65536 units of 32 bits and deletes the property in the same call.
        if (XGetWindowProperty(dpy_, win_, e.xselection.property, 0, 1 << 16, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success && data != nullptr) {
          seen_.uriList.assign(reinterpret_cast<const char*>(data), count);
          XFree(data);
        }
      }
      reply("XdndFinished", seen_.uriList.empty() ? 0 : 1, static_cast<long>(atom("XdndActionCopy")), 0);
      seen_.finished = true;
      return;
    }
    if (e.type != ClientMessage) return;
    const Atom type = e.xclient.message_type;
    // Each message of the drag names its source in the first field; replies go to the one named
    // last.
    source_ = static_cast<Window>(e.xclient.data.l[0]);
    if (type == atom("XdndEnter")) {
      ++seen_.enters;
      seen_.version = (e.xclient.data.l[1] >> 24) & 0xFF;
      seen_.addressedTo = e.xclient.window;
      seen_.types.clear();
      std::vector<Atom> atoms;
      // The lowest bit would mean that the types are in a property of the source. Otherwise they
      // are in fields 2 to 4, with 0 in the unused ones.
      if ((e.xclient.data.l[1] & 1) != 0) {
        ADD_FAILURE() << "two types fit in the message";
      } else {
        for (int i = 2; i < 5; ++i)
          if (e.xclient.data.l[i] != 0) atoms.push_back(static_cast<Atom>(e.xclient.data.l[i]));
      }
      for (Atom a : atoms) {
        char* name = XGetAtomName(dpy_, a);
        seen_.types.push_back(name != nullptr ? name : "");
        if (name != nullptr) XFree(name);
      }
    } else if (type == atom("XdndPosition")) {
      ++seen_.positions;
      // The 1 says that a drop is accepted here. The silent target counts the message but sends
      // nothing, which leaves the source waiting for its first status.
      if (kind_ != kSilent) reply("XdndStatus", 1, 0, static_cast<long>(atom("XdndActionCopy")));
    } else if (type == atom("XdndLeave")) {
      ++seen_.leaves;
    } else if (type == atom("XdndDrop")) {
      ++seen_.drops;
      // Only asks for the data, with the time stamp from the drop message. The list arrives later
      // as a SelectionNotify, handled at the top of this function.
      if (kind_ != kSilent)
        XConvertSelection(dpy_, atom("XdndSelection"), atom("text/uri-list"), atom("TEST_DROP"), win_,
                          static_cast<Time>(e.xclient.data.l[2]));
      XFlush(dpy_);
    }
  }

  Kind kind_;
  Display* dpy_ = nullptr;
  Window win_ = 0, proxy_ = 0, source_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Seen seen_;
  std::thread thread_;
};

// The user's side of a drag: waits until the editor owns the drag selection (the drag is under
// way), moves the held pointer to (x, y) in steps, then releases it or presses Escape.
void dragThenEnd(Window editor, int x, int y, bool escape, const std::function<bool()>& targetSawPosition) {
  User u;
  const Atom selection = XInternAtom(u.dpy(), "XdndSelection", False);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  // If the drag never starts, the wait ends after five seconds and the rest still runs, so the
  // button is released in the end.
  while (XGetSelectionOwner(u.dpy(), selection) != editor && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int px, py;
  u.pointer(px, py);
  for (int i = 1; i <= 8; ++i) {
    // Whole-number steps that end exactly at the goal: from x 220 to 700 they are 280, 340 and so
    // on up to 700. A single jump would not give the editor any window to pass over.
    u.moveTo(px + (x - px) * i / 8, py + (y - py) * i / 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  const auto seenBy = Clock::now() + std::chrono::seconds(3);
  // An empty function skips this wait. Otherwise the button is held until the target has seen a
  // position, so the release does not come before the target was entered.
  while (targetSawPosition && !targetSawPosition() && Clock::now() < seenBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Escape is pressed with the button still down. The pause gives the editor time to cancel; a
  // release right behind it could not show which of the two ended the drag.
  if (escape) {
    u.key(XK_Escape);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  u.button(false);
}

TEST_F(X11Editor, AFileIsDraggedOutToTargetsThatTakeItAndDragsThatFindNoneEndCleanly) {
  testing_support::TempFolder folder;
  state_.dragPath = folder.path() + "Pattern 1 #\xC3\xA9.mid";  // a blank, a hash and UTF-8
  { std::ofstream(state_.dragPath) << "MThd"; }
  open(true);
  // `entered` and `dropped` say which messages the target should have received; a `version` of -1
  // goes with a target that is never entered.
  struct Case {
    const char* what;
    DropTarget::Kind kind;
    bool escape;
    bool entered, dropped;
    long version;
  };
  const Case cases[] = {
      {"accepting target", DropTarget::kAccepting, false, true, true, 5},
      {"older target behind a proxy", DropTarget::kThroughProxy, false, true, true, 3},
      {"escape over an accepting target", DropTarget::kAccepting, true, true, false, 5},
      {"window that takes no drops", DropTarget::kNotAware, false, false, false, -1},
      {"target that never answers", DropTarget::kSilent, false, true, false, 5},
  };
  const Atom selection = XInternAtom(host_, "XdndSelection", False);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Covers 600 to 800 by 300 to 500, away from the editor, and (700, 400) is its middle. Each
    // round has a new target, so the counts start at zero.
    DropTarget target(c.kind, 600, 300, 200, 200);
    state_.dragResult = -1;
    std::atomic<bool> released{false};
    Clock::time_point releasedAt;
    // Started before the press, since the function begins by waiting for the drag. The time is
    // stored before the flag is set, so whoever sees the flag can read the time.
    std::thread userThread([&] {
      // A window without XDND support gets no position messages, so for that one there is nothing
      // to wait for.
      dragThenEnd(child_, 700, 400, c.escape, [&] { return c.kind == DropTarget::kNotAware || target.seen().positions > 0; });
      releasedAt = Clock::now();
      released = true;
    });
    loop_.runFor(IGraphics::kDoubleClickSeconds + 0.05);  // each press a press of its own
    int rx, ry;
    rootOf(kDragRect.MW(), kDragRect.MH(), rx, ry);
    user_.moveTo(rx, ry);
    user_.button(true);
    // The press starts the drag and returns; the editor's thread then runs it with its events.
    EXPECT_TRUE(loop_.runUntil([&] { return state_.dragResult != -1; }));
    // Expected in all rounds, even where nothing is dropped: it reports the start of the drag and
    // not its outcome.
    EXPECT_EQ(state_.dragResult, 1);
    // The drag is over when the button is up and the editor has given up the selection. Either
    // alone could be true while the other is still to come.
    const bool ended = loop_.runUntil([&] { return released && XGetSelectionOwner(host_, selection) != child_; }, 15.0);
    const double seconds = std::chrono::duration<double>(Clock::now() - releasedAt).count();
    userThread.join();
    ASSERT_TRUE(ended) << "the drag did not end";
    loop_.runFor(0.1);
    const DropTarget::Seen seen = target.seen();
    EXPECT_EQ(seen.enters > 0, c.entered);
    EXPECT_EQ(seen.drops > 0, c.dropped);
    if (c.entered) {
      EXPECT_EQ(seen.version, c.version);
      EXPECT_EQ(seen.addressedTo, target.window()) << "a proxy gets the target's messages, not their address";
      EXPECT_EQ(seen.types, (std::vector<std::string>{"text/uri-list", "text/plain;charset=utf-8"}));
      EXPECT_GT(seen.positions, 0);
      // Every drag that did not drop took its enter back.
      EXPECT_EQ(seen.leaves, c.dropped ? 0 : 1);
    }
    if (c.dropped) {
      EXPECT_TRUE(seen.finished);
      EXPECT_EQ(pathsFromUriList(seen.uriList), std::vector<std::string>{state_.dragPath});
      // A URI list ends each line with CR LF, the last one included.
      EXPECT_EQ(seen.uriList.substr(seen.uriList.size() - 2), "\r\n");
    }
    if (c.kind == DropTarget::kSilent) {
      // The time runs from the release to the end of the drag. The lower bound shows that the
      // editor waited for an answer, the upper one that it did not wait without limit.
      EXPECT_GE(seconds, 0.9) << "the target had a second to answer";
      EXPECT_LT(seconds, 6.0);
    }
    // The drag let go of the pointer and the keyboard: the editor takes clicks again.
    const int tab = state_.tab;
    loop_.runFor(IGraphics::kDoubleClickSeconds + 0.05);
    click(50, 25);
    EXPECT_TRUE(loop_.runUntil([&] { return state_.tab != tab; }));
  }
}

TEST_F(X11Editor, TheEditorsMidiExportIsDraggedIntoAnotherProgramAsTheWrittenFile) {
  testing_support::TempDataRoot root;
  registerTambrelEditor();
  auto orvek = std::make_unique<Tambrel>();
  orvek->setCurrentView(kSequenceView);  // the view holding "Export MIDI"
  open(true, 1.f, std::move(orvek));
  // Right of the editor (792 x 602 at 40, 30), served by the editor's thread as a host's own
  // window is: a drag that waited in a loop of its own would never hear from it.
  DropTarget target(DropTarget::kAccepting, 850, 100, 160, 300, false);
  std::thread userThread(dragThenEnd, child_, 930, 250, false, [&] { return target.seen().positions > 0; });
  // "Export MIDI": the press writes the file and starts the drag; the user thread releases.
  int rx, ry;
  rootOf(588, 57, rx, ry);
  user_.moveTo(rx, ry);
  user_.button(true);
  const bool fetched = loop_.runUntil([&] {
    target.pump();
    return target.seen().finished;
  }, 15.0);
  userThread.join();
  ASSERT_TRUE(fetched) << "the target got no file";
  const std::vector<std::string> paths = pathsFromUriList(target.seen().uriList);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].substr(paths[0].find_last_of('/') + 1), "sequence_export.mid");
  EXPECT_EQ(paths[0].compare(0, root.path().size(), root.path()), 0) << paths[0];
  // What the target reads there is the pattern as a Standard MIDI File: mido reads it as one track.
  std::ifstream in(paths[0], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 14u);
  EXPECT_EQ(bytes.substr(0, 4), "MThd");
  const std::string read = testing_support::runPython(
      "import io, sys, mido\n"
      "m = mido.MidiFile(file=io.BytesIO(sys.stdin.buffer.read()))\n"
      "print(m.type, len(m.tracks), m.ticks_per_beat)\n",
      bytes);
  EXPECT_EQ(read, "0 1 4096\n");
  close();
}

// ---- The desktop's double-click time ------------------------------------------------------------

// A settings manager written for the test: owns the screen's XSETTINGS selection and publishes
// the settings property.
class SettingsManager {
 public:
  SettingsManager() {
    dpy_ = XOpenDisplay(nullptr);
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~SettingsManager() {
    quit();
    XCloseDisplay(dpy_);
  }
  // Replacing the property makes the server notify the clients that watch this window, so a later
  // call acts as a change of the settings.
  void publish(const std::vector<unsigned char>& bytes) {
    const Atom settings = XInternAtom(dpy_, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(dpy_, win_, settings, settings, 8, PropModeReplace, bytes.data(), static_cast<int>(bytes.size()));
    XFlush(dpy_);
  }
  // Takes the selection and announces it to the screen's clients.
  void manage() {
    // The selection's name ends in the screen number, here 0. The tests publish first and call
    // this afterwards, so that a client that learns of the manager finds the property in place.
    const Atom selection = XInternAtom(dpy_, "_XSETTINGS_S0", False);
    XSetSelectionOwner(dpy_, selection, win_, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = DefaultRootWindow(dpy_);
    e.xclient.message_type = XInternAtom(dpy_, "MANAGER", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = static_cast<long>(selection);
    e.xclient.data.l[2] = static_cast<long>(win_);
    // Sent to those who selected structure events on the root window, which is the customary way
    // to announce a new manager. The message names the selection and its owner.
    XSendEvent(dpy_, DefaultRootWindow(dpy_), False, StructureNotifyMask, &e);
    XFlush(dpy_);
  }
  // Destroying the window also gives up the selection, as if the manager had ended. Clearing the
  // id lets the destructor call this again without effect.
  void quit() {
    if (win_ != 0) XDestroyWindow(dpy_, win_);
    win_ = 0;
    XFlush(dpy_);
  }

 private:
  Display* dpy_ = nullptr;
  Window win_ = 0;
};

TEST_F(X11Editor, TwoClicksAreADoubleClickWithinTheDesktopsDoubleClickTime) {
  SettingsManager manager;
  manager.publish(desktopSettings(false, 250));
  manager.manage();
  open(true);
  // Two presses 300 ms apart: within the default 400 ms, not within the desktop's 250 ms.
  auto twoClicksAreADoubleClick = [&] {
    // Longer than the default of 400 ms, so the first click below cannot join with one from the
    // round before.
    loop_.runFor(0.5);  // after any earlier press
    // The sum rises by one for each press, single or double, so it shows that both presses
    // arrived. Only the count of doubles tells how the second was taken.
    const int before = state_.downs + state_.doubleClicks;
    const int doubles = state_.doubleClicks;
    click(kClickRect.MW(), kClickRect.MH());
    loop_.runUntil([&] { return state_.downs + state_.doubleClicks == before + 1; });
    loop_.runFor(0.3);
    click(kClickRect.MW(), kClickRect.MH());
    EXPECT_TRUE(loop_.runUntil([&] { return state_.downs + state_.doubleClicks == before + 2; }));
    return state_.doubleClicks > doubles;
  };
  EXPECT_FALSE(twoClicksAreADoubleClick()) << "the desktop's 250 ms, read when the window opened";
  // One record, but three stated. The setting itself is readable and says 250, so a double click
  // here shows that the whole property was rejected.
  manager.publish(SettingsBytes(false).integer("Net/DoubleClickTime", 250).take(3));  // malformed
  EXPECT_TRUE(twoClicksAreADoubleClick()) << "a malformed property gives the default";
  // The other byte order this time, so the change is also read correctly by that path.
  manager.publish(desktopSettings(true, 250));
  EXPECT_FALSE(twoClicksAreADoubleClick()) << "a changed property is read again";
  manager.quit();
  EXPECT_TRUE(twoClicksAreADoubleClick()) << "without a manager, the default";
  // A different window from the first manager's. The editor has to learn of it from the
  // announcement, because the window it watched before no longer exists.
  SettingsManager next;
  next.publish(desktopSettings(false, 250));
  next.manage();
  EXPECT_FALSE(twoClicksAreADoubleClick()) << "a manager that starts later is followed";
}

}  // namespace
