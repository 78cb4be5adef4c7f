// The editor at work: the display tick step by step (with the clock seam), the control actions,
// the menus and their dialogs, track selection and play mode, driven as a user drives them
// (presses at editor coordinates, menu items chosen by their text) on a headless editor.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/Clock.h"
#include "engine/BandSynth.h"
#include "framework/igraphics/HeadlessPlatform.h"
#include "plugin/Paths.h"
#include "TambrelGUITestUtil.h"
#include "ui/editor/AnalyzeWizard.h"
#include "ui/editor/DrumTrackUI.h"
#include "ui/editor/EditorDecisions.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/WaveButton.h"
#include "ui/toolkit/DiceButton.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/Meters.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/SvgButton.h"
#include "ui/toolkit/TextBox.h"

namespace {

using gui_test::Editor;
using iplug::igraphics::IControl;
using iplug::igraphics::HeadlessPlatform;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;

// The cast is unchecked, so the editor's platform must be a HeadlessPlatform or derive from it.
// Call this again after SetPlatform, because a reference taken earlier still names the previous
// platform.
HeadlessPlatform& platformOf(Editor& e) { return static_cast<HeadlessPlatform&>(e.g->GetPlatform()); }

// Presses and releases at the centre of the control through the graphics object, as real mouse
// input arrives. The point is worked out before the press, so the release lands on the same spot
// even if the press moves the control.
void click(Editor& e, const IControl* c) {
  const IRECT& r = c->GetRECT();
  const float x = (r.L + r.R) / 2.f, y = (r.T + r.B) / 2.f;
  e.g->OnMouseDown(x, y, IMouseMod(true));
  e.g->OnMouseUp(x, y, IMouseMod(true));
}

// Opens a drop-down as a user would and picks the item reached through texts.
void choose(Editor& e, DirDropDown* menu, std::vector<std::string> texts) {
  // The answer has to be waiting before the click, because the click is what opens the menu and
  // uses it.
  platformOf(e).ChooseMenuText(std::move(texts));
  click(e, menu);
}

// The first display ticks after opening: the play mode is shown and the track controls refreshed,
// as a window does before the user can reach it.
// Gives tracks an even default shape (a sound that plays) and lets the idle hand-over pass it to
// the engine.
void giveSounds(Editor& e) {
  for (Track& track : e.plugin->engine().tracks) {
    track.sounds.a.resetGrid();
    track.sounds.a.present = 1;
  }
  // Edited sounds reach the engine while blocks are being processed. Eight blocks of 256 give the
  // hand-over time to finish before a test plays a note.
  for (int i = 0; i < 8; ++i) e.host->processBlock(256);
}

void settle(Editor& e) {
  for (int i = 0; i < 4; ++i) e.gui->updateOnDisplayTick();
}

// Pins the program's clock at 100 s for one test, and the destructor replaces that time so it is
// not left for the next test. Declare it before the Editor: the editor is then built under the
// pinned time and, being destroyed first, never outlives it. Starting at 100 leaves room for
// moments in the past, such as 97.5.
struct Clock {
  double now = 100.0;
  Clock() { setSecondsSinceStartForTesting(now); }
  ~Clock() { setSecondsSinceStartForTesting(-1.0); }
  // The assignment yields the new time, so the member and the pinned clock stay equal.
  void advance(double s) { setSecondsSinceStartForTesting(now += s); }
};

// Gives a status message a chosen age: the clock stands at the given time while the message is
// set, then moves on to now. It bypasses Clock, so pass clock.now as the last argument, or the
// pinned time and the member drift apart.
void setStatusAt(Tambrel& p, const char* text, double time, double now) {
  setSecondsSinceStartForTesting(time);
  p.setStatusMessage(text);
  setSecondsSinceStartForTesting(now);
}

// The value of this parameter carries the play mode: -1 is kit mode, and another value is the
// zero-based index of the track played tonally.
Param& synthTrack(Tambrel& p) { return p.engine().params[synthParamIndex(SynthParam::kSynthTrack)]; }

// An output stream does not create folders, so they are made first. The temporary stream closes at
// the end of its statement, which leaves the file complete on return.
void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// ---- display tick -------------------------------------------------------------------------------

TEST(EditorDisplayTick, ErrorStatusShownOnceWhenYoungerThanTwoSecondsAndNothingElseThatFrame) {
  Clock clock;
  Editor e;
  e.gui->updateOnDisplayTick();  // settle
  HeadlessPlatform& platform = platformOf(e);
  // Requests made while the editor opened must not count among the message boxes below.
  platform.ClearRequests();

  // 2.5 s old: never shown, and it stays in the plug-in.
  setStatusAt(*e.plugin, "old news", clock.now - 2.5, clock.now);
  e.gui->updateOnDisplayTick();
  EXPECT_TRUE(platform.RequestsOf("messageBox").empty());
  EXPECT_STREQ(e.plugin->statusText(), "old news");

  // 1.5 s old: shown once, titled "Error"; the rest of that tick waits.
  setStatusAt(*e.plugin, "Preset file is damaged", clock.now - 1.5, clock.now);
  // Marker values that an ordinary tick overwrites. If both survive, the tick ended after showing
  // the error and before the undo and hover steps.
  e.gui->sound().lastUndoCount = -7;
  e.gui->bottomBar().lastHoveredControl = -5;
  e.gui->updateOnDisplayTick();
  auto boxes = platform.RequestsOf("messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Preset file is damaged");
  EXPECT_EQ(boxes[0].detail.find("Error"), 0u) << boxes[0].detail;
  EXPECT_STREQ(e.plugin->statusText(), "");
  EXPECT_EQ(e.gui->sound().lastUndoCount, -7);
  EXPECT_EQ(e.gui->bottomBar().lastHoveredControl, -5);

  // The message was cleared when it was shown, so this tick opens no second box and runs the steps
  // that were put off, which replaces the -7 marker.
  e.gui->updateOnDisplayTick();
  EXPECT_EQ(platform.RequestsOf("messageBox").size(), 1u);
  EXPECT_EQ(e.gui->sound().lastUndoCount, e.plugin->undoStepsAvailable(-1));
}

TEST(EditorDisplayTick, NoteFollowSelectsTheSoundingTrack) {
  Clock clock;
  Editor e;
  ASSERT_NE(e.gui->sound().blobEditor(), nullptr);
  e.gui->sound().blobEditor()->noteFollow = true;
  e.gui->selectTrack(5, false);
  e.gui->setView(kSequenceView);
  e.gui->updateOnDisplayTick();
  EXPECT_EQ(e.plugin->selectedTrack(), 5);  // the blob editor is hidden outside the Sound View

  e.gui->setView(kSoundView);
  giveSounds(e);
  // A note-on with velocity 100. Note 36 belongs to track 0, so 36 + 3 sounds track 3.
  e.host->queueMidi(iplug::IMidiMsg(0, 0x90, 36 + 3, 100));
  // The blocks carry the queued note into the engine. The selection follows in the display tick
  // after them, not in the audio processing.
  for (int i = 0; i < 4; ++i) e.host->processBlock(256);
  e.gui->updateOnDisplayTick();
  EXPECT_EQ(e.plugin->selectedTrack(), 3);
  EXPECT_EQ(e.plugin->currentView(), kSoundView);
}

TEST(EditorDisplayTick, MixPositionBySlotsPresent) {
  Clock clock;
  Editor e;
  Track& track = e.plugin->engine().tracks[e.plugin->selectedTrack()];
  Param& transform = e.plugin->engine().trackParam(e.plugin->selectedTrack(), TrackParam::kTransform);
  transform.setValue(transform.fromNormalized(0.25f));
  transform.heardFlag = 0;
  // With no slot present the position is -1, with A alone 0 and with B alone 1. Transform, set to
  // 0.25 above, decides only when both are present.
  struct Case {
    int a, b;
    float position;
  } cases[] = {{0, 0, -1.f}, {1, 0, 0.f}, {0, 1, 1.f}, {1, 1, 0.25f}};
  for (const Case& c : cases) {
    track.sounds.a.present = c.a;
    track.sounds.b.present = c.b;
    e.gui->updateOnDisplayTick();
    EXPECT_NEAR(e.gui->sound().blobEditor()->mixPosition, c.position, 1e-5) << c.a << c.b;
  }
  // Neither slot: no thumbnail values either.
  track.sounds.a.present = track.sounds.b.present = 0;
  e.gui->updateOnDisplayTick();
  EXPECT_TRUE(e.gui->trackColumn().waveButton(e.plugin->selectedTrack())->thumbnail.empty());
}

TEST(EditorDisplayTick, ThumbnailSizesFollowTheClampedResolutionAndRecomputeOnlyOnChange) {
  Clock clock;
  Editor e;
  WaveButton* button = e.gui->trackColumn().waveButton(1);
  ASSERT_NE(button, nullptr);
  // A track with no slot present has an empty thumbnail whatever the resolution is, so one sound
  // is needed for the sizes to show.
  e.plugin->engine().tracks[1].sounds.a.present = 1;
  // The resolution is held between 0 and 64: 100 becomes 64, 12 stays as it is, and -5 becomes 0,
  // which gives an empty thumbnail.
  struct Case {
    const char* value;
    size_t points;
  } cases[] = {{"100", 64}, {"12", 12}, {"0", 0}, {"-5", 0}};
  for (const Case& c : cases) {
    e.gui->styleOwner().loadStyle(std::string("value_wave_resolution: ") + c.value + "\n", false);
    e.gui->updateOnDisplayTick();
    EXPECT_EQ(button->thumbnail.size(), c.points) << c.value;
  }
  // The last case left the thumbnail empty, so a real one is built before its time is recorded.
  e.gui->styleOwner().loadStyle("value_wave_resolution: 12\n", false);
  e.gui->updateOnDisplayTick();
  const double built = button->thumbnailTime;
  // Without this step a needless rebuild would stamp the same time and go unnoticed. Now it would
  // read 100.5 instead of 100.
  clock.advance(0.5);
  e.gui->updateOnDisplayTick();
  EXPECT_EQ(button->thumbnailTime, built);  // nothing changed: not recomputed
  // The count alone marks a sound as edited. The curves are untouched here, yet the thumbnail is
  // rebuilt, so code that edits a sound has to raise the count for the picture to follow.
  e.plugin->engine().tracks[1].sounds.a.changeCount += 1;
  e.gui->updateOnDisplayTick();
  EXPECT_EQ(button->thumbnailTime, clock.now);
}

TEST(EditorDisplayTick, HelpBoxAndStyleLabelFollowTheHoveredControl) {
  Clock clock;
  Editor e;
  ASSERT_NE(e.gui->bottomBar().helpBox(), nullptr);
  ASSERT_NE(e.gui->topBar().diceButton(), nullptr);
  const IRECT& r = e.gui->topBar().diceButton()->GetRECT();
  e.g->OnMouseOver((r.L + r.R) / 2.f, (r.T + r.B) / 2.f, IMouseMod());
  e.gui->updateOnDisplayTick();
  // Searching backwards from position 0 tests whether the text starts with this prefix.
  EXPECT_EQ(e.gui->bottomBar().helpBox()->text().rfind("Random Dice: ", 0), 0u) << e.gui->bottomBar().helpBox()->text();
  EXPECT_EQ(e.gui->bottomBar().styleHelpLabel()->text(), e.gui->topBar().diceButton()->styleName());

  // A control without help text: an empty box, the style name still shown.
  e.gui->topBar().diceButton()->setHelpKey("No Such Help");
  // Leaving the button for one tick makes the return a change of hovered control, so the tick
  // looks up the new help key.
  e.g->OnMouseOver(400.f, 300.f, IMouseMod());
  e.gui->updateOnDisplayTick();
  e.g->OnMouseOver((r.L + r.R) / 2.f, (r.T + r.B) / 2.f, IMouseMod());
  e.gui->updateOnDisplayTick();
  EXPECT_EQ(e.gui->bottomBar().helpBox()->text(), "");
  EXPECT_EQ(e.gui->bottomBar().styleHelpLabel()->text(), e.gui->topBar().diceButton()->styleName());
}

TEST(EditorDisplayTick, MixViewDimsRowsNotHeard) {
  Clock clock;
  Editor e;
  e.gui->setView(kMixView);
  e.plugin->engine().soloTrack = 2;
  e.gui->updateOnDisplayTick();
  for (int t = 0; t < 8; ++t)
    EXPECT_FLOAT_EQ(e.gui->mix().knobRows()[t].front()->fillAlpha(), t == 2 ? 1.f : kDimmedAlpha) << t;
  // The solo is taken off first, so that the dimming checked next comes from the tonal track
  // alone. In tonal mode the other seven tracks are not heard, and the whole row of knobs is
  // checked this time.
  e.plugin->engine().soloTrack = -1;
  e.gui->selectTrack(4, false);
  synthTrack(*e.plugin).setValue(4.f);
  e.gui->updateOnDisplayTick();
  for (int t = 0; t < 8; ++t)
    for (KnobWidget* knob : e.gui->mix().knobRows()[t])
      EXPECT_FLOAT_EQ(knob->fillAlpha(), t == 4 ? 1.f : kDimmedAlpha) << t;
}

TEST(EditorDisplayTick, AnalyserDialogStartAndCancel) {
  Clock clock;
  Editor e;
  AnalyzeWizard* dialog = e.gui->analyzerDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsHidden());
  // The entries go straight into the queue and name files that need not exist. Waiting entries are
  // enough to open the dialog, and the index stays at -1 until Start is pressed.
  e.plugin->importQueue().entries = {{"/nowhere/", "a.wav"}, {"/nowhere/", "b.wav"}, {"/nowhere/", "c.wav"}};
  e.gui->updateOnDisplayTick();
  EXPECT_FALSE(dialog->IsHidden());
  EXPECT_EQ(dialog->fields.state, kWizardIdle);
  EXPECT_EQ(e.plugin->importQueue().index, -1);

