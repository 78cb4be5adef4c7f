// EnvEditor: events, and the box, curve, handles, trail and the shown handle's name and value.
// UI thread.
#include "ui/editor/EnvEditor.h"

#include <cstring>

#include "framework/igraphics/IGraphics.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/editor/EditorLook.h"

using namespace iplug::igraphics;

namespace {
constexpr int kValueTextSize = 21;  // at most 20 characters of a value's text
constexpr float kLabelWidth = 100.0f;
constexpr float kLabelHeight = 20.0f;
constexpr float kLabelFontSize = 16.0f;
}  // namespace

EnvEditor::EnvEditor(const IRECT& bounds, std::string styleName, IActionFunction action)
    : Widget(bounds, std::move(action)) {
  setStyleName(std::move(styleName));
}

void EnvEditor::ensureLayout() {
  if (layoutFor_ == params) return;
  layout_ = layoutEnvelope(toEditorRect(mRECT), params);
  layoutFor_ = params;
}

int EnvEditor::hitTest(float x, float y) {
  if (params == nullptr) return -1;
  ensureLayout();  // a press before the first drawing meets the handles where they are
  hoveredHandle = envHitTest(layout_, x, y);
  if (hoveredHandle != shownHandle) {
    shownHandle = hoveredHandle;
    SetDirty(false);
  }
  return hoveredHandle;
}

EditorPoint EnvEditor::pointToEnvelope(float x, float y) const {
  return envPointToEnvelope(layout_, x, y);
}

void EnvEditor::addTrailPoint(float p) {
  if (params == nullptr) return;
  // From the Params themselves, so a trail before the first drawing (or after a change not yet
  // drawn) lies on the curve; the positions a drag moves are left alone.
  const EnvLayout l = layoutEnvelope(toEditorRect(mRECT), params);
  EditorPoint at;
  if (envTrailPoint(l, params, p, at)) trail.push_back(at);
}

void EnvEditor::Draw(IGraphics& g) {
  if (mRECT.W() < kEnvEditorMinWidth || params == nullptr) return;
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  style->drawStyledRect(g, styleName(), mRECT, 0.0f, 0.0f, -1.0f);
  const CurveLook look = curveLook(*style, styleName(), mMouseIsOver, false, false);
  layout_ = layoutEnvelope(toEditorRect(mRECT), params);
  layoutFor_ = params;
  const EnvLayout& l = layout_;
  drawCurve(g, look, l.curve, l.x0, l.points[3].x, l.yb, 0.5f * (l.yb + l.yt), l.yb, strokeWidth,
            mMouseIsOver);
  if (mMouseIsOver) {
    const IColor ring = dragging ? look.drag : look.hover;
    for (int k = 0; k < 3; ++k)
      drawCurvatureHandle(g, look, ring, l.handles[k], hoveredHandle == kEnvFirstCurvatureHandle + k);
    for (int i = 0; i < 4; ++i) drawPointHandle(g, look, ring, l.points[i], hoveredHandle == i);
  }
  for (const EditorPoint& p : trail) g.FillCircle(look.mark, p.x, p.y, kCurveDotRadius);
  if (shownHandle >= 0) {
    const Param& p = params[envHandleParam(shownHandle)];
    char value[kValueTextSize];
    p.getDisplayText(value, sizeof(value));
    const IText text(kLabelFontSize, look.line, "mainFont", EAlign::Center, EVAlign::Middle);
    const IRECT name(mRECT.R - kLabelWidth, mRECT.T, mRECT.R, mRECT.T + kLabelHeight);
    g.DrawText(text, p.name != nullptr ? p.name : "", name);
    g.DrawText(text, value, name.GetTranslated(0.0f, kLabelHeight));
  }
}

void EnvEditor::OnMouseOver(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseOver(x, y, mod);
  hitTest(x, y);
}

void EnvEditor::OnMouseOut() {
  IControl::OnMouseOut();
  shownHandle = -1;
  SetDirty(false);
}

void EnvEditor::OnMouseDown(float x, float y, const IMouseMod&) {
  hitTest(x, y);
  dragging = true;
  SetDirty(false);  // the ring takes the held colour
}

void EnvEditor::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) {
  if (params == nullptr || hoveredHandle < 0) return;
  ensureLayout();
  dragEnvelopeHandle(params, layout_, hoveredHandle, dX, dY);
  SetDirty(false);
}

void EnvEditor::OnMouseUp(float, float, const IMouseMod&) {
  hoveredHandle = -1;
  dragging = false;
  SetDirty(false);
}
