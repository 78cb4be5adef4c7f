// IPopupMenu: a menu of items with text, tag and flags; an item may own a sub-menu. The platform
// shows it; when the user chooses an item, the menu or sub-menu holding that item records the
// choice and its own function is called with it. A dismissed menu calls nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplug {
namespace igraphics {

class IPopupMenu {
 public:
  class Item {
   public:
    enum Flags { kNoFlags = 0, kDisabled = 1 << 0, kTitle = 1 << 1, kChecked = 1 << 2, kSeparator = 1 << 3 };

    Item(const char* text, int flags = kNoFlags, int tag = -1);
    Item(const char* text, IPopupMenu* submenu, int tag = -1);  // takes ownership of submenu
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    const char* GetText() const { return text_.c_str(); }
    void SetText(const char* text) { text_ = text != nullptr ? text : ""; }
    int GetTag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }
    int GetFlags() const { return flags_; }
    IPopupMenu* GetSubmenu() const { return submenu_.get(); }
    void SetSubmenu(IPopupMenu* submenu) { submenu_.reset(submenu); }  // takes ownership
    bool GetEnabled() const { return (flags_ & kDisabled) == 0; }
    bool GetChecked() const { return (flags_ & kChecked) != 0; }
    bool GetIsTitle() const { return (flags_ & kTitle) != 0; }
    bool GetIsSeparator() const { return (flags_ & kSeparator) != 0; }
    void SetEnabled(bool enabled) { SetFlag(kDisabled, !enabled); }
    void SetChecked(bool checked) { SetFlag(kChecked, checked); }
    void SetTitle(bool title) { SetFlag(kTitle, title); }

   private:
    void SetFlag(int flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
    std::string text_;
    std::unique_ptr<IPopupMenu> submenu_;
    int flags_ = kNoFlags;
    int tag_ = -1;
  };

  using MenuFunction = std::function<void(IPopupMenu*)>;

  explicit IPopupMenu(const char* rootTitle = "", std::initializer_list<const char*> items = {},
                      MenuFunction function = nullptr);
  IPopupMenu(const IPopupMenu&) = delete;
  IPopupMenu& operator=(const IPopupMenu&) = delete;
  ~IPopupMenu();

  // index -1 appends, 0 inserts at the top; an index past the end appends. Returns the new item.
  Item* AddItem(Item* item, int index = -1);  // takes ownership
  Item* AddItem(const char* text, int index = -1, int itemFlags = Item::kNoFlags, int tag = -1);
  Item* AddItem(const char* text, int index, IPopupMenu* submenu);  // the item owns submenu
  Item* AddItem(const char* text, IPopupMenu* submenu, int index = -1);
  // A separator item: empty text, the separator flag, tag -1.
  Item* AddSeparator(int index = -1);
  void RemoveItem(int index);  // out of range: nothing
  // Deletes every item (and their sub-menus) and forgets the chosen item.
  void Clear();

  int NItems() const { return static_cast<int>(items_.size()); }
  Item* GetItem(int index) const;  // null when out of range
  const char* GetItemText(int index) const;
  const char* GetRootTitle() const { return title_.c_str(); }
  void SetRootTitle(const char* title) { title_ = title != nullptr ? title : ""; }

  // The menu's completion, run by the framework after an item of this menu was chosen.
  void SetFunction(MenuFunction function) { function_ = std::move(function); }
  const MenuFunction& GetFunction() const { return function_; }
  void ExecFunction() {
    if (function_) function_(this);
  }

  // The chosen item of this menu (null until a choice, and after Clear).
  void SetChosenItemIdx(int index) { chosen_ = index; }
  int GetChosenItemIdx() const { return chosen_; }
  Item* GetChosenItem() const { return GetItem(chosen_); }

 private:
  std::string title_;
  std::vector<std::unique_ptr<Item>> items_;
  MenuFunction function_;
  int chosen_ = -1;
};

}  // namespace igraphics
}  // namespace iplug
