// The editor window's layout after OnAttached in the headless graphics: the stored controls and
// their groups, the track rows, the measured view tabs, the Sound View column, the Mix View
// columns, the Modulate and Sequence View bindings, and the plug-in's seam.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "engine/BandSynth.h"
#include "TambrelGUITestUtil.h"
#include "ui/editor/AnalyzeWizard.h"
#include "ui/editor/DrumTrackUI.h"
#include "ui/editor/EnvEditor.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/WaveButton.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/DiceButton.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/Meters.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/SvgButton.h"
#include "ui/toolkit/TextBox.h"

using namespace gui_test;

namespace {

// Which view group (0..4) holds the control, or -1 for one visible in every view.
int groupOf(const TambrelGUI& gui, const IControl* c) {
  // Controls are matched by address, and the first group that holds the pointer wins. Minus one
  // therefore also comes back for a pointer that is in no group at all, so callers check for null
  // before they read it as "visible in every view".
  for (size_t k = 0; k < gui.viewGroups.size(); ++k)
    for (const IControl* x : gui.viewGroups[k])
      if (x == c) return static_cast<int>(k);
  return -1;
}

}  // namespace

// One plug-in instance goes through open, close and open again, with the engine's meterFlag read
// at each stage: 1 while an editor exists, 0 after it has closed.
TEST(TambrelGUILayout, ThePluginOpensTheEditorThroughItsSeamAndTheEditorOwnsTheMeterFlag) {
  Editor e;
  ASSERT_NE(e.g, nullptr);
  ASSERT_NE(e.gui, nullptr);
  EXPECT_EQ(e.g->Width(), 792);
  EXPECT_EQ(e.g->Height(), 602);
  EXPECT_EQ(e.g->GetControl(0), e.gui);  // the container is attached first, its children above it
  EXPECT_TRUE(e.g->MouseOverEnabled());
  EXPECT_EQ(e.plugin->engine().meterFlag.load(), 1);
  EXPECT_EQ(e.gui->sound().toolSize, 64.f);
  EXPECT_EQ(e.gui->viewGroups.size(), 5u);

  // Closing destroys the editor; reopening builds a new set of controls and sets the flag again.
  e.plugin->CloseWindow();
  // e.g and e.gui still hold the old addresses at this point, so only e.plugin may be used until
  // openWindow() has stored the new pointers.
  EXPECT_EQ(e.plugin->findGUI(), nullptr);
  EXPECT_EQ(e.plugin->engine().meterFlag.load(), 0);
  e.openWindow();
  ASSERT_NE(e.gui, nullptr);
  EXPECT_EQ(e.plugin->engine().meterFlag.load(), 1);
}