  const WizardRects& rects = dialog->rects();
  e.g->OnMouseDown((rects.start.L + rects.start.R) / 2, (rects.start.T + rects.start.B) / 2, IMouseMod(true));
  e.g->OnMouseUp((rects.start.L + rects.start.R) / 2, (rects.start.T + rects.start.B) / 2, IMouseMod(true));
  e.gui->updateOnDisplayTick();
  EXPECT_EQ(e.plugin->importQueue().index, 0);

  e.g->OnMouseDown((rects.cancel.L + rects.cancel.R) / 2, (rects.cancel.T + rects.cancel.B) / 2, IMouseMod(true));
  e.g->OnMouseUp((rects.cancel.L + rects.cancel.R) / 2, (rects.cancel.T + rects.cancel.B) / 2, IMouseMod(true));
  // Two ticks, so that emptying the queue and hiding the dialog may fall in different ones.
  e.gui->updateOnDisplayTick();
  e.gui->updateOnDisplayTick();
  EXPECT_TRUE(e.plugin->importQueue().entries.empty());
  EXPECT_TRUE(dialog->IsHidden());
}

TEST(EditorDisplayTick, GridDirtiedOnlyOnAChange) {
  Clock clock;
  Editor e;
  e.gui->setView(kSequenceView);
  SequencerEditor* grid = e.gui->sequence().sequencerGrid();
  ASSERT_NE(grid, nullptr);
  // The first ticks after opening may dirty the grid themselves. They have to be over before
  // SetClean, or the check for an unchanged tick would fail.
  settle(e);
  grid->SetClean();
  e.gui->updateOnDisplayTick();
  EXPECT_FALSE(grid->IsDirty());
  e.plugin->engine().trackParam(3, TrackParam::kAmp).setValue(0.2f);
  e.gui->updateOnDisplayTick();
  EXPECT_TRUE(grid->IsDirty());
  // The grid keeps its own copy of the track levels. The tick has to refresh that copy as well as
  // mark the grid dirty, or the old level would be drawn.
  EXPECT_FLOAT_EQ(grid->grid().amp[3], 0.2f);
}

