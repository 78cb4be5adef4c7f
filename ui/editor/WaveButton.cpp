// WaveButton: presses, activity, and the box, the lit curve and its outline. UI thread.
#include "ui/editor/WaveButton.h"

#include <cmath>

#include "core/Clock.h"
#include "framework/igraphics/IGraphics.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/toolkit/ColorHelpers.h"
#include "ui/toolkit/StyleOwner.h"

using namespace iplug::igraphics;

// Shows a thumbnail with a fading playback highlight and reports both press and release through
// one action. Events and addActivity change fields and ask for a redraw; Draw then fades the
// activity by the time since the last drawing. The active flag it stores feeds the next
// addActivity, so bumps spread differently once the button is lit. The activity list gets its full
// size here, because bumps are written only within its existing length.
WaveButton::WaveButton(const IRECT& bounds, IActionFunction action)
    : Widget(bounds, std::move(action)) {
  setStyleName("wave");
  thumbnail.reserve(kThumbnailCapacity);
  activity.assign(kThumbnailCapacity, 0.0f);
  SetDblAsSingleClick(true);
}

void WaveButton::setMuted(bool m) {
  // Lets a caller repeat the same state without causing redraws.
  if (static_cast<int>(m) == muted) return;
  muted = m ? 1 : 0;
  SetDirty(false);
}

void WaveButton::addActivity(float x, float width, float amount) {
  addWaveActivity(activity, static_cast<int>(thumbnail.size()), active == 1, x, width, amount);
  SetDirty(false);
}

void WaveButton::OnMouseDown(float, float, const IMouseMod&) {
  // Set before SetDirty(true), which runs the action that reads it.
  pressed = 1;
  SetDirty(true);  // the action sends the note-on
}

void WaveButton::OnMouseUp(float, float, const IMouseMod&) {
  pressed = 0;
  SetDirty(true);  // ... and the note-off
}

void WaveButton::OnMouseOver(float, float, const IMouseMod&) {
  hovered = 1;
  SetDirty(false);
}

void WaveButton::OnMouseOut() {
  hovered = 0;
  SetDirty(false);
}

void WaveButton::Draw(IGraphics& g) {
  const int n = static_cast<int>(std::min(thumbnail.size(), activity.size()));
  if (n == 0) return;  // no sound: not even the box
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  WaveButtonLook look = waveButtonLook(*style, styleName(), hovered != 0, pressed != 0, muted != 0);
  if (look.boxFill.A > 0) g.FillRoundRect(look.boxFill, mRECT, look.corner);
  if (look.boxBorderColour.A > 0 && look.boxBorder > 0.0f)
    g.DrawRoundRect(look.boxBorderColour, mRECT.GetPadded(-0.5f * look.boxBorder), look.corner,
                    nullptr, look.boxBorder);
  const EditorRect inner = toEditorRect(mRECT.GetPadded(-look.padding));

  const double now = secondsSinceStart();
  // Depends on elapsed time, so the fade speed does not follow the frame rate: 16 ms keeps about
  // 82 percent. At the first drawing lastDrawTime is still -100, which makes the decay practically
  // 0.
  const float decay = static_cast<float>(std::exp(-(now - lastDrawTime) / kActivityDecaySeconds));
  lastDrawTime = now;
  const WaveFrame frame = advanceWaveActivity(thumbnail, activity, decay);
  active = frame.active ? 1 : 0;
  if (frame.extraSum > kActivityFloor) {
    IColor play = look.playColour;
    // Here n is above 0 and matches the number of shown values, so the sum is averaged over the
    // right count.
    play.A = wavePlayAlpha(play.A, frame.extraSum, n);
    look.waveFill = blendOver(look.waveFill, play);
  }
  const EditorPath outline = waveOutline(frame.shown, waveCurveEnd(frame.shown), inner);
  if (look.waveFill.A != 0) {
    buildPath(g, outline);
    g.PathFill(look.waveFill);
  }
  if (look.waveBorder != 0.0f && look.waveBorderColour.A != 0) {
    buildPath(g, outline);
    g.PathStroke(look.waveBorderColour, look.waveBorder);
  }
}
