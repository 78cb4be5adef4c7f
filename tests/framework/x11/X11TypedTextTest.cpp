// Typed text in the editor's X11 window under the keyboard layouts users have: the virtual X
// server's layout is switched with setxkbmap (xkb-data's layouts), keys are pressed with XTest by
// their place on the keyboard, and what arrives in the window's text entry and the editor's key
// handler is checked against the characters those layouts put on those keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/IPlugVST3.h"
#include "framework/igraphics/IControl.h"
#include "framework/igraphics/IGraphics.h"
#include "framework/igraphics/x11/X11Window.h"
#include "tests/support/TestSupport.h"
// Last: it brings Xlib's macros.
#include "X11Harness.h"

#include <X11/XKBlib.h>

namespace {

using namespace iplug::igraphics;
using namespace x11_test;

constexpr int kFieldW = 240, kFieldH = 120;

// What the editor heard: the entry's answers and the key handler's presses.
struct Heard {
  std::vector<std::string> completed;
  int cancelled = 0;
  std::vector<std::string> keyTexts;  // key handler, presses outside an entry
  std::vector<int> keyCodes;
};

class Field final : public IControl {
 public:
  Field(const IRECT& r, Heard& heard) : IControl(r), heard_(heard) {}
  void OnTextEntryCompletion(const char* text, int) override { heard_.completed.push_back(text); }
  void OnTextEntryCancelled(int) override { ++heard_.cancelled; }
  void Draw(IGraphics& g) override { g.FillRect(IColor(255, 210, 210, 210), mRECT); }

 private:
  Heard& heard_;
};

class FieldPlugin final : public iplug::IPlugVST3 {
 public:
  static iplug::Config config() { return x11_test::editorPluginConfig(kFieldW, kFieldH); }
  explicit FieldPlugin(Heard& heard) : IPlugVST3(config()), heard_(heard) {}
  ~FieldPlugin() override { CloseWindow(); }
  IGraphics* CreateGraphics() override { return new IGraphics(*this, kFieldW, kFieldH); }
  void LayoutUI(IGraphics* g) override {
    field = new Field(g->GetBounds(), heard_);
    g->AttachControl(field);
    Heard* heard = &heard_;
    g->SetKeyHandlerFunc([heard](const iplug::IKeyPress& key, bool isUp) {
      if (!isUp) {
        heard->keyTexts.push_back(key.utf8);
        heard->keyCodes.push_back(key.VK);
      }
      return false;
    });
  }
  Field* field = nullptr;

