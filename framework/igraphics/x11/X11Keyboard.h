// X11Keyboard: what a key typed, in whatever layout the user has, for the editor's window.
//
// The keymap and the keyboard's state (modifiers, layout group) come from the X server through
// its XKB extension, read with libxkbcommon-x11 over the XCB side of the window's own Xlib
// connection. They are kept current from the server's notifications (state changes, a new map
// from setxkbmap or xmodmap, a new keyboard), and each key event's own state field corrects a
// state whose notification was taken by a loop of ours that reads the connection. Dead keys and
// Compose sequences go through the compose table of the user's locale (LC_ALL, LC_CTYPE, LANG,
// else "C"). A server without XKB gets the core keymap's Latin-1 and Unicode keysyms, as before.
// UI thread, like the window.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace iplug {
namespace igraphics {

class X11Keyboard {
 public:
  // Reads the keymap of the core keyboard on dpy and selects its notifications.
  explicit X11Keyboard(Display* dpy);
  ~X11Keyboard();
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  // Takes the keyboard's own events (XKB notifications, MappingNotify): true when e was one of
  // them. A focus change is seen too (a sequence under way is dropped) but left to the window.
  bool handle(XEvent& e);

  struct Key {
    unsigned long keysym = 0;  // the keysym the layout gives the key (0 for none)
    std::string text;          // UTF-8 the key types: "" for none (editing keys, modifiers)
    bool swallowed = false;    // the press belongs to a dead-key or Compose sequence: no key at all
  };
  // A key event. Presses advance a compose sequence; a press that completes one types its text.
  // With Control held the text is the key's character, never a control code.
  Key translate(XKeyEvent& e, bool press);

  // Whether keys go through the server's XKB keymap (false: the core keymap's fallback).
  bool usesXkb() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The locale the compose table is taken for: the first non-empty of LC_ALL, LC_CTYPE and LANG,
// else "C".
std::string composeLocale();

}  // namespace igraphics
}  // namespace iplug
