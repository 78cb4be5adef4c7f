// On/off, tab and text buttons.
#include "ui/toolkit/Buttons.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Text.h"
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

// Stands in for theme colours that are not set: with an alpha of 0 the part is invisible, and
// TextButton skips drawing it.
const IColor kTransparent(0, 0, 0, 0);
constexpr float kPressedShade = 0.7f;

}  // namespace

OnButton::OnButton(const IRECT& bounds, Param* param, std::string styleName)
    : Widget(bounds), param_(param) {
  styleName_ = std::move(styleName);
  // Makes the second press of a fast pair count as a click of its own, so two quick clicks switch
  // on and off again.
  SetDblAsSingleClick(true);
}

void OnButton::OnMouseDown(float, float, const IMouseMod&) {
  // Any value other than 0 goes to 0, so 0.3 is switched off and not on.
  if (param_ != nullptr) param_->setValue(param_->value == 0.f ? 1.f : 0.f);
  SetDirty(false);
}

void OnButton::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr || param_ == nullptr) return;
  // Draws from the effective value, brought to the 0 to 1 range, and not from the raw value that a
  // click flips. Exactly 0.5 still shows as off.
  const float v = param_->toNormalized(param_->effectiveValue());
  const IColor color = style->getColor(styleName_ + (v > 0.5f ? "_on" : "_off"));
  const float w = mRECT.W();
  const float cx = mRECT.MW(), cy = mRECT.MH();
  // Line width and radius follow the width alone, so the bounds should be about square. At a width
  // of 20 the line is 2.1 and the radius 10 - 1.47 = 8.53; the stroke's outer edge is then at
  // 9.58, just inside the bounds.
  const float t = 0.07f * w + 0.7f;
  const float r = w / 2.f - 0.7f * t;
  g.DrawCircle(color, cx, cy, r, nullptr, t);
  g.DrawLine(color, cx, cy - r / 2.f, cx, cy + r / 2.f, nullptr, t);
}

TabButton::TabButton(const IRECT& bounds, std::string text, std::string fontName,
                     iplug::igraphics::IActionFunction action)
    : Widget(bounds, std::move(action)), text_(std::move(text)), fontName_(std::move(fontName)) {}

// Passing true runs the tab's action. The tab does not change its own value or style; it waits for
// showSelectedTab.
void TabButton::OnMouseDown(float, float, const IMouseMod&) { SetDirty(true); }

void showSelectedTab(const std::vector<TabButton*>& tabs, int selected, const std::string& styleBase) {
  for (size_t k = 0; k < tabs.size(); ++k) {
    const bool on = static_cast<int>(k) == selected;
    tabs[k]->SetValue(on ? 1.0 : 0.0);
    tabs[k]->setStyleName(styleBase + (on ? "_on" : "_off"));
    // Has to be false: running a view tab's action here would call setView, which calls showView
    // and so returns to this function without end.
    tabs[k]->SetDirty(false);
  }
}

void TabButton::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr || mRECT.W() <= 0.f) return;
  g.FillRect(style->getColorOr(styleName_ + "_bg", kTransparent), mRECT);
  // Without a set size the text takes 0.8 of the height, so 28.8 for a tab 36 high.
  const float size = textSize_ > 0.f ? textSize_ : 0.8f * mRECT.H();
  const IText text(size, style->getColor(styleName_ + "_text"), fontName_.c_str(), EAlign::Center,
                   EVAlign::Middle);
  g.DrawText(text, text_.c_str(), mRECT);
}

// The action is kept in onClick_ and not given to Widget, so SetDirty cannot trigger it. Code such
// as refreshMuteSolo can therefore set the value and redraw without muting or soloing anything.
TextButton::TextButton(const IRECT& bounds, std::string text, std::string styleName,
                       iplug::igraphics::IActionFunction onClick, int toggle)
    : Widget(bounds), toggle_(toggle), onClick_(std::move(onClick)), text_(std::move(text)) {
  styleName_ = std::move(styleName);
  SetDblAsSingleClick(true);
}

void TextButton::OnMouseDown(float, float, const IMouseMod&) {
  pressed_ = true;
  // Has to come before the action, which reads the new value from the button.
  if (toggle_ != 0) SetValue(GetValue() == 0.0 ? 1.0 : 0.0);
  if (onClick_) onClick_(this);
  SetDirty(false);
}

// Only lifts the pressed shade; the action has already run on the press.
void TextButton::OnMouseUp(float, float, const IMouseMod&) {
  pressed_ = false;
  SetDirty(false);
}

void TextButton::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  const char* state = toggle_ == 0 ? "" : (static_cast<int>(GetValue()) != 0 ? "_on" : "_off");
  // Colours depend on the state, as in "mutebutton_on_bg", while corner and border width use the
  // bare style name and are shared by both states.
  const std::string part = styleName_ + state;
  const IColor bg = style->getColorOr(part + "_bg", kTransparent);
  const IColor borderColor = style->getColorOr(part + "_border", kTransparent);
  const float corner = style->getValue(styleName_ + "_corner", 0.f);
  const float border = style->getValue(styleName_ + "_border", 0.f);
  if (bg.A > 0) g.FillRoundRect(scaleRgb(bg, pressed_ ? kPressedShade : 1.f), mRECT, corner);
  if (border > 0.f && borderColor.A > 0) {
    // A stroke is centred on its path, so the path moves in by half the line width to keep the
    // border within the bounds: a border of 2 is inset by 1.
    g.DrawRoundRect(borderColor, mRECT.GetPadded(-border / 2.f), corner, nullptr, border);
  }
  const std::vector<std::string> lines = splitString(text_, "\n");
  if (lines.empty()) return;
  const float lineHeight = mRECT.H() / static_cast<float>(lines.size());
  // Here a size of 0 counts as set; only a negative one asks for 0.8 of the line height, such as
  // 17.6 for one line in a button 22 high.
  float size = textSize_ >= 0.f ? textSize_ : 0.8f * lineHeight;
  IText text(size, style->getColor(part + "_text"), fontName_, EAlign::Center, EVAlign::Middle);
  float widest = 0.f;
  for (const std::string& line : lines) {
    IRECT measured;
    widest = std::max(widest, g.MeasureText(text, line.c_str(), measured));
  }
  // One factor from the widest line shrinks all lines alike, leaving a pixel free on each side. In
  // a button 22 wide, a line measuring 25 gives 20 / 25 = 0.8, so size 17.6 becomes 14.08. The
  // second test keeps a width of 0 out of the division.
  if (widest > mRECT.W() - 2.f && widest > 0.f) {
    size *= (mRECT.W() - 2.f) / widest;
    text.mSize = size;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const float top = mRECT.T + static_cast<float>(i) * lineHeight;
    g.DrawText(text, lines[i].c_str(), IRECT(mRECT.L, top, mRECT.R, top + lineHeight));
  }
}
