// X11Window: the editor's window on an X server, a child of the host's window. It shows the
// graphics context's picture (the region that changed on each display tick), turns X events into
// the context's mouse, wheel, key and drop events, and serves the platform operations: pop-up
// menus, the text entry and message boxes drawn by us as windows of our own; file prompts through
// the desktop's file chooser portal, else zenity or kdialog; URLs and folders handed to the
// desktop's programs (started without a shell); dragging a file out (X11DragSource) and the
// desktop's double-click time (X11Settings).
//
// One Xlib connection of its own; UI thread only. The host's run loop (or the plug-in's fallback
// timer) calls ProcessEvents when the connection's descriptor is readable and Tick on every
// display refresh; nothing else runs a loop, and no call waits for the user. Menus and message
// boxes are windows served by ProcessEvents (they hold the pointer and keyboard while open); a
// file prompt's portal request or chooser program is read by ProcessEvents and Tick until it
// answers, the editor ignoring its own input meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/igraphics/IGraphicsPlatform.h"

namespace iplug {
namespace igraphics {

class X11Window final : public IGraphicsPlatform {
 public:
  // A child of parent (an X window id) of widthPixels x heightPixels physical pixels on the
  // display $DISPLAY names. Null, with the reason in error, when the server cannot be reached or
  // parent is not a window.
  static std::unique_ptr<X11Window> Create(unsigned long parent, int widthPixels, int heightPixels,
                                           float screenScale, std::string& error);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  int ConnectionFd() const;
  unsigned long WindowId() const;
  // Handles every event the server has sent.
  void ProcessEvents();
  // One display refresh: the context's frame, then what changed to the window.
  void Tick();
  // The host gave the window a new size (physical pixels).
  void SetWindowSize(int widthPixels, int heightPixels);
  void SetScreenScale(float scale) { screenScale_ = scale > 0.f ? scale : 1.f; }
  // Called when the editor asks for a new window size (the host is asked to resize its frame).
  void SetResizeRequest(std::function<void(int widthPixels, int heightPixels)> request) {
    resizeRequest_ = std::move(request);
  }
  // The programs the desktop services start (tests point them at their own); empty: the usual
  // names looked up in PATH.
  void SetFileChooserPrograms(std::string zenity, std::string kdialog);

  // ---- IGraphicsPlatform
  void* GetWindow() override;
  float GetScreenScale() const override { return screenScale_; }
  void ResizeWindow(int widthPixels, int heightPixels) override;
  void ShowPopupMenu(IPopupMenu& menu, const IRECT& anchor, MenuCompletion completion) override;
  void DismissPopupMenu() override;
  void ShowTextEntry(const IText& style, const IRECT& bounds, const char* text) override;
  void HideTextEntry() override;
  void ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                      MessageBoxCompletion completion) override;
  // One prompt at a time: another asked for while one is open is answered "cancelled" at once.
  void PromptForFile(const std::string& fileName, const std::string& dir, EFileAction action,
                     const char* ext, FileCompletion completion) override;
  void PromptForFiles(const std::string& dir, const char* ext, bool multiple,
                      FilesCompletion completion) override;
  bool OpenURL(const char* url) override;
  bool RevealPath(const char* path, bool select) override;
  // Starts dragging the file to another program (XDND) from the press under way; true when the
  // drag began (it ends later, in ProcessEvents).
  bool DragFileOut(const char* path, const IRECT& iconBounds) override;
  // The desktop's double-click time (XSETTINGS), followed while the window is open.
  double GetDoubleClickSeconds() const override;
  void HideMouseCursor(bool hide, bool lock) override;
  void ReleaseMouseCapture() override;

  struct Impl;

 private:
  X11Window();
  std::unique_ptr<Impl> impl_;
  float screenScale_ = 1.f;
  std::function<void(int, int)> resizeRequest_;
};

// ---- Pieces the tests call without a server

// The Windows-style virtual key code IKeyPress carries for an X keysym (0 for keys without one).
int virtualKeyForKeysym(unsigned long keysym);
// The character an X keysym types, as UTF-8 ("" for none).
std::string utf8ForKeysym(unsigned long keysym);
// The local paths of a text/uri-list (file: URIs only, percent-decoded; comments skipped; a line
// with a bad escape or a NUL, raw or as %00, is skipped).
std::vector<std::string> pathsFromUriList(const std::string& uriList);
// Whether a window property as XGetWindowProperty returned it (type, format, data, item count) is
// a list of atoms holding wanted: type ATOM and format 32 only.
bool typeListOffers(unsigned long type, int format, const unsigned char* data, unsigned long count,
                    unsigned long wanted);
// The file: URI of an absolute path, percent-encoded.
std::string uriForPath(const std::string& path);
// Whether OpenURL may hand url to the desktop: http and https only.
bool isWebUrl(const char* url);
// Runs program with arguments (no shell), waits for it, and returns its standard output; false
// when it could not start or did not exit with status 0. For xdg-open, which hands its work on
// and ends; never for a program that waits for the user.
bool runProgram(const std::vector<std::string>& argv, std::string& output);

}  // namespace igraphics
}  // namespace iplug
