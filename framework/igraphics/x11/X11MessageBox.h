// X11MessageBox: one message box as a window of ours centred on the editor, holding the pointer
// and keyboard grab, answered by its buttons, Return (the first button) or Escape. It is served by
// the editor window's event handling, never a loop of its own. UI thread.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "framework/igraphics/IGraphicsStructs.h"

namespace iplug {
namespace igraphics {

class X11MessageBox {
 public:
  // The answer Escape gives (and a box that cannot be shown): the box's "no" or "cancel", OK for
  // an OK-only box.
  static EMsgBoxResult escapeAnswer(EMsgBoxType type);

  // Centred on the root point (cx, cy); scale: physical pixels per editor pixel.
  X11MessageBox(Display* dpy, const std::string& text, const std::string& caption, EMsgBoxType type,
                int cx, int cy, double scale);
  ~X11MessageBox();  // closes the window and lets the grab go
  X11MessageBox(const X11MessageBox&) = delete;
  X11MessageBox& operator=(const X11MessageBox&) = delete;

  // True when e was the box's (its picture, and every pointer and key event while it holds the
  // grab).
  bool handle(const XEvent& e);
  // kNoResult until answered.
  EMsgBoxResult result() const { return result_; }

 private:
  struct Button {
    const char* label;
    EMsgBoxResult result;
  };
  void draw();
  int buttonAt(int rootX, int rootY) const;

  Display* dpy_;
  double s_, fontSize_;
  std::vector<Button> buttons_;
  EMsgBoxResult escape_ = kCANCEL;
  std::vector<std::string> lines_;
  Window win_ = 0;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;  // root coordinates, physical pixels
  double lineH_ = 0, buttonW_ = 0, buttonH_ = 0, gap_ = 0, buttonsLeft_ = 0, buttonsTop_ = 0;
  int hover_ = -1;
  int pressed_ = -1;
  EMsgBoxResult result_ = kNoResult;
};

}  // namespace igraphics
}  // namespace iplug
