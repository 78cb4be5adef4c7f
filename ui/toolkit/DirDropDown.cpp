// The folder drop-down.
#include "ui/toolkit/DirDropDown.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/igraphics/IGraphics.h"
#include "ui/toolkit/StyleOwner.h"

using iplug::igraphics::EAlign;
using iplug::igraphics::EVAlign;
using iplug::igraphics::IColor;
using iplug::igraphics::IColorStop;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IPattern;
using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

namespace {

// 16 x 16 chevrons, one filled path each.
constexpr const char* kArrowLeftSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
    "<path d=\"M4.98595 9.11864L11.0139 15.0796L12.1451 13.961L6.11717 8L12.1451 2.03911L11.0139 "
    "0.920468L3.85474 8L3.85481 8.00006L4.98595 9.11864Z\"/></svg>";
constexpr const char* kArrowRightSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
    "<path d=\"M11.0139 6.88136L4.98595 0.92041L3.85474 2.03905L9.88271 8L3.8548 13.9609L4.98602 "
    "15.0795L12.1451 8L12.1451 7.99994L11.0139 6.88136Z\"/></svg>";

// Used by layout() to size an arrow from the widget's height: 20 px high gives round(11.2) = 11 px
// wide.
constexpr float kArrowWidthPerHeight = 0.56f;
constexpr float kTextMargin = 4.f;
// A held arrow is drawn at this larger scale, a resting one at kArrowScale; the difference is the
// press feedback.
constexpr float kPressedArrowScale = 0.95f;
constexpr float kArrowScale = 0.75f;
constexpr float kInnerShadowHeight = 8.f;

// The size test comes first because the unsigned subtraction would wrap for a tail longer than the
// text. An empty tail matches any text.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Accepts both slash kinds; a path without either comes back whole.
std::string lastComponent(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

DirDropDown::DirDropDown(const IRECT& bounds, std::string styleName,
                         iplug::igraphics::IActionFunction action, int arrows)
    : Widget(bounds, std::move(action)), arrows_(arrows) {
  styleName_ = std::move(styleName);
  // The second press of a quick double click arrives as another OnMouseDown, so fast clicks on an
  // arrow keep stepping.
  SetDblAsSingleClick(true);
  // The lambda holds this, and fillMenu() copies it into the sub-menus, so the widget must stay at
  // its address while a menu can answer.
  menu_.SetFunction([this](IPopupMenu* menu) { onMenuSelection(menu); });
}

// Scans with the path filter set at this moment, so set the filter first. The selected index is
// left alone; stepFolderSelection() checks it against the shown text before using it.
void DirDropDown::setFolder(std::string root, std::string extension) {
  rootFolder_ = std::move(root);
  extension_ = std::move(extension);
  files_ = scanFolderTree(rootFolder_, extension_, pathFilter_, false).files;
}

// With extension ".blob", "Drums/Kick.blob" is shown as "Drums/Kick". The recorded choice
// (selectedPath(), choiceKind()) is not touched.
void DirDropDown::setSelection(const std::string& path) {
  std::string shown = path;
  if (!extension_.empty() && endsWith(shown, extension_)) shown.resize(shown.size() - extension_.size());
  if (shown != shownText_) {
    shownText_ = std::move(shown);
    // false asks for a redraw without running the owner's action, so an owner may call this from
    // within that action.
    SetDirty(false);
  }
}

void DirDropDown::setModified(bool modified) {
  if (modified != modified_) {
    modified_ = modified;
    SetDirty(false);
  }
}

// Rescans first, so files added or removed since the last scan are taken into account, then
// records the new file as a file choice and runs the action.
void DirDropDown::step(int delta) {
  if (!rootFolder_.empty()) {
    std::vector<std::string> files = scanFolderTree(rootFolder_, extension_, pathFilter_, false).files;
    // A different count means the old index may now name another file; -1 makes
    // stepFolderSelection() find the place again from the shown text.
    if (files.size() != files_.size()) selectedIndex_ = -1;
    files_ = std::move(files);
  }
  const int next = stepFolderSelection(files_, selectedIndex_, shownText_, delta);
  if (next < 0) return;  // nothing to step to
  selectedIndex_ = next;
  const std::string& entry = files_[static_cast<size_t>(next)];
  // The list holds paths without extension, so it is put back here: "Drums/Kick" becomes
  // "Drums/Kick.blob".
  selectedPath_ = entry + extension_;
  chosenText_ = entry;
  shownText_ = entry;
  choiceKind_ = kFileChoice;
  chosenCommand_ = -1;
  modified_ = false;
  // true runs the owner's action, which reads the choice back, so every field above must be set by
  // now. The action may also replace files_, which would leave entry dangling; nothing uses it
  // after this.
  SetDirty(true);
}

// Turns the chosen item's tag back into a file or a command. A null menu or a menu closed without
// a choice changes nothing.
void DirDropDown::onMenuSelection(IPopupMenu* menu) {
  const IPopupMenu::Item* item = menu != nullptr ? menu->GetChosenItem() : nullptr;
  if (item == nullptr) return;
  const int tag = item->GetTag();
  // The tag indexes files_ as it was when the menu was filled, which is why OnMouseDown() replaces
  // list and menu together.
  const bool isFile = tag >= 0 && tag < static_cast<int>(files_.size());
  const bool isCommand =
      tag >= kCommandTagBase && tag - kCommandTagBase < static_cast<int>(extraItems_.size());
  // A command leaves the shown file name as it is.
  if (isFile) shownText_ = files_[static_cast<size_t>(tag)];
  // A command's tag, such as 1000002, normally lies beyond the file list, so the next step()
  // rejects it as an index and starts from the shown text instead.
  selectedIndex_ = tag;
  selectedPath_ = isFile ? files_[static_cast<size_t>(tag)] + extension_ : std::string();
  // For a command this is the owner's whole text, "Group|item" included, not just the label seen
  // in the sub-menu.
  chosenText_ = isCommand ? extraItems_[static_cast<size_t>(tag - kCommandTagBase)] : item->GetText();
  choiceKind_ = isFile ? kFileChoice : isCommand ? kCommandChoice : kOtherChoice;
  chosenCommand_ = isCommand ? tag - kCommandTagBase : -1;
  modified_ = false;
  SetDirty(true);
}

// Recurses through the item tree; a sub-menu is filled before it is added, and the item that holds
// it then owns it.
void DirDropDown::fillMenu(IPopupMenu& menu, const std::vector<FolderMenuItem>& items) {
  for (const FolderMenuItem& item : items) {
    if (item.separator) {
      menu.AddSeparator();
    } else if (item.submenu) {
      auto* submenu = new IPopupMenu();
      // The completion runs on the menu that holds the chosen item, so without its own copy of the
      // function a choice in a sub-menu would be lost.
      submenu->SetFunction(menu_.GetFunction());
      fillMenu(*submenu, item.children);
      menu.AddItem(item.text.c_str(), submenu);
    } else {
      // Index -1 appends, keeping the order of the tree; the tag is what onMenuSelection()
      // decodes.
      menu.AddItem(item.text.c_str(), -1, IPopupMenu::Item::kNoFlags, item.tag);
    }
  }
}

// A press on an arrow steps and ends there; a press elsewhere rescans the folder and opens the
// menu.
void DirDropDown::OnMouseDown(float x, float y, const IMouseMod&) {
  IRECT textRect;
  layout(textRect);  // the arrows are where the next draw puts them, also before the first
  for (int which = 0; which < 2; ++which) {
    const IRECT& r = arrowRects_[which];
    if (!r.Empty() && r.Contains(x, y)) {
      // Set before step(), so the redraw it asks for already shows the arrow held.
      pressedArrow_ = which;
      step(which == 0 ? -1 : +1);
      return;
    }
  }
  // Runs before the scan and the menu build, so changes the owner makes here to the extra items,
  // filter or folder show in this very menu.
  if (beforeOpen_) beforeOpen_(*this);
  menu_.Clear();
  FolderScan scan;
  if (!rootFolder_.empty()) scan = scanFolderTree(rootFolder_, extension_, pathFilter_, true);
  // File tags in the menu are indices into this list, so both must come from the same scan.
  // Without a root folder the list is empty and the menu holds just the commands.
  files_ = std::move(scan.files);
  fillMenu(menu_, buildFolderMenu(std::move(scan.items), extraItems_));
  const float ax = mRECT.L + anchorX_ * mRECT.W();
  const float ay = mRECT.T + anchorY_ * mRECT.H();
  // A zero-sized rectangle makes the anchor a point; the default fractions 0 and 1 give the bottom
  // left corner.
  if (IGraphics* ui = GetUI()) ui->CreatePopupMenu(*this, menu_, IRECT(ax, ay, ax, ay), 0);
}

void DirDropDown::OnMouseUp(float, float, const IMouseMod&) {
  if (pressedArrow_ >= 0) {
    pressedArrow_ = -1;
    SetDirty(false);
  }
}

// Sets arrowRects_ and hands back the text area. Draw() and OnMouseDown() both go through here, so
// the hit areas match what is drawn.
void DirDropDown::layout(IRECT& textRect) {
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  const float a = arrows_ == kNoArrows ? 0.f : std::round((B - T) * kArrowWidthPerHeight);
  switch (arrows_) {
    case kNoArrows:
      // Empty rectangles are skipped by both the hit test and the drawing loop.
      arrowRects_[0] = arrowRects_[1] = IRECT();
      textRect = IRECT(L + kTextMargin, T, R - kTextMargin, B);
      break;
    case kArrowsLeft:
      // With L = 0, R = 100 and a = 11 the arrows cover 0..11 and 11..22 and the text 26..96.
      arrowRects_[0] = IRECT(L, T, L + a, B);
      arrowRects_[1] = IRECT(L + a, T, L + 2.f * a, B);
      textRect = IRECT(L + 2.f * a + kTextMargin, T, R - kTextMargin, B);
      break;
    case kArrowsRight:
      arrowRects_[0] = IRECT(R - 2.f * a, T, R - a, B);
      arrowRects_[1] = IRECT(R - a, T, R, B);
      textRect = IRECT(L + kTextMargin, T, R - 2.f * a - kTextMargin, B);
      break;
    // Both ends, and also any value outside the enum.
    default:
      arrowRects_[0] = IRECT(L, T, L + a, B);
      arrowRects_[1] = IRECT(R - a, T, R, B);
      textRect = IRECT(L + a + kTextMargin, T, R - a - kTextMargin, B);
      break;
  }
}

void DirDropDown::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  float corner = 0.f;
  float border = 0.f;
  IColor borderColor;
  // With a style name the theme replaces the background and text colours from setColors() on each
  // draw; frame_ is not themed.
  if (style != nullptr && !styleName_.empty()) {
    background_ = style->getColorOr(styleName_ + "_bg", IColor(0, 0, 0, 0));
    text_ = style->getColor(styleName_ + "_text");
    corner = style->getValue(styleName_ + "_corner", 0.f);
    border = style->getValue(styleName_ + "_border", 0.f);
    if (border > 0.f) borderColor = style->getColor(styleName_ + "_border");
  }
  IRECT textRect;
  layout(textRect);
  const float T = mRECT.T, B = mRECT.B;
  if (background_.A > 0) g.FillRoundRect(background_, mRECT, corner);
  if (style != nullptr && !styleName_.empty()) {
    // The theme gives a fraction that becomes an alpha: 0.5 gives 127. The shadow fades from the
    // top edge over kInnerShadowHeight.
    const int shadow = static_cast<int>(style->getValue(styleName_ + "_bg_shadow", 0.f) * 255.f);
    if (shadow > 0) {
      g.PathRoundRect(mRECT, corner);
      g.PathFill(IPattern::CreateLinearGradient(
          0.f, T, 0.f, T + kInnerShadowHeight,
          {IColorStop(IColor(shadow, 0, 0, 0), 0.f), IColorStop(IColor(0, 0, 0, 0), 1.f)}));
    }
  }
  // Moving the outline in by half its width keeps the whole stroke inside the bounds: a 2 px
  // border is inset by 1 px.
  if (border > 0.f) g.DrawRoundRect(borderColor, mRECT.GetPadded(-border / 2.f), corner, nullptr, border);
  if (style != nullptr && !styleName_.empty()) {
    const int shine = static_cast<int>(style->getValue(styleName_ + "_bg_shine", 0.f) * 255.f);
    if (shine > 0) {
      g.PathRoundRect(mRECT, corner);
      // Runs upward from the bottom edge and fades out after corner + 2 px, so just the lower rim
      // is lit.
      g.PathStroke(IPattern::CreateLinearGradient(0.f, B, 0.f, B - corner - 2.f,
                                                  {IColorStop(IColor(shine, 255, 255, 255), 0.f),
                                                   IColorStop(IColor(0, 255, 255, 255), 1.f)}),
                   border);
    }
  }
  g.DrawRect(frame_, mRECT, nullptr, 1.f);

  std::string shown = fullPath_ ? shownText_ : lastComponent(shownText_);
  if (modified_) shown += "*";
  // A negative size follows the height: -0.55 in a 20 px widget gives 11.
  const float size = textSize_ < 0.f ? -textSize_ * mRECT.H() : textSize_;
  const IText text(size, text_, fontName_.empty() ? nullptr : fontName_.c_str(),
                   static_cast<EAlign>(std::clamp(textAlign_, 0, 2)), EVAlign::Middle);
  g.PathClipRegion(textRect);
  g.DrawText(text, shown.c_str(), textRect);
  // Lifts the clip again; otherwise the arrows, which lie outside textRect, would be cut away.
  g.PathClipRegion();

  for (int which = 0; which < 2; ++which) {
    const IRECT& r = arrowRects_[which];
    if (r.Empty()) continue;
    const char* svg = which == 0 ? kArrowLeftSvg : kArrowRightSvg;
    const iplug::igraphics::ISVG icon =
        g.LoadSVG(which == 0 ? "arrowLeft" : "arrowRight", svg, static_cast<int>(std::strlen(svg)));
    if (!icon.IsValid()) continue;
    const float scale = pressedArrow_ == which ? kPressedArrowScale : kArrowScale;
    g.DrawSVG(icon, fitIconBox(r, icon.W(), icon.H(), scale), nullptr, &text_, &text_);
  }
}
