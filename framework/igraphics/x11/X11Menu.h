// X11Menu: one open pop-up menu and its open sub-menus, as windows of ours that hold the pointer
// and keyboard grab. It is served by the editor window's event handling (never a loop of its
// own): hover and sub-menus follow the pointer, the arrows, Return and Escape work the keys, a
// click outside dismisses. UI thread.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace iplug {
namespace igraphics {

class IPopupMenu;

class X11Menu {
 public:
  // Opens menu below the anchor point (ax, ay) in root coordinates, above ayTop when there is no
  // room below; scale: physical pixels per editor pixel.
  X11Menu(Display* dpy, IPopupMenu& menu, int ax, int ay, int ayTop, double scale);
  ~X11Menu();  // closes the windows and lets the grab go
  X11Menu(const X11Menu&) = delete;
  X11Menu& operator=(const X11Menu&) = delete;

  // True when e was the menu's (its windows' pictures, and every pointer and key event while it
  // holds the grab).
  bool handle(const XEvent& e);
  bool done() const { return done_; }
  // The menu or sub-menu holding the chosen item (its chosen item set); null when dismissed.
  IPopupMenu* chosen() const { return chosen_; }

 private:
  struct Level {
    IPopupMenu* menu = nullptr;
    Window win = 0;
    int x = 0, y = 0, w = 0, h = 0;  // root coordinates, physical pixels
    int hover = -1;
    std::vector<int> tops;  // item tops inside the window, plus the bottom
  };
  void draw(Level& level);
  void open(IPopupMenu* sub, int x, int y, int altX);
  void closeFrom(size_t depth);
  int itemAt(const Level& level, int rootX, int rootY) const;  // -2: outside the level
  void hoverAt(size_t depth, int index);
  void choose(size_t depth, int index);
  void key(KeySym keysym);

  Display* dpy_;
  double s_;
  double itemH_, sepH_, fontSize_;
  int screenW_ = 0, screenH_ = 0;
  std::vector<Level> levels_;
  IPopupMenu* chosen_ = nullptr;
  bool done_ = false;
  int pressedLevel_ = -1, pressedItem_ = -1;
};

}  // namespace igraphics
}  // namespace iplug
