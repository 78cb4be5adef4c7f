// Message boxes on X11: windows of ours served by the editor window's event handling, shown one
// after another.
#include "framework/igraphics/x11/X11MessageBox.h"

#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "framework/igraphics/x11/X11Popup.h"
#include "framework/igraphics/x11/X11WindowImpl.h"

namespace iplug {
namespace igraphics {

// Yes/No has no Cancel button, so Escape means No there. ShowMessageBox() also gives this answer
// when no box can be shown.
EMsgBoxResult X11MessageBox::escapeAnswer(EMsgBoxType type) {
  switch (type) {
    case kMB_OK: return kOK;
    case kMB_YESNO: return kNO;
    default: return kCANCEL;
  }
}

X11MessageBox::X11MessageBox(Display* dpy, const std::string& text, const std::string& caption,
                             EMsgBoxType type, int cx, int cy, double scale)
    : dpy_(dpy), s_(scale), fontSize_(kMenuFontSize * scale), escape_(escapeAnswer(type)) {
  // The order counts: buttons are laid out from left to right as listed, and Return gives the
  // first one's result.
  switch (type) {
    case kMB_OK: buttons_ = {{"OK", kOK}}; break;
    case kMB_OKCANCEL: buttons_ = {{"OK", kOK}, {"Cancel", kCANCEL}}; break;
    case kMB_YESNO: buttons_ = {{"Yes", kYES}, {"No", kNO}}; break;
    case kMB_YESNOCANCEL: buttons_ = {{"Yes", kYES}, {"No", kNO}, {"Cancel", kCANCEL}}; break;
    case kMB_RETRYCANCEL: buttons_ = {{"Retry", kRETRY}, {"Cancel", kCANCEL}}; break;
  }
  const double s = s_;
  if (!caption.empty()) lines_.push_back(caption);
  std::istringstream body(text);
  // Splits at line breaks without wrapping. An empty line in the middle stays as a blank row,
  // while a break at the very end adds none.
  for (std::string line; std::getline(body, line);) lines_.push_back(line);
  double width = 260 * s;
  // The 32 is the left and right margin of 16 each; draw() starts the text at the same 16.
  for (const std::string& line : lines_) width = std::max(width, textWidth(line, fontSize_) + 32 * s);
  lineH_ = std::round(20 * s);
  buttonW_ = std::round(80 * s);
  buttonH_ = std::round(26 * s);
  gap_ = std::round(10 * s);
  w_ = static_cast<int>(std::ceil(width));
  // Top margin, text rows, a space, the button row and the bottom margin: at scale 1 two lines
  // give 16 + 40 + 16 + 26 + 12 = 110.
  h_ = static_cast<int>(std::ceil(16 * s + lines_.size() * lineH_ + 16 * s + buttonH_ + 12 * s));
  x_ = std::max(0, cx - w_ / 2);
  y_ = std::max(0, cy - h_ / 2);
  win_ = makePopup(dpy_, x_, y_, w_, h_);
  // Buttons sit at the right, each followed by a gap. At scale 1 a box 260 wide with two buttons
  // starts them at 260 - 2 * 90 = 80, so they lie at 80 and 170 and end 10 before the edge. draw()
  // needs both positions, so they are set before it runs.
  buttonsLeft_ = w_ - buttons_.size() * (buttonW_ + gap_);
  buttonsTop_ = h_ - 12 * s - buttonH_;
  draw();
  grabFor(dpy_, win_);
  XFlush(dpy_);
}

X11MessageBox::~X11MessageBox() {
  ungrab(dpy_);
  XDestroyWindow(dpy_, win_);
  XFlush(dpy_);
}

// Takes root coordinates and gives -1 off the buttons. The layout sum is the same as in draw();
// change both together, or clicks miss the drawn buttons.
int X11MessageBox::buttonAt(int rootX, int rootY) const {
  const int x = rootX - x_, y = rootY - y_;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const double bx = buttonsLeft_ + i * (buttonW_ + gap_);
    if (x >= bx && x < bx + buttonW_ && y >= buttonsTop_ && y < buttonsTop_ + buttonH_) return static_cast<int>(i);
  }
  return -1;
}

void X11MessageBox::draw() {
  const double s = s_;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w_, h_);
  cairo_t* cr = cairo_create(surface);
  setColor(cr, kPopupBackground);
  cairo_paint(cr);
  setColor(cr, kPopupBorder);
  cairo_rectangle(cr, 0.5, 0.5, w_ - 1, h_ - 1);
  cairo_stroke(cr);
  selectFont(cr, fontSize_);
  for (size_t i = 0; i < lines_.size(); ++i) {
    setColor(cr, kPopupText);
    // The baseline lies 0.7 down each row: at scale 1 the first line is at 16 + 14 = 30.
    cairo_move_to(cr, 16 * s, 16 * s + (i + 0.7) * lineH_);
    cairo_show_text(cr, lines_[i].c_str());
  }
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const double bx = buttonsLeft_ + i * (buttonW_ + gap_);
    setColor(cr, static_cast<int>(i) == hover_ ? kPopupHover : kPopupBorder);
    cairo_rectangle(cr, bx, buttonsTop_, buttonW_, buttonH_);
    cairo_fill(cr);
    setColor(cr, kPopupText);
    const double tw = textWidth(buttons_[i].label, fontSize_);
    cairo_move_to(cr, bx + (buttonW_ - tw) / 2, buttonsTop_ + buttonH_ / 2 + fontSize_ * 0.35);
    cairo_show_text(cr, buttons_[i].label);
  }
  cairo_destroy(cr);
  putSurface(dpy_, win_, surface);
  cairo_surface_destroy(surface);
}

