// ModulateView: its layout (editor pixels at scale 1: left, top, right, bottom), its build, its
// actions and the dots' and trail's part of the display tick. UI thread.
#include "ui/editor/ModulateView.h"

#include <string>

#include "framework/igraphics/IGraphics.h"
#include "plugin/EditorPort.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/editor/EnvEditor.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/StyledLabel.h"

using iplug::igraphics::IControl;
using iplug::igraphics::IRECT;

namespace {

// ---- Layout
// The modulation slots: a heading row, then one row per slot; the columns in heading order.
struct ModColumn {
  const char* text;
  float left, right;
  // Held as an int and cast back to the enum in buildModSlots.
  int type;    // KnobWidget::Type
  int offset;  // the slot's Param: Source 0, Amount 1, Scaler 2, Target 3
};
// Columns stand in display order, which is not Param order: Scaler is the second column but Param
// 2, Amount the third column but Param 1. Binding therefore goes through offset and never through
// the column's index.
constexpr ModColumn kModColumns[4] = {{"Source", 140, 302, KnobWidget::kValueBox, 0},
                                      {"Scaler", 304, 430, KnobWidget::kValueBox, 2},
                                      {"Amount", 432, 626, KnobWidget::kSlider, 1},
                                      {"Target", 628, 788, KnobWidget::kValueBox, 3}};
// An index into kModColumns, not a Param offset; it has to follow the Amount entry if the table is
// reordered.
constexpr int kAmountColumn = 2;
constexpr float kModHeadingTop = 44.f, kModHeadingBottom = 72.f;
// Row k starts at 74 + 26k and leaves 2 pixels below it. Row 7 spans 256 to 280, just above the
// boxes at 284; a row 8 would run into them.
constexpr float kModRowTop = 74.f, kModRowPitch = 26.f, kModRowHeight = 24.f;
// The envelope box: tabs over the editor, knobs under it.
constexpr EditorRect kEnvBox{140, 284, 462, 534};
constexpr EditorRect kEnvEditor{144, 308, 458, 486};
// The editor's 314 pixels do not divide evenly by four, so the tabs alternate between 79 and 78
// wide. Neighbours share an edge, which leaves no gap between them.
constexpr EditorRect kEnvTabs[4] = {{144, 288, 223, 308}, {223, 288, 301, 308}, {301, 288, 380, 308}, {380, 288, 458, 308}};
constexpr EditorRect kEnvKnobs[5] = {
    {145, 490, 206, 530}, {208, 490, 269, 530}, {271, 490, 331, 530}, {333, 490, 394, 530}, {396, 490, 457, 530}};
// The LFO box the same way; Rate and Beat Rate share a place (one shows at a time).
constexpr EditorRect kLfoBox{466, 284, 788, 534};
// Given as left, top, width and height, as the WaveEditor constructor takes them. The right edge
// is 470 + 314 = 784 and the bottom 308 + 178 = 486, level with the envelope editor.
constexpr int kLfoEditorLeft = 470, kLfoEditorTop = 308, kLfoEditorWidth = 314, kLfoEditorHeight = 178;
constexpr EditorRect kLfoTabs[4] = {{470, 288, 549, 308}, {549, 288, 627, 308}, {627, 288, 706, 308}, {706, 288, 784, 308}};
// The index is also the Param's offset within the LFO, so entries 1 and 2 must stay the two that
// share a rectangle; onLfoModeChanged switches between exactly these.
constexpr EditorRect kLfoKnobs[6] = {{471, 490, 531, 530}, {533, 490, 594, 530}, {533, 490, 594, 530},
                                     {596, 490, 657, 530}, {659, 490, 720, 530}, {722, 490, 783, 530}};

}  // namespace

void ModulateView::build() {
  buildModSlots();
  buildEnvelopes();
  buildLfos();
}

void ModulateView::buildModSlots() {
  for (const ModColumn& column : kModColumns)
    gui_.addControl(new StyledLabel(IRECT(column.left, kModHeadingTop, column.right, kModHeadingBottom), column.text,
                                    "label", 15.f, 0, 1, 4.f, ""),
                    kModulateView);
  for (int k = 0; k < kModSlotCount; ++k) {
    const float y = kModRowTop + kModRowPitch * static_cast<float>(k);
    for (int c = 0; c < 4; ++c) {
      const ModColumn& column = kModColumns[c];
      auto* knob = new KnobWidget(IRECT(column.left, y, column.right, y + kModRowHeight),
                                  port_.param(kParamGroupModSlots, k, column.offset),
                                  static_cast<KnobWidget::Type>(column.type), "mod", nullptr);
      if (c == kAmountColumn) {
        knob->setShow(false, false, true);
      } else {
        knob->setAlignments(0, 0);
      }
      gui_.addControl(knob, kModulateView);
    }
  }
}

