// TambrelGUI's control actions, menus, view switching and display tick. Placeholder bodies: the
// editor's behaviour replaces them (and moves the menus, views and tick into their own files).
// The three bodies OnAttached needs to run once at build time (the envelope tab, the LFO tab and
// the Beatsync knob) already do what they must. UI thread.
#include <cmath>

#include "engine/BandSynth.h"
#include "plugin/Tambrel.h"
#include "ui/editor/EnvEditor.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/KnobWidget.h"

using iplug::igraphics::IControl;

// ---- Actions
void TambrelGUI::onPlayModeTab(int, IControl*) {}
void TambrelGUI::onTrackRowClicked(int, IControl*) {}
void TambrelGUI::onMuteButton(int, IControl*) {}
void TambrelGUI::onSoloButton(int, IControl*) {}
void TambrelGUI::onWaveButton(int, IControl*) {}
void TambrelGUI::onRandomDice(IControl*) {}
void TambrelGUI::onToolButton(int, IControl*) {}
void TambrelGUI::onMirrorX(IControl*) {}
void TambrelGUI::onMirrorY(IControl*) {}
void TambrelGUI::onUndo(IControl*) {}
void TambrelGUI::onRedo(IControl*) {}
void TambrelGUI::onExportMidi(IControl*) {}
void TambrelGUI::onEnvEditorChanged(IControl*) {}

void TambrelGUI::onEnvTab(int envelope, IControl*) {
  for (size_t j = 0; j < envTabs.size(); ++j) {
    const bool on = static_cast<int>(j) == envelope;
    envTabs[j]->SetValue(on ? 1.0 : 0.0);
    envTabs[j]->setStyleName(on ? "envTab_on" : "envTab_off");
    envTabs[j]->SetDirty(false);
  }
  Param* base = engineParam(*engine, kParamGroupEnvelopes, envelope, 0);
  if (envEditor) {
    envEditor->setParams(base);
    envEditor->envelopeIndex = envelope;
    envEditor->SetDirty(false);
  }
  for (size_t j = 0; j < envKnobs.size(); ++j) {
    envKnobs[j]->setParam(engineParam(*engine, kParamGroupEnvelopes, envelope, static_cast<int>(j)));
    envKnobs[j]->SetDirty(false);
  }
}

void TambrelGUI::onEnvParamChanged(IControl*) {}

void TambrelGUI::onLfoTab(int lfo, IControl*) {
  for (size_t j = 0; j < lfoTabs.size(); ++j) {
    const bool on = static_cast<int>(j) == lfo;
    lfoTabs[j]->SetValue(on ? 1.0 : 0.0);
    lfoTabs[j]->setStyleName(on ? "envTab_on" : "envTab_off");
    lfoTabs[j]->SetDirty(false);
  }
  if (lfoEditor) {
    lfoEditor->setShape(&engine->lfoShapes[lfo]);
    lfoEditor->lfoIndex = lfo;
  }
  for (size_t j = 0; j < lfoKnobs.size(); ++j) {
    lfoKnobs[j]->setParam(engineParam(*engine, kParamGroupLfos, lfo, static_cast<int>(j)));
    lfoKnobs[j]->SetDirty(false);
  }
  if (!lfoKnobs.empty()) callControlAction(lfoKnobs[0]);
}

void TambrelGUI::onLfoParamChanged(IControl*) {}

void TambrelGUI::onLfoModeChanged(IControl* caller) {
  auto* knob = static_cast<KnobWidget*>(caller);
  if (!knob || !knob->param() || lfoKnobs.size() < 3) return;
  const bool beatsync = knob->param()->effectiveValue() > 0.f;
  lfoKnobs[1]->setVisible(!beatsync);  // "Rate"
  lfoKnobs[2]->setVisible(beatsync);   // "Beat Rate"
  lfoKnobs[1]->SetDirty(false);
  lfoKnobs[2]->SetDirty(false);
}

void TambrelGUI::onFxTypeChanged(IControl*, IControl*) {}
void TambrelGUI::onPlayButton(IControl*) {}
void TambrelGUI::onHostSyncButton(Param*, IControl*) {}
void TambrelGUI::onFileDroppedOnSlot(int, const char*) {}

// ---- Menus and file dialogs
void TambrelGUI::buildSettingsMenu(DirDropDown&) {}
void TambrelGUI::onSettingsMenuItem(IControl*) {}
void TambrelGUI::onPresetMenuItem(IControl*) {}
void TambrelGUI::onPresetSaveChosen(const std::string&, const std::string&) {}
void TambrelGUI::buildBlobSlotMenu(int, DirDropDown&) {}
void TambrelGUI::onBlobSlotMenuItem(int, IControl*) {}
void TambrelGUI::onBlobSaveChosen(int, const std::string&, const std::string&) {}
void TambrelGUI::onAudioFilesChosen(int, const std::vector<std::string>&) {}
void TambrelGUI::revealFolder(const std::string&) {}

// ---- Views, play mode and track selection
void TambrelGUI::setView(int) {}
void TambrelGUI::updatePlayMode() {}
void TambrelGUI::selectTrack(int, bool) {}
void TambrelGUI::refreshTrackRows() {}
void TambrelGUI::refreshMuteSolo() {}
void TambrelGUI::refreshTrackControls() {}
void TambrelGUI::refreshParamKnobs(int) {}

// ---- Display tick
void TambrelGUI::updateOnDisplayTick() {}
