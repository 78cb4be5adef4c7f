// TrackColumn: its layout (editor pixels at scale 1: left, top, right, bottom), its build, its
// actions, the play mode's and the selection's looks and the thumbnails' part of the display
// tick. UI thread.
#include "ui/editor/TrackColumn.h"

#include <cmath>
#include <string>

#include "framework/IMidi.h"
#include "framework/igraphics/IGraphics.h"
#include "plugin/EditorPort.h"
#include "ui/editor/BlobPreview.h"
#include "ui/editor/DrumTrackUI.h"
#include "ui/editor/EditorDecisions.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/WaveButton.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/Meters.h"
#include "ui/toolkit/StyleOwner.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/Widget.h"

using iplug::igraphics::IControl;
using iplug::igraphics::IRECT;

namespace {

// ---- Layout. The column and the views' backdrops come in two identical layers, as the theme
// expects to blend them.
constexpr EditorRect kColumn{0, 40, 136, 538};
constexpr EditorRect kColumnLabel{0, 40, 136, 72};
constexpr EditorRect kSoundColumn{644, 40, 792, 538};  // the Sound View's parameter column
constexpr EditorRect kViewArea{136, 40, 792, 538};     // the other views' backdrop
constexpr EditorRect kKitTab{68, 44, 136, 72};
constexpr EditorRect kTonalTab{0, 44, 68, 72};
constexpr float kModeTabTextSize = 15.f;
// A track's row, and its buttons relative to the row's top (track t's row top: trackRowTop).
constexpr float kRowLeft = 0.f, kRowRight = 136.f;
// The panel ends at 78, so rows starting at 80 leave a gap of two pixels beside it.
constexpr float kTonalRowLeft = 80.f;  // rows' left edge beside the tonal panel
constexpr EditorRect kMuteInRow{4, 4, 26, 26};
constexpr EditorRect kSoloInRow{4, 30, 26, 52};
constexpr EditorRect kWaveInRow{30, 4, 90, 52};
constexpr int kRowTextSize = 18;
// The tonal panel over the rows' left side, its eight Synth knobs (slots 1 to 8) one above the
// other, and the two pitch-bend boxes (slots 9 and 10) side by side at its foot.
constexpr EditorRect kTonalPanel{0, 74, 78, 536};
constexpr EditorRect kTonalKnobFirst{6, 78, 74, 122};
// Each knob is 44 high, which leaves 10 between neighbours. The eighth starts at 78 + 7 * 54 = 456
// and ends at 500, just above the pitch-bend boxes at 510; a larger pitch soon runs into them.
constexpr float kTonalKnobPitch = 54.f;
constexpr EditorRect kPitchbendDown{6, 510, 38, 532};
constexpr EditorRect kPitchbendUp{40, 510, 72, 532};

constexpr int kWaveButtonVelocity = 100;

// Moves a rectangle given relative to a row down to that row; left and right are already column
// pixels. With a row top of 100, the solo button's 30 to 52 becomes 130 to 152.
EditorRect inRow(const EditorRect& r, float top) { return {r.L, top + r.T, r.R, top + r.B}; }
EditorRect shifted(const EditorRect& r, float dy) { return {r.L, r.T + dy, r.R, r.B + dy}; }

}  // namespace

// Controls added later are drawn on top, so the backgrounds have to come first.
void TrackColumn::build() {
  buildBackgrounds();
  buildRows();
}

