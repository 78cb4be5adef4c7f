// TambrelGUI's display tick: once per display refresh, before the dirty controls are collected,
// the editor follows the plug-in (status messages, the preset name, the play mode, the blob
// editor's feed, thumbnails, voice dots, help text, undo counts, the grid, Mix View dimming, the
// import queue) and marks dirty only what changed.
//
// Threads: UI thread. What the audio thread writes is read through relaxed atomics only: once a
// tick into the display snapshot (voices, global LFOs, the mute mask and solo track, the last
// played track, the sequencer's running flag), and the Params' heard values. A value may be one
// block old; it shows for one frame.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/Clock.h"
#include "framework/igraphics/IGraphics.h"
#include "plugin/Sequencer.h"
#include "ui/editor/AnalyzeWizard.h"
#include "ui/editor/BlobPreview.h"
#include "ui/editor/DrumTrackUI.h"
#include "ui/editor/EditorDecisions.h"
#include "ui/editor/EnvEditor.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/WaveButton.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/SvgButton.h"
#include "ui/toolkit/TextBox.h"

using iplug::igraphics::IControl;

namespace {

// The value the editor shows: what the engine last heard while it modulated the Param, else the
// Param's own value.
float displayValue(const Param& p) { return p.heardFlag.load() ? p.heardValue.load() : p.value.load(); }

float normalizedDisplay(const Param& p) { return std::clamp(p.toNormalized(displayValue(p)), 0.f, 1.f); }

// Calls f(voice) for each sounding voice of the track, as its last hop published it.
template <typename F>
void forActiveVoices(const DisplaySnapshot::TrackVoices& track, F&& f) {
  for (int i = 0; i < track.active; ++i) f(track.voices[i]);
}

template <typename T>
bool storeIfChanged(T& stored, T value) {
  if (stored == value) return false;
  stored = value;
  return true;
}

}  // namespace

