// TambrelGUI's display tick: once per display refresh, before the dirty controls are collected,
// the editor follows the plug-in. This is the order of the steps; each bar and view runs its own
// (status messages here, then the preset name, the refresh countdown, the play mode, the blob
// editor's feed, thumbnails, voice dots, help text, the play button, the grid, Mix View dimming,
// undo counts, the import queue and the widgets' own ticks), marking dirty only what changed.
//
// Threads: UI thread. What the audio thread writes is read through relaxed atomics only: once a
// tick into the display snapshot (voices, global LFOs, the mute mask and solo track, the last
// played track, the sequencer's running flag), and the Params' heard values. A value may be one
// block old; it shows for one frame.
#include <string>

#include "core/Clock.h"
#include "framework/igraphics/IGraphics.h"
#include "plugin/EditorPort.h"
#include "ui/editor/AnalyzeWizard.h"
#include "ui/editor/BottomBar.h"
#include "ui/editor/EditorDecisions.h"
#include "ui/editor/MixView.h"
#include "ui/editor/ModulateView.h"
#include "ui/editor/SequenceView.h"
#include "ui/editor/SoundView.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/TopBar.h"
#include "ui/editor/TrackColumn.h"
#include "ui/toolkit/Widget.h"

// Shown once, only while younger than two seconds; the rest of the tick waits a frame.
bool TambrelGUI::showStatusMessage(iplug::igraphics::IGraphics& g, double now) {
  const double statusTime = port->statusTime();
  if (!errorStatusDue(statusTime, lastErrorTime, now)) return false;
  lastErrorTime = statusTime;
  const std::string text = port->statusText();
  port->clearStatusText();
  g.ShowMessageBox(text.c_str(), "Error", iplug::igraphics::kMB_OK, [](iplug::igraphics::EMsgBoxResult) {});
  return true;
}

void TambrelGUI::updateOnDisplayTick() {
  const double now = secondsSinceStart();
  iplug::igraphics::IGraphics* g = GetUI();
  if (!g) return;
  if (showStatusMessage(*g, now)) return;

  topBar_->tickPresetName();

  // Three refreshes after opening, a view switch or a new screen scale.
  const float screenScale = g->GetScreenScale();
  if (port->currentView() != lastView || screenScale != lastScreenScale) {
    refreshCountdown = 3;
    lastView = port->currentView();
    lastScreenScale = screenScale;
  }
  if (refreshCountdown > 0) {
    refreshTrackControls();
    --refreshCountdown;
  }

  updatePlayMode();

  port->readDisplay(display_);
  sound_->tickBlobEditor(display_, isTonalMode(*port));
  sound_->tickSlotMarks();
  trackColumn_->tick(display_, now);
  sound_->tickVelocityDots(display_);
  modulate_->tick(display_);
  bottomBar_->tickHelp(*g);
  bottomBar_->tickPlayButton(display_);
  sequence_->tick(display_, *trackColumn_);
  if (port->currentView() == kMixView) mix_->tick(display_);
  sound_->tickUndoRedo();
  if (analyzerDialog_) analyzerDialog_->syncWithQueue(port->importQueue());

  for (; widgetsSeen_ < NChildren(); ++widgetsSeen_) {
    if (auto* widget = dynamic_cast<Widget*>(GetChild(widgetsSeen_))) widgets_.push_back(widget);
  }
  for (Widget* widget : widgets_) {
    if (!widget->IsHidden()) widget->onDisplayTick();
  }
}
