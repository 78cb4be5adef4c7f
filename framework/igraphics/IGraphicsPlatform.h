// IGraphicsPlatform: the services an editor window gets from its platform (menus, text entries,
// message boxes, file prompts, URLs and folders, dragging a file out, the mouse cursor, the
// window's size). A window implementation draws them on screen; HeadlessPlatform answers from a
// script and records every request. UI thread.
#pragma once

#include <string>
#include <vector>

#include "framework/igraphics/IGraphicsStructs.h"

namespace iplug {
namespace igraphics {

class IGraphics;
class IPopupMenu;

class IGraphicsPlatform {
 public:
  virtual ~IGraphicsPlatform() = default;

  // Called by the graphics context that takes this platform (null when it lets go).
  virtual void SetGraphics(IGraphics* graphics) { graphics_ = graphics; }
  IGraphics* GetGraphics() const { return graphics_; }

  // The native window handle (null headless).
  virtual void* GetWindow() { return nullptr; }
  // Physical pixels per editor pixel at draw scale 1 (2 on a high-density screen).
  virtual float GetScreenScale() const { return 1.f; }
  // The window's new size in physical pixels, asked for by IGraphics::Resize.
  virtual void ResizeWindow(int /*widthPixels*/, int /*heightPixels*/) {}

  // Shows menu at anchor (editor pixels) and waits for the user. Returns the menu or sub-menu
  // holding the chosen item, with its chosen item set; null when the menu was dismissed.
  virtual IPopupMenu* ShowPopupMenu(IPopupMenu& menu, const IRECT& anchor) = 0;
  // Opens a text field over bounds holding text. The platform answers later, through
  // IGraphics::CompleteTextEntry or IGraphics::CancelTextEntry.
  virtual void ShowTextEntry(const IText& style, const IRECT& bounds, const char* text) = 0;
  virtual void HideTextEntry() = 0;
  virtual EMsgBoxResult ShowMessageBox(const char* text, const char* caption, EMsgBoxType type) = 0;
  // A file to open or save, starting in dir with the file name fileName; ext is the extensions
  // offered, separated by blanks ("wav aif"). Returns the full path, "" when cancelled.
  virtual std::string PromptForFile(const std::string& fileName, const std::string& dir,
                                    EFileAction action, const char* ext) = 0;
  // Several files to open, each a full path; empty when cancelled. A platform with no way to ask
  // (no chooser on the desktop) says so through IGraphics::ShowNotice and returns nothing.
  virtual std::vector<std::string> PromptForFiles(const std::string& dir, const char* ext,
                                                  bool multiple) = 0;
  virtual bool OpenURL(const char* url) = 0;
  // Shows a folder (or the folder of a file, with it selected) in the file manager.
  virtual bool RevealPath(const char* path, bool select) = 0;
  // Lets the user drag the file at path out of the window (to a host track or the desktop).
  virtual bool DragFileOut(const char* path, const IRECT& iconBounds) = 0;
  // hide: the cursor is invisible; lock: it stays where it is while the mouse moves.
  virtual void HideMouseCursor(bool hide, bool lock) = 0;
  // Ends the platform's pointer grab (after a modal dialog took the mouse, for example).
  virtual void ReleaseMouseCapture() {}
  // Seconds between two presses that make a double click: the desktop's setting where the
  // platform knows it.
  static constexpr double kDefaultDoubleClickSeconds = 0.4;
  virtual double GetDoubleClickSeconds() const { return kDefaultDoubleClickSeconds; }

 protected:
  IGraphics* graphics_ = nullptr;
};

}  // namespace igraphics
}  // namespace iplug
