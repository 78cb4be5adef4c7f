// Pop-up menus on X11: windows of ours served by the editor window's event handling.
#include "framework/igraphics/x11/X11Menu.h"

#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "framework/igraphics/IPopupMenu.h"
#include "framework/igraphics/x11/X11Popup.h"
#include "framework/igraphics/x11/X11WindowImpl.h"

namespace iplug {
namespace igraphics {
namespace {

// A null item, as GetItem may give for a bad index, counts as not choosable. An enabled item with
// a sub-menu passes here, so the arrows can land on it; choose() turns it down later.
bool choosable(const IPopupMenu::Item* item) {
  return item != nullptr && item->GetEnabled() && !item->GetIsSeparator() && !item->GetIsTitle();
}

}  // namespace

X11Menu::X11Menu(Display* dpy, IPopupMenu& menu, int ax, int ay, int ayTop, double scale)
    : dpy_(dpy), s_(scale) {
  itemH_ = std::round(kMenuItemHeight * s_);
  sepH_ = std::round(kMenuSeparatorHeight * s_);
  fontSize_ = kMenuFontSize * s_;
  screenW_ = DisplayWidth(dpy_, DefaultScreen(dpy_));
  screenH_ = DisplayHeight(dpy_, DefaultScreen(dpy_));
  // The first level passes ax as its own altX: a menu too wide for the space right of the anchor
  // ends at the anchor's x instead.
  open(&menu, ax, ay, ax);
  // open() moves a window that would cross the bottom edge up, so a y smaller than ay means there
  // was no room. On a screen 1080 high with ay 1000, ayTop 970 and a menu 200 high, open() gives y
  // 880, and the menu moves to 970 - 200 = 770.
  if (levels_.back().y < ay) {
    // No room below the anchor: the menu opens above it.
    levels_.back().y = std::max(0, ayTop - levels_.back().h);
    XMoveWindow(dpy_, levels_.back().win, levels_.back().x, levels_.back().y);
  }
  grabFor(dpy_, levels_[0].win);
  // The requests wait in Xlib's buffer until they are flushed, and no loop of the menu's own would
  // send them.
  XFlush(dpy_);
}

X11Menu::~X11Menu() {
  ungrab(dpy_);
  closeFrom(0);
  XFlush(dpy_);
}

void X11Menu::draw(Level& level) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, level.w, level.h);
  cairo_t* cr = cairo_create(surface);
  setColor(cr, kPopupBackground);
  cairo_paint(cr);
  setColor(cr, kPopupBorder);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, 0.5, 0.5, level.w - 1, level.h - 1);
  cairo_stroke(cr);
  selectFont(cr, fontSize_);
  const double s = s_;
  for (int i = 0; i < level.menu->NItems(); ++i) {
    const IPopupMenu::Item* item = level.menu->GetItem(i);
    const double top = level.tops[static_cast<size_t>(i)];
    // tops holds one entry more than there are items, so i + 1 is valid for the last item too.
    const double bottom = level.tops[static_cast<size_t>(i) + 1];
    if (item->GetIsSeparator()) {
      setColor(cr, kPopupBorder);
      cairo_move_to(cr, 4, std::floor((top + bottom) / 2) + 0.5);
      cairo_line_to(cr, level.w - 4, std::floor((top + bottom) / 2) + 0.5);
      cairo_stroke(cr);
      continue;
    }
    // The pointer can set hover to a separator, title or disabled item; such an item gets no
    // highlight.
    if (i == level.hover && choosable(item)) {
      setColor(cr, kPopupHover);
      cairo_rectangle(cr, 1, top, level.w - 2, bottom - top);
      cairo_fill(cr);
    }
    setColor(cr, choosable(item) || item->GetSubmenu() != nullptr ? kPopupText : kPopupDisabled);
    // Cairo places text by its baseline. A baseline 0.35 of the font size below the row's middle
    // makes the letters look centred.
    const double baseline = top + (bottom - top) / 2 + fontSize_ * 0.35;
    cairo_move_to(cr, kMenuPadding * s, baseline);
    cairo_show_text(cr, item->GetText());
    if (item->GetChecked()) {
      cairo_move_to(cr, 7 * s, baseline - fontSize_ * 0.35);
      cairo_line_to(cr, 10 * s, baseline);
      cairo_line_to(cr, 16 * s, baseline - fontSize_ * 0.75);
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
  putSurface(dpy_, level.win, surface);
  cairo_surface_destroy(surface);
}

void X11Menu::open(IPopupMenu* sub, int x, int y, int altX) {
  Level level;
  level.menu = sub;
  double width = kMenuMinWidth * s_;
  // The 2 is one pixel of border above and one below, so the first item starts at 1. Three items
  // of height 20 give tops 1, 21, 41, 61 and a height of 62. The item heights were rounded in the
  // constructor, which keeps the tops on whole pixels.
  double height = 2;
  level.tops.push_back(1);
  for (int i = 0; i < sub->NItems(); ++i) {
    const IPopupMenu::Item* item = sub->GetItem(i);
    width = std::max(width, textWidth(item->GetText(), fontSize_) + 2 * kMenuPadding * s_);
    height += item->GetIsSeparator() ? sepH_ : itemH_;
    level.tops.push_back(static_cast<int>(height - 1));
  }
  level.w = static_cast<int>(std::ceil(width));
  level.h = static_cast<int>(std::ceil(height));
  // Kept on the screen: to the other side of the parent or above the anchor when needed.
  if (x + level.w > screenW_) x = std::max(0, altX - level.w);
  // A menu taller than the screen starts at its top edge, since y is never less than 0.
  if (y + level.h > screenH_) y = std::max(0, screenH_ - level.h);
  level.x = x;
  level.y = y;
  level.win = makePopup(dpy_, x, y, level.w, level.h);
  // The push may move the levels in memory: a Level reference taken before open() must not be used
  // after it.
  levels_.push_back(level);
  draw(levels_.back());
}

// Closes the deepest level first and keeps the first depth levels; 0 closes the whole menu, and a
// depth beyond the open levels does nothing.
void X11Menu::closeFrom(size_t depth) {
  while (levels_.size() > depth) {
    XDestroyWindow(dpy_, levels_.back().win);
    levels_.pop_back();
  }
}

// Gives the item's index, or -1 inside the window but on no item, such as its border. Ranges
// include the top and exclude the bottom: with tops 1, 21, 41 a pointer at 20 is on item 0 and at
// 21 on item 1.
int X11Menu::itemAt(const Level& level, int rootX, int rootY) const {
  if (rootX < level.x || rootX >= level.x + level.w || rootY < level.y || rootY >= level.y + level.h) return -2;
  const int ly = rootY - level.y;
  for (int i = 0; i < level.menu->NItems(); ++i)
    if (ly >= level.tops[static_cast<size_t>(i)] && ly < level.tops[static_cast<size_t>(i) + 1]) return i;
  return -1;
}

void X11Menu::hoverAt(size_t depth, int index) {
  Level& level = levels_[depth];
  // Without this return each pointer move inside an item would close and reopen its sub-menu.
  if (level.hover == index) return;
  level.hover = index;
  // The deeper levels belong to the item just left, so they go before a new sub-menu can open at
  // depth + 1.
  closeFrom(depth + 1);
  draw(levels_[depth]);
  const Level& now = levels_[depth];
  const IPopupMenu::Item* item = now.menu->GetItem(index);
  // The sub-menu overlaps its parent by 2 pixels on either side. Its y is one less than the item's
  // top, to allow for its own border: parent y 100 and top 21 give 120, and the sub-menu's first
  // item starts at 121, level with the parent's item.
  if (item != nullptr && item->GetEnabled() && item->GetSubmenu() != nullptr && item->GetSubmenu()->NItems() > 0)
    open(item->GetSubmenu(), now.x + now.w - 2, now.y + now.tops[static_cast<size_t>(index)] - 1, now.x + 2);
}

void X11Menu::choose(size_t depth, int index) {
  Level& level = levels_[depth];
  const IPopupMenu::Item* item = level.menu->GetItem(index);
  if (!choosable(item) || item->GetSubmenu() != nullptr) return;
  level.menu->SetChosenItemIdx(index);
  chosen_ = level.menu;
  // This just records the end. The menu is still inside its own handle() here; menuEvent()
  // destroys it once that has returned.
  done_ = true;
}

void X11Menu::key(KeySym keysym) {
  // Keys work on the deepest open level.
  Level& level = levels_.back();
  const int n = level.menu->NItems();
  if (keysym == XK_Escape) {
    done_ = true;
  } else if (keysym == XK_Down || keysym == XK_Up) {
    const int step = keysym == XK_Down ? 1 : -1;
    int i = level.hover;
    for (int k = 0; k < n; ++k) {
      // Adding n keeps the index from going negative when Up wraps: with 4 items, Up from 0 gives
      // 3 and Down from 3 gives 0. The loop takes at most n steps, so it ends even when no item
      // can be chosen.
      i = (i + step + n) % n;
      if (choosable(level.menu->GetItem(i))) break;
    }
    level.hover = i;
    draw(level);
  } else if (keysym == XK_Left && levels_.size() > 1) {
    closeFrom(levels_.size() - 1);
  } else if ((keysym == XK_Right || keysym == XK_Return || keysym == XK_KP_Enter) && level.hover >= 0) {
    const IPopupMenu::Item* item = level.menu->GetItem(level.hover);
    if (item != nullptr && item->GetSubmenu() != nullptr) {
      const int hover = level.hover;
      // hoverAt() returns early when the index is unchanged, and the arrows have already set it;
      // clearing it first lets the sub-menu open.
      level.hover = -1;
      hoverAt(levels_.size() - 1, hover);
    } else if (keysym != XK_Right) {
      choose(levels_.size() - 1, level.hover);
    }
  }
}

bool X11Menu::handle(const XEvent& e) {
  switch (e.type) {
    case Expose:
      for (Level& level : levels_)
        if (level.win == e.xexpose.window) {
          draw(level);
          return true;
        }
      return false;
    case MotionNotify:
      // Deepest level first: where a sub-menu overlaps its parent, the sub-menu gets the pointer.
      // Outside the levels the last hover stays, so a sub-menu remains open.
      for (size_t d = levels_.size(); d-- > 0;) {
        const int i = itemAt(levels_[d], e.xmotion.x_root, e.xmotion.y_root);
        if (i == -2) continue;
        if (i >= 0) hoverAt(d, i);
        break;
      }
      return true;
    case ButtonPress: {
      pressedLevel_ = -1;
      bool inside = false;
      for (size_t d = levels_.size(); d-- > 0;) {
        const int i = itemAt(levels_[d], e.xbutton.x_root, e.xbutton.y_root);
        if (i == -2) continue;
        inside = true;
        pressedLevel_ = static_cast<int>(d);
        pressedItem_ = i;
        break;
      }
      if (!inside) done_ = true;  // a click outside dismisses
      return true;
    }
    case ButtonRelease: {
      if (pressedLevel_ < 0) return true;  // the release of the press that opened the menu
      const size_t d = static_cast<size_t>(pressedLevel_);
      // Pointer moves between press and release may have closed the pressed level, hence the size
      // check. A release on another item chooses nothing and leaves the menu open.
      if (d < levels_.size() && pressedItem_ >= 0 &&
          itemAt(levels_[d], e.xbutton.x_root, e.xbutton.y_root) == pressedItem_)
        choose(d, pressedItem_);
      pressedLevel_ = -1;
      return true;
    }
    case KeyPress: {
      // XLookupKeysym wants a non-const event. Index 0 gives the key's unshifted keysym, so Shift
      // makes no difference.
      XKeyEvent copy = e.xkey;
      key(XLookupKeysym(&copy, 0));
      return true;
    }
    case KeyRelease:
      return true;
    default:
      return false;
  }
}

// ---- The window's side: one menu at a time ---------------------------------------------------

void X11Window::ShowPopupMenu(IPopupMenu& menu, const IRECT& anchor, MenuCompletion completion) {
  Impl& m = *impl_;
  // An open menu ends first and its completion gets null; there is room for one completion at a
  // time.
  DismissPopupMenu();
  if (menu.NItems() == 0 || m.win == 0) {  // nothing to show, or the host's window is gone
    if (completion) completion(nullptr);
    return;
  }
  int ax = 0, ay = 0, ayTop = 0;
  m.rootOf(anchor.L, anchor.B, ax, ay);
  m.rootOf(anchor.L, anchor.T, ax, ayTop);
  // The X11Menu keeps a pointer to menu, not a copy, so the caller's menu must live until the
  // completion has been called.
  m.menu = std::make_unique<X11Menu>(m.dpy, menu, ax, ay, ayTop, m.scale());
  m.menuCompletion = std::move(completion);
  ++m.popupsOpened;
}

void X11Window::DismissPopupMenu() {
  if (impl_->menu != nullptr) impl_->closeMenu(nullptr);
}

bool X11Window::Impl::menuEvent(const XEvent& e) {
  if (menu == nullptr || !menu->handle(e)) return false;
  if (menu->done()) closeMenu(menu->chosen());
  return true;
}

// The windows go before the choice is told: what it does may open another menu.
void X11Window::Impl::closeMenu(IPopupMenu* chosen) {
  menu.reset();
  // Moved to a local before the call, because the completion may open another menu and store a new
  // one in menuCompletion, which must not be cleared afterwards.
  MenuCompletion completion = std::move(menuCompletion);
  menuCompletion = nullptr;
  if (completion) completion(chosen);
  popupClosed();
}

}  // namespace igraphics
}  // namespace iplug