// ---- control actions ----------------------------------------------------------------------------

TEST(EditorActions, WaveButtonPlaysItsTrackThroughTheQueueToTheAudio) {
  Clock clock;
  Editor e;
  giveSounds(e);
  settle(e);
  WaveButton* button = e.gui->trackColumn().waveButton(2);
  const IRECT& r = button->GetRECT();
  // Press and release are sent separately here, with a block between them. The click helper would
  // queue note-on and note-off before the engine had processed either.
  e.g->OnMouseDown((r.L + r.R) / 2, (r.T + r.B) / 2, IMouseMod(true));
  e.host->processBlock(256);
  EXPECT_EQ(e.plugin->engine().lastTrack.load(), 2);
  // The button plays at MIDI velocity 100 of 127, about 0.787 once scaled to the range 0 to 1.
  EXPECT_NEAR(e.plugin->engine().tracks[2].lastVelocity.load(), 100.f / 127.f, 1e-4);
  e.g->OnMouseUp((r.L + r.R) / 2, (r.T + r.B) / 2, IMouseMod(true));
  for (int i = 0; i < 8; ++i) e.host->processBlock(256);
  const Track& track = e.plugin->engine().tracks[2];
  // Guards the next line: the first voice view describes a voice only when the count is above 0.
  ASSERT_GT(track.viewCount.load(), 0);
  EXPECT_GT(track.voiceViews[0].release.load(), 0.f);  // the note-off came: it releases
}

