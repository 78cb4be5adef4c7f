// The word-wrapped text box.
#include "ui/toolkit/TextBox.h"

#include <algorithm>

#include "framework/igraphics/IGraphics.h"
#include "ui/toolkit/StyleOwner.h"
#include "ui/toolkit/WordWrap.h"

using iplug::igraphics::EAlign;
using iplug::igraphics::EVAlign;
using iplug::igraphics::IColor;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

namespace {

// setText wraps the text and, when asked or when it does not fit, rebuilds the box around it; Draw
// works from the stored lines. The box, the text anchor inside it and the larger draw rectangle
// have to change together, so that a repeated layout lands in the same place. Layout measures text
// through the graphics context, so it needs an attached control.
constexpr float kLineSpacing = 1.15f;  // line height over the measured "Pp" height
constexpr float kRedrawMargin = 2.f;   // pixels around the shadow area

float alignFraction(int valign) { return valign == 1 ? 0.5f : valign == 2 ? 1.f : 0.f; }

}  // namespace

// TextBox passes half the blur as the offset, which makes the top term zero: a 100 by 50 box at
// the origin with blur 8 becomes (-4, 0, 104, 58).
IRECT expandRect(const IRECT& r, float shadowOffset, float shadowBlur) {
  const float h = shadowBlur / 2.f;
  return IRECT(r.L - h, r.T + std::min(0.f, h - shadowOffset), r.R + h, r.B + shadowOffset + h);
}

TextBox::TextBox(const IRECT& bounds, std::string styleName, float textSize, float inset,
                 float shadowSize)
    : Widget(bounds),
      textSize_(textSize),
      inset_(inset),
      shadowSize_(shadowSize),
      halfShadow_(shadowSize * 0.5f),
      wrapWidth_(bounds.R - bounds.L),
      anchorOffset_(inset) {
  styleName_ = std::move(styleName);
  SetRECT(expandRect(bounds, halfShadow_, shadowSize_));
  boxRect_ = mRECT;
}

float TextBox::wrapLines(IGraphics& g, const IText& style, const std::string& text, const IRECT& r,
                         std::vector<std::string>& lines) const {
  return wrapText(
      [&](const std::string& line) {
        IRECT bounds;
        return g.MeasureText(style, line.c_str(), bounds);
      },
      text, r.R - r.L, lines);
}

IRECT TextBox::setText(const std::string& text, bool fit, int valign) {
  text_ = text;
  valign_ = valign;
  IGraphics* g = GetUI();
  // While detached, only text_ and valign_ change; lines_ and the rectangles stay as they were.
  if (g == nullptr) return mRECT;
  const IText measuring(textSize_, IColor(255, 0, 0, 0), fontName_.empty() ? nullptr : fontName_.c_str(),
                        EAlign::Near, EVAlign::Top, 0.f);
  const float widest = wrapLines(*g, measuring, text_, IRECT(0.f, 0.f, wrapWidth_, 0.f), lines_);
  // Measured once, so the result holds only while font and text size stay the same. A measured
  // height of 20 gives 23.
  if (lineHeight_ == 0.f) {
    IRECT bounds;
    g->MeasureText(measuring, "Pp", bounds);
    lineHeight_ = (bounds.B - bounds.T) * kLineSpacing;
  }
  const float a = alignFraction(valign_);
  const float total = static_cast<float>(lines_.size()) * lineHeight_;
  // The anchor is the point the last layout hung its text block from, inside the box's own
  // rectangle (not the draw rectangle's corner, which lies outside the box by the shadow and the
  // margin), so laying out the same text again gives the same rectangle.
  const float L = boxRect_.L + inset_;
  const float T = boxRect_.T + anchorOffset_;
  // The fraction a of the block lies above the anchor: three lines of height 20 with middle
  // alignment reach from T - 30 to T + 30.
  const IRECT block(L, T - total * a, L + widest, T - total * a + total);
  if (fit || widest + inset_ / 2.f > boxRect_.W() || total + inset_ / 2.f > boxRect_.H()) {
    boxRect_ = block.GetPadded(inset_);
    // Has to follow the new box: with inset 10 and a 60 pixel block centred on T, the box top is T
    // - 40, so the offset becomes 40 and the next call finds the same T.
    anchorOffset_ = T - boxRect_.T;
    SetRECT(expandRect(boxRect_, halfShadow_, shadowSize_).GetPadded(kRedrawMargin));
  }
  SetDirty(false);
  return mRECT;
}

void TextBox::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  style->drawStyledRect(g, styleName_, boxRect_, 0.f, halfShadow_, shadowSize_);
  const IText text(textSize_, style->getColor(styleName_ + "_text"),
                   fontName_.empty() ? nullptr : fontName_.c_str(),
                   static_cast<EAlign>(std::clamp(align_, 0, 2)), EVAlign::Middle, 0.f);
  if (lines_.empty()) return;
  const float p = inset_, h = lineHeight_;
  const float n = static_cast<float>(lines_.size());
  // Shares out the free height inside the insets: a box 100 high with inset 10 and three lines of
  // 20 has 20 free, so middle alignment starts 10 below the inset.
  const float top = (boxRect_.T + p) + ((boxRect_.B - p) - (boxRect_.T + p) - n * h) * alignFraction(valign_);
  for (size_t k = 0; k < lines_.size(); ++k) {
    const float y = top + static_cast<float>(k) * h;
    g.DrawText(text, lines_[k].c_str(), IRECT(boxRect_.L + p, y, boxRect_.R - p, y + h));
  }
}
