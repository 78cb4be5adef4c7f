// The editor end to end, as a user works it, with outside oracles: steps drawn in the grid and
// "Export MIDI" dragged out, read back by mido; a failed export shown and not dragged; real
// recordings (Debian's hydrogen-data) dropped on a sound slot becoming blobs that play; a knob
// reaching the host and the saved state, and bare clicks that do not; a preset's "*" following
// edits; blob edits undone and redone with the editor's buttons, also by quick clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "TambrelGUITestUtil.h"
#include "core/Clock.h"
#include "engine/BandSynth.h"
#include "framework/IByteChunk.h"
#include "framework/igraphics/HeadlessPlatform.h"
#include "plugin/Paths.h"
#include "ui/editor/AnalyzeWizard.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/WaveButton.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/SvgButton.h"

namespace {

namespace fs = std::filesystem;
using gui_test::Editor;
using iplug::igraphics::HeadlessPlatform;
using iplug::igraphics::IControl;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;

// The cast is unchecked, so it holds only while the test editor runs on the headless platform.
// Through it the tests script menu choices and read back the drags and message boxes that were
// asked for.
HeadlessPlatform& platformOf(Editor& e) { return static_cast<HeadlessPlatform&>(e.g->GetPlatform()); }

// Down and up come at the same point and the same clock time. Two presses with no clock advance
// between them therefore count as a double click wherever a control looks for one.
void press(Editor& e, float x, float y) {
  e.g->OnMouseDown(x, y, IMouseMod(true));
  e.g->OnMouseUp(x, y, IMouseMod(true));
}
// Aims at the centre of the control's current rectangle. The pointer is dereferenced at once, so a
// looked-up control must exist.
void click(Editor& e, const IControl* c) { press(e, c->GetRECT().MW(), c->GetRECT().MH()); }
void frames(Editor& e, int n) {
  for (int i = 0; i < n; ++i) e.g->OnFrame();
}

// Holds the program's time still, so that double clicks depend on the test and not on the
// machine's speed. Each test declares it before its Editor: locals are destroyed in reverse order,
// so the editor is built and torn down under the fixed time.
struct Clock {
  double now = 100.0;
  Clock() { setSecondsSinceStartForTesting(now); }
  ~Clock() { setSecondsSinceStartForTesting(-1.0); }
  void advance(double s) { setSecondsSinceStartForTesting(now += s); }
};

// Looks through the direct children of the editor only and returns the first match, or null when
// none has the key. Children that are not Widgets fail the dynamic_cast and are passed over.
IControl* buttonWithHelp(Editor& e, const std::string& key) {
  for (int i = 0; i < e.gui->NChildren(); ++i)
    if (auto* w = dynamic_cast<Widget*>(e.gui->GetChild(i)); w && w->getHelpKey() == key) return w;
  return nullptr;
}

using Note = std::tuple<int, int>;  // time in ticks, note

// Reads the script's output line by line as kind, time, state, channel and note: "note 24 on 0 36"
// becomes (24, 36). The channel is read only to reach the note behind it.
std::vector<Note> noteOnsByMido(const std::string& path) {
  std::istringstream lines(testing_support::runPythonFile("tests/fixtures/sequencer/read_midi.py", {path}));
  std::vector<Note> notes;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind, state;
    int time = 0, channel = 0, note = 0;
    words >> kind;
    if (kind != "note") continue;
    words >> time >> state >> channel >> note;
    if (state == "on") notes.emplace_back(time, note);
  }
  // Sorted by time, then note, so a comparison does not depend on the order of tracks in the file.
  std::sort(notes.begin(), notes.end());
  return notes;
}