TEST(EditorActions, SoloOffGivesNoSoloWhateverTrackWasSoloed) {
  Clock clock;
  Editor e;
  settle(e);
  click(e, e.gui->trackColumn().soloButtons()[5]);
  EXPECT_EQ(e.plugin->engine().soloTrack.load(), 5);
  // Solo is exclusive. Track 3 replaces track 5, and the button of track 5 has to go off as well,
  // although nobody clicked it.
  click(e, e.gui->trackColumn().soloButtons()[3]);
  EXPECT_EQ(e.plugin->engine().soloTrack.load(), 3);
  EXPECT_EQ(e.gui->trackColumn().soloButtons()[5]->GetValue(), 0.0);
  // Clicking the soloed track again gives -1, which stands for no solo. Index 0 would be the first
  // track.
  click(e, e.gui->trackColumn().soloButtons()[3]);
  EXPECT_EQ(e.plugin->engine().soloTrack.load(), -1);
  click(e, e.gui->trackColumn().muteButtons()[6]);
  // Mutes are bits, one for each track, so several can be set together. Track 6 alone gives 64.
  EXPECT_EQ(e.plugin->engine().muteMask.load(), 1u << 6);
}

TEST(EditorActions, ToolSizeDragUpwardsClampsAndReleaseHidesTheOverlay) {
  Clock clock;
  Editor e;
  ASSERT_EQ(e.gui->sound().toolButtons().size(), 3u);
  SvgButton* drag = e.gui->sound().toolButtons()[1];
  const IRECT& r = drag->GetRECT();
  const float x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
  EXPECT_FLOAT_EQ(e.gui->sound().toolSize, 64.f);
  e.g->OnMouseDown(x, y, IMouseMod(true));
  EXPECT_FALSE(e.gui->bottomBar().toolSizeOverlay()->IsHidden());
  // Upwards means a smaller y. The size starts at 64 and this drag runs into the upper limit of
  // 128.
  e.g->OnMouseDrag(x, y - 100.f, IMouseMod(true));
  EXPECT_FLOAT_EQ(e.gui->sound().toolSize, 128.f);
  EXPECT_EQ(e.plugin->toolIndex(), 1);
  // Released where the drag ended, so the release adds no movement and the size has to stay at
  // 128.
  e.g->OnMouseUp(x, y - 100.f, IMouseMod(true));
  EXPECT_TRUE(e.gui->bottomBar().toolSizeOverlay()->IsHidden());
  EXPECT_FLOAT_EQ(e.gui->sound().toolSize, 128.f);
  EXPECT_EQ(e.gui->sound().toolButtons()[1]->GetValue(), 1.0);
  EXPECT_EQ(e.gui->sound().toolButtons()[0]->GetValue(), 0.0);
}