void ModulateView::buildEnvelopes() {
  gui_.addControl(new StyledRect(toIRECT(kEnvBox), "envBox", 0.f, 0.f), kModulateView);
  // The editor and the knobs below work on the same Params, and each one's action only asks the
  // other side to redraw. The action reads envKnobs_ when it runs, so the knobs may be created
  // later.
  auto* env = new EnvEditor(toIRECT(kEnvEditor), "envEditor", [this](IControl* c) { onEnvEditorChanged(c); });
  env->setHelpKey("Env Editor");
  envEditor_ = static_cast<EnvEditor*>(gui_.addControl(env, kModulateView));
  envEditor_->setParams(port_.param(kParamGroupEnvelopes, 0, 0));
  envEditor_->envelopeIndex = 0;
  for (int k = 0; k < 4; ++k) {
    auto* tab = new TabButton(toIRECT(kEnvTabs[k]), "Env" + std::to_string(k + 1), "mainFont",
                              [this, k](IControl* c) { onEnvTab(k, c); });
    tab->setHelpKey("Env Selector");
    envTabs_.push_back(static_cast<TabButton*>(gui_.addControl(tab, kModulateView)));
  }
  // Needs all four tabs, because the whole list is handed to showSelectedTab. The knobs do not
  // exist yet, so onEnvTab has none to rebind; they are constructed on envelope 0 instead.
  callControlAction(envTabs_[0]);
  // Five of the envelope's eight Params get a knob; the three shapes are left to the editor's
  // curvature handles.
  for (int k = 0; k < 5; ++k) {
    auto* knob = new KnobWidget(toIRECT(kEnvKnobs[k]), port_.param(kParamGroupEnvelopes, 0, k), KnobWidget::kValueBar,
                                "envParam", [this](IControl* c) { onEnvParamChanged(c); });
    envKnobs_.push_back(static_cast<KnobWidget*>(gui_.addControl(knob, kModulateView)));
  }
}

void ModulateView::buildLfos() {
  gui_.addControl(new StyledRect(toIRECT(kLfoBox), "envBox", 0.f, 0.f), kModulateView);
  auto* lfo = new WaveEditor(kLfoEditorLeft, kLfoEditorTop, kLfoEditorWidth, kLfoEditorHeight, &port_.lfoShape(0), "envEditor");
  lfo->setHelpKey("LFO Editor");
  lfo->verticalDivisions = 4;
  lfo->horizontalDivisions = 2;
  lfo->fillBase = 0.5f;
  lfo->lfoIndex = 0;
  lfoEditor_ = static_cast<WaveEditor*>(gui_.addControl(lfo, kModulateView));
  for (int k = 0; k < 4; ++k) {
    auto* tab = new TabButton(toIRECT(kLfoTabs[k]), "LFO" + std::to_string(k + 1), "mainFont",
                              [this, k](IControl* c) { onLfoTab(k, c); });
    tab->setStyleName("envTab");
    tab->setHelpKey("LFO Selector");
    tab->SetValue(k == 0 ? 1.0 : 0.0);
    lfoTabs_.push_back(static_cast<TabButton*>(gui_.addControl(tab, kModulateView)));
  }
  for (int k = 0; k < 6; ++k) {
    auto* knob = new KnobWidget(toIRECT(kLfoKnobs[k]), port_.param(kParamGroupLfos, 0, k), KnobWidget::kValueBar,
                                "envParam", [this](IControl* c) { onLfoParamChanged(c); });
    knob->setPopupEnabled(false);
    lfoKnobs_.push_back(static_cast<KnobWidget*>(gui_.addControl(knob, kModulateView)));
  }
  // Runs onLfoTab, which ends by running the first knob's action. That is still onLfoParamChanged
  // here, so this call does not yet choose between Rate and Beat Rate.
  callControlAction(lfoTabs_[0]);
  // Replaces the action given in the constructor, so this knob now switches the rate knobs. The
  // call that follows applies the current mode once, so that the view does not start with both
  // rate knobs showing in the same place.
  lfoKnobs_[0]->SetActionFunction([this](IControl* c) { onLfoModeChanged(c); });
  callControlAction(lfoKnobs_[0]);
}

// Reapplies the mode without a click on the knob. Before the build there is no knob and nothing
// happens.
void ModulateView::refreshLfoMode() {
  if (!lfoKnobs_.empty()) callControlAction(lfoKnobs_[0]);
}

