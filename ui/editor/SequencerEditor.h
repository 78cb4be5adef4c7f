// SequencerEditor: the step-sequencer grid of the Sequence View on the framework's surface. Its
// behaviour (hit tests, adds, drags, releases, the display tick and the drawing geometry) is the
// SequencerGrid it holds; this class routes the framework's events to it, shows the right-click
// menu and paints. UI thread.
#pragma once

#include "framework/igraphics/IPopupMenu.h"
#include "plugin/Sequencer.h"
#include "ui/editor/SequencerGrid.h"
#include "ui/toolkit/Widget.h"

class SequencerEditor : public Widget {
 public:
  // No parameter and no action; style name "sequencer_". The sequencer is not owned.
  SequencerEditor(const iplug::igraphics::IRECT& bounds, Sequencer* sequencer);

  void hitTest(float x, float y) { grid_.hitTest(x, y); }
  void onDisplayTick() override;
  // The right-click menu's completion (only when an item was chosen), for the row remembered at
  // the press.
  void onPopupMenuItem(iplug::igraphics::IPopupMenu* menu, int row);

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  // A quick second press on the same spot adds or deletes nothing: a double click would
  // otherwise delete the step its first click just added.
  void OnMouseDblClick(float, float, const iplug::igraphics::IMouseMod&) override {}
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void Draw(iplug::igraphics::IGraphics& g) override;

  // The model: the display tick writes its per-track values, the editor its thumbnails and gaps.
  SequencerGrid& grid() { return grid_; }
  const SequencerGrid& grid() const { return grid_; }

 private:
  SequencerGrid grid_;
  iplug::igraphics::IPopupMenu popupMenu_;
};