TEST(EditorActions, PlayModeTabsSetSynthTrack) {
  Clock clock;
  Editor e;
  e.gui->selectTrack(5, false);
  // The tonal tab takes the selected track, 5, as the synth track. The kit tab below writes -1
  // whatever was selected.
  click(e, e.gui->trackColumn().playModeTabs()[1]);  // TONAL
  EXPECT_EQ(synthTrack(*e.plugin).value.load(), 5.f);
  click(e, e.gui->trackColumn().playModeTabs()[0]);  // KIT
  EXPECT_EQ(synthTrack(*e.plugin).value.load(), -1.f);
}

TEST(EditorActions, BeatsyncVisibilityFollowsTheLfoTab) {
  Clock clock;
  Editor e;
  // The two LFOs get opposite settings, so changing the tab has to swap the knobs. With beatsync
  // on, knob 2 shows and knob 1 is hidden; with it off, the reverse.
  e.plugin->engine().params[lfoParamIndex(0, LfoParam::kBeatsync)].setValue(0.f);
  e.plugin->engine().params[lfoParamIndex(1, LfoParam::kBeatsync)].setValue(1.f);
  e.gui->modulate().onLfoTab(1, e.gui->modulate().lfoTabs()[1]);
  EXPECT_FALSE(e.gui->modulate().lfoKnobs()[1]->visible());
  EXPECT_TRUE(e.gui->modulate().lfoKnobs()[2]->visible());
  e.gui->modulate().onLfoTab(0, e.gui->modulate().lfoTabs()[0]);
  EXPECT_TRUE(e.gui->modulate().lfoKnobs()[1]->visible());
  EXPECT_FALSE(e.gui->modulate().lfoKnobs()[2]->visible());
}