void TrackColumn::buildBackgrounds() {
  for (int layer = 0; layer < 2; ++layer) {
    if (layer == 0) {
      gui_.AddChildControl(new StyledRect(toIRECT(kColumn), "tracks", 0.f, 0.f));
    } else {
      gui_.AddChildControl(new StyledRect(toIRECT(kColumnLabel), "label", 0.f, 0.f));
      // Only the second layer's box is kept, as it is the upper of the two; showPlayMode marks it
      // dirty.
      trackColumnBox_ = static_cast<StyledRect*>(gui_.AddChildControl(new StyledRect(toIRECT(kColumn), "tracks", 0.f, 0.f)));
    }
    gui_.addControl(new FadeBox(toIRECT(kSoundColumn), "soundCol", FadeBox::kLeft), kSoundView);
    gui_.addControl(new StyledRect(toIRECT(kViewArea), "sequenceView", 0.f, 0.f), kSequenceView);
    gui_.addControl(new StyledRect(toIRECT(kViewArea), "modulateView", 0.f, 0.f), kModulateView);
    gui_.addControl(new StyledRect(toIRECT(kViewArea), "mixView", 0.f, 0.f), kMixView);
  }
  gui_.AddChildControl(new StyledRect(toIRECT(kColumnLabel), "label_bg", 0.f, 0.f));

  const char* modeTexts[2] = {"KIT", "TONAL"};
  const EditorRect modeRects[2] = {kKitTab, kTonalTab};
  // The index is the play mode passed to onPlayModeTab and matched by showSelectedTab: 0 is KIT, 1
  // is TONAL. On screen the order is reversed, with TONAL on the left.
  for (int i = 0; i < 2; ++i) {
    auto* tab = new TabButton(toIRECT(modeRects[i]), modeTexts[i], "bigFont", [this, i](IControl* c) { onPlayModeTab(i, c); });
    tab->setTextSize(kModeTabTextSize);
    // Neither of the values that showSelectedTab writes (0 and 1), so the tab counts as neither on
    // nor off until showPlayMode runs.
    tab->SetValue(-1.0);
    playModeTabs_.push_back(static_cast<TabButton*>(gui_.AddChildControl(tab)));
  }
}

void TrackColumn::buildRows() {
  // The lists get their full length up front because the loop fills them by index from the last
  // track to the first; appending would store them in reverse.
  trackRows_.assign(kRows, nullptr);
  muteButtons_.assign(kRows, nullptr);
  soloButtons_.assign(kRows, nullptr);
  // Counts down, so track 0 is added last and lies above the other rows where they touch. The
  // counter has to stay signed, or the test against 0 would never end the loop.
  for (int t = kRows - 1; t >= 0; --t) {
    const float y = trackRowTop(t);
    // The row goes in before its buttons, so that they are drawn over it and a click on one of
    // them reaches the button and does not select the track.
    auto* row = new DrumTrackUI(IRECT(kRowLeft, y, kRowRight, y + kTrackRowHeight), t, kRowTextSize,
                                [this, t](IControl* c) { onTrackRowClicked(t, c); });
    row->font = "mainFont";
    // Theme keys count from one: track 0 uses "track1".
    row->colourKey = "track" + std::to_string(t + 1);
    row->setHelpKey("Track");
    trackRows_[static_cast<size_t>(t)] = static_cast<DrumTrackUI*>(gui_.AddChildControl(row));

    // The last argument makes this a toggle: TextButton flips its value before it calls the
    // action, so onMuteButton and onSoloButton read the new state.
    auto* mute = new TextButton(toIRECT(inRow(kMuteInRow, y)), "M", "mutebutton", [this, t](IControl* c) { onMuteButton(t, c); }, 1);
    mute->setFontName("bigFont");
    mute->setHelpKey("Mute Button");
    muteButtons_[static_cast<size_t>(t)] = static_cast<TextButton*>(gui_.AddChildControl(mute));

    auto* solo = new TextButton(toIRECT(inRow(kSoloInRow, y)), "S", "mutebutton", [this, t](IControl* c) { onSoloButton(t, c); }, 1);
    solo->setFontName("bigFont");
    solo->setHelpKey("Solo Button");
    soloButtons_[static_cast<size_t>(t)] = static_cast<TextButton*>(gui_.AddChildControl(solo));

    auto* wave = new WaveButton(toIRECT(inRow(kWaveInRow, y)), [this, t](IControl* c) { onWaveButton(t, c); });
    wave->setHelpKey("Track Waveform");
    waveButtons_[t] = static_cast<WaveButton*>(gui_.AddChildControl(wave));
  }

  // Comes after all rows so that it covers their left side, and before the knobs so that they stay
  // visible on it.
  tonalPanel_ = static_cast<SimpleRect*>(gui_.AddChildControl(new SimpleRect(toIRECT(kTonalPanel), "")));
  // Slot 1 + k sits at list index k, so tonalKnobs_ holds slots 1 to 8 at 0 to 7, followed by the
  // two pitch-bend boxes at 8 and 9.
  for (int k = 0; k < 8; ++k) {
    tonalKnobs_.push_back(static_cast<KnobWidget*>(gui_.AddChildControl(new KnobWidget(
        toIRECT(shifted(kTonalKnobFirst, kTonalKnobPitch * static_cast<float>(k))),
        port_.param(kParamGroupSynth, 0, 1 + k), KnobWidget::kValueBar, "toneParam", nullptr))));
  }
  tonalKnobs_.push_back(static_cast<KnobWidget*>(gui_.AddChildControl(new KnobWidget(
      toIRECT(kPitchbendDown), port_.param(kParamGroupSynth, 0, 9), KnobWidget::kValueBox, "toneParam", nullptr))));
  tonalKnobs_.push_back(static_cast<KnobWidget*>(gui_.AddChildControl(new KnobWidget(
      toIRECT(kPitchbendUp), port_.param(kParamGroupSynth, 0, 10), KnobWidget::kValueBox, "toneParam", nullptr))));
}

