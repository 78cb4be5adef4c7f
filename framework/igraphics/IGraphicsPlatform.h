// IGraphicsPlatform: the services an editor window gets from its platform (menus, text entries,
// message boxes, file prompts, URLs and folders, dragging a file out, the mouse cursor, the
// window's size). A window implementation draws them on screen; HeadlessPlatform answers from a
// script and records every request. UI thread; no request waits for the user.
#pragma once

#include <functional>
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

  // Nothing here waits for the user: each request returns at once and its completion runs later,
  // on the UI thread, from the platform's own event handling (a platform may answer within the
  // call when it already knows the answer). A platform destroyed with a request open drops the
  // completion without calling it.
  using MenuCompletion = std::function<void(IPopupMenu* chosen)>;
  using MessageBoxCompletion = std::function<void(EMsgBoxResult result)>;
  using FileCompletion = std::function<void(const std::string& path)>;
  using FilesCompletion = std::function<void(const std::vector<std::string>& paths)>;

  // Shows menu at anchor (editor pixels). completion gets the menu or sub-menu holding the chosen
  // item, with its chosen item set, or null when the menu was dismissed. A menu still open is
  // dismissed first. menu must stay alive until the completion ran or DismissPopupMenu returned.
  virtual void ShowPopupMenu(IPopupMenu& menu, const IRECT& anchor, MenuCompletion completion) = 0;
  // Closes an open menu as a dismissal (its completion runs with null); nothing when none is open.
  virtual void DismissPopupMenu() {}
  // Opens a text field over bounds holding text. The platform answers later, through
  // IGraphics::CompleteTextEntry or IGraphics::CancelTextEntry.
  virtual void ShowTextEntry(const IText& style, const IRECT& bounds, const char* text) = 0;
  virtual void HideTextEntry() = 0;
  // Boxes asked for while one is open are shown in turn.
  virtual void ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                              MessageBoxCompletion completion) = 0;
  // A file to open or save, starting in dir with the file name fileName; ext is the extensions
  // offered, separated by blanks ("wav aif"). completion gets the full path, "" when cancelled.
  virtual void PromptForFile(const std::string& fileName, const std::string& dir, EFileAction action,
                             const char* ext, FileCompletion completion) = 0;
  // Several files to open, each a full path; empty when cancelled. A platform with no way to ask
  // (no chooser on the desktop) says so through IGraphics::ShowNotice and answers empty.
  virtual void PromptForFiles(const std::string& dir, const char* ext, bool multiple,
                              FilesCompletion completion) = 0;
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