// ---- menus --------------------------------------------------------------------------------------

TEST(EditorMenusAtWork, ResizeItemMarksTheCurrentSizeAndResizes) {
  Clock clock;
  Editor e("150");
  // Fills the menu without opening it, so its items can be read. A bar in an item's text separates
  // the submenu from the entry.
  e.gui->buildSettingsMenu(*e.gui->topBar().settingsMenu());
  int current = 0;
  for (const std::string& item : e.gui->topBar().settingsMenu()->extraItems())
    if (item.find(" (current)") != std::string::npos) {
      ++current;
      EXPECT_EQ(item, "Resize UI|150% (current)");
    }
  EXPECT_EQ(current, 1);

  choose(e, e.gui->topBar().settingsMenu(), {"Resize UI", "200%"});
  EXPECT_FLOAT_EQ(e.g->GetDrawScale(), 2.f);
  // Width and height stay in unscaled units. The window request carries the scaled size: 792 times
  // 2 is 1584.
  EXPECT_EQ(e.g->Width(), 792);
  EXPECT_EQ(e.g->Height(), 602);
  auto resizes = platformOf(e).RequestsOf("resize");
  ASSERT_FALSE(resizes.empty());
  EXPECT_NE(resizes.back().detail.find("1584"), std::string::npos) << resizes.back().detail;
  EXPECT_EQ(e.plugin->getUserSetting("ui_size_percent", true), "200");
}

TEST(EditorMenusAtWork, DisableThenEnableASlot) {
  Clock clock;
  Editor e;
  Blob& a = e.plugin->engine().tracks[e.plugin->selectedTrack()].sounds.a;
  a.present = 1;
  const int undoBefore = e.plugin->undoStepsAvailable(-1);
  choose(e, e.gui->sound().slotSelector(0), {"Disable"});
  EXPECT_EQ(a.present, 0);
  EXPECT_EQ(a.name, "<off>");
  EXPECT_EQ(e.gui->sound().slotSelector(0)->shownText(), "<off>");
  EXPECT_EQ(e.plugin->undoStepsAvailable(-1), undoBefore + 1);
  // The items depend on the state of the slot, so the menu is built again to see Enable in place
  // of Disable.
  e.gui->buildBlobSlotMenu(0, *e.gui->sound().slotSelector(0));
  EXPECT_EQ(e.gui->sound().slotSelector(0)->extraItems().back(), "Enable");
  choose(e, e.gui->sound().slotSelector(0), {"Enable"});
  EXPECT_EQ(a.present, 1);
  EXPECT_EQ(a.name, "init");
  // Enabling does not bring back the sound that was disabled: the slot gets the default curves and
  // the name "init".
  Blob fresh;
  EXPECT_EQ(a.timeCurves, fresh.timeCurves);
  EXPECT_EQ(e.gui->sound().slotSelector(0)->shownText(), "init");
}

TEST(EditorMenusAtWork, SameBlobChosenTwiceLoadsTwice) {
  Clock clock;
  Editor e;
  Blob sound;
  // The slash in the name becomes a submenu, so the sound is reached through "Kicks" and then
  // "Deep", while its name keeps the full path.
  ASSERT_TRUE(e.plugin->saveBlobFile(sound, "Kicks/Deep", false));
  choose(e, e.gui->sound().slotSelector(1), {"Kicks", "Deep"});
  Blob& b = e.plugin->engine().tracks[e.plugin->selectedTrack()].sounds.b;
  EXPECT_EQ(b.name, "Kicks/Deep");
  // Spoils the loaded sound so that a second load can be seen. If choosing the same item again
  // were ignored as no change, the count would stay at 5.
  b.editCount = 5;
  b.name = "changed";
  choose(e, e.gui->sound().slotSelector(1), {"Kicks", "Deep"});
  EXPECT_EQ(b.editCount, 0);
  EXPECT_EQ(b.name, "Kicks/Deep");
}

