// DirDropDown: shows one file of a folder tree (a preset, a sound, a theme) and pops up a menu of
// every matching file, sub-folders as sub-menus, below the owner's command items; optional arrows
// step to the previous or next file. The owner's action reads the choice back: choiceKind() says
// whether a file (selectedPath()) or a command (chosenCommand(), chosenText()) was chosen, so a
// file named like a command still loads as a file. UI thread only; scans run synchronously.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/igraphics/IPopupMenu.h"
#include "ui/toolkit/FolderMenu.h"
#include "ui/toolkit/Widget.h"

class DirDropDown : public Widget {
 public:
  // Where the two step arrows go: none, both at the left, both at the right, one at each end.
  enum Arrows : int { kNoArrows = 0, kArrowsLeft = 1, kArrowsRight = 2, kArrowsBothEnds = 3 };
  enum ChoiceKind : int { kNoChoice = 0, kFileChoice, kCommandChoice, kOtherChoice };
  using BeforeOpen = std::function<void(DirDropDown&)>;

  DirDropDown(const iplug::igraphics::IRECT& bounds, std::string styleName,
              iplug::igraphics::IActionFunction action, int arrows);

  // root: a folder path ending in "/"; extension with its dot (".blob"). Rescans the file list.
  void setFolder(std::string root, std::string extension);
  // Shows path (its extension removed when it has it); the selected index stays.
  void setSelection(const std::string& path);
  void setModified(bool modified);
  // The previous (-1) or next (+1) file, wrapping; nothing with an empty list.
  void step(int delta);
  // Run by the menu's completion with the menu or sub-menu holding the chosen item.
  void onMenuSelection(iplug::igraphics::IPopupMenu* menu);

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;

  // ---- Set by the owner
  std::vector<std::string>& extraItems() { return extraItems_; }  // "Command" or "Group|item"
  void setBeforeOpen(BeforeOpen callback) { beforeOpen_ = std::move(callback); }
  void setPathFilter(std::string filter) { pathFilter_ = std::move(filter); }
  void setFullPath(bool full) { fullPath_ = full; }
  void setTextSize(float size) { textSize_ = size; }  // negative: a fraction of the height
  void setTextAlign(int align) { textAlign_ = align; }
  void setPopupAnchor(float fx, float fy) { anchorX_ = fx, anchorY_ = fy; }
  void setColors(iplug::igraphics::IColor background, iplug::igraphics::IColor frame,
                 iplug::igraphics::IColor text) {
    background_ = background, frame_ = frame, text_ = text;
  }

  // ---- The choice, for the owner's action
  ChoiceKind choiceKind() const { return choiceKind_; }
  // Index into extraItems() of the chosen command; -1 unless choiceKind() is kCommandChoice.
  int chosenCommand() const { return chosenCommand_; }
  const std::string& chosenText() const { return chosenText_; }
  const std::string& selectedPath() const { return selectedPath_; }  // relative, with extension
  int selectedIndex() const { return selectedIndex_; }
  const std::string& shownText() const { return shownText_; }
  const std::string& rootFolder() const { return rootFolder_; }
  const std::string& extension() const { return extension_; }
  const std::vector<std::string>& fileList() const { return files_; }
  bool modified() const { return modified_; }
  iplug::igraphics::IPopupMenu& menu() { return menu_; }
  // Arrow rectangles of the last draw (zero-sized without arrows).
  const iplug::igraphics::IRECT& arrowRect(int which) const { return arrowRects_[which]; }

 private:
  void fillMenu(iplug::igraphics::IPopupMenu& menu, const std::vector<FolderMenuItem>& items);
  void layout(iplug::igraphics::IRECT& textRect);

  int arrows_;
  std::vector<std::string> extraItems_;
  float anchorX_ = 0.f;  // fractions of the width and height where the menu opens
  float anchorY_ = 1.f;
  iplug::igraphics::IColor background_{0, 0, 0, 0};
  iplug::igraphics::IColor frame_{0, 0, 0, 0};
  iplug::igraphics::IColor text_{255, 0, 0, 0};
  std::string shownText_;  // relative path without extension
  int selectedIndex_ = -1;
  float textSize_ = -0.55f;
  std::string fontName_ = "mainFont";
  int textAlign_ = 0;
  bool fullPath_ = false;
  std::string rootFolder_;
  std::string extension_;
  std::string pathFilter_;
  std::string selectedPath_;
  std::string chosenText_;
  ChoiceKind choiceKind_ = kNoChoice;
  int chosenCommand_ = -1;
  BeforeOpen beforeOpen_;
  iplug::igraphics::IPopupMenu menu_;
  std::vector<std::string> files_;
  bool modified_ = false;
  iplug::igraphics::IRECT arrowRects_[2];
  int pressedArrow_ = -1;  // 0 left, 1 right
};