// Walks a table of the controls that the sub-views hand out through accessors, then finds the
// background layers and macro knobs, which have no accessor here, by searching the groups and the
// children.
TEST(TambrelGUILayout, StoredControlsHaveTheirBoundsAndGroups) {
  Editor e;
  TambrelGUI& gui = *e.gui;
  struct Case {
    const char* what;
    const IControl* control;
    float l, t, r, b;
    // Index into gui.viewGroups: 0 is Sound, 1 Sequence, 2 Modulate, 3 Mix and 4 the analyser
    // dialog. Minus one marks controls in no group.
    int group;
  };
  const Case cases[] = {
      {"logo", gui.topBar().logo(), 0, 0, 100, 40, -1},
      {"settings menu", gui.topBar().settingsMenu(), 0, 0, 100, 40, -1},
      {"preset selector", gui.topBar().presetSelector(), 596, 8, 756, 32, -1},
      {"dice", gui.topBar().diceButton(), 760, 8, 784, 32, -1},
      {"track-column box", gui.trackColumn().trackColumnBox(), 0, 40, 136, 538, -1},
      {"tonal panel", gui.trackColumn().tonalPanel(), 0, 74, 78, 536, -1},
      {"blob editor", gui.sound().blobEditor(), 136, 40, 644, 538, 0},
      {"slot A", gui.sound().slotSelector(0), 142, 45, 298, 69, 0},
      {"slot B", gui.sound().slotSelector(1), 482, 45, 638, 69, 0},
      {"undo", gui.sound().undoButton(), 142, 270, 174, 302, 0},
      {"redo", gui.sound().redoButton(), 142, 304, 174, 336, 0},
      {"velocity curve", gui.sound().velocityEditor(), 652, 430, 784, 532, 0},
      {"sequencer grid", gui.sequence().sequencerGrid(), 140, 74, 786, 538, 1},
      {"envelope editor", gui.modulate().envEditor(), 144, 308, 458, 486, 2},
      {"LFO editor", gui.modulate().lfoEditor(), 470, 308, 784, 486, 2},
      {"play", gui.bottomBar().playButton(), 756, 548, 788, 580, -1},
      {"help box", gui.bottomBar().helpBox(), 4, 542, 228, 598, -1},
      {"tool-size overlay", gui.bottomBar().toolSizeOverlay(), 0, 0, 792, 602, -1},
      {"style-help label", gui.bottomBar().styleHelpLabel(), 692, 0, 792, 16, -1},
      {"analyser dialog", gui.analyzerDialog(), 0, 0, 792, 602, 4},
  };
  for (const Case& c : cases) {
    // ASSERT leaves the test on a null accessor, which keeps the next lines from dereferencing it
    // and keeps a missing control from passing as ungrouped.
    ASSERT_NE(c.control, nullptr) << c.what;
    EXPECT_TRUE(sameRect(c.control->GetTargetRECT(), c.l, c.t, c.r, c.b)) << c.what;  // the draw area may hold a shadow
    EXPECT_EQ(groupOf(gui, c.control), c.group) << c.what;
    EXPECT_EQ(c.control->GetParent(), &gui) << c.what;
  }
  EXPECT_TRUE(gui.analyzerDialog()->IsHidden());
  EXPECT_TRUE(gui.bottomBar().toolSizeOverlay()->IsHidden());
  // The drawing canvas is inset from the blob editor's own 136, 40, 644, 538: by 44 on the left,
  // 36 at the top and 32 on the right and at the bottom. The tool, undo and redo buttons at x 142
  // to 174 fit in that left margin.
  EXPECT_TRUE(sameRect(gui.sound().blobEditor()->canvasRect, 180, 76, 612, 506));

  // Each group's backgrounds come twice, one layer over the other.
  const char* backgrounds[4] = {"soundCol", "sequenceView", "modulateView", "mixView"};
  // Only the four views have backgrounds to count; group 4, the dialog, is left out.
  for (int k = 0; k < 4; ++k) {
    int layers = 0;
    for (IControl* c : gui.viewGroups[static_cast<size_t>(k)]) {
      if (auto* fade = dynamic_cast<FadeBox*>(c); fade && fade->styleName() == backgrounds[k]) ++layers;
      // The second layer is known by its bounds alone: everything right of the 136-pixel track
      // column, from y 40 to 538. Another StyledRect of exactly this size in a view group would
      // raise the count and fail the test.
      if (dynamic_cast<StyledRect*>(c) && sameRect(c->GetRECT(), 136, 40, 792, 538)) ++layers;
    }
    EXPECT_EQ(layers, 2) << backgrounds[k];
  }

  // The bottom bar: five macro knobs on the Global parameters, 64 pixels apart.
  const char* macros[5] = {"Transform", "Timescale", "Frequency", "Contrast", "Density"};
  int found = 0;
  for (int i = 0; i < gui.NChildren(); ++i) {
    auto* knob = dynamic_cast<KnobWidget*>(gui.GetChild(i));
    // Children of other kinds and knobs of other styles are passed over, so found counts macro
    // knobs in child order and doubles as the index into macros.
    if (knob == nullptr || knob->styleName() != "macroParam") continue;
    // Stops a sixth macro knob before it reads past the end of macros. The check after the loop
    // catches the opposite case, too few knobs.
    ASSERT_LT(found, 5);
    // Each knob is as wide as the step, so neighbours touch: the first spans x 236 to 300 and the
    // fifth 492 to 556.
    EXPECT_TRUE(sameRect(knob->GetRECT(), 236.f + 64.f * found, 543, 300.f + 64.f * found, 597));
    EXPECT_STREQ(knob->param()->group, "Global");
    EXPECT_STREQ(knob->param()->name, macros[found]);
    ++found;
  }
  EXPECT_EQ(found, 5);
}

