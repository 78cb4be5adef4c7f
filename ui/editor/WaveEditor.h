// WaveEditor: edits a WaveShape (a track's velocity curve, an LFO's shape) by dragging its points
// and the curvature handles in the middle of its segments, and by double clicks that add and
// delete points; draws the curve filled and stroked in a themed box, with the sounding voices as
// dots. The arithmetic is in CurveEditing. UI thread; the audio thread reads the shape unlocked.
#pragma once

#include <string>
#include <vector>

#include "model/WaveShape.h"
#include "ui/editor/CurveEditing.h"
#include "ui/toolkit/Widget.h"

class WaveEditor : public Widget {
 public:
  // Bounds x, y, x + width, y + height; no host parameter and no action; shape may be null and
  // is not owned.
  WaveEditor(int x, int y, int width, int height, WaveShape* shape, std::string styleName);

  // The handle under (x, y) (0..999 a point, 1000 + k a curvature handle, -1 none).
  int hitTest(float x, float y) const;
  void setShape(WaveShape* shape) { shape_ = shape; }
  WaveShape* shape() const { return shape_; }

  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  // Fields the editor window and its display tick set.
  int hoveredHandle = -1;
  int lfoIndex = -1;     // the LFO whose shape is shown, -1 for any other shape
  bool editable = true;  // double clicks add and delete points (off for the velocity curve)
  int verticalDivisions = -1;    // grid lines, -1 none
  int horizontalDivisions = -1;
  float fillBase = 0.0f;      // the fill reaches this value (0 bottom .. 1 top)
  float strokeWidth = 1.5f;
  std::vector<EditorPoint> voiceDots;  // sounding voices, in curve units
  bool holding = false;

 private:
  WaveShape* shape_;
  // From the last drawing: the handles' pixel positions and the segment count.
  std::vector<EditorPoint> handlePositions_;
  int segmentCount_ = 0;
};