void TrackColumn::refreshRows(int view, bool tonal, int selectedTrack) {
  for (size_t t = 0; t < trackRows_.size(); ++t) {
    trackRows_[t]->state = trackRowState(view, tonal, static_cast<int>(t), selectedTrack);
    // Passing false redraws without running the action. With true, the row would call
    // onTrackRowClicked, which goes through selectTrack and refreshTrackRows back into this
    // method.
    trackRows_[t]->SetDirty(false);
    if (t < static_cast<size_t>(kRows) && waveButtons_[t]) waveButtons_[t]->SetDirty(false);
  }
  // The panel overlaps the rows, so it is redrawn along with them.
  if (tonalPanel_) tonalPanel_->SetDirty(false);
}

// Bit t of the mask is track t: a mask of 5 lights the mute buttons of tracks 0 and 2. A solo of
// -1 equals no index and so clears every solo button.
void TrackColumn::refreshMuteSolo(unsigned mask, int solo) {
  for (size_t t = 0; t < muteButtons_.size(); ++t) {
    muteButtons_[t]->SetValue((mask >> t) & 1u ? 1.0 : 0.0);
    muteButtons_[t]->SetDirty(false);
  }
  for (size_t t = 0; t < soloButtons_.size(); ++t) {
    soloButtons_[t]->SetValue(solo == static_cast<int>(t) ? 1.0 : 0.0);
    soloButtons_[t]->SetDirty(false);
  }
}

// Changes only how the column looks; the mode itself lives in the synth track parameter that
// onPlayModeTab edits. The checks on sizes and pointers let it run before build has filled the
// lists.
void TrackColumn::showPlayMode(int mode) {
  const bool tonal = mode == 1;
  showSelectedTab(playModeTabs_, mode, "topTab");
  for (int t = 0; t < kRows; ++t) {
    if (t < static_cast<int>(soloButtons_.size())) soloButtons_[static_cast<size_t>(t)]->Hide(tonal);
    if (t < static_cast<int>(muteButtons_.size())) muteButtons_[static_cast<size_t>(t)]->Hide(tonal);
    if (waveButtons_[t]) waveButtons_[t]->Hide(tonal);
    if (t < static_cast<int>(trackRows_.size())) {
      DrumTrackUI* row = trackRows_[static_cast<size_t>(t)];
      IRECT r = row->GetRECT();
      // Only the left edge moves, so a row is 136 wide in kit mode and 136 - 80 = 56 wide in tonal
      // mode.
      r.L = tonal ? kTonalRowLeft : kRowLeft;
      row->SetRECT(r);  // clears the mouse-over flag and calls OnResize; the target stays
    }
  }
  if (tonalPanel_) tonalPanel_->Hide(!tonal);
  for (KnobWidget* knob : tonalKnobs_) knob->Hide(!tonal);
  // This box spans the whole column, so marking it dirty also repaints the strip that the rows
  // have just left.
  if (trackColumnBox_) trackColumnBox_->SetDirty(true);
}

void TrackColumn::setTonalColour(const std::string& colourKey) {
  if (tonalPanel_) tonalPanel_->setStyleName(colourKey);
}

