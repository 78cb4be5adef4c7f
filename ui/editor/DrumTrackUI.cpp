// DrumTrackUI: the row's fill and number. UI thread.
#include "ui/editor/DrumTrackUI.h"

#include <string>

#include "framework/igraphics/IGraphics.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/editor/TrackRows.h"
#include "ui/toolkit/StyleOwner.h"

using namespace iplug::igraphics;

// The track index is zero-based: Draw adds 1 for the number shown.
DrumTrackUI::DrumTrackUI(const IRECT& bounds, int trackIndex, int size, IActionFunction action)
    : Widget(bounds, std::move(action)), textSize(size), track(trackIndex) {
  setStyleName("track_");
}

// Passing true runs the action along with the redraw; the release passes false, so one click runs
// it only once.
void DrumTrackUI::OnMouseDown(float, float, const IMouseMod&) { SetDirty(true); }

void DrumTrackUI::OnMouseUp(float, float, const IMouseMod&) { SetDirty(false); }

void DrumTrackUI::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  // The row's look is worked out on each draw, so changes to state, muted or colourKey show at the
  // next redraw.
  const TrackRowLook look = trackRowLook(*style, styleName(), colourKey, state, muted);
  g.FillRect(look.fill, mRECT);
  const float size = static_cast<float>(textSize);
  // A null font must be replaced here, before IText takes it.
  const IText text(size, look.text, font != nullptr ? font : kDefaultFontID, EAlign::Center,
                   EVAlign::Middle);
  const std::string number = std::to_string(track + 1);
  g.DrawText(text, number.c_str(), toIRECT(trackNumberRect(toEditorRect(mRECT), size)));
}
