// WaveEditor: events, and the box, grid, gradient-filled curve, round-joined stroke, handles and
// voice dots. UI thread.
#include "ui/editor/WaveEditor.h"

#include "framework/igraphics/IGraphics.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/editor/EditorLook.h"

using namespace iplug::igraphics;

// Edits a borrowed shape in place and draws it with its handles. Hit tests, drags, double clicks
// and drawing each lay the shape out afresh from the current bounds, so they agree even between
// redraws. A press chooses hoveredHandle and drags then move that handle by relative distances.
// The action runs only when a drag or double click reports a change to the shape; other events
// just ask for a redraw.
WaveEditor::WaveEditor(int x, int y, int width, int height, WaveShape* shape, std::string styleName)
    : Widget(IRECT(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + width),
                   static_cast<float>(y + height))),
      shape_(shape) {
  setStyleName(std::move(styleName));
  if (shape != nullptr) handlePositions_.resize(shape->points.size());
}

int WaveEditor::hitTest(float x, float y) const {
  if (shape_ == nullptr) return -1;
  // The layout is taken from the shape as it is now, so a press before the first drawing, or
  // after an edit not yet drawn, meets the handles where they are.
  return waveHitTest(layoutWave(*shape_, toEditorRect(mRECT)), x, y);
}

void WaveEditor::Draw(IGraphics& g) {
  if (mRECT.W() < kWaveEditorMinWidth) return;
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  style->drawStyledRect(g, styleName(), mRECT, 0.0f, 0.0f, -1.0f);
  const CurveLook look = curveLook(*style, styleName(), mMouseIsOver, true, true);
  const EditorRect bounds = toEditorRect(mRECT);
  const CurveArea a = waveCurveArea(bounds);
  if (look.grid.A > 0) {
    // Four divisions give five lines, since both edges are drawn. The test also keeps a division
    // by zero or by -1 out of the loop.
    if (verticalDivisions > 0)
      for (int i = 0; i <= verticalDivisions; ++i) {
        const float x = a.left + static_cast<float>(i) * a.width / static_cast<float>(verticalDivisions);
        g.DrawLine(look.grid, x, a.bottom, x, a.bottom + a.height, nullptr, 1.2f);
      }
    if (horizontalDivisions > 0)
      for (int j = 0; j <= horizontalDivisions; ++j) {
        const float y = a.bottom + static_cast<float>(j) * a.height / static_cast<float>(horizontalDivisions);
        g.DrawLine(look.grid, a.left, y, a.left + a.width, y, nullptr, 1.2f);
      }
  }
  if (shape_ != nullptr) {
    // One layout serves both the curve and the handles, so they match within a drawing.
    const WaveLayout l = layoutWave(*shape_, bounds);
    handlePositions_ = l.handles;
    segmentCount_ = l.count;
    // Value 0 lies at a.bottom and value 1 at a.bottom + a.height, so a fillBase of 0.5 fills
    // towards the middle line.
    drawCurve(g, look, l.curve, a.left, a.left + a.width, a.bottom + fillBase * a.height,
              a.bottom + 0.5f * a.height, a.bottom, strokeWidth, mMouseIsOver);
    if (mMouseIsOver) {
      const IColor handleColour = holding ? look.drag : look.hover;
      // May be fewer than the segments; curvature handles that cannot be grabbed are not shown.
      const int handles = grabbableCurvatureHandles(l);
      for (int k = 0; k < handles; ++k)
        drawCurvatureHandle(g, look, handleColour, l.handles[static_cast<size_t>(k)],
                            hoveredHandle == kCurvatureHandleBase + k);
      for (int i = 0; i < l.count; ++i)
        drawPointHandle(g, look, handleColour, l.points[static_cast<size_t>(i)], hoveredHandle == i);
      // In a looping shape the end point stands for point 0, so it lights up with handle 0. It
      // sits at index count, one past the points drawn above.
      if (l.loop && l.count > 0)
        drawPointHandle(g, look, handleColour, l.points[static_cast<size_t>(l.count)], hoveredHandle == 0);
    }
  }
  // Outside the shape test and drawn last, so the dots lie over the curve and handles and appear
  // even without a shape.
  for (const EditorPoint& d : voiceDots) {
    const EditorPoint p = a.toPixels(d.x, d.y);
    g.FillCircle(look.mark, p.x, p.y, kCurveDotRadius);
  }
}

void WaveEditor::OnMouseOver(float x, float y, const IMouseMod&) {
  const int h = hitTest(x, y);
  // Moving the mouse within the same handle, or within empty space, causes no redraw.
  if (h != hoveredHandle || !mMouseIsOver) {
    hoveredHandle = h;
    SetMouseIsOver(true);
    SetDirty(false);
  }
}

void WaveEditor::OnMouseOut() {
  // hoveredHandle is kept, so a drag that leaves the bounds still has its handle.
  SetMouseIsOver(false);
  SetDirty(false);
}

void WaveEditor::OnMouseDown(float x, float y, const IMouseMod&) {
  if (shape_ == nullptr) return;
  // Tested again instead of relying on an earlier mouse-over. A press on empty space gives -1,
  // which makes the drags that follow do nothing.
  hoveredHandle = hitTest(x, y);
  holding = true;
  SetDirty(false);
}

void WaveEditor::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) {
  if (shape_ == nullptr || hoveredHandle < 0) return;
  // The layout is rebuilt for each drag step because the previous step may have moved the points.
  if (dragWaveHandle(*shape_, layoutWave(*shape_, toEditorRect(mRECT)), hoveredHandle, dX, dY))
    SetDirty(true);
}

void WaveEditor::OnMouseUp(float, float, const IMouseMod&) {
  holding = false;
  SetDirty(false);
}

void WaveEditor::OnMouseDblClick(float x, float y, const IMouseMod&) {
  // Only double clicks obey editable; existing points can still be dragged when it is off.
  if (!editable || shape_ == nullptr) return;
  const WaveLayout l = layoutWave(*shape_, toEditorRect(mRECT));
  const int h = waveHitTest(l, x, y);
  // Decided before the call below changes the shape. Curvature handles have numbers from
  // kCurvatureHandleBase up, so they do not count as points.
  const bool deleting = h >= 0 && h < kCurvatureHandleBase;
  if (doubleClickWave(*shape_, l, h, x, y)) {
    // After a deletion the old index could mean another point or none, and a drag would then move
    // the wrong one.
    if (deleting) hoveredHandle = -1;
    SetDirty(true);
  }
}
