// TambrelGUI's control actions: what each button, tab, tool, editor and knob of the editor does
// to the plug-in when it is used. The menus are in TambrelGUIMenus.cpp, view switching and track
// selection in TambrelGUIViews.cpp. UI thread.
#include <cmath>

#include "framework/IMidi.h"
#include "framework/igraphics/IGraphics.h"
#include "ui/editor/EditorDecisions.h"
#include "ui/editor/EnvEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/WaveButton.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/DiceButton.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/Meters.h"
#include "ui/toolkit/SvgButton.h"
#include "ui/toolkit/TextBox.h"

using iplug::igraphics::IControl;
using iplug::igraphics::IRECT;

namespace {
// Turns the use of a button, tab, tool or knob into calls on the plug-in's port, then brings the
// controls that show the same state back into line. The envelope and LFO panels each have one
// editor and one set of knobs, which the tab handlers bind to the chosen envelope or LFO. Within a
// panel, editor and knobs repaint each other without running actions, so a change on one side does
// not echo back.
constexpr int kWaveButtonVelocity = 100;
}  // namespace

// ---- Actions
void TambrelGUI::onPlayModeTab(int mode, IControl*) {
  // Mode 0 passes -1; the other mode passes the selected track's number, so track 0 passes 0 and
  // stays distinct from mode 0.
  if (Param* p = port->param(kParamGroupSynth, 0, 0))
    p->setValue(mode == 0 ? -1.f : static_cast<float>(port->selectedTrack()));
  refreshTrackRows();
}

void TambrelGUI::onTrackRowClicked(int track, IControl*) { selectTrack(track, true); }

void TambrelGUI::onMuteButton(int track, IControl* caller) {
  if (!caller || track < 0 || track >= kTrackRows) return;
  port->setTrackMuted(track, caller->GetValue() != 0.0);
}

void TambrelGUI::onSoloButton(int track, IControl* caller) {
  if (!caller) return;
  // The port takes one solo track, or -1 for none: switching track 5 on passes 5, switching it off
  // passes -1.
  port->setSoloTrack(caller->GetValue() == 0.0 ? -1 : track);
  refreshMuteSolo();
}

void TambrelGUI::onWaveButton(int track, IControl* caller) {
  auto* button = dynamic_cast<WaveButton*>(caller);
  if (!button) return;
  const uint8_t note = static_cast<uint8_t>(kFirstTrackNote + track);
  // 0x90 is a note-on on the first MIDI channel, 0x80 the matching note-off. The button has to run
  // this action on release as well as on press, or the note never gets its note-off.
  const iplug::IMidiMsg msg = button->pressed != 0 ? iplug::IMidiMsg(0, 0x90, note, kWaveButtonVelocity)
                                                   : iplug::IMidiMsg(0, 0x80, note, 0);
  port->sendMidiFromEditor(msg);
}

void TambrelGUI::onRandomDice(IControl* caller) {
  auto* dice = dynamic_cast<DiceButton*>(caller);
  if (!dice) return;
  const int mode = dice->mode();
  // Only 1 to 3 may be cast to DiceMode; with any other mode the click changes nothing.
  if (mode >= 1 && mode <= 3) port->randomize(static_cast<DiceMode>(mode));
}

void TambrelGUI::onToolButton(int tool, IControl* caller) {
  auto* button = dynamic_cast<SvgButton*>(caller);
  if (!button) return;
  port->setToolIndex(tool);
  // One size serves all tools, so a drag on any tool's button carries on from where the last drag
  // left it.
  toolSize = toolSizeAfterDrag(toolSize, button->dragDelta());
  if (toolSizeOverlay) {
    const IRECT& r = button->GetRECT();
    // The circle sits on the button's centre, and its size drops to 0 once the button is no longer
    // pressed.
    toolSizeOverlay->setCircle((r.L + r.R) / 2.f, (r.T + r.B) / 2.f, button->pressed() ? toolSize : 0.f);
  }
  for (size_t j = 0; j < toolButtons.size(); ++j) {
    toolButtons[j]->SetValue(static_cast<int>(j) == tool ? 1.0 : 0.0);
    // False repaints without running the button's action, which would otherwise lead back into a
    // tool change.
    toolButtons[j]->SetDirty(false);
  }
}

void TambrelGUI::onMirrorX(IControl*) { port->mirrorTrackSounds(MirrorAxis::kFrequency); }
void TambrelGUI::onMirrorY(IControl*) { port->mirrorTrackSounds(MirrorAxis::kTime); }
void TambrelGUI::onUndo(IControl*) { port->stepUndo(-1); }
void TambrelGUI::onRedo(IControl*) { port->stepUndo(+1); }

