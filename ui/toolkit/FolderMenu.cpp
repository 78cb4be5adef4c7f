// The folder drop-down's scan, menu and steps.
#include "ui/toolkit/FolderMenu.h"

#include <algorithm>

#include "core/Files.h"
#include "core/Text.h"

namespace {

// Scans a folder tree into a flat file list and, on request, a menu tree, joins that tree with the
// owner's commands, and works out arrow steps over the list. A file's tag is its index in the list
// of the same scan, so the two belong together. Scans with and without a menu walk the tree alike,
// so an index taken from a menu can still serve a later step if the folder is unchanged.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Case-insensitive name order of the menu's sorted insertions.
bool itemBefore(const std::string& a, const std::string& b) { return compareNames(a, b); }

// Needs items already in compareNames order. Equal names go after those present, so they keep
// their order of insertion.
void insertSorted(std::vector<FolderMenuItem>& items, FolderMenuItem item) {
  const auto at = std::upper_bound(items.begin(), items.end(), item,
                                   [](const FolderMenuItem& x, const FolderMenuItem& y) {
                                     return itemBefore(x.text, y.text);
                                   });
  items.insert(at, std::move(item));
}

// scanLevel() calls this on the way back up, after the children were pruned, so a chain of folders
// without a matching file disappears entirely.
void pruneEmptySubmenus(std::vector<FolderMenuItem>& items) {
  items.erase(std::remove_if(items.begin(), items.end(),
                             [](const FolderMenuItem& item) {
                               return item.submenu && item.children.empty();
                             }),
              items.end());
}

// One folder level: subPath is "" or ends in "/", and matches go to scan.files. A null menu
// gathers the files alone.
void scanLevel(const std::string& root, const std::string& subPath, const std::string& extension,
               const std::string& pathFilter, int depth, FolderScan& scan,
               std::vector<FolderMenuItem>* menu) {
  ListOptions options;
  options.skipHidden = true;
  options.sort = true;
  options.followFolderLinks = false;  // a link loop would never end
  for (const DirEntry& entry : listDirectory(root + subPath, options)) {
    if (entry.folder) {
      // At the depth limit sub-folders are passed over, but the files of this level are still
      // taken.
      if (depth < 1) continue;
      std::vector<FolderMenuItem> children;
      scanLevel(root, subPath + entry.name + "/", extension, pathFilter, depth - 1, scan,
                menu != nullptr ? &children : nullptr);
      if (menu != nullptr) {
        FolderMenuItem folder;
        folder.text = entry.name;
        folder.submenu = true;
        folder.children = std::move(children);
        insertSorted(*menu, std::move(folder));
      }
    } else if (endsWith(entry.name, extension) &&
               (subPath + entry.name).find(pathFilter) != std::string::npos) {
      // The path filter above saw the name with its extension; from here on the extension is gone.
      const std::string stem = entry.name.substr(0, entry.name.size() - extension.size());
      if (menu != nullptr) {
        FolderMenuItem file;
        file.text = stem;
        // The size before the push below is the index the file is about to get, so the first file
        // has tag 0.
        file.tag = static_cast<int>(scan.files.size());
        menu->push_back(std::move(file));
      }
      scan.files.push_back(subPath + stem);
    }
  }
  if (menu != nullptr) pruneEmptySubmenus(*menu);
}

}  // namespace

FolderScan scanFolderTree(const std::string& root, const std::string& extension,
                          const std::string& pathFilter, bool withMenu) {
  FolderScan scan;
  if (root.empty()) return scan;
  scanLevel(root, "", extension, pathFilter, ListOptions{}.maxDepth, scan,
            withMenu ? &scan.items : nullptr);
  return scan;
}

std::vector<FolderMenuItem> buildFolderMenu(std::vector<FolderMenuItem> scanned,
                                            const std::vector<std::string>& extras) {
  std::vector<FolderMenuItem> commands;
  std::vector<FolderMenuItem> groups;
  // Last to first: each plain command goes to the top (so they keep their list order) and each
  // new group is appended when first met on this backward walk.
  for (size_t k = extras.size(); k-- > 0;) {
    const std::vector<std::string> pieces = splitByChar(extras[k], '|');
    // The tag comes from the position in extras, not in the menu, so sorting and grouping cannot
    // change which command it names: for {"Save", "Kits|Jazz"} the tags are 1000000 and 1000001.
    const int tag = kCommandTagBase + static_cast<int>(k);
    if (pieces.size() < 2) {
      FolderMenuItem command;
      command.text = extras[k];
      command.tag = tag;
      commands.insert(commands.begin(), std::move(command));
      continue;
    }
    auto group = std::find_if(groups.begin(), groups.end(), [&](const FolderMenuItem& g) {
      return g.text == pieces[0];
    });
    if (group == groups.end()) {
      FolderMenuItem made;
      made.text = pieces[0];
      made.submenu = true;
      groups.push_back(std::move(made));
      // push_back() may move the vector's storage, so the iterator is taken anew.
      group = groups.end() - 1;
    }
    FolderMenuItem item;
    item.text = pieces[1];
    item.tag = tag;
    insertSorted(group->children, std::move(item));
  }
  std::vector<FolderMenuItem> menu = std::move(commands);
  if (!menu.empty() && !scanned.empty()) {
    FolderMenuItem separator;
    separator.separator = true;
    menu.push_back(std::move(separator));
  }
  for (FolderMenuItem& item : scanned) menu.push_back(std::move(item));
  for (FolderMenuItem& group : groups) menu.push_back(std::move(group));
  return menu;
}

bool entryShows(const std::string& entry, const std::string& text) {
  if (text.empty() || !endsWith(entry, text)) return false;
  const size_t start = entry.size() - text.size();
  // The match must start at a path component: in "Drums/BigKick" the text "Kick" starts at 9,
  // after a "g", and fails, while "BigKick" starts at 6, after the "/".
  return start == 0 || entry[start - 1] == '/';
}

int stepFolderSelection(const std::vector<std::string>& files, int selected,
                        const std::string& shownText, int delta) {
  const int count = static_cast<int>(files.size());
  if (count == 0) return -1;
  // The index is trusted only while its entry still shows the text; after a rescan or
  // setSelection() it may point at another file.
  if (selected < 0 || selected >= count || !entryShows(files[static_cast<size_t>(selected)], shownText)) {
    selected = -1;
  }
  if (selected < 0 && !shownText.empty()) {
    // An exact path wins over a tail match, so "Kick" finds a top-level "Kick" even when
    // "Drums/Kick" comes earlier in the list.
    const auto equal = std::find(files.begin(), files.end(), shownText);
    if (equal != files.end()) {
      selected = static_cast<int>(equal - files.begin());
    } else {
      const auto shows = std::find_if(files.begin(), files.end(), [&](const std::string& entry) {
        return entryShows(entry, shownText);
      });
      if (shows != files.end()) selected = static_cast<int>(shows - files.begin());
    }
  }
  int next = selected + delta;
  // With 5 files, 4 + 1 wraps to 0 and 0 - 1 to 4. Without a selection (-1), +1 gives 0 directly
  // and -1 gives -2, which wraps to 4.
  if (next < 0 || next >= count) next = delta < 1 ? count - 1 : 0;
  return next;
}