TEST(EditorEndToEnd, StepsDrawnInTheGridAreDraggedOutAsAMidiFile) {
  Clock clock;
  Editor e;
  frames(e, 3);
  click(e, e.gui->topBar().viewTabs()[kSequenceView]);
  EXPECT_EQ(e.plugin->currentView(), kSequenceView);
  // Empties the sequence first, so that the drawn cells are the only steps in it.
  e.plugin->sequencer().clearTrack(Sequencer::kAllTracks);
  const IRECT grid = e.gui->sequence().sequencerGrid()->GetRECT();
  // The grid is 16 steps wide and 8 tracks high.
  const float column = grid.W() / 16.f, row = grid.H() / 8.f;
  const std::vector<std::pair<int, int>> cells = {{0, 0}, {0, 4}, {2, 8}, {6, 11}};  // track, step
  for (auto [track, step] : cells) {
    // Tracks count upwards from the bottom edge. Track 2, step 8 is pressed 8.3 columns from the
    // left and 2.5 rows above the bottom, well inside its cell.
    press(e, grid.L + column * (static_cast<float>(step) + 0.3f), grid.B - row * (static_cast<float>(track) + 0.5f));
    // A second between presses keeps two cells from being taken as one double click.
    clock.advance(1.0);
  }
  // Times come from the sequencer's own step positions, and each track has its own note from 36
  // up: track 6 must come out as note 42.
  std::vector<Note> expected;
  for (int t = 0; t < 8; ++t)
    for (const SeqStep& s : e.plugin->sequencer().track(t).steps) expected.emplace_back(s.position, 36 + t);
  std::sort(expected.begin(), expected.end());
  // Without this check, presses that drew nothing would let an empty sequence match an empty file.
  ASSERT_EQ(expected.size(), cells.size());

  IControl* exportButton = buttonWithHelp(e, "Export MIDI");
  ASSERT_NE(exportButton, nullptr);
  click(e, exportButton);
  auto drags = platformOf(e).RequestsOf("dragOut");
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0].text, sequenceExportPath());
  const IRECT& b = exportButton->GetRECT();
  EXPECT_EQ(drags[0].bounds.L, b.L);
  EXPECT_EQ(drags[0].bounds.W(), 64.f);
  EXPECT_EQ(noteOnsByMido(drags[0].text), expected);
}

TEST(EditorEndToEnd, AFailedExportIsShownAndNotDragged) {
  Clock clock;
  Editor e;
  frames(e, 3);
  // A directory already standing at the export path makes opening a file there for writing fail.
  fs::create_directories(sequenceExportPath());  // a folder where the file should go
  e.gui->setView(kSequenceView);
  click(e, buttonWithHelp(e, "Export MIDI"));
  EXPECT_TRUE(platformOf(e).RequestsOf("dragOut").empty());
  frames(e, 1);
  auto boxes = platformOf(e).RequestsOf("messageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Could not write"), std::string::npos) << boxes[0].text;
}

TEST(EditorEndToEnd, RecordingsDroppedOnASlotBecomeBlobsThatPlay) {
  const fs::path kit = "/usr/share/hydrogen/data/drumkits/TR808EmulationKit";
  ASSERT_TRUE(fs::exists(kit)) << "hydrogen-data is installed by scripts/install-deps";
  Clock clock;
  Editor e;
  frames(e, 3);
  // The folder's name matters: it becomes the "dropped" level in the slot menu and in the sound's
  // name below.
  const fs::path drop = fs::path(e.root.path()) / "dropped";
  fs::create_directories(drop);
  for (const char* name : {"808_Kick_Long.flac", "808_Snare_1.flac", "808_Clap.flac", "808_Tom_Low.flac"})
    fs::copy_file(kit / name, drop / name);

  DirDropDown* slotA = e.gui->sound().slotSelector(0);
  ASSERT_TRUE(e.g->OnDrop({drop.string()}, slotA->GetRECT().MW(), slotA->GetRECT().MH()));
  frames(e, 1);
  AnalyzeWizard* dialog = e.gui->analyzerDialog();
  ASSERT_FALSE(dialog->IsHidden());  // four files: queued for the analyser dialog
  const EditorRect& start = dialog->rects().start;
  press(e, (start.L + start.R) / 2, (start.T + start.B) / 2);
  // The second press falls at the same clock time as the first, so the analysis must also run to
  // its end when start is pressed twice quickly.
  press(e, (start.L + start.R) / 2, (start.T + start.B) / 2);
  // The work advances through the plugin's timer and the frames, so both are driven by hand. The
  // limit of 2000 rounds turns a stuck analysis into a failed check instead of an endless loop.
  for (int i = 0; i < 2000 && !dialog->IsHidden(); ++i) {
    e.plugin->OnTimer();
    frames(e, 1);
  }
  EXPECT_TRUE(dialog->IsHidden());
  int blobs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(soundsFolderPath() + "0 User/"))
    blobs += entry.path().extension() == ".blob";
  EXPECT_EQ(blobs, 4);

  // The new sounds appear in the slot menu; one chosen plays when its wave button is pressed.
  e.gui->buildBlobSlotMenu(0, *slotA);
  // The choice has to be set before the click, which opens the menu and takes the answer.
  platformOf(e).ChooseMenuText({"0 User", "dropped", "808_Kick_Long"});
  click(e, slotA);
  const Track& track = e.plugin->engine().tracks[e.plugin->selectedTrack()];
  EXPECT_EQ(track.sounds.a.name, "0 User/dropped/808_Kick_Long");
  for (int i = 0; i < 6; ++i) e.host->processBlock(256);  // the idle hand-over
  WaveButton* wave = e.gui->trackColumn().waveButton(e.plugin->selectedTrack());
  // The button stays down while 20 blocks of 256 frames, 5120 in all, are rendered, and is let go
  // only afterwards.
  e.g->OnMouseDown(wave->GetRECT().MW(), wave->GetRECT().MH(), IMouseMod(true));
  float peak = 0.f;
  for (int i = 0; i < 20; ++i) {
    e.host->processBlock(256);
    for (int f = 0; f < 256; ++f) peak = std::max(peak, std::fabs(e.host->channel(0)[f]));
  }
  e.g->OnMouseUp(wave->GetRECT().MW(), wave->GetRECT().MH(), IMouseMod(true));
  EXPECT_GT(peak, 0.01f);
}