 private:
  Heard& heard_;
};

// setxkbmap on the test's server; false when it failed.
bool setxkbmap(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"setxkbmap"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  return runProgram(argv, output);
}

// One press of a key in the user's sense: the key at the place where the US layout has `us`
// (its X keycode), with Shift, AltGr (the third level) or neither.
struct Press {
  char us = 0;
  bool shift = false;
  KeySym named = 0;  // instead of us: a key found by its US keysym (Return, BackSpace, Right Alt)
};

// "Ghbdtn" as presses: an upper-case letter is its key with Shift.
std::vector<Press> pressesOf(const std::string& usText) {
  std::vector<Press> presses;
  for (char c : usText) {
    Press p;
    p.us = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    p.shift = c >= 'A' && c <= 'Z';
    presses.push_back(p);
  }
  return presses;
}

Press named(KeySym sym, bool shift = false) {
  Press p;
  p.named = sym;
  p.shift = shift;
  return p;
}

class X11TypedText : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualDisplay& display = VirtualDisplay::instance();
    if (!display.ok()) GTEST_SKIP() << "no virtual X server: " << display.error();
    keys_ = XOpenDisplay(nullptr);
    ASSERT_NE(keys_, nullptr);
    ASSERT_TRUE(setxkbmap({"-layout", "us", "-variant", "", "-option", ""}));
    // The keys' places, read once under the US layout: after a switch they type other things.
    XSync(keys_, False);
    for (const char* names : {"abcdefghijklmnopqrstuvwxyz0123456789"}) {
      for (const char* c = names; *c != 0; ++c) placeOf_[*c] = XKeysymToKeycode(keys_, static_cast<KeySym>(*c));
    }
    placeOf_['\''] = XKeysymToKeycode(keys_, XK_apostrophe);
    placeOf_[';'] = XKeysymToKeycode(keys_, XK_semicolon);
    placeOf_['='] = XKeysymToKeycode(keys_, XK_equal);
    for (KeySym sym : {XK_Return, XK_Escape, XK_BackSpace, XK_Delete, XK_Left, XK_Right, XK_Home, XK_End,
                       XK_Alt_R, XK_Shift_L})
      namedPlace_[sym] = XKeysymToKeycode(keys_, sym);
    host_ = XOpenDisplay(nullptr);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    closeEditor();
    if (host_ != nullptr) {
      if (hostWin_ != 0) XDestroyWindow(host_, hostWin_);
      XCloseDisplay(host_);
    }
    // Each test leaves the server's keyboard as it found it: US, no variant, no options.
    if (keys_ != nullptr) {
      setxkbmap({"-layout", "us", "-variant", "", "-option", ""});
      XkbLockGroup(keys_, XkbUseCoreKbd, 0);
      XSync(keys_, False);
      XCloseDisplay(keys_);
    }
  }

  // The editor in a host window of its own, its window made as a host's view makes it.
  void openEditor() {
    hostWin_ = XCreateSimpleWindow(host_, DefaultRootWindow(host_), 30, 30, kFieldW, kFieldH, 0, 0, 0);
    XMapWindow(host_, hostWin_);
    XSync(host_, False);
    plugin_ = std::make_unique<FieldPlugin>(heard_);
    graphics_ = plugin_->OpenWindow(nullptr);
    ASSERT_NE(graphics_, nullptr);
    std::string error;
    auto window = X11Window::Create(hostWin_, kFieldW, kFieldH, 1.f, error);
    ASSERT_NE(window, nullptr) << error;
    window_ = window.get();
    graphics_->SetPlatform(std::move(window));
    pumpFor(0.1);
  }
  void closeEditor() {
    if (plugin_ != nullptr) plugin_->CloseWindow();
    plugin_.reset();
    window_ = nullptr;
    graphics_ = nullptr;
  }

  void pumpFor(double seconds) {
    pumpUntil([] { return false; }, seconds);
  }
  bool pumpUntil(const std::function<bool()>& done, double seconds = 5.0) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < deadline) {
      window_->ProcessEvents();
      window_->Tick();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  // Opens the editor's text entry over the field holding text (all of it selected, as the knob's
  // value entry opens).
  void openEntry(const char* text = "") {
    graphics_->CreateTextEntry(*plugin_->field, IText(14.f), IRECT(20, 40, 220, 70), text);
    ASSERT_TRUE(graphics_->TextEntryOpen());
    pumpFor(0.05);
  }

  void press(const Press& p) {
    const KeyCode code = p.named != 0 ? namedPlace_.at(p.named) : placeOf_.at(p.us);
    ASSERT_NE(code, 0) << "no key for " << p.us;
    const KeyCode shift = namedPlace_.at(XK_Shift_L);
    if (p.shift) XTestFakeKeyEvent(keys_, shift, True, CurrentTime);
    XTestFakeKeyEvent(keys_, code, True, CurrentTime);
    XTestFakeKeyEvent(keys_, code, False, CurrentTime);
    if (p.shift) XTestFakeKeyEvent(keys_, shift, False, CurrentTime);
    XSync(keys_, False);
  }
  void type(const std::vector<Press>& presses) {
    for (const Press& p : presses) press(p);
  }

  // Types presses into a new entry and then Return: the text the field received ("(none)" when
  // the entry gave nothing). With a picture name, the entry as it showed the text before Return.
  std::string typedIntoEntry(const std::vector<Press>& presses, const std::string& picture = "") {
    heard_.completed.clear();
    openEntry();
    type(presses);
    if (!picture.empty()) writeEntryPicture(picture);
    press(named(XK_Return));
    pumpUntil([&] { return !heard_.completed.empty(); });
    return heard_.completed.empty() ? "(none)" : heard_.completed.back();
  }

  // The open entry's window (the editor window's child) as the user sees it, to the test output.
  void writeEntryPicture(const std::string& name) {
    pumpFor(0.1);
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(host_, window_->WindowId(), &root, &parent, &children, &n);
    const Window entry = n > 0 ? children[n - 1] : 0;
    if (children != nullptr) XFree(children);
    ASSERT_NE(entry, 0u) << "no entry window";
    int w = 0, h = 0;
    const std::vector<uint32_t> pixels = grabWindow(host_, entry, w, h);
    writePng(pixels, w, h, name);
  }

  Display* keys_ = nullptr;  // the user's keyboard (XTest) and the US places of its keys
  std::map<char, KeyCode> placeOf_;
  std::map<KeySym, KeyCode> namedPlace_;
  Display* host_ = nullptr;
  Window hostWin_ = 0;
  Heard heard_;
  std::unique_ptr<FieldPlugin> plugin_;
  IGraphics* graphics_ = nullptr;
  X11Window* window_ = nullptr;
};