TEST(TambrelGUILayout, TrackRowsRunFromTrackSevenAtTheTopToTrackZeroAtTheBottom) {
  Editor e;
  TambrelGUI& gui = *e.gui;
  ASSERT_EQ(gui.trackColumn().trackRows().size(), 8u);
  for (int t = 0; t < 8; ++t) {
    // Rows are 56 high with a gap of 2, hence the step of 58. Track 7 gets y = 74 and track 0 gets
    // 74 + 58 * 7 = 480.
    const float y = 74.f + 58.f * (7 - t);
    SCOPED_TRACE("track " + std::to_string(t));
    EXPECT_EQ(gui.trackColumn().trackRows()[t]->track, t);
    EXPECT_TRUE(sameRect(gui.trackColumn().trackRows()[t]->GetRECT(), 0, y, 136, y + 56));
    EXPECT_TRUE(sameRect(gui.trackColumn().muteButtons()[t]->GetRECT(), 4, y + 4, 26, y + 26));
    EXPECT_TRUE(sameRect(gui.trackColumn().soloButtons()[t]->GetRECT(), 4, y + 30, 26, y + 52));
    EXPECT_TRUE(sameRect(gui.trackColumn().waveButton(t)->GetRECT(), 30, y + 4, 90, y + 52));
    EXPECT_EQ(gui.trackColumn().trackRows()[t]->colourKey, "track" + std::to_string(t + 1));
    // The mute and solo buttons come right after their row, then the wave button.
    const int row = e.g->GetControlIdx(gui.trackColumn().trackRows()[t]);
    // Later controls are drawn over earlier ones, so the buttons must follow the row they sit on
    // or its background would cover them. Inserting another control between them breaks these
    // index checks.
    EXPECT_EQ(e.g->GetControlIdx(gui.trackColumn().muteButtons()[t]), row + 1);
    EXPECT_EQ(e.g->GetControlIdx(gui.trackColumn().soloButtons()[t]), row + 2);
    EXPECT_EQ(e.g->GetControlIdx(gui.trackColumn().waveButton(t)), row + 3);
  }
  // The end rows are checked once more against plain numbers, independent of the formula in the
  // loop.
  EXPECT_TRUE(sameRect(gui.trackColumn().trackRows()[7]->GetRECT(), 0, 74, 136, 130));
  EXPECT_TRUE(sameRect(gui.trackColumn().trackRows()[0]->GetRECT(), 0, 480, 136, 536));

  // The tonal knobs: eight Synth parameters, then the two pitch-bend ranges.
  const char* tonal[10] = {"Oscillator", "Stretch",    "Unison",     "Key Track",      "Sustain Pos",
                           "Legato",     "Glide Time", "Detune",     "Pitchbend Down", "Pitchbend Up"};
  ASSERT_EQ(gui.trackColumn().tonalKnobs().size(), 10u);
  for (int k = 0; k < 10; ++k) {
    EXPECT_STREQ(gui.trackColumn().tonalKnobs()[k]->param()->name, tonal[k]);
    EXPECT_STREQ(gui.trackColumn().tonalKnobs()[k]->param()->group, "Synth");
  }
  // The eighth knob spans y 456 to 500 at full width. The pitch-bend pair leaves this 54-pixel
  // pattern: the last knob is only 32 wide and sits at y 510.
  EXPECT_TRUE(sameRect(gui.trackColumn().tonalKnobs()[7]->GetRECT(), 6, 78 + 54 * 7, 74, 122 + 54 * 7));
  EXPECT_TRUE(sameRect(gui.trackColumn().tonalKnobs()[9]->GetRECT(), 40, 510, 72, 532));
}

