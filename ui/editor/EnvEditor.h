// EnvEditor: edits one envelope through its eight Params ("Initial", "Attack", "Decay",
// "Sustain", "Release" and the three shapes): four point handles and three curvature handles on
// a filled, stroked curve in a themed box, the sounding voices as a trail of dots, and the name
// and value of the handle under the mouse. The arithmetic is in CurveEditing. UI thread; the
// audio thread reads the Params unlocked.
#pragma once

#include <string>
#include <vector>

#include "core/Param.h"
#include "ui/editor/CurveEditing.h"
#include "ui/toolkit/Widget.h"

class EnvEditor : public Widget {
 public:
  EnvEditor(const iplug::igraphics::IRECT& bounds, std::string styleName,
            iplug::igraphics::IActionFunction action = nullptr);

  // The envelope's first Param ("Initial"); the eight follow each other. Null: nothing drawn.
  void setParams(Param* first) { params = first; }
  // The handle under (x, y); updates the hovered and shown handles (redraw when shown changes).
  int hitTest(float x, float y);
  EditorPoint pointToEnvelope(float x, float y) const;
  // Appends the dot of a voice at envelope position p (stage + progress, 0..4) to the trail.
  void addTrailPoint(float p);

  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;

  // Fields the editor window and its display tick set.
  int envelopeIndex = -1;  // the envelope shown (0 to 3)
  Param* params = nullptr;
  int hoveredHandle = -1;
  int shownHandle = -1;
  float strokeWidth = 1.5f;
  std::vector<EditorPoint> trail;  // pixel positions of the sounding voices
  bool dragging = false;

 private:
  // Point and curvature-handle positions: computed from the Params by each drawing (and before
  // the first one), moved by drags.
  EnvLayout layout_;
  const Param* layoutFor_ = nullptr;  // the Params layout_ was computed for
  void ensureLayout();
};
