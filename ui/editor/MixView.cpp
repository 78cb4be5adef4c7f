// MixView: its layout (editor pixels at scale 1: left, top, right, bottom), its build, the effect
// type's action and the rows' dimming in the display tick. UI thread.
#include "ui/editor/MixView.h"

#include <string>

#include "framework/igraphics/IGraphics.h"
#include "plugin/EditorPort.h"
#include "ui/editor/EditorDecisions.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/Meters.h"
#include "ui/toolkit/StyledLabel.h"

using iplug::igraphics::IControl;
using iplug::igraphics::IRECT;

namespace {

// ---- Layout
// The mixer's columns from the left: a per-track Param, or a gap; each column as wide as its
// knobs, a heading over it and a knob per track in the track's row.
constexpr int kGap = -1;
// Each entry is an offset passed to trackParam, so the order here can differ from the order of the
// Params. The length 11 is repeated by the loop in buildTrackRows, so a new column has to change
// both.
constexpr int kColumns[11] = {TrackParam::kFilter, TrackParam::kClip,  kGap,
                              TrackParam::kAmp,    TrackParam::kPan,   TrackParam::kWidth,
                              kGap,                TrackParam::kSend1, TrackParam::kSend2,
                              kGap,                TrackParam::kOutput};
constexpr float kColumnsLeft = 140.f;
constexpr float kKnobWidth = 54.f;
constexpr float kOutputWidth = 64.f;  // "Output", a value box
// Widths and gaps add up to a fixed right edge: Filter spans 140 to 194 and Clip 196 to 250, the
// gap moves the next start from 252 to 258, and so on until Output spans 550 to 614. That leaves 6
// pixels before the effect column at 620, so a wider column has to be paid for elsewhere.
constexpr float kColumnSpacing = 2.f;
constexpr float kGapWidth = 6.f;
constexpr float kHeadingTop = 44.f, kHeadingBottom = 72.f;
constexpr float kRowHeight = 56.f;  // the knobs share the track rows' tops (trackRowTop)
// The effect column: its fade, the two headings and the four slots (0 and 1 send, 2 and 3
// main); inside a slot, positions relative to its top.
constexpr EditorRect kFxFade{620, 40, 792, 538};
constexpr EditorRect kSendHeading{624, 44, 788, 72};
constexpr EditorRect kMainHeading{624, 274, 788, 306};
// A slot box is 92 high, so slot 0 ends at 166, 4 pixels above slot 1. Slot 1 ends at 262, which
// leaves room for the second heading at 274.
constexpr float kFxSlotTops[4] = {74.f, 170.f, 308.f, 404.f};
constexpr EditorRect kFxBox{624, 0, 788, 92};
constexpr EditorRect kFxPower{628, 5, 642, 19};
constexpr EditorRect kFxInMeter{632, 28, 638, 84};
constexpr EditorRect kFxType{646, 2, 766, 22};
constexpr EditorRect kFxIndex{770, 5, 784, 19};
constexpr EditorRect kFxKnobA{640, 32, 704, 86};
constexpr EditorRect kFxKnobB{708, 32, 772, 86};
constexpr EditorRect kFxOutMeter{774, 28, 780, 84};

// Only the vertical edges are shifted; left and right are already editor positions. The power
// button (5 to 19) in slot 1 (top 170) lands at 175 to 189.
IRECT inSlot(const EditorRect& r, float top) { return IRECT(r.L, top + r.T, r.R, top + r.B); }

}  // namespace

void MixView::build() {
  buildTrackRows();
  buildFxSlots();
}

void MixView::buildTrackRows() {
  // The rows must exist before the loop below, which indexes them by track. Until this has run
  // knobRows_ is empty, and tick then finds no row to dim.
  knobRows_.assign(kTrackRows, {});
  float x = kColumnsLeft;
  for (int i = 0; i < 11; ++i) {
    const int offset = kColumns[i];
    if (offset == kGap) {
      x += kGapWidth;
      continue;
    }
    const bool output = offset == TrackParam::kOutput;
    const float w = output ? kOutputWidth : kKnobWidth;
    // One heading serves the whole column, so its text is taken from track 0's Param.
    gui_.addControl(new StyledLabel(IRECT(x, kHeadingTop, x + w, kHeadingBottom), port_.trackParam(0, offset).name,
                                    "label", 15.f, 1, 1, 4.f, ""),
                    kMixView);
    for (int t = 0; t < kTrackRows; ++t) {
      const float top = trackRowTop(t);
      auto* knob = new KnobWidget(IRECT(x, top, x + w, top + kRowHeight), &port_.trackParam(t, offset),
                                  output ? KnobWidget::kValueBox : KnobWidget::kVerticalBar, "mixParam", nullptr);
      knob->setShow(false, true, true);  // the types' own label and value, with the fill on
      knob->setCentredArcs(false);
      knob->setTrackColorKey("track" + std::to_string(t + 1));
      // Columns are the outer loop, so each row fills from left to right and ends with eight
      // knobs, the eleven entries less three gaps. The pointers are kept for tick to use.
      knobRows_[static_cast<size_t>(t)].push_back(static_cast<KnobWidget*>(gui_.addControl(knob, kMixView)));
    }
    x += w + kColumnSpacing;
  }
}

