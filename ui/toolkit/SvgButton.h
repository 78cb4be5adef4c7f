// SvgButton: a button drawn as an SVG icon, bare or on a themed rounded box, with an optional
// short text. A press fires the action; in drag mode vertical drags and the release fire it too,
// with the movement in dragDelta(). UI thread only.
#pragma once

#include <string>

#include "ui/toolkit/Widget.h"

class SvgButton : public Widget {
 public:
  SvgButton(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::ISVG& icon,
            std::string styleName, iplug::igraphics::IActionFunction action);

  // The icon rectangle: the icon's aspect kept, scale of the fitting size, centred in the draw
  // rectangle; an empty rectangle at the centre for an icon without size.
  void fitIcon(float scale);
  void setBounds(const iplug::igraphics::IRECT& r) override;
  void onDisplayTick() override;

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;

  float dragDelta() const { return dragDelta_; }
  bool pressed() const { return pressed_ != 0; }
  void setIconOnly(bool iconOnly) { iconOnly_ = iconOnly ? 1 : 0; }
  void setDragMode(bool dragMode) { dragMode_ = dragMode ? 1 : 0; }
  void setDimmed(bool dimmed) { dimmed_ = dimmed ? 1 : 0; }
  // Two icons: icon for the off state, onIcon for the on state, each in "_off" / "_on" colours.
  void setStateIcons(const iplug::igraphics::ISVG& onIcon) {
    stateIcons_ = 2;
    secondIcon_ = onIcon;
  }
  void setText(std::string text) { text_ = std::move(text); }
  void setTextRect(const iplug::igraphics::IRECT& r) { textRect_ = r; }
  void setTextSize(float size) { textSize_ = size; }
  void setFontName(const char* font) { fontName_ = font; }
  const iplug::igraphics::IRECT& iconRect() const { return iconRect_; }

 private:
  int iconOnly_ = 0;
  float dragDelta_ = 0.f;  // vertical movement of the last drag event
  int pressed_ = 0;
  int dragMode_ = 0;
  int dimmed_ = 0;
  int stateIcons_ = 1;
  int shownState_ = -1;  // integer part of the control value at the last draw
  iplug::igraphics::ISVG icon_;        // not owned
  iplug::igraphics::ISVG secondIcon_;  // not owned
  iplug::igraphics::IRECT iconRect_;
  iplug::igraphics::IRECT boxRect_;
  iplug::igraphics::IRECT textRect_;  // zero area: the whole draw rectangle
  std::string text_;
  float textSize_ = 0.f;  // 0 or less: 0.8 x the text rectangle's height
  const char* fontName_ = nullptr;
  float iconScale_ = 0.8f;
};