TEST(EditorMenusAtWork, CancelledPresetSaveWritesNothing) {
  Clock clock;
  Editor e;
  platformOf(e).CancelFilePrompt();
  choose(e, e.gui->topBar().presetSelector(), {"Save Preset"});
  // Shows that the dialog was opened and then cancelled. An empty folder alone would also fit a
  // command that never ran.
  EXPECT_EQ(platformOf(e).RequestsOf("promptForFile").size(), 1u);
  // The folder may not have been created at all. It is tested for existence first because is_empty
  // throws on a missing path.
  EXPECT_FALSE(std::filesystem::exists(presetsFolderPath()) &&
               !std::filesystem::is_empty(presetsFolderPath()));
}

// A platform on a desktop without any file chooser: it says so through the context's notice.
class NoChooserPlatform final : public HeadlessPlatform {
 public:
  static constexpr const char* kText = "No file chooser is available.";
  void PromptForFile(const std::string&, const std::string&, iplug::igraphics::EFileAction, const char*,
                     FileCompletion completion) override {
    // The completion is still called, with an empty path for no file, so the caller is not left
    // waiting for an answer.
    GetGraphics()->ShowNotice(kText);
    completion("");
  }
  void PromptForFiles(const std::string&, const char*, bool, FilesCompletion completion) override {
    GetGraphics()->ShowNotice(kText);
    completion({});
  }
};

TEST(EditorMenusAtWork, WithoutAFileChooserThePlatformsNoticeIsStatusTextAndNoBoxToAnswer) {
  struct Case {
    const char* what;
    int selector;  // -1: the preset selector, else a sound-slot selector
    const char* item;
  };
  for (const Case& c : {Case{"save preset", -1, "Save Preset"}, Case{"save blob", 0, "Save Blob"},
                        Case{"import audio", 1, "Import Audio File(s)"}}) {
    SCOPED_TRACE(c.what);
    Clock clock;
    Editor e;
    // The platform is replaced before the reference is taken and before the menu opens, so the
    // requests read below belong to the new one.
    e.g->SetPlatform(std::make_unique<NoChooserPlatform>());
    HeadlessPlatform& platform = platformOf(e);
    e.gui->updateOnDisplayTick();
    choose(e, c.selector < 0 ? e.gui->topBar().presetSelector() : e.gui->sound().slotSelector(static_cast<size_t>(c.selector)), {c.item});
    EXPECT_EQ(e.gui->bottomBar().helpBox()->text(), NoChooserPlatform::kText);
    // A status message this young would open an error box on the next tick. The platform's notice
    // must not do so, and its text must still be in the help box after the tick.
    clock.advance(0.02);
    e.gui->updateOnDisplayTick();
    EXPECT_TRUE(platform.RequestsOf("messageBox").empty());
    EXPECT_EQ(e.gui->bottomBar().helpBox()->text(), NoChooserPlatform::kText);
  }
}

TEST(EditorMenusAtWork, ThemeInASubFolderLoads) {
  Clock clock;
  Editor e;
  // Written before the menu is opened, so that it can be listed. The folder becomes a submenu, and
  // the item's text drops the file extension.
  writeFile(dataFolderPath() + "Theme/night/Blue.txt", "color_main: #0000ff\n");
  choose(e, e.gui->topBar().settingsMenu(), {"Theme", "night", "Blue"});
  const auto c = e.gui->styleOwner().getColor("main");
  EXPECT_EQ(c.B, 255);
  EXPECT_EQ(c.R, 0);
}

TEST(EditorMenusAtWork, FilesNamedLikeCommandsLoadAsFiles) {
  Clock clock;
  Editor e;
  ASSERT_TRUE(e.plugin->savePreset(presetsFolderPath() + "Save Preset.orvek"));
  // A different name makes the load visible, since only loading the file brings "Save Preset"
  // back.
  e.plugin->setPresetName("other");
  platformOf(e).ChooseMenuTag(0);  // the file (tag: its index in the list), not the command
  click(e, e.gui->topBar().presetSelector());
  EXPECT_EQ(e.plugin->presetName(), "Save Preset");
  EXPECT_TRUE(platformOf(e).RequestsOf("promptForFile").empty());
}

// ---- selection and play mode --------------------------------------------------------------------

TEST(EditorSelection, SameTrackKeepsTheUndoHistory) {
  Clock clock;
  Editor e;
  e.gui->selectTrack(4, false);
  e.plugin->saveUndoSnapshot(false);
  const int steps = e.plugin->undoStepsAvailable(-1);
  ASSERT_GT(steps, 0);
  // Selecting the track that is already selected must leave the undo steps alone. Moving to track
  // 2 below empties the history.
  e.gui->selectTrack(4, true);
  EXPECT_EQ(e.plugin->undoStepsAvailable(-1), steps);
  e.gui->selectTrack(2, false);
  EXPECT_EQ(e.plugin->undoStepsAvailable(-1), 0);
}

