// TambrelGUI: view switching, play mode, track selection and the refreshes that bring the
// controls back in line with the plug-in (after a preset, a state or a sound was loaded, and
// after a host edit), over the bars and views that own the controls. UI thread.
#include <string>

#include "framework/igraphics/IGraphics.h"
#include "plugin/EditorPort.h"
#include "ui/editor/ModulateView.h"
#include "ui/editor/SoundView.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/TopBar.h"
#include "ui/editor/TrackColumn.h"
#include "ui/toolkit/KnobWidget.h"

using iplug::igraphics::IControl;

namespace {
constexpr int kViewCount = 4;
}  // namespace

void TambrelGUI::setView(int view) {
  for (int k = 0; k < kViewCount && k < static_cast<int>(viewGroups.size()); ++k) {
    for (IControl* control : viewGroups[static_cast<size_t>(k)]) {
      control->Hide(k != view);
      if (k == view) control->SetDirty(false);
    }
  }
  topBar_->showView(view);
  port->setCurrentView(view);
  refreshTrackRows();
  if (graphics_) graphics_->SetAllControlsDirty();
}

void TambrelGUI::updatePlayMode() {
  const int mode = isTonalMode(*port) ? 1 : 0;
  if (mode == lastPlayMode) return;
  lastPlayMode = mode;
  trackColumn_->showPlayMode(mode);
  if (graphics_) graphics_->SetAllControlsDirty();  // the rows uncover or cover the column
}

void TambrelGUI::selectTrack(int track, bool showSound) {
  if (track < 0 || track >= kTrackRows) return;
  if (track != port->selectedTrack()) {
    port->setSelectedTrack(track);
    port->saveUndoSnapshot(true);
  }
  if (isTonalMode(*port)) {
    if (Param* p = port->synthTrackParam()) port->editParam(*p, static_cast<float>(track));
  }
  if (showSound && !isTonalMode(*port)) setView(kSoundView);
  refreshTrackRows();
  sound_->showTrack(track);
}

void TambrelGUI::refreshTrackRows() {
  trackColumn_->refreshRows(port->currentView(), isTonalMode(*port), port->selectedTrack());
}

void TambrelGUI::refreshMuteSolo() { trackColumn_->refreshMuteSolo(port->muteMask(), port->soloTrack()); }

void TambrelGUI::refreshTrackControls() {
  sound_->refreshSlots();
  refreshMuteSolo();
  selectTrack(port->selectedTrack(), false);
  modulate_->refreshLfoMode();
  if (graphics_) graphics_->SetAllControlsDirty();
}

void TambrelGUI::refreshParamKnobs(int hostParamIndex) {
  for (int i = 0; i < NChildren(); ++i) {
    auto* knob = dynamic_cast<KnobWidget*>(GetChild(i));
    // Does not stop at the first match, because several knobs can show the same host parameter.
    // Knobs without a parameter are skipped.
    if (knob && knob->param() && knob->param()->hostIndex == hostParamIndex) knob->stampChange();
  }
}
