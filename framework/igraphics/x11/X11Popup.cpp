// Our pop-ups' look and windows: the framework's face, override-redirect windows, the grab.
#include "framework/igraphics/x11/X11Popup.h"

#include <X11/Xutil.h>
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "framework/igraphics/EmbeddedFonts.h"

namespace iplug {
namespace igraphics {
namespace {

// The framework's built-in face (no fontconfig lookup): made once, kept for the process.
cairo_font_face_t* popupFace() {
  // Runs on the first call only and keeps its result either way: after a failure the null stays,
  // and selectFont uses its fallback from then on.
  static cairo_font_face_t* face = [] () -> cairo_font_face_t* {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    for (size_t i = 0; i < kFrameworkFontCount; ++i) {
      if (std::strcmp(kFrameworkFontTable[i].name, "Roboto-Regular") != 0) continue;
      FT_Face ft = nullptr;
      // FreeType reads the font from these bytes in place, without a copy, so the table has to
      // outlive the face.
      if (FT_New_Memory_Face(library, kFrameworkFontTable[i].data,
                             static_cast<FT_Long>(kFrameworkFontTable[i].size), 0, &ft) != 0)
        return nullptr;
      // The cairo face refers to ft without owning it, so ft and library stay open for as long as
      // the process runs.
      return cairo_ft_font_face_create_for_ft_face(ft, 0);
    }
    return nullptr;
  }();
  return face;
}

}  // namespace

void selectFont(cairo_t* cr, double size) {
  if (cairo_font_face_t* face = popupFace()) {
    cairo_set_font_face(cr, face);
  } else {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }
  cairo_set_font_size(cr, size);
}

double textWidth(const std::string& text, double size) {
  // Cairo measures only through a context, so a 1x1 picture serves; nothing is drawn on it.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(s);
  selectFont(cr, size);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  // The advance rather than the ink's width, so trailing spaces count.
  return ext.x_advance;
}

void putSurface(Display* dpy, Window w, cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int sw = cairo_image_surface_get_width(surface);
  const int sh = cairo_image_surface_get_height(surface);
  // The image wraps the surface's own memory, so the surface's stride goes with it; RGB24 pixels
  // take 32 bits each.
  XImage* image = XCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)),
                               static_cast<unsigned>(DefaultDepth(dpy, DefaultScreen(dpy))), ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(surface)),
                               static_cast<unsigned>(sw), static_cast<unsigned>(sh), 32,
                               cairo_image_surface_get_stride(surface));
  if (image == nullptr) return;
  GC gc = XCreateGC(dpy, w, 0, nullptr);
  XPutImage(dpy, w, gc, image, 0, 0, 0, 0, static_cast<unsigned>(sw), static_cast<unsigned>(sh));
  XFreeGC(dpy, gc);
  // XDestroyImage would free the data it points to, and these pixels belong to the surface.
  image->data = nullptr;
  XDestroyImage(image);
}

Window makePopup(Display* dpy, int x, int y, int w, int h) {
  XSetWindowAttributes attr{};
  attr.override_redirect = True;
  attr.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                    KeyPressMask | StructureNotifyMask;
  attr.background_pixel = 0x2B2D31;
  Window popup = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWEventMask | CWBackPixel, &attr);
  XMapRaised(dpy, popup);
  XEvent e;
  XSync(dpy, False);
  // Waits for the mapping because a grab on a window that is not yet viewable fails. Only the
  // matching MapNotify is taken, other events stay queued, and it arrives only because
  // StructureNotifyMask is selected above.
  XIfEvent(
      dpy, &e,
      [](Display*, XEvent* ev, XPointer arg) -> Bool {
        return ev->type == MapNotify && ev->xmap.window == *reinterpret_cast<Window*>(arg);
      },
      reinterpret_cast<XPointer>(&popup));
  return popup;
}

bool grabFor(Display* dpy, Window w) {
  // With owner_events False, events are reported relative to w even over another of our windows.
  // Both grabs are tried, so after false one of them may still be held until ungrab.
  const int pointer = XGrabPointer(dpy, w, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                   GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  const int keyboard = XGrabKeyboard(dpy, w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  return pointer == GrabSuccess && keyboard == GrabSuccess;
}

void ungrab(Display* dpy) {
  XUngrabKeyboard(dpy, CurrentTime);
  XUngrabPointer(dpy, CurrentTime);
}

}  // namespace igraphics
}  // namespace iplug
