// Styled labels and styled boxes.
#include "ui/toolkit/StyledLabel.h"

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

// Both controls draw by handing a style name to the theme store, which they look up at every draw;
// without a store they draw nothing. Their mouse handlers end in SetDirty, whose flag decides
// whether the action fires or the control is merely redrawn. Hits are tested against the target
// rectangle, which for StyledRect leaves out the shadow around the box.
bool hitsTarget(const IRECT& target, float x, float y) {
  if (target == IRECT()) return false;
  return x >= target.L && x < target.R && y >= target.T && y < target.B;
}

StyledLabel::StyledLabel(const IRECT& bounds, std::string text, std::string styleName,
                         float textSize, int align, int valign, float textInset,
                         std::string fontName)
    : Widget(bounds),
      text_(std::move(text)),
      fontName_(fontName.empty() ? "mainFont" : std::move(fontName)),
      textSize_(textSize),
      textInset_(textInset),
      align_(align),
      valign_(valign) {
  // styleName_ belongs to the base class, so it can't stand in the initializer list.
  styleName_ = std::move(styleName);
}

void StyledLabel::setText(std::string text) {
  text_ = std::move(text);
  SetDirty(false);
}

void StyledLabel::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  style->drawStyledRect(g, styleName_, mRECT, 0.f, 0.f, -1.f);
  // The negated comparisons also reject a NaN size.
  if (text_.empty() || !(mRECT.W() > 0.f) || !(mRECT.H() > 0.f)) return;
  // The fallback is fully transparent, so a style without a "_text" colour shows its box and no
  // text.
  const IColor color =
      scaleAlpha(style->getColorOr(styleName_ + "_text", IColor(0, 0, 0, 0)), opacity_);
  if (color.A == 0) return;
  // A 200 by 20 label without a text size gets 16 pixels.
  const float size = textSize_ > 0.f ? textSize_ : 0.8f * std::min(mRECT.W(), mRECT.H());
  const IText text(size, color, fontName_.c_str(), static_cast<EAlign>(std::clamp(align_, 0, 2)),
                   static_cast<EVAlign>(std::clamp(valign_, 0, 2)), angle_);
  g.PathClipRegion(mRECT);
  g.DrawText(text, text_.c_str(), mRECT.GetPadded(-textInset_));
}

void StyledLabel::OnMouseDown(float, float, const IMouseMod&) { SetDirty(triggerOnDown_); }

void StyledLabel::OnMouseUp(float, float, const IMouseMod&) { SetDirty(triggerOnUp_); }

StyledRect::StyledRect(const IRECT& bounds, std::string styleName, float shadowOffset,
                       float shadowBlur)
    : IControl(bounds),
      styleName_(std::move(styleName)),
      shadowOffset_(shadowOffset),
      shadowBlur_(shadowBlur) {
  // The draw rectangle is the union of box and shadow. Bounds (10, 10, 110, 60) with offset 4 and
  // blur 8 give a shadow of (6, 10, 114, 68), which here is also the union, and insets of -4, 0, 4
  // and 8.
  const float half = shadowBlur / 2.f;
  const IRECT shadow(bounds.L - half, bounds.T + shadowOffset - half, bounds.R + half,
                     bounds.B + shadowOffset + half);
  const IRECT drawn(std::min(bounds.L, shadow.L), std::min(bounds.T, shadow.T),
                    std::max(bounds.R, shadow.R), std::max(bounds.B, shadow.B));
  insets_[0] = drawn.L - bounds.L;
  insets_[1] = drawn.T - bounds.T;
  insets_[2] = drawn.R - bounds.R;
  insets_[3] = drawn.B - bounds.B;
  mTargetRECT = bounds;
  SetRECT(drawn);  // clears the mouse-over flag and calls OnResize
}

void StyledRect::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  const std::string& name = GetValue() > 0.0 && !onStyleName_.empty() ? onStyleName_ : styleName_;
  // Undoes the constructor's insets on the current draw rectangle, so the box follows when mRECT
  // moves; in the constructor's example the left edge is 6 - (-4) = 10 again.
  const IRECT box(mRECT.L - insets_[0], mRECT.T - insets_[1], mRECT.R - insets_[2],
                  mRECT.B - insets_[3]);
  style->drawStyledRect(g, name, box, cornerFallback_, shadowOffset_, shadowBlur_);
}

void StyledRect::OnMouseDown(float, float, const IMouseMod&) { SetDirty(hitsEnabled_); }