TEST(EditorEndToEnd, AKnobChangesTheHostParameterAndTheSavedState) {
  Clock clock;
  Editor e;
  frames(e, 3);
  e.gui->setView(kMixView);
  KnobWidget* knob = e.gui->mix().knobRows()[3].front();
  Param* p = knob->param();
  ASSERT_NE(p, nullptr);
  ASSERT_GE(p->hostIndex, 0);
  const double before = e.plugin->GetParam(p->hostIndex)->Value();
  const IRECT& r = knob->GetRECT();
  e.g->OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
  // Ten moves of 4 pixels end 40 above the centre, where the button is released.
  for (int d = 1; d <= 10; ++d) e.g->OnMouseDrag(r.MW(), r.MH() - 4.f * d, IMouseMod(true));
  e.g->OnMouseUp(r.MW(), r.MH() - 40.f, IMouseMod(true));
  const double after = e.plugin->GetParam(p->hostIndex)->Value();
  EXPECT_NE(after, before);
  EXPECT_FLOAT_EQ(static_cast<float>(after), p->value.load());
  bool begun = false, ended = false;
  for (const auto& g : e.host->gestures()) {
    begun |= g.kind == iplug::OfflineHost::Gesture::kBegin && g.paramIdx == p->hostIndex;
    ended |= g.kind == iplug::OfflineHost::Gesture::kEnd && g.paramIdx == p->hostIndex;
  }
  EXPECT_TRUE(begun && ended);

  // The saved state carries it into a second instance.
  iplug::IByteChunk state;
  ASSERT_TRUE(e.host->saveState(state));
  Editor other("", false);
  ASSERT_TRUE(other.host->restoreState(state));
  // The pointer difference gives the parameter's index in the first engine's array, and the same
  // index picks its counterpart in the second.
  EXPECT_FLOAT_EQ(other.plugin->engine().params[static_cast<size_t>(p - e.plugin->engine().params.data())].value.load(),
                  p->value.load());
}

// A host marks its project changed on any gesture: clicks that move no knob must reach it not at
// all, and a click that changes the value as one gesture with one edit.
TEST(EditorEndToEnd, OnlyAKnobClickThatChangesSomethingReachesTheHost) {
  Clock clock;
  Editor e;
  frames(e, 3);
  e.gui->setView(kMixView);
  KnobWidget* knob = e.gui->mix().knobRows()[3].front();
  ASSERT_GE(knob->param()->hostIndex, 0);
  // Counts are compared with this starting point, so gestures sent while the editor opened do not
  // matter.
  const size_t before = e.host->gestures().size();
  click(e, knob);
  // Keeps the two clicks apart; as a double click they would be a reset.
  clock.advance(1.0);
  click(e, knob);
  frames(e, 2);
  EXPECT_EQ(e.host->gestures().size(), before);

  // A double click away from the default: the first click sends nothing, the reset one edit.
  const IRECT& r = knob->GetRECT();
  clock.advance(1.0);
  e.g->OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
  for (int d = 1; d <= 5; ++d) e.g->OnMouseDrag(r.MW(), r.MH() - 4.f * d, IMouseMod(true));
  e.g->OnMouseUp(r.MW(), r.MH() - 20.f, IMouseMod(true));
  Param* p = knob->param();
  // The reset needs something to change, or no edit would be due.
  ASSERT_NE(p->value.load(), p->defaultValue);
  const size_t dragged = e.host->gestures().size();
  clock.advance(1.0);
  click(e, knob);
  click(e, knob);
  EXPECT_EQ(p->value.load(), p->defaultValue);
  const auto& g = e.host->gestures();
  // With 7 gestures after the drag there must now be 10: begin at index 7, edit at 8, end at 9.
  ASSERT_EQ(g.size(), dragged + 3);
  EXPECT_TRUE(g[dragged].kind == iplug::OfflineHost::Gesture::kBegin && g[dragged].paramIdx == p->hostIndex);
  EXPECT_TRUE(g[dragged + 1].kind == iplug::OfflineHost::Gesture::kEdit && g[dragged + 1].paramIdx == p->hostIndex);
  EXPECT_FLOAT_EQ(static_cast<float>(g[dragged + 1].normalizedValue), p->toNormalized(p->defaultValue));
  EXPECT_TRUE(g[dragged + 2].kind == iplug::OfflineHost::Gesture::kEnd && g[dragged + 2].paramIdx == p->hostIndex);
}

