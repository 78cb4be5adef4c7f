// The folder drop-down's menu and arrow steps, apart from any widget: the folder scan (sub-folders
// as sub-menus, empty ones pruned), the owner's command items and the step to the previous or next
// file. Pure functions over the file system and plain data; DirDropDown turns the tree into a
// popup menu.
#pragma once

#include <string>
#include <vector>

// One menu entry: a file (tag = its index in the file list), a command (tag = kCommandTagBase +
// its index in the extra items), a sub-menu (folder or command group; tag -1) or a separator.
struct FolderMenuItem {
  std::string text;
  int tag = -1;
  bool separator = false;
  bool submenu = false;
  std::vector<FolderMenuItem> children;  // the sub-menu's items
};

constexpr int kCommandTagBase = 1000000;

struct FolderScan {
  std::vector<std::string> files;      // relative paths without extension, in scan order
  std::vector<FolderMenuItem> items;   // the top level: sub-folders (sorted), then files (sorted)
};

// Every file below root (a folder path ending in "/") whose name ends with extension
// (case-sensitive) and whose relative path contains pathFilter (case-sensitive; "" matches all).
// Names starting with "." are skipped; symbolic links to folders are not followed, and the scan
// descends at most ListOptions' depth limit, as listFiles does. withMenu: also build the items.
FolderScan scanFolderTree(const std::string& root, const std::string& extension,
                          const std::string& pathFilter, bool withMenu);

// The whole menu: the plain commands of extras (texts without "|") in list order at the top, a
// separator when both they and the scanned items are there, the scanned items, then one sub-menu
// per command group ("Group|item" texts), in the order a walk from the last extra item meets
// them, each holding its items sorted.
std::vector<FolderMenuItem> buildFolderMenu(std::vector<FolderMenuItem> scanned,
                                            const std::vector<std::string>& extras);

// True when the entry shows text: equal, or text is its last whole path components
// ("Drums/BigKick" shows "BigKick" and "Drums/BigKick", not "Kick").
bool entryShows(const std::string& entry, const std::string& text);

// The arrows' step over files from the selection (or, without one, the entry showing shownText):
// the index after adding delta, wrapping both ways; with no selection +1 gives the first entry and
// -1 the last. -1 for an empty list.
int stepFolderSelection(const std::vector<std::string>& files, int selected,
                        const std::string& shownText, int delta);