// The layouts are switched while the editor is open, as a user switches them: the window follows
// the server's new keymap.
TEST_F(X11TypedText, CyrillicAndGreekLayoutsTypeTheirOwnLetters) {
  openEditor();
  struct Case {
    std::vector<std::string> layout;  // setxkbmap's arguments
    std::string usKeys;               // the keys pressed, by their US letters (capital: Shift)
    std::string expected;
  };
  const Case cases[] = {
      {{"-layout", "ru"}, "Ghbdtn", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},  // Привет
      {{"-layout", "ru"}, "z0", "\xD1\x8F" "0"},                                        // я0
      {{"-layout", "gr"}, "Abgd", "\xCE\x91\xCE\xB2\xCE\xB3\xCE\xB4"},                   // Αβγδ
      {{"-layout", "gr"}, "lwgos", "\xCE\xBB\xCF\x82\xCE\xB3\xCE\xBF\xCF\x83"},          // λςγοσ
      {{"-layout", "us"}, "Ok", "Ok"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(setxkbmap(c.layout));
    EXPECT_EQ(typedIntoEntry(pressesOf(c.usKeys), "x11_typed_" + c.layout[1] + "_" + c.usKeys + ".png"), c.expected)
        << c.layout[1] << " " << c.usKeys;
  }
  // Outside an entry the editor's key handler hears the same characters.
  ASSERT_TRUE(setxkbmap({"-layout", "ru"}));
  heard_.keyTexts.clear();
  type(pressesOf("f"));
  ASSERT_TRUE(pumpUntil([&] { return !heard_.keyTexts.empty(); }));
  EXPECT_EQ(heard_.keyTexts[0], "\xD0\xB0");  // а
}

// Two layouts at once, the second chosen by the keyboard's group (as a layout switch key or a
// desktop's indicator chooses it): the window follows the server's state notifications.
TEST_F(X11TypedText, TheLockedGroupChoosesTheLayoutThatTypes) {
  ASSERT_TRUE(setxkbmap({"-layout", "us,ru"}));
  openEditor();
  XkbLockGroup(keys_, XkbUseCoreKbd, 1);
  XSync(keys_, False);
  EXPECT_EQ(typedIntoEntry(pressesOf("ghbdtn")), "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
  XkbLockGroup(keys_, XkbUseCoreKbd, 0);
  XSync(keys_, False);
  pumpFor(0.3);  // the group's change comes before the next key
  EXPECT_EQ(typedIntoEntry(pressesOf("ghbdtn")), "ghbdtn");
}

TEST_F(X11TypedText, DeadKeysAndComposeSequencesTypeTheComposedCharacter) {
  struct Case {
    const char* locale;  // LC_ALL for the editor's window ("" unset: LANG or "C" decides)
    std::vector<std::string> layout;
    std::vector<Press> presses;
    std::string expected;
  };
  auto keys = [](const std::string& usText) { return pressesOf(usText); };
  auto join = [](std::vector<Press> a, const std::vector<Press>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      // US international: the apostrophe key is a dead acute, Shift on it a dead diaeresis.
      {"en_US.UTF-8", {"-layout", "us", "-variant", "intl"}, keys("'e"), "\xC3\xA9"},  // é
      {"en_US.UTF-8", {"-layout", "us", "-variant", "intl"},
       join({Press{'\'', true, 0}}, keys("u")), "\xC3\xBC"},  // ü
      // German: the key right of ß (US '=') is a dead acute.
      {"en_US.UTF-8", {"-layout", "de"}, keys("=e"), "\xC3\xA9"},
      // Greek: the ';' key is the dead tonos (acute).
      {"en_US.UTF-8", {"-layout", "gr"}, keys(";a"), "\xCE\xAC"},  // ά
      // The Compose key (here Right Alt): Compose o c gives ©.
      {"en_US.UTF-8", {"-layout", "us", "-option", "compose:ralt"}, join({named(XK_Alt_R)}, keys("oc")),
       "\xC2\xA9"},
      // A dead key that meets a key of no sequence is dropped; the key types itself.
      {"en_US.UTF-8", {"-layout", "us", "-variant", "intl"}, keys("'x"), "x"},
      // A locale without a compose table of its own falls back to C's, which knows dead acute e.
      {"xx_XX.nothing", {"-layout", "us", "-variant", "intl"}, keys("'e"), "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    ASSERT_TRUE(setxkbmap({"-variant", "", "-option", ""}));
    ASSERT_TRUE(setxkbmap(c.layout));
    openEditor();  // the compose table is the locale's when the window opens
    EXPECT_EQ(typedIntoEntry(c.presses), c.expected) << c.locale << " " << c.layout.back();
    closeEditor();
    XDestroyWindow(host_, hostWin_);
    hostWin_ = 0;
  }
  unsetenv("LC_ALL");
}

// Return, Escape, the arrows, Home, End, BackSpace and Delete edit the entry as they do under the
// US layout, also under one whose letters are not Latin, and also after a dead key.
TEST_F(X11TypedText, EditingKeysWorkUnderAnyLayout) {
  setenv("LC_ALL", "en_US.UTF-8", 1);
  openEditor();
  for (const char* layout : {"us", "ru", "gr"}) {
    ASSERT_TRUE(setxkbmap({"-layout", layout}));
    heard_.completed.clear();
    openEntry("0.50");  // selected: the first key replaces it
    type(pressesOf("12"));
    press(named(XK_Left));
    type(pressesOf("3"));                                  // 132
    press(named(XK_Home));
    press(named(XK_Delete));                               // 32
    press(named(XK_End));
    press(named(XK_BackSpace));                            // 3
    type(pressesOf("45"));                                 // 345
    press(named(XK_Return));
    ASSERT_TRUE(pumpUntil([&] { return !heard_.completed.empty(); })) << layout;
    EXPECT_EQ(heard_.completed.back(), "345") << layout;
    EXPECT_FALSE(graphics_->TextEntryOpen());
    // Escape closes an entry without an answer.
    const int cancelledBefore = heard_.cancelled;
    openEntry("7");
    type(pressesOf("9"));
    press(named(XK_Escape));
    ASSERT_TRUE(pumpUntil([&] { return !graphics_->TextEntryOpen(); })) << layout;
    EXPECT_EQ(heard_.completed.size(), 1u) << layout;
    EXPECT_EQ(heard_.cancelled, cancelledBefore + 1) << layout;
  }
  // After a dead key, BackSpace and Escape take the accent back and nothing else; Return then
  // completes the entry as typed.
  ASSERT_TRUE(setxkbmap({"-layout", "us", "-variant", "intl"}));
  heard_.completed.clear();
  openEntry();
  type(pressesOf("ab'"));
  press(named(XK_BackSpace));
  type(pressesOf("'"));
  press(named(XK_Escape));
  pumpFor(0.1);
  EXPECT_TRUE(graphics_->TextEntryOpen()) << "Escape after a dead key closed the entry";
  press(named(XK_Return));
  ASSERT_TRUE(pumpUntil([&] { return !heard_.completed.empty(); }));
  EXPECT_EQ(heard_.completed.back(), "ab");
  unsetenv("LC_ALL");
}

}  // namespace