// The drag starts only for a file that was written; a failed export leaves its message in the
// status text, which the next display tick shows.
void TambrelGUI::onExportMidi(IControl* caller) {
  // The export comes before the null checks, so the file is written even when no drag can start.
  const std::string path = port->exportSequenceMidi();
  if (!graphics_ || !caller) return;
  const IRECT& b = caller->GetRECT();
  const EditorRect r = dragOutRect(path, EditorRect{b.L, b.T, b.R, b.B});
  if (r.empty()) return;
  graphics_->InitiateExternalFileDragDrop(path.c_str(), IRECT(r.L, r.T, r.R, r.B));
}

void TambrelGUI::onEnvEditorChanged(IControl*) {
  for (KnobWidget* knob : envKnobs) knob->SetDirty(false);
}

void TambrelGUI::onEnvTab(int envelope, IControl*) {
  for (size_t j = 0; j < envTabs.size(); ++j) {
    const bool on = static_cast<int>(j) == envelope;
    envTabs[j]->SetValue(on ? 1.0 : 0.0);
    envTabs[j]->setStyleName(on ? "envTab_on" : "envTab_off");
    envTabs[j]->SetDirty(false);
  }
  Param* base = port->param(kParamGroupEnvelopes, envelope, 0);
  if (envEditor) {
    envEditor->setParams(base);
    envEditor->envelopeIndex = envelope;
    envEditor->SetDirty(false);
  }
  // Knob j shows the envelope's parameter j, so the order of envKnobs must match the parameter
  // order in the group.
  for (size_t j = 0; j < envKnobs.size(); ++j) {
    envKnobs[j]->setParam(port->param(kParamGroupEnvelopes, envelope, static_cast<int>(j)));
    envKnobs[j]->SetDirty(false);
  }
}

void TambrelGUI::onEnvParamChanged(IControl*) {
  if (envEditor) envEditor->SetDirty(false);
}

void TambrelGUI::onLfoTab(int lfo, IControl*) {
  for (size_t j = 0; j < lfoTabs.size(); ++j) {
    const bool on = static_cast<int>(j) == lfo;
    lfoTabs[j]->SetValue(on ? 1.0 : 0.0);
    lfoTabs[j]->setStyleName(on ? "envTab_on" : "envTab_off");
    lfoTabs[j]->SetDirty(false);
  }
  if (lfoEditor) {
    lfoEditor->setShape(&port->lfoShape(lfo));
    lfoEditor->lfoIndex = lfo;
  }
  for (size_t j = 0; j < lfoKnobs.size(); ++j) {
    lfoKnobs[j]->setParam(port->param(kParamGroupLfos, lfo, static_cast<int>(j)));
    lfoKnobs[j]->SetDirty(false);
  }
  // Binding a parameter does not count as a change by the user, so knob 0's action is run by hand.
  // It comes last because the action must find the new LFO's parameters already bound.
  if (!lfoKnobs.empty()) callControlAction(lfoKnobs[0]);
}

void TambrelGUI::onLfoParamChanged(IControl*) {
  if (lfoEditor) lfoEditor->SetDirty(false);
}

void TambrelGUI::onLfoModeChanged(IControl* caller) {
  auto* knob = static_cast<KnobWidget*>(caller);
  if (!knob || !knob->param() || lfoKnobs.size() < 3) return;
  // A value of 0 shows knob 1 and hides knob 2; a value of 1 does the reverse.
  const bool beatsync = knob->param()->effectiveValue() > 0.f;
  auto show = [](KnobWidget* k, bool visible) {
    if (k->visible() == visible) return;
    k->setVisible(visible);
    k->SetDirty(false);
  };
  show(lfoKnobs[1], !beatsync);  // "Rate"
  show(lfoKnobs[2], beatsync);   // "Beat Rate"
}

void TambrelGUI::onFxTypeChanged(IControl* slotBox, IControl*) {
  // True also runs the slot box's own action, not just a repaint.
  if (slotBox) slotBox->SetDirty(true);
}

void TambrelGUI::onPlayButton(IControl* caller) {
  if (!caller) return;
  // Unlike mute and solo, where the caller already holds the new value, this one still holds the
  // old: 0.0 becomes 1 and starts the sequencer, anything else becomes 0 and stops it.
  const int v = caller->GetValue() == 0.0 ? 1 : 0;
  caller->SetValue(v);
  port->setSequencerPlaying(v != 0);
}

void TambrelGUI::onHostSyncButton(Param* hostSync, IControl* caller) {
  if (!hostSync) return;
  hostSync->setValue(hostSync->value.load() == 0.f ? 1.f : 0.f);
  // The button is set from the parameter read back, not from the value just written, so it shows
  // what is in effect.
  if (caller) caller->SetValue(hostSync->effectiveValue() > 0.5f ? 1.0 : 0.0);
}

void TambrelGUI::onFileDroppedOnSlot(int slot, const char* utf8Path) {
  if (!utf8Path) return;
  port->importDroppedFiles({std::string(utf8Path)}, slot == 0 ? ImportSlot::kA : ImportSlot::kB);
}