void TambrelGUI::updateOnDisplayTick() {
  const double now = secondsSinceStart();
  iplug::igraphics::IGraphics* g = GetUI();
  if (!g) return;

  // ---- Error box: shown once, only while younger than two seconds; the rest waits a frame.
  const double statusTime = port->statusTime();
  if (errorStatusDue(statusTime, lastErrorTime, now)) {
    lastErrorTime = statusTime;
    const std::string text = port->statusText();
    port->clearStatusText();
    g->ShowMessageBox(text.c_str(), "Error", iplug::igraphics::kMB_OK, [](iplug::igraphics::EMsgBoxResult) {});
    return;
  }

  // ---- Preset name and its "*"
  if (presetSelector) {
    const std::string name = port->presetName();
    if (!name.empty()) {
      const EditCounts counts = port->editCounts();
      presetSelector->setSelection(name);
      presetSelector->setModified(presetModified(counts.modifications, counts.sequencerEdits, counts.savedSequencerEdits));
    }
  }

  // ---- Refresh countdown: three refreshes after opening, a view switch or a new screen scale.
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
  const bool tonal = isTonalMode(*port);
  const uint16_t muteMask = display_.muteMask;
  const int solo = display_.soloTrack;

  // ---- Blob editor feed
  if (blobEditor && !blobEditor->IsHidden()) {
    if (blobEditor->noteFollow) {
      const int t = display_.lastTrack;
      if (t >= 0 && t < kTrackRows && display_.tracks[t].published > 0 && t != port->selectedTrack())
        selectTrack(t, true);
    }
    BlobMix& sounds = port->trackSounds(port->selectedTrack());
    const Param* sustain = port->param(kParamGroupSynth, 0, SynthParam::kSustainPos);
    const float v = tonal && sustain ? sustain->effectiveValue() : -1.f;
    if (std::fabs(v - blobEditor->sustainPosition) > kSustainMarkerEpsilon) {
      blobEditor->sustainPosition = v;
      blobEditor->SetDirty(false);
    }
    const int t = port->selectedTrack();
    const float m = normalizedDisplay(port->trackParam(t, TrackParam::kTransform));
    const float canvasWidth = blobEditor->canvasRect.W();
    blobEditor->toolRadius = canvasWidth > 0.f ? toolSize / canvasWidth : 0.f;
    blobEditor->tool = port->toolIndex();
    blobEditor->voiceMarkers.clear();
    blobEditor->setBlobMix(&sounds);
    blobEditor->setMixPosition(mixPosition(sounds.a.present > 0, sounds.b.present > 0, m));
    const ModifyTargets targets = modifyTargets(
        normalizedDisplay(port->trackParam(t, TrackParam::kFrequency)),
        normalizedDisplay(port->trackParam(t, TrackParam::kTimescale)),
        normalizedDisplay(port->trackParam(t, TrackParam::kContrast)),
        normalizedDisplay(port->trackParam(t, TrackParam::kDensity)));
    blobEditor->modifyTargets[0] = targets.frequency;
    blobEditor->modifyTargets[1] = targets.timescale;
    blobEditor->modifyTargets[2] = targets.contrast;
    blobEditor->modifyTargets[3] = targets.density;
    forActiveVoices(display_.tracks[t], [&](const VoiceDisplay& voice) {
      if (voice.position >= 0.f)
        blobEditor->voiceMarkers.push_back({voice.position / kWarpedTimeSpan, voice.level(), 0.f});
    });
    std::sort(blobEditor->voiceMarkers.begin(), blobEditor->voiceMarkers.end(),
              [](const SpectraBlob::VoiceMarker& a, const SpectraBlob::VoiceMarker& b) {
                return a.position < b.position;
              });
  }

  // ---- Sound-slot edit marks (setModified redraws only on a change)
  {
    const BlobMix& sounds = port->trackSounds(port->selectedTrack());
    for (int k = 0; k < 2; ++k)
      if (slotSelectors[k]) slotSelectors[k]->setModified(sounds.slot(k).editCount > 0);
  }

  // ---- Track thumbnails, activity and mute marks
  const int points = thumbnailPoints(port->theme().getValue("wave_resolution", kDefaultWaveResolution));
  for (int t = 0; t < kTrackRows && t < static_cast<int>(trackRows.size()); ++t) {
    const BlobMix& sounds = port->trackSounds(t);
    const bool a = sounds.a.present > 0;
    const bool b = sounds.b.present > 0;
    const bool muted = trackMuted(muteMask, solo, t);
    WaveButton* button = waveButtons[t];
    if (button) {
      const float w = blendWeight(normalizedDisplay(port->trackParam(t, TrackParam::kTransform)), a, b);
      const int n = a || b ? points : 0;
      const int key = sounds.a.changeCount + sounds.b.changeCount;
      if (key != button->storedKey || std::fabs(w - button->storedWeight) > kThumbnailWeightEpsilon ||
          static_cast<int>(button->thumbnail.size()) != n) {
        button->thumbnail.assign(static_cast<size_t>(n), 0.f);
        computeMixCurves(sounds.a, &sounds.b, w, button->thumbnail);
        button->SetDirty(false);
        button->storedKey = key;
        button->thumbnailTime = now;
        button->storedWeight = w;
      } else if (button->active) {
        button->SetDirty(false);
      }
      forActiveVoices(display_.tracks[t], [&](const VoiceDisplay& voice) {
        button->addActivity(voice.position / kWarpedTimeSpan, 0.f, voice.level());
      });
      button->setMuted(muted);
    }
    DrumTrackUI* row = trackRows[static_cast<size_t>(t)];
    if (storeIfChanged(row->muted, muted)) row->SetDirty(false);
  }

  // ---- Velocity-curve dots: each sounding voice of the selected track on the curve
  if (velocityEditor && !velocityEditor->IsHidden()) {
    const size_t before = velocityEditor->voiceDots.size();
    velocityEditor->voiceDots.clear();
    const int t = port->selectedTrack();
    const WaveShape& curve = port->velocityCurve(t);
    forActiveVoices(display_.tracks[t], [&](const VoiceDisplay& voice) {
      velocityEditor->voiceDots.push_back({voice.velocity, curve.eval(voice.velocity)});
    });
    if (before > 0 || !velocityEditor->voiceDots.empty()) velocityEditor->SetDirty(false);
  }

  // ---- LFO-shape dots: per voice, or the global LFO
  if (lfoEditor && !lfoEditor->IsHidden() && lfoEditor->lfoIndex >= 0 && lfoEditor->lfoIndex < kLfoCount) {
    const int lfo = lfoEditor->lfoIndex;
    const size_t before = lfoEditor->voiceDots.size();
    lfoEditor->voiceDots.clear();
    const Param* perVoice = port->param(kParamGroupLfos, lfo, LfoParam::kPerVoice);
    if (perVoice && perVoice->effectiveValue() >= 0.5f) {
      for (const DisplaySnapshot::TrackVoices& track : display_.tracks)
        forActiveVoices(track, [&](const VoiceDisplay& voice) {
          lfoEditor->voiceDots.push_back({voice.lfoPhase[lfo], (voice.lfoValue[lfo] + 1.f) * 0.5f});
        });
    } else {
      lfoEditor->voiceDots.push_back({display_.globalLfoPhase[lfo], (display_.globalLfoValue[lfo] + 1.f) * 0.5f});
    }
    if (before > 0 || !lfoEditor->voiceDots.empty()) lfoEditor->SetDirty(false);
  }

  // ---- Envelope trail: every sounding voice's position in the envelope shown
  if (envEditor && !envEditor->IsHidden() && envEditor->envelopeIndex >= 0 &&
      envEditor->envelopeIndex < kEnvelopeCount) {
    const int env = envEditor->envelopeIndex;
    const size_t before = envEditor->trail.size();
    envEditor->trail.clear();
    for (const DisplaySnapshot::TrackVoices& track : display_.tracks)
      forActiveVoices(track, [&](const VoiceDisplay& voice) { envEditor->addTrailPoint(voice.envelope[env]); });
    if (before > 0 || !envEditor->trail.empty()) envEditor->SetDirty(false);
  }

  // ---- Help box and the style-help label follow the hovered control
  if (helpBox) {
    const int h = g->GetMouseOver();
    if (h != lastHoveredControl) {
      helpBox->setText("", false, 0);
      if (styleHelpLabel) styleHelpLabel->setText("");
      if (auto* widget = h >= 0 ? dynamic_cast<Widget*>(g->GetControl(h)) : nullptr) {
        const std::string key = widget->getHelpKey();
        const auto& help = helpStrings();
        const auto found = key.empty() ? help.end() : help.find(key);
        if (found != help.end()) helpBox->setText(key + ": " + found->second, false, 0);
        if (styleHelpLabel) styleHelpLabel->setText(widget->styleName());
      }
      lastHoveredControl = h;
    }
  }

  if (playButton) playButton->SetValue(display_.sequencerRunning ? 1.0 : 0.0);

  // ---- Sequencer grid: the heard values it draws, one redraw when any changed
  if (sequencerGrid && !sequencerGrid->IsHidden()) {
    SequencerGrid& grid = sequencerGrid->grid();
    int changes = 0;
    const Param* synthTrack = port->param(kParamGroupSynth, 0, SynthParam::kSynthTrack);
    const int tonalTrack = synthTrack ? static_cast<int>(synthTrack->effectiveValue()) : -1;
    changes += storeIfChanged(grid.tonalTrack, tonalTrack);
    const size_t n = static_cast<size_t>(kTrackRows);
    for (auto* list : {&grid.amp, &grid.dynamics, &grid.timescale, &grid.releaseSeconds, &grid.muted})
      if (list->size() < n) list->resize(n, 0.f), ++changes;
    if (grid.thumbnailTimes.size() < n) grid.thumbnailTimes.resize(n, -1.0), ++changes;
    for (int t = 0; t < kTrackRows; ++t) {
      const size_t i = static_cast<size_t>(t);
      const float amp = displayValue(port->trackParam(t, TrackParam::kAmp));
      changes += storeIfChanged(grid.amp[i], amp > 0.f ? amp : 0.f);
      changes += storeIfChanged(grid.dynamics[i], displayValue(port->trackParam(t, TrackParam::kDynamics)) / 100.f);
      changes += storeIfChanged(grid.timescale[i], displayValue(port->trackParam(t, TrackParam::kTimescale)));
      changes += storeIfChanged(grid.releaseSeconds[i], displayValue(port->trackParam(t, TrackParam::kRelease)));
      changes += storeIfChanged(grid.muted[i], trackMuted(muteMask, solo, t) ? 1.f : 0.f);
      if (waveButtons[t]) changes += storeIfChanged(grid.thumbnailTimes[i], waveButtons[t]->thumbnailTime);
    }
    if (changes > 0) sequencerGrid->SetDirty(false);
  }

  // ---- Mix View: rows that are not heard are dimmed
  if (port->currentView() == kMixView) {
    const Param* synthTrack = port->param(kParamGroupSynth, 0, SynthParam::kSynthTrack);
    const int tonalTrack = synthTrack ? static_cast<int>(synthTrack->effectiveValue()) : -1;
    for (size_t t = 0; t < mixKnobRows.size() && t < static_cast<size_t>(kTrackRows); ++t) {
      std::vector<KnobWidget*>& row = mixKnobRows[t];
      if (row.empty()) continue;
      const float alpha = mixRowAlpha(trackMuted(muteMask, solo, static_cast<int>(t)), tonalTrack, static_cast<int>(t));
      if (alpha == row.front()->fillAlpha()) continue;
      for (KnobWidget* knob : row) {
        knob->setFillAlpha(alpha);
        knob->SetDirty(false);
      }
    }
  }

  // ---- Undo and redo counts
  auto followSteps = [&](SvgButton* button, int direction, int32_t& last) {
    if (!button || button->IsHidden()) return;
    const int c = port->undoStepsAvailable(direction);
    if (c == last) return;
    last = c;
    button->SetValue(c == 0 ? 0.0 : 1.0);
    button->setText(stepCountText(c));
    button->SetDirty(false);
  };
  followSteps(undoButton, -1, lastUndoCount);
  followSteps(redoButton, +1, lastRedoCount);

  // ---- Analyser dialog: shown while files wait; START runs the queue, CANCEL empties it
  if (analyzerDialog) analyzerDialog->syncWithQueue(port->importQueue());

  // ---- Widget ticks
  for (int i = 0; i < NChildren(); ++i) {
    auto* widget = dynamic_cast<Widget*>(GetChild(i));
    if (widget && !widget->IsHidden()) widget->onDisplayTick();
  }
}
