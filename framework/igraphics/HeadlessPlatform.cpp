// The headless platform: scripted answers, recorded requests.
#include "framework/igraphics/HeadlessPlatform.h"

#include <functional>

#include "framework/igraphics/IGraphics.h"

namespace iplug {
namespace igraphics {
namespace {

// The menu holding the first item with tag (depth first), with that item's index.
IPopupMenu* findTag(IPopupMenu& menu, int tag, int& index) {
  for (int i = 0; i < menu.NItems(); ++i) {
    IPopupMenu::Item* item = menu.GetItem(i);
    // An item that opens a sub-menu is searched through but never matched by its own tag.
    if (item->GetSubmenu() != nullptr) {
      if (IPopupMenu* found = findTag(*item->GetSubmenu(), tag, index)) return found;
    } else if (!item->GetIsSeparator() && item->GetTag() == tag) {
      // The index counts within the menu returned here, which may be a sub-menu, and is written
      // only on a match.
      index = i;
      return &menu;
    }
  }
  return nullptr;
}

}  // namespace

// One index per menu level: {2, 0} chooses the first item in the sub-menu of the third. Answers
// are queued and each menu shown uses up one, oldest first.
void HeadlessPlatform::ChooseMenuItem(std::vector<int> path) {
  MenuAnswer answer;
  answer.kind = MenuAnswer::Path;
  answer.path = std::move(path);
  menuAnswers_.push_back(std::move(answer));
}

// One text per level, compared exactly; the texts are turned into indices only when the menu is
// answered.
void HeadlessPlatform::ChooseMenuText(std::vector<std::string> texts) {
  MenuAnswer answer;
  answer.kind = MenuAnswer::Text;
  answer.texts = std::move(texts);
  menuAnswers_.push_back(std::move(answer));
}

void HeadlessPlatform::ChooseMenuTag(int tag) {
  MenuAnswer answer;
  answer.kind = MenuAnswer::Tag;
  answer.tag = tag;
  menuAnswers_.push_back(std::move(answer));
}

// Takes a place in the queue like any other answer, so it closes one menu and leaves later answers
// for later menus.
void HeadlessPlatform::DismissMenu() { menuAnswers_.push_back(MenuAnswer()); }

// False when no entry is open or no graphics is attached. The open flag is left alone here;
// HideTextEntry clears it.
bool HeadlessPlatform::CompleteTextEntry(const char* text) {
  if (!textEntryOpen_ || graphics_ == nullptr) return false;
  return graphics_->CompleteTextEntry(text);
}

bool HeadlessPlatform::CancelTextEntry() {
  if (!textEntryOpen_ || graphics_ == nullptr) return false;
  return graphics_->CancelTextEntry();
}

// Returns copies in the order recorded, so the result stays valid while further requests come in.
std::vector<HeadlessPlatform::Request> HeadlessPlatform::RequestsOf(const std::string& kind) const {
  std::vector<Request> found;
  for (const Request& r : requests_)
    if (r.kind == kind) found.push_back(r);
  return found;
}

void HeadlessPlatform::Record(const char* kind, std::string text, std::string detail, IRECT bounds) {
  requests_.push_back(Request{kind, std::move(text), std::move(detail), bounds});
}

// Only notes the size, for example as "800 x 600".
void HeadlessPlatform::ResizeWindow(int widthPixels, int heightPixels) {
  Record("resize", "", std::to_string(widthPixels) + " x " + std::to_string(heightPixels));
}

// Returns the menu that holds the chosen item, with the index set on it, or null for no choice.
// The answer is used up even if it matches nothing, and an empty queue counts as a dismissal.
IPopupMenu* HeadlessPlatform::NextMenuChoice(IPopupMenu& menu) {
  if (menuAnswers_.empty()) return nullptr;
  const MenuAnswer answer = menuAnswers_.front();
  menuAnswers_.pop_front();
  if (answer.kind == MenuAnswer::Tag) {
    int index = -1;
    IPopupMenu* holder = findTag(menu, answer.tag, index);
    if (holder != nullptr) holder->SetChosenItemIdx(index);
    return holder;
  }
  std::vector<int> path = answer.path;
  if (answer.kind == MenuAnswer::Text) {  // texts to indices, level by level
    path.clear();
    IPopupMenu* current = &menu;
    for (size_t level = 0; current != nullptr && level < answer.texts.size(); ++level) {
      int found = -1;
      // The search stops at the first match, so of several items with the same text the first one
      // wins.
      for (int i = 0; i < current->NItems() && found < 0; ++i)
        if (answer.texts[level] == current->GetItem(i)->GetText()) found = i;
      if (found < 0) return nullptr;
      path.push_back(found);
      current = current->GetItem(found)->GetSubmenu();
    }
    if (path.size() != answer.texts.size()) return nullptr;  // more texts than levels
  }
  if (answer.kind != MenuAnswer::Dismiss && !path.empty()) {
    IPopupMenu* current = &menu;
    // For {2, 0}, level 0 steps into the sub-menu of item 2, and level 1, the last, marks item 0
    // there and returns that sub-menu.
    for (size_t level = 0; level < path.size(); ++level) {
      IPopupMenu::Item* item = current->GetItem(path[level]);
      // Checked at every level, so a disabled parent blocks the items below it as well.
      if (item == nullptr || item->GetIsSeparator() || !item->GetEnabled()) return nullptr;
      if (level + 1 == path.size()) {
        if (item->GetSubmenu() != nullptr) return nullptr;  // a sub-menu is opened, not chosen
        current->SetChosenItemIdx(path[level]);
        return current;
      }
      current = item->GetSubmenu();
      if (current == nullptr) return nullptr;
    }
  }
  // Reached by a dismissal or an empty path.
  return nullptr;
}

// Unless answers are to come later, the completion runs right here, before the call that showed
// the menu or prompt has returned.
void HeadlessPlatform::Hold(Held held) {
  if (!answerLater_) {
    held.answer();
    return;
  }
  held_.push_back(std::move(held));
}

void HeadlessPlatform::DeliverAnswers() {
  // An answer may ask again (a choice that opens a prompt): that one waits for the next delivery.
  std::deque<Held> due;
  // Emptying held_ first also keeps the loop valid, since an answer that asks again appends to
  // held_ and not to the list being walked.
  due.swap(held_);
  for (Held& h : due) h.answer();
}

void HeadlessPlatform::ShowPopupMenu(IPopupMenu& menu, const IRECT& anchor, MenuCompletion completion) {
  DismissPopupMenu();  // one menu at a time, as on a screen
  Record("menu", menu.GetRootTitle(), std::to_string(menu.NItems()) + " items", anchor);
  Held held;
  // The choice is taken on delivery, so an answer queued after the menu was shown still counts.
  // The menu is held by reference and must live until then.
  held.answer = [this, &menu, completion] { completion(NextMenuChoice(menu)); };
  held.dismiss = [completion] { completion(nullptr); };
  Hold(std::move(held));
}

void HeadlessPlatform::DismissPopupMenu() {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (!it->dismiss) continue;  // only a menu can be dismissed
    // The callback is moved out and its entry erased before the call, because the completion may
    // show another menu and change held_, which would invalidate the iterator. The scripted answer
    // stays in the queue for the next menu.
    const std::function<void()> dismiss = std::move(it->dismiss);
    held_.erase(it);
    dismiss();
    return;
  }
}

void HeadlessPlatform::ShowTextEntry(const IText& /*style*/, const IRECT& bounds, const char* text) {
  Record("textEntry", text != nullptr ? text : "", "", bounds);
  textEntryOpen_ = true;
}

void HeadlessPlatform::HideTextEntry() {
  // Recorded only when an entry was open, so repeated calls leave one record.
  if (textEntryOpen_) Record("hideTextEntry", "");
  textEntryOpen_ = false;
}

EMsgBoxResult HeadlessPlatform::NextMessageAnswer() {
  // A message box without a scripted answer is confirmed with OK.
  if (messageAnswers_.empty()) return kOK;
  const EMsgBoxResult result = messageAnswers_.front();
  messageAnswers_.pop_front();
  return result;
}

std::vector<std::string> HeadlessPlatform::NextFileAnswer() {
  // Without a scripted answer the prompts report no file: an empty string for one file, an empty
  // list for several.
  if (fileAnswers_.empty()) return {};
  std::vector<std::string> answer = std::move(fileAnswers_.front());
  fileAnswers_.pop_front();
  return answer;
}

void HeadlessPlatform::ShowMessageBox(const char* text, const char* caption, EMsgBoxType /*type*/,
                                      MessageBoxCompletion completion) {
  Record("messageBox", text != nullptr ? text : "", caption != nullptr ? caption : "");
  // The null dismiss callback keeps DismissPopupMenu from closing a message box or file prompt.
  Hold(Held{[this, completion] { completion(NextMessageAnswer()); }, nullptr});
}

void HeadlessPlatform::PromptForFile(const std::string& fileName, const std::string& dir, EFileAction action,
                                     const char* ext, FileCompletion completion) {
  // The detail reads like "save /tmp [wav]".
  Record("promptForFile", fileName,
         (action == EFileAction::Save ? "save " : "open ") + dir + " [" + (ext != nullptr ? ext : "") + "]");
  Hold(Held{[this, completion] {
              const std::vector<std::string> answer = NextFileAnswer();
              // Only the first name of the answer is passed on; any others are dropped with it.
              completion(answer.empty() ? std::string() : answer.front());
            }, nullptr});
}

void HeadlessPlatform::PromptForFiles(const std::string& dir, const char* ext, bool multiple,
                                      FilesCompletion completion) {
  Record("promptForFiles", dir, std::string(multiple ? "multiple" : "single") + " [" + (ext != nullptr ? ext : "") + "]");
  Hold(Held{[this, completion, multiple] {
              std::vector<std::string> answer = NextFileAnswer();
              // A prompt for a single file never reports more than one, even if more were
              // scripted.
              if (!multiple && answer.size() > 1) answer.resize(1);
              completion(answer);
            }, nullptr});
}

bool HeadlessPlatform::OpenURL(const char* url) {
  Record("openURL", url != nullptr ? url : "");
  // Nothing is opened; the caller gets the preset result, so both outcomes can be played through.
  return openURLResult_;
}

bool HeadlessPlatform::RevealPath(const char* path, bool select) {
  Record("reveal", path != nullptr ? path : "", select ? "select" : "");
  return true;
}

bool HeadlessPlatform::DragFileOut(const char* path, const IRECT& iconBounds) {
  Record("dragOut", path != nullptr ? path : "", "", iconBounds);
  return true;
}

void HeadlessPlatform::HideMouseCursor(bool hide, bool lock) {
  Record("hideCursor", "", std::string(hide ? "hide" : "show") + (lock ? " lock" : ""));
  // The flag follows hide alone; lock appears only in the record, as in "hide lock".
  cursorHidden_ = hide;
}

void HeadlessPlatform::ReleaseMouseCapture() { Record("releaseCapture", ""); }

}  // namespace igraphics
}  // namespace iplug