// The expected positions are rebuilt from the same font measurement, not from fixed numbers, so
// the test holds whatever widths the font gives.
TEST(TambrelGUILayout, ViewTabsAreAsWideAsTheirMeasuredLabels) {
  Editor e;
  TambrelGUI& gui = *e.gui;
  ASSERT_EQ(gui.topBar().viewTabs().size(), 4u);
  const char* labels[4] = {"SOUND", "SEQUENCE", "MODULATE", "MIX"};
  float x = 172.f;
  for (int k = 0; k < 4; ++k) {
    IRECT bounds;
    // A tab is its label's width rounded to a whole pixel plus 16 of padding, with 12 between
    // tabs. A label measuring 50.4 would give a tab of 66, and the next tab would start at 172 +
    // 66 + 12 = 250. Rounding before adding keeps every edge on a whole pixel.
    const float w = std::round(e.g->MeasureText(iplug::igraphics::IText(17.f, iplug::igraphics::IColor(), "bigFont"),
                                                labels[k], bounds)) + 16.f;
    EXPECT_GT(w, 16.f + 10.f) << labels[k];  // the font measured a real width
    EXPECT_TRUE(sameRect(gui.topBar().viewTabs()[k]->GetRECT(), x, 2, x + w, 38)) << labels[k];
    EXPECT_EQ(gui.topBar().viewTabs()[k]->text(), labels[k]);
    x += w + 12.f;
  }
  // Longer labels make wider tabs.
  EXPECT_GT(gui.topBar().viewTabs()[1]->GetRECT().W(), gui.topBar().viewTabs()[3]->GetRECT().W());
  EXPECT_LT(gui.topBar().viewTabs()[3]->GetRECT().R, 596.f);  // clear of the preset selector
}