bool X11MessageBox::handle(const XEvent& e) {
  switch (e.type) {
    case Expose:
      if (e.xexpose.window != win_) return false;
      draw();
      return true;
    case MotionNotify: {
      const int b = buttonAt(e.xmotion.x_root, e.xmotion.y_root);
      // Redraws just when the pointer reaches or leaves a button, not at each move.
      if (b != hover_) {
        hover_ = b;
        draw();
      }
      return true;
    }
    case ButtonPress:
      // A press outside the box gives -1 and, unlike in a menu, does not dismiss it.
      pressed_ = buttonAt(e.xbutton.x_root, e.xbutton.y_root);
      return true;
    case ButtonRelease: {
      const int b = buttonAt(e.xbutton.x_root, e.xbutton.y_root);
      // Press and release must hit the same button. The test for b >= 0 matters because a press
      // and release both off the buttons would match as -1.
      if (b >= 0 && b == pressed_) result_ = buttons_[static_cast<size_t>(b)].result;
      pressed_ = -1;
      return true;
    }
    case KeyPress: {
      XKeyEvent copy = e.xkey;
      const KeySym keysym = XLookupKeysym(&copy, 0);
      if (keysym == XK_Escape) result_ = escape_;
      if (keysym == XK_Return || keysym == XK_KP_Enter) result_ = buttons_[0].result;
      return true;
    }
    case KeyRelease:
      return true;
    default:
      return false;
  }
}

// ---- The window's side: boxes in turn ------------------------------------------------------

void X11Window::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                               MessageBoxCompletion completion) {
  Impl& m = *impl_;
  if (m.win == 0) {  // the host's window is gone: answered as by Escape
    // The completion runs here before ShowMessageBox() returns, so callers must be ready for an
    // immediate answer.
    if (completion) completion(X11MessageBox::escapeAnswer(type));
    return;
  }
  Impl::PendingBox pending;
  // A std::string must not be built from a null pointer. The copies also let the caller's buffers
  // go while the box waits its turn.
  pending.text = text != nullptr ? text : "";
  pending.caption = caption != nullptr ? caption : "";
  pending.type = type;
  pending.completion = std::move(completion);
  m.boxes.push_back(std::move(pending));
  ++m.popupsOpened;
  // Does nothing while an earlier box is open; answerBox() shows this one in its turn.
  m.showNextBox();
}

void X11Window::Impl::showNextBox() {
  if (boxes.empty() || boxes.front().box != nullptr || win == 0) return;
  // closeMenu() runs the menu's completion, which may itself queue a box and come back into this
  // function; the state is therefore tested again below.
  if (menu != nullptr) closeMenu(nullptr);  // the box takes the grab
  if (boxes.empty() || boxes.front().box != nullptr) return;  // the menu's end showed it already
  PendingBox& next = boxes.front();
  int cx = 0, cy = 0;
  IGraphics* graphics = g();
  // Centred on the editor, or on its origin when there is no graphics object.
  rootOf(graphics != nullptr ? graphics->Width() / 2.f : 0.f, graphics != nullptr ? graphics->Height() / 2.f : 0.f,
         cx, cy);
  next.box = std::make_unique<X11MessageBox>(dpy, next.text, next.caption, next.type, cx, cy, scale());
}

bool X11Window::Impl::boxEvent(const XEvent& e) {
  if (boxes.empty() || boxes.front().box == nullptr || !boxes.front().box->handle(e)) return false;
  // Read before answerBox(), which destroys the box.
  const EMsgBoxResult result = boxes.front().box->result();
  if (result != kNoResult) answerBox(result);
  return true;
}

// The window goes before the answer is told; the next box shows after it.
void X11Window::Impl::answerBox(EMsgBoxResult result) {
  if (boxes.empty()) return;
  // Taken out first, as pop_front() destroys the entry along with its box, whose destructor closes
  // the window and releases the grab.
  MessageBoxCompletion completion = std::move(boxes.front().completion);
  boxes.pop_front();
  if (completion) completion(result);
  // If the completion asked for another box, the oldest waiting one is already showing and this
  // call returns at once.
  showNextBox();
  popupClosed();
}

}  // namespace igraphics
}  // namespace iplug