void TrackColumn::tick(const DisplaySnapshot& display, double now) {
  // Read on each tick, so a theme with another resolution changes the wanted length and the size
  // test below rebuilds the thumbnails.
  const int points = thumbnailPoints(gui_.styleOwner().getValue("wave_resolution", kDefaultWaveResolution));
  for (int t = 0; t < kRows && t < static_cast<int>(trackRows_.size()); ++t) {
    const BlobMix& sounds = port_.trackSounds(t);
    const bool a = sounds.a.present > 0;
    const bool b = sounds.b.present > 0;
    const bool muted = trackMuted(display.muteMask, display.soloTrack, t);
    WaveButton* button = waveButtons_[t];
    if (button) {
      const float w = blendWeight(normalizedDisplay(port_.trackParam(t, TrackParam::kTransform)), a, b);
      // A track without any sound wants zero points, which empties its thumbnail.
      const int n = a || b ? points : 0;
      // A rise in either count changes the sum. With both counts at 0 the key is 0, which still
      // differs from the button's initial -1, so the first tick always builds the thumbnail.
      const int key = sounds.a.changeCount + sounds.b.changeCount;
      // Recomputing the curves on every tick would be wasted work, so it happens only on a change.
      // The weight is compared with the one last drawn from, not with the previous tick's, so a
      // slow drift still triggers a rebuild once it adds up to more than the epsilon.
      if (key != button->storedKey || std::fabs(w - button->storedWeight) > kThumbnailWeightEpsilon ||
          static_cast<int>(button->thumbnail.size()) != n) {
        // The vector is sized first because computeMixCurves is given no separate point count.
        button->thumbnail.assign(static_cast<size_t>(n), 0.f);
        computeMixCurves(sounds.a, &sounds.b, w, button->thumbnail);
        button->SetDirty(false);
        button->storedKey = key;
        button->thumbnailTime = now;
        button->storedWeight = w;
      } else if (button->active) {
        // The highlight fades a little with each drawing, so a lit button has to be redrawn until
        // its activity reaches 0, or the glow would stay frozen.
        button->SetDirty(false);
      }
      const DisplaySnapshot::TrackVoices& voices = display.tracks[t];
      // Dividing by the time span turns a voice's position into the 0 to 1 range along the
      // thumbnail that addActivity expects.
      for (int i = 0; i < voices.active; ++i)
        button->addActivity(voices.voices[i].position / kWarpedTimeSpan, 0.f, voices.voices[i].level());
      button->setMuted(muted);
    }
    DrumTrackUI* row = trackRows_[static_cast<size_t>(t)];
    // Stores the new mute state and redraws the row only if it differs, so an unchanged row costs
    // nothing per tick.
    if (storeIfChanged(row->muted, muted)) row->SetDirty(false);
  }
}

// ---- Actions

void TrackColumn::onPlayModeTab(int mode, IControl*) {
  // The parameter holds the track played tonally, or -1 for kit mode: with track 3 selected, TONAL
  // writes 3 and KIT writes -1. The tabs are not switched here but in showPlayMode, which
  // updatePlayMode calls when it finds that the mode has changed.
  if (Param* p = port_.synthTrackParam())
    port_.editParam(*p, mode == 0 ? -1.f : static_cast<float>(port_.selectedTrack()));
  gui_.refreshTrackRows();
}

// The true asks for the Sound View as well, which selectTrack opens in kit mode only.
void TrackColumn::onTrackRowClicked(int track, IControl*) { gui_.selectTrack(track, true); }

// No refresh is needed afterwards: the button has already flipped its own value, and muting one
// track leaves the other buttons as they are.
void TrackColumn::onMuteButton(int track, IControl* caller) {
  if (!caller || track < 0 || track >= kRows) return;
  port_.setTrackMuted(track, caller->GetValue() != 0.0);
}

void TrackColumn::onSoloButton(int track, IControl* caller) {
  if (!caller) return;
  // A button just switched off means no solo at all, which is stored as -1.
  port_.setSoloTrack(caller->GetValue() == 0.0 ? -1 : track);
  // Only one track can be soloed, so the button that was lit before has to be cleared too.
  gui_.refreshMuteSolo();
}

// One action serves press and release, and the pressed field tells them apart: 1 sends a note-on
// (0x90), 0 the matching note-off (0x80). Both have to use the same note, the first track note
// plus the track, or the note-off would not match the note that was started.
void TrackColumn::onWaveButton(int track, IControl* caller) {
  auto* button = dynamic_cast<WaveButton*>(caller);
  if (!button) return;
  const uint8_t note = static_cast<uint8_t>(kFirstTrackNote + track);
  const iplug::IMidiMsg msg = button->pressed != 0 ? iplug::IMidiMsg(0, 0x90, note, kWaveButtonVelocity)
                                                   : iplug::IMidiMsg(0, 0x80, note, 0);
  port_.sendMidiFromEditor(msg);
}
