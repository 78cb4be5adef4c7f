// The look and the windows of our pop-ups (menus, message boxes, the text entry): colours, the
// framework's face, and override-redirect windows a Cairo picture is put into. UI thread.
#pragma once

#include <X11/Xlib.h>
#include <cairo.h>

#include <string>

namespace iplug {
namespace igraphics {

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

inline void setColor(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }
// The framework's built-in face at size (pixels).
void selectFont(cairo_t* cr, double size);
double textWidth(const std::string& text, double size);

// An override-redirect window on the root at (x, y), mapped before this returns (a round trip
// to the server, not a wait for the user).
Window makePopup(Display* dpy, int x, int y, int w, int h);
// The whole of surface (RGB24) into w at its top left.
void putSurface(Display* dpy, Window w, cairo_surface_t* surface);
// Takes the pointer and the keyboard for w; false when another program holds them.
bool grabFor(Display* dpy, Window w);
void ungrab(Display* dpy);

}  // namespace igraphics
}  // namespace iplug
