// TambrelGUI: view switching, play mode, track selection and the refreshes that bring the
// controls back in line with the plug-in (after a preset, a state or a sound was loaded, and
// after a host edit). UI thread.
#include <string>

#include "core/Text.h"
#include "framework/igraphics/IGraphics.h"
#include "ui/editor/DrumTrackUI.h"
#include "ui/editor/EditorDecisions.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/WaveButton.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/StyledLabel.h"

using iplug::igraphics::IControl;
using iplug::igraphics::IRECT;

namespace {
constexpr float kTonalRowLeft = 80.f;  // track rows' left edge beside the tonal panel
constexpr int kViewCount = 4;
}  // namespace

void TambrelGUI::setView(int view) {
  for (int k = 0; k < kViewCount && k < static_cast<int>(viewGroups.size()); ++k) {
    for (IControl* control : viewGroups[static_cast<size_t>(k)]) {
      control->Hide(k != view);
      if (k == view) control->SetDirty(false);
    }
  }
  for (size_t k = 0; k < viewTabs.size(); ++k) {
    const bool on = static_cast<int>(k) == view;
    viewTabs[k]->setStyleName(on ? "topTab_on" : "topTab_off");
    viewTabs[k]->SetValue(on ? 1.0 : 0.0);
  }
  port->setCurrentView(view);
  refreshTrackRows();
  if (graphics_) graphics_->SetAllControlsDirty();
}

void TambrelGUI::updatePlayMode() {
  const bool tonal = isTonalMode(*port);
  const int mode = tonal ? 1 : 0;
  if (mode == lastPlayMode) return;
  lastPlayMode = mode;
  for (size_t k = 0; k < playModeTabs.size(); ++k) {
    const bool on = static_cast<int>(k) == mode;
    playModeTabs[k]->SetValue(on ? 1.0 : 0.0);
    playModeTabs[k]->setStyleName(on ? "topTab_on" : "topTab_off");
    playModeTabs[k]->SetDirty(false);
  }
  for (int t = 0; t < kTrackRows; ++t) {
    if (t < static_cast<int>(soloButtons.size())) soloButtons[static_cast<size_t>(t)]->Hide(tonal);
    if (t < static_cast<int>(muteButtons.size())) muteButtons[static_cast<size_t>(t)]->Hide(tonal);
    if (waveButtons[t]) waveButtons[t]->Hide(tonal);
    if (t < static_cast<int>(trackRows.size())) {
      DrumTrackUI* row = trackRows[static_cast<size_t>(t)];
      IRECT r = row->GetRECT();
      r.L = tonal ? kTonalRowLeft : 0.f;
      row->SetRECT(r);  // clears the mouse-over flag and calls OnResize; the target stays
    }
  }
  if (tonalPanel) tonalPanel->Hide(!tonal);
  for (KnobWidget* knob : tonalKnobs) knob->Hide(!tonal);
  if (trackColumnBox) trackColumnBox->SetDirty(true);
  if (graphics_) graphics_->SetAllControlsDirty();  // the rows uncover or cover the column
}

void TambrelGUI::selectTrack(int track, bool showSound) {
  if (track < 0 || track >= kTrackRows) return;
  if (track != port->selectedTrack()) {
    port->setSelectedTrack(track);
    port->saveUndoSnapshot(true);
  }
  if (isTonalMode(*port)) {
    if (Param* p = port->param(kParamGroupSynth, 0, 0)) p->setValue(static_cast<float>(track));
  }
  if (showSound && !isTonalMode(*port)) setView(kSoundView);
  refreshTrackRows();
  const std::string colourKey = "track" + std::to_string(track + 1);
  if (blobEditor) {
    blobEditor->SetDirty(false);
    blobEditor->trackColorKey = colourKey;
  }
  if (tonalPanel) tonalPanel->setStyleName(colourKey);
  const BlobMix& sounds = port->trackSounds(track);
  for (int k = 0; k < 2; ++k)
    if (slotSelectors[k]) slotSelectors[k]->setSelection(stripExtension(sounds.slot(k).name));
  for (KnobWidget* knob : soundKnobs) {
    if (knob->parameterSlot >= 0 && knob->parameterSlot < kTrackParamCount)
      knob->setParam(&port->trackParam(track, knob->parameterSlot));
    knob->SetDirty(false);
    if (knob->getHelpKey() == "Release") knob->setHelpKey("Voice Release");
  }
  // The editor sizes its handle list from the shape at its next drawing.
  if (velocityEditor) {
    velocityEditor->setShape(&port->velocityCurve(track));
    velocityEditor->SetDirty(false);
  }
}

void TambrelGUI::refreshTrackRows() {
  const bool tonal = isTonalMode(*port);
  for (size_t t = 0; t < trackRows.size(); ++t) {
    trackRows[t]->state = trackRowState(port->currentView(), tonal, static_cast<int>(t), port->selectedTrack());
    trackRows[t]->SetDirty(false);
    if (t < static_cast<size_t>(kTrackRows) && waveButtons[t]) waveButtons[t]->SetDirty(false);
  }
  if (tonalPanel) tonalPanel->SetDirty(false);
}

void TambrelGUI::refreshMuteSolo() {
  const unsigned mask = port->muteMask();
  const int solo = port->soloTrack();
  for (size_t t = 0; t < muteButtons.size(); ++t) {
    muteButtons[t]->SetValue((mask >> t) & 1u ? 1.0 : 0.0);
    muteButtons[t]->SetDirty(false);
  }
  for (size_t t = 0; t < soloButtons.size(); ++t) {
    soloButtons[t]->SetValue(solo == static_cast<int>(t) ? 1.0 : 0.0);
    soloButtons[t]->SetDirty(false);
  }
}

void TambrelGUI::refreshTrackControls() {
  const BlobMix& sounds = port->trackSounds(port->selectedTrack());
  for (int k = 0; k < 2; ++k) {
    if (!slotSelectors[k]) continue;
    slotSelectors[k]->setSelection(sounds.slot(k).name);
    slotSelectors[k]->SetDirty(false);
  }
  if (blobEditor) blobEditor->SetDirty(false);
  refreshMuteSolo();
  selectTrack(port->selectedTrack(), false);
  if (!lfoKnobs.empty()) callControlAction(lfoKnobs[0]);
  if (graphics_) graphics_->SetAllControlsDirty();
}

void TambrelGUI::refreshParamKnobs(int hostParamIndex) {
  for (int i = 0; i < NChildren(); ++i) {
    auto* knob = dynamic_cast<KnobWidget*>(GetChild(i));
    if (knob && knob->param() && knob->param()->hostIndex == hostParamIndex) knob->stampChange();
  }
}