TEST(TambrelGUILayout, SoundViewColumnAndFader) {
  Editor e;
  TambrelGUI& gui = *e.gui;
  // The fader lies 2 pixels inside both selectors.
  ASSERT_FALSE(gui.sound().soundKnobs().empty());
  KnobWidget* fader = gui.sound().soundKnobs()[0];
  const IRECT a = gui.sound().slotSelector(0)->GetRECT(), b = gui.sound().slotSelector(1)->GetRECT();
  // Checked first relative to the selectors, then as numbers: 298 + 2 = 300 and 482 - 2 = 480
  // across, 45 + 2 = 47 and 69 - 2 = 67 down. If a selector moves, the fader has to move with it.
  EXPECT_TRUE(sameRect(fader->GetRECT(), a.R + 2, a.T + 2, b.L - 2, a.B - 2));
  EXPECT_TRUE(sameRect(fader->GetRECT(), 300, 47, 480, 67));
  EXPECT_EQ(fader->parameterSlot, TrackParam::kTransform);

  std::vector<float> labelTops, dividers;
  for (auto* label : controlsOf<StyledLabel>(gui, 0))
    if (label->styleName() == "soundCol_label") labelTops.push_back(label->GetRECT().T);
  // Dividers have no style check here; a height of exactly one pixel tells them from other
  // rectangles. Each lies 4 above the next section's label, as 170 does above 174.
  for (IControl* c : gui.viewGroups[0])
    if (dynamic_cast<StyledRect*>(c) && c->GetRECT().H() == 1.f) dividers.push_back(c->GetRECT().T);
  EXPECT_EQ(labelTops, (std::vector<float>{44, 174, 252, 356}));
  EXPECT_EQ(dividers, (std::vector<float>{170, 248, 352}));

  // Twelve knobs: the fader, then the four sections' offsets in order; the last ends the column.
  const int slots[12] = {11, 8, 9, 10, 14, 15, 16, 17, 18, 19, 13, 12};
  ASSERT_EQ(gui.sound().soundKnobs().size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(gui.sound().soundKnobs()[i]->parameterSlot, slots[i]) << i;
  EXPECT_TRUE(sameRect(gui.sound().soundKnobs()[1]->GetRECT(), 652, 66, 784, 88));
  EXPECT_EQ(gui.sound().soundKnobs()[11]->GetRECT().B, 426.f);  // 356 + 22 + 26 + 22; the column ends 4 below
  EXPECT_EQ(gui.sound().velocityEditor()->GetRECT().T, 430.f);
  EXPECT_FALSE(gui.sound().velocityEditor()->editable);

  // Tool buttons and the plug-in's tool.
  ASSERT_EQ(gui.sound().toolButtons().size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(sameRect(gui.sound().toolButtons()[k]->GetRECT(), 142, 76 + 34 * k, 174, 108 + 34 * k));
    // The button whose index equals the plug-in's toolIndex() is lit and the others are off, so
    // the expected state follows the plug-in and not a fixed default.
    EXPECT_EQ(gui.sound().toolButtons()[k]->GetValue(), e.plugin->toolIndex() == k ? 1.0 : 0.0);
  }
}

TEST(TambrelGUILayout, MixViewColumnsAndRowsFollowTheTrackColumn) {
  Editor e;
  TambrelGUI& gui = *e.gui;
  struct Column {
    const char* name;
    // Position of the parameter within its track's block. It differs from the column order: Filter
    // is the first column but has offset 2, while Amp is third with offset 0.
    int offset;
    float l, r;
  };
  const Column columns[8] = {{"Filter", 2, 140, 194}, {"Clip", 3, 196, 250},   {"Amp", 0, 258, 312},
                             {"Pan", 1, 314, 368},    {"Width", 7, 370, 424},  {"Send 1", 4, 432, 486},
                             {"Send 2", 5, 488, 542}, {"Output", 6, 550, 614}};
  std::vector<StyledLabel*> headings;
  // controlsOf keeps the order of the group, so the headings can be matched to columns by index.
  for (auto* label : controlsOf<StyledLabel>(gui, 3))
    if (label->styleName() == "label") headings.push_back(label);
  ASSERT_EQ(headings.size(), 8u);
  ASSERT_EQ(gui.mix().knobRows().size(), 8u);
  for (int c = 0; c < 8; ++c) {
    SCOPED_TRACE(columns[c].name);
    EXPECT_EQ(headings[c]->text(), columns[c].name);
    EXPECT_TRUE(sameRect(headings[c]->GetRECT(), columns[c].l, 44, columns[c].r, 72));
    for (int t = 0; t < 8; ++t) {
      ASSERT_EQ(gui.mix().knobRows()[t].size(), 8u);
      // Track first, then column.
      KnobWidget* knob = gui.mix().knobRows()[t][c];
      // Level with track t's row in the track column.
      EXPECT_TRUE(sameRect(knob->GetRECT(), columns[c].l, gui.trackColumn().trackRows()[t]->GetRECT().T, columns[c].r,
                           gui.trackColumn().trackRows()[t]->GetRECT().B));
      // Comparing addresses proves that the knob is bound to the engine's own Param for this
      // track, which an equal name or value would not.
      EXPECT_EQ(knob->param(), &e.plugin->engine().trackParam(t, columns[c].offset));
    }
  }

  // Effect slots: the two send slots under "Send FX", the two main ones under "Main FX".
  const float tops[4] = {74, 170, 308, 404};
  std::vector<StyledRect*> boxes;
  // The slot boxes are picked out by their size of 164 by 92. The target rectangle is used because
  // the drawn one may be larger.
  for (auto* box : controlsOf<StyledRect>(gui, 3))
    if (box->GetTargetRECT().W() == 164.f && box->GetTargetRECT().H() == 92.f) boxes.push_back(box);
  ASSERT_EQ(boxes.size(), 4u);
  std::vector<const Param*> fxTypes;
  for (auto* knob : controlsOf<KnobWidget>(gui, 3))
    if (knob->getHelpKey() == "FX Type") fxTypes.push_back(knob->param());
  ASSERT_EQ(fxTypes.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(boxes[k]->GetTargetRECT().T, tops[k]);
    // Each slot takes four consecutive parameters and its type is the second, so slot 2 expects
    // kFirstFxSlotParam + 9.
    EXPECT_EQ(indexOf(e.plugin->engine(), fxTypes[k]), kFirstFxSlotParam + 4 * k + 1);
  }
}

TEST(TambrelGUILayout, ModulateViewBindsEnvelopeOneAndLfoOneAndShowsRateOrBeatRate) {
  Editor e;
  TambrelGUI& gui = *e.gui;
  BandSynth& engine = e.plugin->engine();
  ASSERT_EQ(gui.modulate().envKnobs().size(), 5u);
  ASSERT_EQ(gui.modulate().lfoKnobs().size(), 6u);
  // Envelope one's knobs cover parameters 166 to 170 and LFO one's 198 to 203. The indices are
  // fixed numbers, so inserting a parameter before them in the engine's array fails here.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(indexOf(engine, gui.modulate().envKnobs()[k]->param()), 166 + k);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(indexOf(engine, gui.modulate().lfoKnobs()[k]->param()), 198 + k);
  const char* lfoNames[6] = {"Beatsync", "Rate", "Beat Rate", "Loop", "Restart", "Per Voice"};
  for (int k = 0; k < 6; ++k) EXPECT_STREQ(gui.modulate().lfoKnobs()[k]->param()->name, lfoNames[k]);
  EXPECT_EQ(gui.modulate().envEditor()->envelopeIndex, 0);
  EXPECT_EQ(gui.modulate().envEditor()->params, &engine.params[166]);
  EXPECT_EQ(gui.modulate().lfoEditor()->lfoIndex, 0);
  EXPECT_EQ(gui.modulate().lfoEditor()->shape(), &engine.lfoShapes[0]);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(gui.modulate().envTabs()[k]->GetValue(), k == 0 ? 1.0 : 0.0);
    EXPECT_EQ(gui.modulate().envTabs()[k]->styleName(), k == 0 ? "envTab_on" : "envTab_off");
    EXPECT_EQ(gui.modulate().lfoTabs()[k]->GetValue(), k == 0 ? 1.0 : 0.0);
  }

  // The modulation rows: slot k's Source, Scaler, Amount and Target in their columns.
  std::vector<KnobWidget*> mods;
  for (auto* knob : controlsOf<KnobWidget>(gui, 2))
    if (knob->styleName() == "mod") mods.push_back(knob);
  ASSERT_EQ(mods.size(), 32u);
  const char* modNames[4] = {"Source", "Scaler", "Amount", "Target"};
  // The 32 knobs come slot by slot, four to a slot: slot 7's Amount is mods[30], in the row at y =
  // 74 + 26 * 7 = 256.
  for (int k = 0; k < 8; ++k)
    for (int c = 0; c < 4; ++c) {
      EXPECT_STREQ(mods[4 * k + c]->param()->name, modNames[c]);
      EXPECT_EQ(mods[4 * k + c]->GetRECT().T, 74.f + 26.f * k);
    }
  EXPECT_GT(mods[2]->GetRECT().W(), mods[0]->GetRECT().W());  // the Amount column is the widest

  // Beatsync decides which of Rate and Beat Rate is there; the two share one box.
  EXPECT_TRUE(sameRect(gui.modulate().lfoKnobs()[1]->GetRECT(), 533, 490, 594, 530));
  EXPECT_TRUE(sameRect(gui.modulate().lfoKnobs()[2]->GetRECT(), 533, 490, 594, 530));
  // On comes first and off second, so the second pass is a real change whatever state the editor
  // opened in.
  for (float beatsync : {1.f, 0.f}) {
    engine.params[198].setValue(beatsync);
    // The new value has to be in place before the Beatsync knob's action runs, since setting the
    // parameter directly involves no mouse event on the knob.
    callControlAction(gui.modulate().lfoKnobs()[0]);
    // Both knobs have the same bounds, so a hit test at a point inside the shared box is what
    // tells which one is present.
    EXPECT_EQ(gui.modulate().lfoKnobs()[1]->IsHit(560, 510), beatsync == 0.f) << beatsync;  // Rate
    EXPECT_EQ(gui.modulate().lfoKnobs()[2]->IsHit(560, 510), beatsync != 0.f) << beatsync;  // Beat Rate
  }
}

