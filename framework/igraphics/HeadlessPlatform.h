// HeadlessPlatform: an editor platform without a display. Every request is recorded; menus,
// prompts and message boxes are answered from scripted answers (a dismissed menu, a cancelled
// prompt and an OK when none is scripted), within the call, or, once AnswerLater is set, when
// the test delivers them (as a window answers on a later turn of its event loop); text entries
// stay open until the script completes or cancels them.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "framework/igraphics/IGraphicsPlatform.h"
#include "framework/igraphics/IPopupMenu.h"

namespace iplug {
namespace igraphics {

class HeadlessPlatform : public IGraphicsPlatform {
 public:
  // One recorded request: what was asked ("menu", "textEntry", "hideTextEntry", "messageBox",
  // "promptForFile", "promptForFiles", "openURL", "reveal", "dragOut", "hideCursor", "resize",
  // "releaseCapture") and its main text (menu title, entry text, message, path, URL...).
  struct Request {
    std::string kind;
    std::string text;
    std::string detail;  // caption, dir, extensions, "hide lock" flags, "w x h"
    IRECT bounds;
  };

  explicit HeadlessPlatform(float screenScale = 1.f) : screenScale_(screenScale) {}

  // ---- Script: each answer serves the next request of its kind.
  // The item at path: indices at each level, the last one the chosen item (so {2, 0} is the
  // first item of the sub-menu of item 2).
  void ChooseMenuItem(std::vector<int> path);
  // The item reached through these texts, one per level ({"Resize UI", "125%"}).
  void ChooseMenuText(std::vector<std::string> texts);
  // The first item, depth first, whose tag is tag (not found: dismissed).
  void ChooseMenuTag(int tag);
  void DismissMenu();
  void AnswerMessageBox(EMsgBoxResult result) { messageAnswers_.push_back(result); }
  void AnswerFilePrompt(std::string path) { fileAnswers_.push_back({std::move(path)}); }
  void AnswerFilesPrompt(std::vector<std::string> paths) { fileAnswers_.push_back(std::move(paths)); }
  void CancelFilePrompt() { fileAnswers_.push_back({}); }
  // Completes the open text entry with text (through IGraphics::CompleteTextEntry); false when
  // none is open.
  bool CompleteTextEntry(const char* text);
  bool CancelTextEntry();
  bool TextEntryOpen() const { return textEntryOpen_; }
  void SetOpenURLResult(bool result) { openURLResult_ = result; }
  // later: menus, message boxes and prompts stay open after their call returns, until
  // DeliverAnswers answers them (each from the script as it stands then), oldest first.
  void AnswerLater(bool later) { answerLater_ = later; }
  void DeliverAnswers();
  // Menus, message boxes and prompts asked for and not answered yet.
  size_t OpenRequests() const { return held_.size(); }

  // ---- What was asked
  const std::vector<Request>& Requests() const { return requests_; }
  // The requests of one kind, in order.
  std::vector<Request> RequestsOf(const std::string& kind) const;
  bool CursorHidden() const { return cursorHidden_; }
  void ClearRequests() { requests_.clear(); }

  // ---- IGraphicsPlatform
  float GetScreenScale() const override { return screenScale_; }
  void ResizeWindow(int widthPixels, int heightPixels) override;
  void ShowPopupMenu(IPopupMenu& menu, const IRECT& anchor, MenuCompletion completion) override;
  void DismissPopupMenu() override;
  void ShowTextEntry(const IText& style, const IRECT& bounds, const char* text) override;
  void HideTextEntry() override;
  void ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                      MessageBoxCompletion completion) override;
  void PromptForFile(const std::string& fileName, const std::string& dir, EFileAction action,
                     const char* ext, FileCompletion completion) override;
  void PromptForFiles(const std::string& dir, const char* ext, bool multiple,
                      FilesCompletion completion) override;
  bool OpenURL(const char* url) override;
  bool RevealPath(const char* path, bool select) override;
  bool DragFileOut(const char* path, const IRECT& iconBounds) override;
  void HideMouseCursor(bool hide, bool lock) override;
  void ReleaseMouseCapture() override;

 private:
  struct MenuAnswer {
    enum Kind { Dismiss, Path, Text, Tag } kind = Dismiss;
    std::vector<int> path;
    std::vector<std::string> texts;
    int tag = -1;
  };
  // A request not answered yet: answer() takes the next scripted answer of its kind and runs the
  // completion; dismiss() (menus only) answers it as dismissed.
  struct Held {
    std::function<void()> answer;
    std::function<void()> dismiss;  // a menu's (null for what cannot be dismissed)
  };
  void Record(const char* kind, std::string text, std::string detail = "", IRECT bounds = IRECT());
  void Hold(Held held);
  IPopupMenu* NextMenuChoice(IPopupMenu& menu);
  EMsgBoxResult NextMessageAnswer();
  std::vector<std::string> NextFileAnswer();

  float screenScale_;
  std::vector<Request> requests_;
  std::deque<MenuAnswer> menuAnswers_;
  std::deque<EMsgBoxResult> messageAnswers_;
  std::deque<std::vector<std::string>> fileAnswers_;
  bool textEntryOpen_ = false;
  bool cursorHidden_ = false;
  bool openURLResult_ = true;
  bool answerLater_ = false;
  std::deque<Held> held_;
};

}  // namespace igraphics
}  // namespace iplug
