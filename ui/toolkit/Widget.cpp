// The widget base, the themed colour strip and the passive icon.
#include "ui/toolkit/Widget.h"

#include <algorithm>

#include "framework/igraphics/IGEditorDelegate.h"
#include "framework/igraphics/IGraphics.h"
#include "ui/toolkit/StyleOwner.h"

using iplug::igraphics::IColor;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IRECT;

// Both steps cast pointers with dynamic_cast, so a null or a delegate or control of another type
// just fails the test. Callers must handle a null result.
StyleOwner* getStyleOwner(const IGraphics& graphics) {
  if (auto* owner = dynamic_cast<StyleOwner*>(graphics.GetDelegate())) return owner;
  // The editor window is attached first, so the search ends at the first control.
  auto* holder = dynamic_cast<StyleHolder*>(graphics.GetControlWithTag(StyleHolder::kTag));
  return holder != nullptr ? &holder->styleOwner() : nullptr;
}

StyleOwner* getStyleOwner(const iplug::igraphics::IControl& control) {
  const IGraphics* graphics = control.GetUI();
  return graphics != nullptr ? getStyleOwner(*graphics) : nullptr;
}

Widget::Widget(const IRECT& bounds, iplug::igraphics::IActionFunction action)
    : IControl(bounds, iplug::igraphics::kNoParameter, std::move(action)) {}

void Widget::OnDrop(const char* utf8Path) {
  // Calling an empty std::function throws, so a drop without a handler is ignored here.
  if (dropHandler_) dropHandler_(this, utf8Path);
}

void Widget::SetDirty(bool triggerAction, int valIdx) { IControl::SetDirty(triggerAction, valIdx); }

void Widget::setBounds(const IRECT& r) {
  mMouseIsOver = false;
  SetTargetAndDrawRECTs(r);
  // False requests the redraw without running the action, since a move is no value change. The
  // call is virtual, so a subclass's override runs.
  SetDirty(false);
}

SimpleRect::SimpleRect(const IRECT& bounds, std::string styleName)
    : IControl(bounds), styleName_(std::move(styleName)) {}

void SimpleRect::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  // The same grey getColor gives for a missing key, so a missing store and a missing colour look
  // alike.
  const IColor grey(255, 150, 150, 150);
  g.FillRect(style != nullptr ? style->getColor(styleName_) : grey, mRECT);
}

IRECT fitIconBox(const IRECT& bounds, float iconWidth, float iconHeight, float scale) {
  // The negated tests also catch NaN and keep zero out of the divisions below.
  if (!(iconWidth > 0.f) || !(iconHeight > 0.f)) return bounds.GetCentredInside(0.f, 0.f);
  // A 20 x 20 icon in 100 x 50 at scale 0.8: min(2.5, 5) x 0.8 = 2, so the box is 40 x 40.
  const float k = std::min(bounds.H() / iconHeight, bounds.W() / iconWidth) * scale;
  return bounds.GetCentredInside(k * iconWidth, k * iconHeight);
}

SvgView::SvgView(const IRECT& bounds, const iplug::igraphics::ISVG& icon, std::string styleName,
                 float scale)
    : Widget(bounds), scale_(scale), icon_(icon) {
  styleName_ = std::move(styleName);
}

void SvgView::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  // The transparent fallback makes the background optional; getColor would paint grey for a
  // missing key.
  const IColor background = style->getColorOr(styleName_ + "_bg", IColor(0, 0, 0, 0));
  if (background.A > 0) g.FillRect(background, mRECT);
  const IColor color = style->getColor(styleName_);
  // Tested after the fill, so an icon that failed to load still shows its background.
  if (!icon_.IsValid() || !(icon_.W() > 0.f) || !(icon_.H() > 0.f)) return;
  g.DrawSVG(icon_, fitIconBox(mRECT, icon_.W(), icon_.H(), scale_), nullptr, &color, &color);
}
