// SequencerEditor: events routed to the grid model, the right-click menu, and the painting of
// cells, step waves, boxes, velocity bars, handles and the track-length handles. UI thread.
#include "ui/editor/SequencerEditor.h"

#include <cstdio>
#include <string>

#include "core/Clock.h"
#include "framework/igraphics/IGraphics.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/toolkit/ColorHelpers.h"
#include "ui/toolkit/StyleOwner.h"

using namespace iplug::igraphics;

// The grid takes its cell size from these bounds once, at construction.
SequencerEditor::SequencerEditor(const IRECT& bounds, Sequencer* sequencer)
    : Widget(bounds), grid_(toEditorRect(bounds), sequencer) {
  // The name doubles as the prefix of the colour keys in Draw, so "sequencer_" gives
  // "sequencer_bg" and "sequencer_step_on".
  setStyleName("sequencer_");
}

void SequencerEditor::onDisplayTick() {
  // displayTick also moves the row highlights and the playhead memory, so it has to run on every
  // tick, even when it asks for no redraw.
  if (grid_.displayTick(secondsSinceStart())) SetDirty(false);
}

void SequencerEditor::onPopupMenuItem(IPopupMenu* menu, int row) {
  // A menu closed without a choice arrives here with no chosen item.
  if (menu == nullptr || menu->GetChosenItem() == nullptr) return;
  grid_.menuChosen(menu->GetChosenItem()->GetTag(), row);
  SetDirty(false);
}

void SequencerEditor::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (mod.R) {
    // The hit test refreshes hoveredRow for the press position. It leaves dragDistance alone, so
    // the drag and release handlers stay idle after a right press.
    grid_.hitTest(x, y);
    const int row = grid_.hoveredRow;
    char text[32];
    std::snprintf(text, sizeof(text), "Clear Track %d", row + 1);
    // The menu is a member reused by each right press; without the clear its items would pile up.
    popupMenu_.Clear();
    popupMenu_.AddItem(text, -1, IPopupMenu::Item::kNoFlags, kGridClearTrackTag);
    popupMenu_.AddItem("Clear All", -1, IPopupMenu::Item::kNoFlags, kGridClearAllTag);
    // The row is captured by value, because hoveredRow may change while the menu is open.
    popupMenu_.SetFunction([this, row](IPopupMenu* menu) { onPopupMenuItem(menu, row); });
    if (GetUI() != nullptr) GetUI()->CreatePopupMenu(*this, popupMenu_, IRECT(x, y, x + 1, y + 1));
    return;
  }
  grid_.pressLeft(x, y, secondsSinceStart());
  SetDirty(false);
}

void SequencerEditor::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) {
  if (grid_.dragDistance < 0.0f) return;  // only a left press drags
  grid_.drag(dX, dY);
  SetDirty(false);
}

void SequencerEditor::OnMouseUp(float, float, const IMouseMod&) {
  if (grid_.dragDistance < 0.0f) return;
  grid_.release(secondsSinceStart());
  SetDirty(false);
}

void SequencerEditor::OnMouseOver(float x, float y, const IMouseMod&) {
  // Moving within the same half of the same step changes nothing visible and costs no redraw.
  if (grid_.hitTest(x, y)) SetDirty(false);
}

void SequencerEditor::OnMouseOut() {
  // A point far outside the grid leaves no step hovered and lets the row highlight fade out over
  // the next ticks.
  grid_.hitTest(-1000.0f, -1000.0f);
  SetDirty(false);
}

void SequencerEditor::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  const std::string& s = styleName();
  const IColor bg = style->getColor(s + "bg");
  const IColor on = style->getColor(s + "step_on");
  const IColor off = style->getColor(s + "step_off");
  const IColor offLit = shiftColor(off, 10);
  const IColor resizer = style->getColor("sequencer_resizer");
  const Sequencer& seq = grid_.sequencer();
  const int n = grid_.trackCount();
  const int P = seq.patternLength();
  // Truncated to whole pixels like the grid's own origin, so the background lines up with the
  // cells.
  const float L = static_cast<float>(static_cast<int>(mRECT.L));
  const float T = static_cast<float>(static_cast<int>(mRECT.T));

  // The fill spans the pattern's columns and leaves out the extra one kept for the length handle.
  if (bg.A > 0)
    g.FillRect(bg, IRECT(L, T, L + static_cast<float>(P) * grid_.columnWidth,
                         T + static_cast<float>(n) * grid_.rowHeight));
  for (int r = 0; r < n; ++r) {
    for (int j = 0; j < P; ++j) {
      const GridCell cell = gridCell(grid_, r, j);
      const IColor c = cell.kind == GridCell::kOn ? on : cell.kind == GridCell::kOffLit ? offLit : off;
      g.FillRect(cell.alphaScale < 1.0f ? scaleAlpha(c, cell.alphaScale) : c, toIRECT(cell.rect));
    }
  }
  for (int r = 0; r < n; ++r) {
    const int stepCount = static_cast<int>(seq.track(r).steps.size());
    for (int i = 0; i < stepCount; ++i) {
      const GridStepPicture pic = gridStepPicture(grid_, r, i);
      // Style keys count from 1: colourTrack 0 reads "track1".
      const IColor rowColour = style->getColor("track" + std::to_string(pic.colourTrack + 1));
      g.PathClipRegion(toIRECT(pic.clip));
      if (!pic.wave.empty()) {
        buildPath(g, pic.wave);
        g.PathFill(scaleAlpha(rowColour, pic.waveAlpha));
      }
      if (pic.boxAlpha > 0.0f) {
        const IColor c = scaleAlpha(rowColour, pic.boxAlpha);
        g.DrawRect(c, toIRECT(pic.box), nullptr, 1.0f);
        g.FillRect(c, toIRECT(pic.velocityBar));
      }
      if (pic.hasHandle) {
        g.FillRect(IColor(pic.handleAlpha, 255, 255, 255), toIRECT(pic.handle));
        g.DrawRect(IColor(pic.handleAlpha, 0, 0, 0), toIRECT(pic.handle), nullptr, 1.2f);
      }
      // Lifts the step's clip; otherwise the length handle below would be cut by it.
      g.PathClipRegion();
    }
    g.FillRect(resizer, toIRECT(gridLengthHandle(grid_, r)));
  }
}
