// AnalyzeWizard: presses, the queue hand-over and the backdrop, START, progress, title, status
// and CANCEL. UI thread.
#include "ui/editor/AnalyzeWizard.h"

#include "framework/igraphics/IGraphics.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/toolkit/StyleOwner.h"

using namespace iplug::igraphics;

namespace {
// Used when the style lacks the colour. IColor takes alpha first, so the backdrop is 200 of 255
// opaque and the editor shows through it.
constexpr IColor kBackdropFallback(200, 50, 50, 50);
constexpr IColor kTextFallback(245, 245, 235, 90);
constexpr float kFrameThickness = 2.0f;
}  // namespace

AnalyzeWizard::AnalyzeWizard(const IRECT& bounds, IActionFunction action)
    : Widget(bounds, std::move(action)), rects_(analyzeWizardRects(toEditorRect(bounds))) {
  setStyleName("modal");
}

// Only records the new state; the queue is started or emptied by the next syncWithQueue.
void AnalyzeWizard::OnMouseDown(float x, float y, const IMouseMod&) {
  fields.state = analyzeWizardPress(rects_, fields.state, x, y);
}

// The index moves without any input to this widget, so the bar and status need a redraw on every
// tick. The false keeps SetDirty from running the widget's action.
void AnalyzeWizard::onDisplayTick() {
  if (fields.state == kWizardRunning) SetDirty(false);
}

void AnalyzeWizard::syncWithQueue(ImportQueueAccess& queue) {
  bool visible = !IsHidden();
  const bool shown = syncAnalyzeWizard(fields, visible, queue);
  // syncAnalyzeWizard works on a local copy of the visibility, so Hide is called just when it
  // changed.
  if (visible != !IsHidden()) Hide(!visible);
  if (shown) SetDirty(false);
}

void AnalyzeWizard::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  const std::string& s = styleName();
  const IColor backdrop = style->getColorOr(s + "_bg", kBackdropFallback);
  const IColor text = style->getColorOr(s + "_txt", kTextFallback);
  const IText status(16, text, "mainFont", EAlign::Near, EVAlign::Middle);
  const IText cancelLabel(20, text, "mainFont", EAlign::Center, EVAlign::Middle);
  const IText startLabel(24, text, "mainFont", EAlign::Center, EVAlign::Middle);
  IText title(kWizardTitleSize, text, "bigFont", EAlign::Center, EVAlign::Middle);

  const IRECT start = toIRECT(rects_.start), cancel = toIRECT(rects_.cancel);
  g.FillRect(backdrop, mRECT);
  g.DrawRect(text, start, nullptr, kFrameThickness);
  // A cancelled dialog takes the bar branch too, until a sync hides it.
  if (fields.state == kWizardIdle)
    g.DrawText(startLabel, "START", start);
  else
    g.FillRect(text, toIRECT(analyzeWizardProgressRect(rects_, fields.index, fields.count)));
  const std::string line = analyzeWizardStatus(fields.state, fields.count, fields.index, fields.fileName);

  // The title spans START's width: its size scaled by the width it measures at 48 pt.
  IRECT measured;
  // Measured at the default size first, then scaled: a START width of 360 and a measure of 480
  // give 48 * 360 / 480 = 36.
  const float width = g.MeasureText(title, "Audio Analyzer", measured);
  title.mSize = analyzeWizardTitleSize(start.W(), width);
  g.DrawText(title, "Audio Analyzer", toIRECT(analyzeWizardTitleRect(rects_)));
  g.DrawText(status, line.c_str(), toIRECT(analyzeWizardStatusRect(rects_)));
  g.DrawRect(text, cancel, nullptr, kFrameThickness);
  g.DrawText(cancelLabel, "CANCEL", cancel);
}
