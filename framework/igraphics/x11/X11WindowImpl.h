// X11Window::Impl: the window's state shared by the files that serve it (window and events, text
// entry, menus, message boxes, drops, desktop services). Private to framework/igraphics/x11.
// UI thread only.
#pragma once

#include <X11/Xlib.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/IKeyPress.h"
#include "framework/igraphics/IGraphics.h"
#include "framework/igraphics/x11/X11DragSource.h"
#include "framework/igraphics/x11/X11Keyboard.h"
#include "framework/igraphics/x11/X11Settings.h"
#include "framework/igraphics/x11/X11Window.h"

namespace iplug {
namespace igraphics {

class X11Menu;
class X11MessageBox;
class X11FilePrompt;
struct PortalFileRequest;

struct X11Window::Impl {
  X11Window* owner = nullptr;
  Display* dpy = nullptr;
  Window parent = 0;
  Window win = 0;
  Visual* visual = nullptr;
  int depth = 0;
  int width = 0;   // physical pixels
  int height = 0;
  Cursor invisibleCursor = 0;

  Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndDrop = 0,
       xdndFinished = 0, xdndLeave = 0, xdndSelection = 0, xdndActionCopy = 0, xdndTypeList = 0,
       uriListType = 0, dropProperty = 0;

  // Mouse state (editor pixels).
  bool leftHeld = false;
  bool rightHeld = false;
  float lastX = 0.f, lastY = 0.f;
  unsigned int pressState = 0;  // the modifiers of the press under way
  // A menu, box or prompt opened by the press under way: the press ends when the last of them
  // closes (their windows take its release).
  bool pressWaitsForPopup = false;
  unsigned popupsOpened = 0;  // counts every menu, box and prompt shown
  bool cursorLocked = false;
  int lockRootX = 0, lockRootY = 0;

  // Text entry (physical pixels of the window), UTF-8 text with byte positions.
  Window entryWin = 0;
  IRECT entryBounds;  // editor pixels
  IText entryStyle;
  std::string entryText;
  size_t caret = 0;
  size_t anchor = 0;  // selection from anchor to caret

  // A drop in progress.
  Window dropSource = 0;
  bool dropAccept = false;
  float dropX = 0.f, dropY = 0.f;

  // The open menu (one at a time), the message boxes (the first one shown, the others waiting)
  // and the open file prompt.
  std::unique_ptr<X11Menu> menu;
  MenuCompletion menuCompletion;
  struct PendingBox {
    std::string text, caption;
    EMsgBoxType type = kMB_OK;
    MessageBoxCompletion completion;
    std::unique_ptr<X11MessageBox> box;  // null until shown
  };
  std::deque<PendingBox> boxes;
  std::unique_ptr<X11FilePrompt> prompt;
  std::function<void(std::vector<std::string>)> promptCompletion;

  std::string zenity = "zenity";
  std::string kdialog = "kdialog";

  X11Settings settings;  // the desktop's double-click time
  std::unique_ptr<X11DragSource> drag;  // a file dragged out to another program
  std::unique_ptr<X11Keyboard> keyboard;  // what keys type, in the user's layout

  Impl();
  ~Impl();

  IGraphics* g() const { return owner->GetGraphics(); }
  float scale() const { return g() != nullptr ? g()->GetTotalScale() : owner->GetScreenScale(); }
  IMouseMod modFor(unsigned int state, bool left, bool right) const {
    return IMouseMod(left, right, (state & ShiftMask) != 0, (state & ControlMask) != 0,
                     (state & Mod1Mask) != 0);
  }

  // Window and events (X11Window.cpp)
  void putPixels(int x, int y, int w, int h);
  void handle(XEvent& e);
  void handleButton(const XButtonEvent& e, bool press);
  void handleMotion(const XMotionEvent& e);
  void handleKey(XKeyEvent& e, bool press);
  void rootOf(float editorX, float editorY, int& rootX, int& rootY) const;
  // After a menu, box or prompt closed: ends the press that opened them once none is open.
  void popupClosed();
  bool popupOpen() const { return menu != nullptr || !boxes.empty() || prompt != nullptr; }
  // The host destroyed its window (and ours): every pop-up closes as dismissed.
  void windowGone();

  // Text entry (X11TextEntry.cpp)
  void drawEntry();
  bool entryKey(const IKeyPress& key, unsigned long keysym);
  void closeEntry(bool complete);

  // Menus (X11Menu.cpp): the event was the open menu's; closes it when it ended.
  bool menuEvent(const XEvent& e);
  void closeMenu(IPopupMenu* chosen);

  // Message boxes (X11MessageBox.cpp)
  bool boxEvent(const XEvent& e);
  void showNextBox();
  void answerBox(EMsgBoxResult result);

  // Drops (X11Drops.cpp)
  void handleClientMessage(const XClientMessageEvent& e);
  void handleSelection(const XSelectionEvent& e);
  // An XdndStatus or XdndFinished to the drag's source window (l1, l2: its flags and action).
  void replyToDropSource(Atom type, long l1, long l2);

  // Desktop services (X11Desktop.cpp): while a prompt is open, the editor's own input.
  bool promptEvent(const XEvent& e);
  // Opens the chooser for request; false (nothing opened) while one is open or without a window.
  bool openPrompt(PortalFileRequest request, std::function<void(std::vector<std::string>)> completion);
  void pollPrompt();
  void endPrompt(bool cancel);
  std::string portalParent() const;
};

}  // namespace igraphics
}  // namespace iplug