void ModulateView::tick(const DisplaySnapshot& display) {
  // LFO-shape dots: per voice, or the global LFO.
  if (lfoEditor_ && !lfoEditor_->IsHidden() && lfoEditor_->lfoIndex >= 0 && lfoEditor_->lfoIndex < kLfoCount) {
    const int lfo = lfoEditor_->lfoIndex;
    // The old count is kept so that the last dots get erased: going from three dots to none still
    // redraws once, while none after none does not.
    const size_t before = lfoEditor_->voiceDots.size();
    lfoEditor_->voiceDots.clear();
    // A null Param counts as off and leads to the single global dot.
    const Param* perVoice = port_.param(kParamGroupLfos, lfo, LfoParam::kPerVoice);
    if (perVoice && perVoice->effectiveValue() >= 0.5f) {
      // The dot's x is the phase and its y the LFO value moved from -1..1 to 0..1: -1 gives 0, 0
      // gives 0.5 and 1 gives 1.
      for (const DisplaySnapshot::TrackVoices& track : display.tracks)
        for (int i = 0; i < track.active; ++i)
          lfoEditor_->voiceDots.push_back({track.voices[i].lfoPhase[lfo], (track.voices[i].lfoValue[lfo] + 1.f) * 0.5f});
    } else {
      // This mode always yields one dot, so the editor is redrawn on every tick while it shows.
      lfoEditor_->voiceDots.push_back({display.globalLfoPhase[lfo], (display.globalLfoValue[lfo] + 1.f) * 0.5f});
    }
    if (before > 0 || !lfoEditor_->voiceDots.empty()) lfoEditor_->SetDirty(false);
  }

  // Envelope trail: every sounding voice's position in the envelope shown.
  if (envEditor_ && !envEditor_->IsHidden() && envEditor_->envelopeIndex >= 0 &&
      envEditor_->envelopeIndex < kEnvelopeCount) {
    const int env = envEditor_->envelopeIndex;
    const size_t before = envEditor_->trail.size();
    envEditor_->trail.clear();
    // addTrailPoint turns a position such as 1.5, halfway through the second stage, into a pixel
    // on the curve. It may add nothing for a voice, so the trail can be shorter than the number of
    // voices.
    for (const DisplaySnapshot::TrackVoices& track : display.tracks)
      for (int i = 0; i < track.active; ++i) envEditor_->addTrailPoint(track.voices[i].envelope[env]);
    if (before > 0 || !envEditor_->trail.empty()) envEditor_->SetDirty(false);
  }
}

// ---- Actions

void ModulateView::onEnvEditorChanged(IControl*) {
  // The knobs already refer to the Params the editor works on, so a redraw is all they need.
  // Passing true would run their action, which comes back to the editor.
  for (KnobWidget* knob : envKnobs_) knob->SetDirty(false);
}

// Editor Params, envelopeIndex and knobs have to move together: tick picks the voices' positions
// by envelopeIndex, and a mismatch would put one envelope's voices on another's curve.
void ModulateView::onEnvTab(int envelope, IControl*) {
  showSelectedTab(envTabs_, envelope, "envTab");
  Param* base = port_.param(kParamGroupEnvelopes, envelope, 0);
  if (envEditor_) {
    // EnvEditor compares this pointer with the one its layout was computed for, so a press that
    // comes before the next drawing already meets the new envelope's handles.
    envEditor_->setParams(base);
    envEditor_->envelopeIndex = envelope;
    envEditor_->SetDirty(false);
  }
  for (size_t j = 0; j < envKnobs_.size(); ++j) {
    // The knob's place in the list doubles as its Param offset, so envKnobs_ must keep the order
    // in which it was built.
    envKnobs_[j]->setParam(port_.param(kParamGroupEnvelopes, envelope, static_cast<int>(j)));
    envKnobs_[j]->SetDirty(false);
  }
}

void ModulateView::onEnvParamChanged(IControl*) {
  if (envEditor_) envEditor_->SetDirty(false);
}

void ModulateView::onLfoTab(int lfo, IControl*) {
  showSelectedTab(lfoTabs_, lfo, "envTab");
  if (lfoEditor_) {
    lfoEditor_->setShape(&port_.lfoShape(lfo));
    lfoEditor_->lfoIndex = lfo;
  }
  for (size_t j = 0; j < lfoKnobs_.size(); ++j) {
    lfoKnobs_[j]->setParam(port_.param(kParamGroupLfos, lfo, static_cast<int>(j)));
    lfoKnobs_[j]->SetDirty(false);
  }
  // The LFO now shown may have a different mode from the last one, so the choice of rate knob is
  // made again, after the knobs have been rebound.
  if (!lfoKnobs_.empty()) callControlAction(lfoKnobs_[0]);
}

void ModulateView::onLfoParamChanged(IControl*) {
  if (lfoEditor_) lfoEditor_->SetDirty(false);
}

// The cast relies on this action being attached to a KnobWidget only, as buildLfos does. The size
// check covers the indices 1 and 2 used below.
void ModulateView::onLfoModeChanged(IControl* caller) {
  auto* knob = static_cast<KnobWidget*>(caller);
  if (!knob || !knob->param() || lfoKnobs_.size() < 3) return;
  const bool beatsync = knob->param()->effectiveValue() > 0.f;
  auto show = [](KnobWidget* k, bool visible) {
    // Leaves a knob alone when it is already in the wanted state, so repeated calls cause no
    // redraw.
    if (k->visible() == visible) return;
    k->setVisible(visible);
    k->SetDirty(false);
  };
  // The two calls take opposite values, so exactly one of the overlapping knobs is visible. A mode
  // value of 0 shows the first, anything above 0 the second.
  show(lfoKnobs_[1], !beatsync);  // "Rate"
  show(lfoKnobs_[2], beatsync);   // "Beat Rate"
}