TEST(EditorSelection, SoundKnobsFollowTheSelectedTrack) {
  Clock clock;
  Editor e;
  settle(e);
  // Copied by value, so the release uses the same point even if the press changes the row's
  // rectangle.
  const IRECT row = e.gui->trackColumn().trackRows()[3]->GetRECT();
  e.g->OnMouseDown(row.R - 10.f, row.MH(), IMouseMod(true));  // beside the row's buttons
  e.g->OnMouseUp(row.R - 10.f, row.MH(), IMouseMod(true));
  EXPECT_EQ(e.plugin->selectedTrack(), 3);
  EXPECT_EQ(e.plugin->currentView(), kSoundView);
  ASSERT_FALSE(e.gui->sound().soundKnobs().empty());
  bool release = false;
  for (KnobWidget* knob : e.gui->sound().soundKnobs()) {
    // Compares addresses, not values: the knob has to be bound to the parameter object of track 3
    // itself, or turning it would change another track.
    EXPECT_EQ(knob->param(), &e.plugin->engine().trackParam(3, knob->parameterSlot));
    if (knob->parameterSlot == TrackParam::kRelease) {
      release = true;
      EXPECT_EQ(knob->getHelpKey(), "Voice Release");
    }
  }
  // Without this flag the help key check could be skipped unnoticed if no knob held the release
  // parameter.
  EXPECT_TRUE(release);
  // Colour keys count from one, so track index 3 uses "track4".
  EXPECT_EQ(e.gui->sound().blobEditor()->trackColorKey, "track4");
}

TEST(EditorSelection, TonalModeHidesTheTrackButtonsAndMovesTheRows) {
  Clock clock;
  Editor e;
  synthTrack(*e.plugin).setValue(3.f);
  e.gui->updatePlayMode();
  int hidden = 0;
  for (int t = 0; t < 8; ++t) {
    // Each hidden control adds 1, so three buttons on eight tracks give 24.
    hidden += e.gui->trackColumn().muteButtons()[t]->IsHidden() + e.gui->trackColumn().soloButtons()[t]->IsHidden() + e.gui->trackColumn().waveButton(t)->IsHidden();
    // The rows are shifted by 80 at once, while their target rectangle keeps its left edge at 0.
    EXPECT_EQ(e.gui->trackColumn().trackRows()[t]->GetRECT().L, 80.f);
    EXPECT_EQ(e.gui->trackColumn().trackRows()[t]->GetTargetRECT().L, 0.f);
  }
  EXPECT_EQ(hidden, 24);
  EXPECT_FALSE(e.gui->trackColumn().tonalPanel()->IsHidden());
  synthTrack(*e.plugin).setValue(-1.f);
  e.gui->updatePlayMode();
  for (int t = 0; t < 8; ++t) {
    EXPECT_FALSE(e.gui->trackColumn().muteButtons()[t]->IsHidden());
    EXPECT_FALSE(e.gui->trackColumn().waveButton(t)->IsHidden());
    EXPECT_EQ(e.gui->trackColumn().trackRows()[t]->GetRECT().L, 0.f);
  }
  EXPECT_TRUE(e.gui->trackColumn().tonalPanel()->IsHidden());
}

TEST(EditorSelection, HostAutomationStampsOnlyKnobsBoundToThatParameter) {
  Clock clock;
  Editor e;
  // The index by which the host knows the parameter. A negative one could not be automated, so the
  // test would prove nothing.
  const int host = e.plugin->engine().trackParam(2, TrackParam::kWidth).hostIndex;
  ASSERT_GE(host, 0);
  e.plugin->OnParamChangeUI(host, iplug::kHost);
  int stamped = 0;
  for (int i = 0; i < e.gui->NChildren(); ++i)
    if (auto* knob = dynamic_cast<KnobWidget*>(e.gui->GetChild(i)); knob && knob->changeStamp() >= 0.0) {
      ++stamped;
      EXPECT_EQ(knob->param()->hostIndex, host);
    }
  // The loop checks stamped knobs alone and would pass with none. Several knobs may share the
  // parameter, hence no exact count.
  EXPECT_GE(stamped, 1);
}

}  // namespace
