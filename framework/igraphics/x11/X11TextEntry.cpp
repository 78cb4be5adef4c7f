// The text entry on X11: a child window over the editor holding the typed text, its caret and
// selection; the keys reach it through the editor window's key handling.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/igraphics/x11/X11Popup.h"
#include "framework/igraphics/x11/X11WindowImpl.h"

namespace iplug {
namespace igraphics {

namespace {

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. In "aé" (61 C3 A9), 3
// gives 1 and 1 gives 0.
size_t prevCharStart(const std::string& s, size_t pos) {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

// The same forwards: in "aé", 1 gives 3, past both bytes of the é. At the end it stays at the
// size.
size_t nextCharStart(const std::string& s, size_t pos) {
  if (pos >= s.size()) return s.size();
  ++pos;
  while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

void X11Window::ShowTextEntry(const IText& style, const IRECT& bounds, const char* text) {
  Impl& m = *impl_;
  // An entry still open is dropped without completing it, so its text reaches no control.
  if (m.entryWin != 0) HideTextEntry();
  if (m.win == 0) return;  // the host's window is gone
  const float s = m.scale();
  m.entryBounds = bounds;
  m.entryStyle = style;
  m.entryText = text != nullptr ? text : "";
  m.caret = m.entryText.size();
  m.anchor = 0;  // the whole text selected: typing replaces it
  const int x = static_cast<int>(std::floor(bounds.L * s));
  const int y = static_cast<int>(std::floor(bounds.T * s));
  // The X server refuses a window of zero width or height, so tiny or empty bounds still get 8
  // pixels.
  const int w = std::max(8, static_cast<int>(std::ceil(bounds.W() * s)));
  const int h = std::max(8, static_cast<int>(std::ceil((bounds.B - bounds.T) * s)));
  XSetWindowAttributes attr{};
  // ButtonPressMask keeps clicks in the entry addressed to entryWin, which handleButton ignores;
  // unselected, they would pass up to the editor window and count as a click elsewhere.
  attr.event_mask = ExposureMask | ButtonPressMask | KeyPressMask | KeyReleaseMask;
  attr.background_pixel = 0xFFFFFF;
  m.entryWin = XCreateWindow(m.dpy, m.win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attr);
  XMapRaised(m.dpy, m.entryWin);
  // Keys reach the entry through the editor window's focus (the host keeps focus in its frame).
  XSetInputFocus(m.dpy, m.win, RevertToParent, CurrentTime);
  m.drawEntry();
  XFlush(m.dpy);
}

void X11Window::HideTextEntry() {
  Impl& m = *impl_;
  if (m.entryWin == 0) return;
  XDestroyWindow(m.dpy, m.entryWin);
  // Zero means no entry is open: key handling, clicks and Tick all go by it, and a second call
  // here does nothing.
  m.entryWin = 0;
  // Puts the editor's picture back at once where the entry covered it.
  m.putPixels(0, 0, m.width, m.height);
  XFlush(m.dpy);
}

void X11Window::Impl::closeEntry(bool complete) {
  IGraphics* graphics = g();
  // A copy, so that the pointer handed on stays valid even if entryText is assigned again during
  // the call.
  const std::string text = entryText;
  if (graphics == nullptr) {
    owner->HideTextEntry();
    return;
  }
  // The context hides the entry through HideTextEntry before the control hears the text.
  if (complete) {
    graphics->CompleteTextEntry(text.c_str());
  } else {
    graphics->CancelTextEntry();
  }
  if (entryWin != 0) owner->HideTextEntry();
}

bool X11Window::Impl::entryKey(const IKeyPress& key, unsigned long keysym) {
  // anchor is the fixed end of the selection and caret the moving one, as byte offsets at
  // character starts; either may come first, and equal means nothing is selected.
  const size_t selStart = std::min(anchor, caret);
  const size_t selEnd = std::max(anchor, caret);
  // With nothing selected this erases nothing and leaves the caret where it is, so typing can call
  // it unconditionally.
  auto eraseSelection = [&] {
    entryText.erase(selStart, selEnd - selStart);
    caret = anchor = selStart;
  };
  switch (key.VK) {
    case kVK_RETURN:
      // Returns without the redraw below, as the entry is closed.
      closeEntry(true);
      return true;
    case kVK_ESCAPE:
      closeEntry(false);
      return true;
    case kVK_BACK:
      if (selStart != selEnd) {
        eraseSelection();
      } else if (caret > 0) {
        // Removes a whole character, not a byte: "aé" with the caret at 3 loses bytes 1 and 2 and
        // leaves "a".
        const size_t p = prevCharStart(entryText, caret);
        entryText.erase(p, caret - p);
        caret = anchor = p;
      }
      break;
    case kVK_DELETE:
      if (selStart != selEnd) {
        eraseSelection();
      } else if (caret < entryText.size()) {
        entryText.erase(caret, nextCharStart(entryText, caret) - caret);
      }
      break;
    case kVK_LEFT:
      // Shift moves only the caret, so the selection grows or shrinks; without it a selection
      // collapses to its start with no further step. With anchor 1 and caret 3 in "abcd", Left
      // gives caret 1, Shift+Left gives caret 2 and keeps the anchor.
      caret = key.S ? prevCharStart(entryText, caret) : (selStart != selEnd ? selStart : prevCharStart(entryText, caret));
      if (!key.S) anchor = caret;
      break;
    case kVK_RIGHT:
      caret = key.S ? nextCharStart(entryText, caret) : (selStart != selEnd ? selEnd : nextCharStart(entryText, caret));
      if (!key.S) anchor = caret;
      break;
    case kVK_HOME:
      caret = 0;
      if (!key.S) anchor = caret;
      break;
    case kVK_END:
      caret = entryText.size();
      if (!key.S) anchor = caret;
      break;
    default:
      if (key.C && (keysym == XK_a || keysym == XK_A)) {
        anchor = 0;
        caret = entryText.size();
      } else if (key.utf8[0] != 0 && !key.C) {
        eraseSelection();
        entryText.insert(caret, key.utf8);
        caret += std::strlen(key.utf8);
        anchor = caret;
      } else {
        return false;
      }
      break;
  }
  drawEntry();
  return true;
}

void X11Window::Impl::drawEntry() {
  if (entryWin == 0) return;
  XWindowAttributes attr;
  // The size is asked from the server on each redraw, as it is not kept in a field; a failed query
  // skips the redraw.
  if (XGetWindowAttributes(dpy, entryWin, &attr) == 0) return;
  const int w = attr.width, h = attr.height;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const double size = std::max(8.0, static_cast<double>(entryStyle.mSize) * scale());
  selectFont(cr, size);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  const double pad = 3.0 * scale();
  // Centres ascent plus descent in the height: h 30, ascent 14, descent 4 give 20, so the text
  // spans 6 to 24.
  const double baseline = (h + fe.ascent - fe.descent) / 2.0;
  // Measures the text before pos with the font selected above, so highlight and caret line up with
  // the drawn text. pos must be at a character start: cairo rejects a cut UTF-8 sequence.
  auto widthTo = [&](size_t pos) {
    cairo_text_extents_t te;
    cairo_text_extents(cr, entryText.substr(0, pos).c_str(), &te);
    return te.x_advance;
  };
  const size_t selStart = std::min(anchor, caret), selEnd = std::max(anchor, caret);
  if (selStart != selEnd) {
    // Filled before the text, which would otherwise be hidden under it.
    cairo_set_source_rgb(cr, kPopupHover.r, kPopupHover.g, kPopupHover.b);
    cairo_rectangle(cr, pad + widthTo(selStart), (h - fe.height) / 2.0, widthTo(selEnd) - widthTo(selStart), fe.height);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, pad, baseline);
  cairo_show_text(cr, entryText.c_str());
  const double cx = std::floor(pad + widthTo(caret)) + 0.5;
  cairo_move_to(cr, cx, (h - fe.height) / 2.0);
  cairo_line_to(cr, cx, (h + fe.height) / 2.0);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  cairo_destroy(cr);
  putSurface(dpy, entryWin, surface);
  cairo_surface_destroy(surface);
}

}  // namespace igraphics
}  // namespace iplug