TEST(TambrelGUILayout, SequenceViewKnobsAndGridShareTheSequencerAndThumbnails) {
  Editor e;
  TambrelGUI& gui = *e.gui;
  std::vector<KnobWidget*> knobs = controlsOf<KnobWidget>(gui, 1);
  ASSERT_EQ(knobs.size(), 3u);
  const int params[3] = {Sequencer::kSwing, Sequencer::kLooseTime, Sequencer::kLooseVelo};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(knobs[k]->param(), &e.plugin->sequencer().param(params[k]));
    // Knobs are 132 wide and 4 apart. The third ends at 544, which leaves the same gap before the
    // export button at 548.
    EXPECT_TRUE(sameRect(knobs[k]->GetRECT(), 140 + 136 * k, 44, 272 + 136 * k, 70));
  }
  SequencerGrid& grid = gui.sequence().sequencerGrid()->grid();
  EXPECT_EQ(grid.rowGap, 2.f);
  EXPECT_EQ(grid.columnGap, 1.f);
  ASSERT_EQ(grid.waveThumbnails.size(), 8u);
  // The grid stores pointers to the thumbnails inside the track column's wave buttons, not copies.
  // The buttons must outlive the grid's use of them, and a redrawn thumbnail is seen in both
  // places.
  for (int t = 0; t < 8; ++t) EXPECT_EQ(grid.waveThumbnails[t], &gui.trackColumn().waveButton(t)->thumbnail);
  std::vector<TextButton*> buttons = controlsOf<TextButton>(gui, 1);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_TRUE(sameRect(buttons[0]->GetRECT(), 548, 44, 628, 70));
  EXPECT_EQ(buttons[0]->getHelpKey(), "Export MIDI");
}

TEST(TambrelGUILayout, GridRectsAreNormalisedAndSnapped) {
  struct Case {
    float x, y, w, h, step;
    float l, t, r, b;
  };
  // Edges are snapped, not sizes. In the third case the right edge is 0.4 + 10.2 = 10.6, which
  // becomes 11, so the width grows from 10.2 to 11. With a step of 4, the edges 3 and 13 become 4
  // and 12, and the width shrinks from 10 to 8.
  const Case cases[] = {
      {140, 74, 646, 464, 1, 140, 74, 786, 538},
      {10, 10, -4, -6, 0, 6, 4, 10, 10},          // negative sizes swap the edges
      {0.4f, 0.6f, 10.2f, 9.9f, 1, 0, 1, 11, 11},  // each edge to the nearest whole pixel
      {3, 7, 10, 10, 4, 4, 8, 12, 16},             // multiples of the step
  };
  for (const Case& c : cases)
    EXPECT_TRUE(sameRect(makeGridRect(c.x, c.y, c.w, c.h, c.step), c.l, c.t, c.r, c.b)) << c.x << " " << c.step;
}