void MixView::buildFxSlots() {
  // Goes in ahead of the headings and slots that lie inside its rectangle, because the framework
  // draws controls in the order they are attached.
  gui_.addControl(new FadeBox(toIRECT(kFxFade), "top", FadeBox::kLeft), kMixView);
  gui_.addControl(new StyledLabel(toIRECT(kSendHeading), "Send FX", "fxLabel", 15.f, 0, 1, 4.f, ""), kMixView);
  for (int k = 0; k < kFxSlotCount; ++k) {
    if (k == 2) gui_.addControl(new StyledLabel(toIRECT(kMainHeading), "Main FX", "fxLabel", 15.f, 0, 1, 4.f, ""), kMixView);
    const float y = kFxSlotTops[k];
    // The box is kept in a local because the type knob's action below captures it. Its rectangle
    // encloses the slot's other controls.
    auto* box = static_cast<StyledRect*>(gui_.addControl(new StyledRect(inSlot(kFxBox, y), "fx", 2.f, 0.f), kMixView));
    auto* power = new OnButton(inSlot(kFxPower, y), port_.param(kParamGroupFxSlots, k, 0), "fxToggle");
    power->setHelpKey("FX Enable");
    gui_.addControl(power, kMixView);
    auto* in = new LevelMeterUI(inSlot(kFxInMeter, y), port_.fxInputMeters(k), 2, "fxMeter");
    in->setGaps(2.f, 2.f);
    gui_.addControl(in, kMixView);
    // The action holds box as a plain pointer, so the box has to live as long as this knob can run
    // its action.
    auto* type = new KnobWidget(inSlot(kFxType, y), port_.param(kParamGroupFxSlots, k, 1), KnobWidget::kValueBox, "fxParam",
                                [this, box](IControl* c) { onFxTypeChanged(box, c); });
    type->setAlignments(0, 0);
    type->setHelpKey("FX Type");
    gui_.addControl(type, kMixView);
    // Numbering restarts for each pair: slots 0 to 3 show 1, 2, 1, 2.
    gui_.addControl(new StyledLabel(inSlot(kFxIndex, y), k % 2 == 0 ? "1" : "2", "fxIndex", 14.f, 0, 1, 4.f, ""), kMixView);
    gui_.addControl(new KnobWidget(inSlot(kFxKnobA, y), port_.param(kParamGroupFxSlots, k, 2), KnobWidget::kRotary,
                                   "fxParam", nullptr),
                    kMixView);
    gui_.addControl(new KnobWidget(inSlot(kFxKnobB, y), port_.param(kParamGroupFxSlots, k, 3), KnobWidget::kRotary,
                                   "fxParam", nullptr),
                    kMixView);
    auto* out = new LevelMeterUI(inSlot(kFxOutMeter, y), port_.fxOutputMeters(k), 2, "fxMeter");
    out->setGaps(2.f, 2.f);
    gui_.addControl(out, kMixView);
  }
}

void MixView::tick(const DisplaySnapshot& display) {
  // Read once per tick, since the same answer applies to every row.
  const int tonal = tonalTrack(port_);
  for (size_t t = 0; t < knobRows_.size() && t < static_cast<size_t>(kTrackRows); ++t) {
    const std::vector<KnobWidget*>& row = knobRows_[t];
    if (row.empty()) continue;
    const float alpha =
        mixRowAlpha(trackMuted(display.muteMask, display.soloTrack, static_cast<int>(t)), tonal, static_cast<int>(t));
    // The first knob stands for its whole row, which works as long as the row's fill alphas are
    // only changed together, as below. Skipping unchanged rows keeps the tick from redrawing the
    // mixer each time.
    if (alpha == row.front()->fillAlpha()) continue;
    for (KnobWidget* knob : row) {
      knob->setFillAlpha(alpha);
      knob->SetDirty(false);
    }
  }
}

// Marking the box dirty is enough to refresh the slot, as the framework redraws the controls that
// lie in a dirty area. Passing true also asks for the box's own action, unlike the false used in
// tick.
void MixView::onFxTypeChanged(IControl* slotBox, IControl*) {
  if (slotBox) slotBox->SetDirty(true);
}
