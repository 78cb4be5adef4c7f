// The icon button.
#include "ui/toolkit/SvgButton.h"

#include <algorithm>

#include "framework/igraphics/IGraphics.h"
#include "ui/toolkit/ColorHelpers.h"
#include "ui/toolkit/StyleOwner.h"

using iplug::igraphics::EAlign;
using iplug::igraphics::EVAlign;
using iplug::igraphics::IColor;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

namespace {

// Draws a button in one of three looks, tried in this order: a bare icon, a pair of on and off
// icons, or an icon on a themed box. The mouse handlers update pressed_ and dragDelta_ before they
// call SetDirty, so the action reads the new state through pressed() and dragDelta(). Draw records
// the value it showed, and the display tick compares against that to notice changes made
// elsewhere.
constexpr float kPressedShade = 0.7f;
const IColor kTransparent(0, 0, 0, 0);

bool drawable(const iplug::igraphics::ISVG& icon) {
  return icon.IsValid() && icon.W() > 0.f && icon.H() > 0.f;
}

}  // namespace

SvgButton::SvgButton(const IRECT& bounds, const iplug::igraphics::ISVG& icon, std::string styleName,
                     iplug::igraphics::IActionFunction action)
    : Widget(bounds, std::move(action)), icon_(icon), secondIcon_(icon), boxRect_(bounds) {
  styleName_ = std::move(styleName);
  fitIcon(0.8f);
}

void SvgButton::fitIcon(float scale) {
  iconScale_ = scale;
  iconRect_ = fitIconBox(mRECT, icon_.W(), icon_.H(), scale);
}

void SvgButton::setBounds(const IRECT& r) {
  // fitIcon measures mRECT, so the base call has to come first.
  Widget::setBounds(r);
  boxRect_ = r;
  fitIcon(iconScale_);
}

void SvgButton::onDisplayTick() {
  // shownState_ starts at -1, so a value of 0 or above asks for a redraw on the first tick. Just
  // the integer part counts: going from 0.2 to 0.7 requests nothing here.
  if (static_cast<int>(GetValue()) != shownState_) SetDirty(false);
}

void SvgButton::OnMouseDown(float, float, const IMouseMod&) {
  pressed_ = 1;
  dragDelta_ = 0.f;
  SetDirty(true);
}

void SvgButton::OnMouseDrag(float, float, float, float dY, const IMouseMod&) {
  if (dragMode_ == 0) return;
  dragDelta_ = dY;
  SetDirty(true);
}

void SvgButton::OnMouseUp(float, float, const IMouseMod&) {
  pressed_ = 0;
  dragDelta_ = 0.f;
  // Outside drag mode a release merely redraws. In drag mode it fires with a delta of 0, as the
  // press did, and pressed() tells the two apart.
  SetDirty(dragMode_ != 0);
}

void SvgButton::Draw(IGraphics& g) {
  if (mRECT.W() * mRECT.H() < 0.1f) return;
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  shownState_ = static_cast<int>(GetValue());
  IColor iconColor;
  if (iconOnly_ == 1) {
    iconColor = scaleRgb(style->getColor(styleName_), pressed_ ? kPressedShade : 1.f);
    if (drawable(icon_)) g.DrawSVG(icon_, iconRect_, nullptr, &iconColor, &iconColor);
  } else if (stateIcons_ == 2) {
    iconColor = style->getColor(styleName_ + (shownState_ != 0 ? "_on" : "_off"));
    const iplug::igraphics::ISVG& icon = shownState_ != 0 ? secondIcon_ : icon_;
    if (drawable(icon)) g.DrawSVG(icon, iconRect_, nullptr, &iconColor, &iconColor);
  } else {
    const std::string part = GetValue() > 0.0 ? "_on" : "_off";
    // A missing box or border colour is transparent, whereas a missing icon colour shows as the
    // store's grey.
    IColor bg = style->getColorOr(styleName_ + "_bg" + part, kTransparent);
    iconColor = style->getColor(styleName_ + "_icon" + part);
    const IColor borderColor = style->getColorOr(styleName_ + "_border" + part, kTransparent);
    if (pressed_) {
      bg = scaleRgb(bg, kPressedShade);
      iconColor = scaleRgb(iconColor, kPressedShade);
    }
    iconColor = scaleAlpha(iconColor, dimmed_ ? 0.5f : 1.f);
    float corner = style->getValue(styleName_ + "_corner", 0.f);
    // A negative corner is a fraction of half the shorter side: -1 on a 100 by 40 box gives 20,
    // fully round ends, and -0.5 gives 10.
    if (corner < 0.f) corner = std::min(boxRect_.W(), boxRect_.H()) * -corner / 2.f;
    g.FillRoundRect(bg, boxRect_, corner);
    g.DrawRoundRect(borderColor, boxRect_.GetPadded(-0.5f), corner, nullptr, 1.f);
    if (drawable(icon_)) g.DrawSVG(icon_, iconRect_, nullptr, &iconColor, &iconColor);
  }
  if (!text_.empty()) {
    // Each branch above has set iconColor, so the text can borrow it when the theme gives no text
    // colour.
    const IColor color = style->getColorOr(styleName_ + "_text", iconColor);
    const IRECT area = textRect_.W() * textRect_.H() > 0.f ? textRect_ : mRECT;
    const float size = textSize_ > 0.f ? textSize_ : 0.8f * area.H();
    g.DrawText(IText(size, color, fontName_, EAlign::Center, EVAlign::Middle), text_.c_str(), area);
  }
}