TEST(EditorEndToEnd, APresetLoadedFromTheMenuShowsItsMarkFollowingEdits) {
  Clock clock;
  Editor e;
  frames(e, 3);
  ASSERT_TRUE(e.plugin->savePreset(presetsFolderPath() + "Warm Room.orvek"));
  // Moves the value away from the saved one, so that the load has a visible effect.
  e.plugin->engine().trackParam(0, TrackParam::kAmp).setValue(0.1f);
  platformOf(e).ChooseMenuText({"Warm Room"});
  click(e, e.gui->topBar().presetSelector());
  frames(e, 1);
  EXPECT_EQ(e.gui->topBar().presetSelector()->shownText(), "Warm Room");
  EXPECT_FALSE(e.gui->topBar().presetSelector()->modified());
  EXPECT_NE(e.plugin->engine().trackParam(0, TrackParam::kAmp).value.load(), 0.1f);  // loaded back
  e.plugin->OnTimer();  // the idle work after a load, as the framework's timer runs it
  e.plugin->engine().trackParam(0, TrackParam::kAmp).setValue(0.1f);
  frames(e, 1);
  EXPECT_TRUE(e.gui->topBar().presetSelector()->modified());
}

TEST(EditorEndToEnd, ABlobEditIsUndoneAndRedoneWithTheButtons) {
  Clock clock;
  Editor e;
  frames(e, 3);
  e.gui->setView(kSoundView);
  // A reference into the engine, so the checks below see what undo and redo put there. The curves
  // kept for comparison are copies.
  Blob& a = e.plugin->engine().tracks[e.plugin->selectedTrack()].sounds.a;
  a.present = 1;
  e.plugin->engine().tracks[e.plugin->selectedTrack()].sounds.b.present = 0;
  // Records the state with only sound a present, as the point the first undo returns to.
  e.plugin->saveUndoSnapshot(true);
  const CurveFamily original = a.timeCurves;
  const IRECT canvas = e.gui->sound().blobEditor()->canvasRect;
  e.g->OnMouseOver(canvas.MW(), canvas.MH(), IMouseMod());
  e.g->OnMouseDown(canvas.MW(), canvas.MH(), IMouseMod(true));
  for (int d = 1; d <= 8; ++d) {
    clock.advance(0.02);
    e.g->OnMouseDrag(canvas.MW() + 4.f * d, canvas.MH() + 3.f * d, IMouseMod(true));
  }
  e.g->OnMouseUp(canvas.MW() + 32.f, canvas.MH() + 24.f, IMouseMod(true));
  const CurveFamily edited = a.timeCurves;
  ASSERT_NE(edited, original);
  frames(e, 1);
  ASSERT_GT(e.plugin->undoStepsAvailable(-1), 0);
  click(e, e.gui->sound().undoButton());
  EXPECT_EQ(a.timeCurves, original);
  frames(e, 1);
  click(e, e.gui->sound().redoButton());
  EXPECT_EQ(a.timeCurves, edited);

  // A second edit, then two quick clicks on each button (inside the double-click time): two steps.
  clock.advance(1.0);
  e.g->OnMouseDown(canvas.MW(), canvas.MH(), IMouseMod(true));
  for (int d = 1; d <= 8; ++d) {
    clock.advance(0.02);
    // Drags the opposite way from the first edit, so the curves end up in a third state.
    e.g->OnMouseDrag(canvas.MW() - 3.f * d, canvas.MH() - 4.f * d, IMouseMod(true));
  }
  e.g->OnMouseUp(canvas.MW() - 24.f, canvas.MH() - 32.f, IMouseMod(true));
  const CurveFamily twice = a.timeCurves;
  ASSERT_NE(twice, edited);
  frames(e, 1);
  click(e, e.gui->sound().undoButton());
  // The states run original, edited, twice. If the second quick click were swallowed as part of a
  // double click, the curves would stop at edited.
  click(e, e.gui->sound().undoButton());
  EXPECT_EQ(a.timeCurves, original);
  frames(e, 1);
  click(e, e.gui->sound().redoButton());
  click(e, e.gui->sound().redoButton());
  EXPECT_EQ(a.timeCurves, twice);
}

}  // namespace
