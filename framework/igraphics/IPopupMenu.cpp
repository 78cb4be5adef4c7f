// The popup menu's item list: insertion, removal, ownership of sub-menus, the chosen item.
#include "framework/igraphics/IPopupMenu.h"

namespace iplug {
namespace igraphics {

// Builds and edits a menu's item list, which owns its items. The text, sub-menu and separator
// calls each wrap their arguments in a new Item and pass it to AddItem(Item*, int), the one place
// that inserts. Removing an item also corrects the chosen index, and a lookup by index checks the
// range first.
IPopupMenu::Item::Item(const char* text, int flags, int tag)
    : text_(text != nullptr ? text : ""), flags_(flags), tag_(tag) {}

IPopupMenu::Item::Item(const char* text, IPopupMenu* submenu, int tag)
    : text_(text != nullptr ? text : ""), submenu_(submenu), tag_(tag) {}

IPopupMenu::IPopupMenu(const char* rootTitle, std::initializer_list<const char*> items,
                       MenuFunction function)
    : title_(rootTitle != nullptr ? rootTitle : ""), function_(std::move(function)) {
  for (const char* text : items) AddItem(text);
}

IPopupMenu::~IPopupMenu() = default;

IPopupMenu::Item* IPopupMenu::AddItem(Item* item, int index) {
  // Owned from the first step, so the item is freed if growing the vector throws.
  std::unique_ptr<Item> owned(item);
  if (index < 0 || index >= NItems()) {
    items_.push_back(std::move(owned));
    return items_.back().get();
  }
  return items_.insert(items_.begin() + index, std::move(owned))->get();
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, int index, int itemFlags, int tag) {
  return AddItem(new Item(text, itemFlags, tag), index);
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, int index, IPopupMenu* submenu) {
  return AddItem(new Item(text, submenu), index);
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, IPopupMenu* submenu, int index) {
  return AddItem(new Item(text, submenu), index);
}

IPopupMenu::Item* IPopupMenu::AddSeparator(int index) {
  return AddItem(new Item("", Item::kSeparator, -1), index);
}

void IPopupMenu::RemoveItem(int index) {
  if (index < 0 || index >= NItems()) return;
  items_.erase(items_.begin() + index);
  // Later items move down one place: with item 3 chosen, removing item 1 makes the choice 2, while
  // removing item 3 itself leaves -1.
  if (chosen_ == index) chosen_ = -1;
  else if (chosen_ > index) --chosen_;
}

void IPopupMenu::Clear() {
  items_.clear();
  chosen_ = -1;
}

// A chosen index of -1 comes out as null here, which GetChosenItem relies on.
IPopupMenu::Item* IPopupMenu::GetItem(int index) const {
  return index >= 0 && index < NItems() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

// The pointer is into the item's own string, so it lasts until that text changes or the item is
// deleted.
const char* IPopupMenu::GetItemText(int index) const {
  const Item* item = GetItem(index);
  return item != nullptr ? item->GetText() : "";
}

}  // namespace igraphics
}  // namespace iplug
