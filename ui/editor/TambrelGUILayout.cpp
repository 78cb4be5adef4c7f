// TambrelGUI's shared layout: the top bar and the track column's backgrounds (table A), the track
// rows and the tonal panel (table B), the bottom bar, the help box and the overlays (table C).
// Bounds are editor pixels at scale 1 (left, top, right, bottom). UI thread.
#include <cmath>
#include <string>

#include "framework/igraphics/IGraphics.h"
#include "plugin/Paths.h"
#include "plugin/Sequencer.h"
#include "ui/editor/DrumTrackUI.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/WaveButton.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/DiceButton.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/Meters.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/SvgButton.h"
#include "ui/toolkit/TextBox.h"
#include "ui/toolkit/Widget.h"

using iplug::igraphics::IColor;
using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

namespace {

// Creates the bars, the track column and the view backgrounds, and wires each control's action to
// a handler through a lambda that holds this editor and, where needed, a track, view or mode
// number. Controls are attached back to front, so the order of the statements decides what covers
// what. View backgrounds go through addControl, which files them under a view group; the rest are
// attached directly and belong to no group. The top and bottom bars need an attached editor,
// because they measure text and load icons through GetUI().
constexpr const char* kViewNames[4] = {"sound", "sequence", "modulate", "mix"};
// Runs parallel to kViewNames; the shared index is also the number passed to setView, so both
// tables must stay in ViewGroup order.
constexpr const char* kViewHelpKeys[4] = {"Sound View", "Sequence View", "Modulate View", "Mix View"};
constexpr float kViewTabTextSize = 17.f;
constexpr float kViewTabsLeft = 172.f;
constexpr float kViewTabPadding = 16.f;  // added to the measured label width
constexpr float kViewTabSpacing = 12.f;

std::string upper(std::string text) {
  // The cast to unsigned char matters: std::toupper is undefined for a negative char, which a
  // non-ASCII byte can be.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

IRECT rect(float l, float t, float r, float b) { return IRECT(l, t, r, b); }

}  // namespace

void TambrelGUI::buildTopBarAndColumn() {
  IGraphics& g = *GetUI();
  // The literal bounds in these functions repeat the header's geometry (792 wide, top bar to 40,
  // bottom bar from 538, column to 136), so a change to those constants has to be carried over
  // here by hand.
  AddChildControl(new FadeBox(rect(0, 0, 792, 40), "top", FadeBox::kTop | FadeBox::kBottom));
  AddChildControl(new FadeBox(rect(0, 538, 792, 602), "bottom", FadeBox::kTop | FadeBox::kBottom));

  auto* logoView = new SvgView(rect(0, 0, 100, 40), loadSvgResource(g, editorResource(kResLogo)), "logo", 0.8f);
  logoView->setHelpKey("Logo");
  logo = static_cast<SvgView*>(AddChildControl(logoView));
  AddChildControl(new StyledRect(rect(0, 40, 136, 74), "label", 0.f, 0.f));

  // This menu has the same bounds as the logo and is attached after it, so a click on the logo
  // lands on the menu.
  auto* settings = new DirDropDown(rect(0, 0, 100, 40), "", [this](IControl* c) { onSettingsMenuItem(c); },
                                   DirDropDown::kNoArrows);
  settings->setFolder(dataFolderPath(), ".txt");
  settings->setPathFilter("Theme/");
  settings->setColors(IColor(0, 0, 0, 0), IColor(0, 0, 0, 0), IColor(0, 0, 0, 0));  // only the logo shows
  settings->setBeforeOpen([this](DirDropDown& menu) { buildSettingsMenu(menu); });
  settings->setHelpKey("Logo");
  settingsMenu = static_cast<DirDropDown*>(AddChildControl(settings));

  // View tabs: as wide as their measured labels.
  float x = kViewTabsLeft;
  for (int k = 0; k < 4; ++k) {
    const std::string label = upper(kViewNames[k]);
    IRECT bounds;
    // Font and size must match those the tab is given below, or its width would be worked out for
    // a different label.
    const float measured = g.MeasureText(IText(kViewTabTextSize, IColor(255, 0, 0, 0), "bigFont"), label.c_str(), bounds);
    // A measured 52.4 rounds to 52 and gives a width of 68: the first tab runs from 172 to 240 and
    // the next starts at 252. Whole widths keep x whole, so snapping to step 1 moves no edge.
    const float w = std::floor(measured + 0.5f) + kViewTabPadding;
    auto* tab = new TabButton(makeGridRect(x, 2.f, w, 36.f, 1.f), label, "bigFont", [this, k](IControl*) { setView(k); });
    tab->setTextSize(kViewTabTextSize);
    tab->setHelpKey(kViewHelpKeys[k]);
    // Pushed in view order, so viewTabs[k] is the tab of view k.
    viewTabs.push_back(static_cast<TabButton*>(AddChildControl(tab)));
    x += w + kViewTabSpacing;
  }

  auto* presets = new DirDropDown(rect(596, 8, 756, 32), "preset", [this](IControl* c) { onPresetMenuItem(c); },
                                  DirDropDown::kArrowsRight);
  presets->setFolder(presetsFolderPath(), ".orvek");
  // These entries reach onPresetMenuItem just as the preset files do, so that handler has to tell
  // them apart.
  presets->extraItems() = {"Save Preset", "Show Folder"};
  presets->setHelpKey("Preset Selector");
  presetSelector = static_cast<DirDropDown*>(AddChildControl(presets));

  auto* dice = new DiceButton(rect(760, 8, 784, 32), [this](IControl* c) { onRandomDice(c); });
  dice->setHelpKey("Random Dice");
  diceButton = static_cast<DiceButton*>(AddChildControl(dice));

  // Two identical layers of the column and view backgrounds, as the theme expects to blend them.
  for (int layer = 0; layer < 2; ++layer) {
    if (layer == 0) {
      AddChildControl(new StyledRect(rect(0, 40, 136, 538), "tracks", 0.f, 0.f));
    } else {
      // The strip goes between the two column boxes; the second box spans 40 to 538 and is drawn
      // over it.
      AddChildControl(new StyledRect(rect(0, 40, 136, 72), "label", 0.f, 0.f));
      // Only the upper box is kept, so a change made through trackColumnBox leaves the lower layer
      // as it was.
      trackColumnBox = static_cast<StyledRect*>(AddChildControl(new StyledRect(rect(0, 40, 136, 538), "tracks", 0.f, 0.f)));
    }
    // The sound view's background is just the right-hand column from 644; the other three views
    // fill everything right of the track column.
    addControl(new FadeBox(rect(644, 40, 792, 538), "soundCol", FadeBox::kLeft), kSoundView);
    addControl(new StyledRect(rect(136, 40, 792, 538), "sequenceView", 0.f, 0.f), kSequenceView);
    addControl(new StyledRect(rect(136, 40, 792, 538), "modulateView", 0.f, 0.f), kModulateView);
    addControl(new StyledRect(rect(136, 40, 792, 538), "mixView", 0.f, 0.f), kMixView);
  }
  AddChildControl(new StyledRect(rect(0, 40, 136, 72), "label_bg", 0.f, 0.f));

  const char* modeTexts[2] = {"KIT", "TONAL"};
  // Indexed by mode, not by position: mode 0, KIT, is the right half and mode 1, TONAL, the left.
  const IRECT modeRects[2] = {rect(68, 44, 136, 72), rect(0, 44, 68, 72)};
  for (int i = 0; i < 2; ++i) {
    auto* tab = new TabButton(modeRects[i], modeTexts[i], "bigFont", [this, i](IControl* c) { onPlayModeTab(i, c); });
    tab->setTextSize(15.f);
    // Neither 0 nor 1, so the tab starts in no settled state and the first on or off value set is
    // a change.
    tab->SetValue(-1.0);
    playModeTabs.push_back(static_cast<TabButton*>(AddChildControl(tab)));
  }
}

void TambrelGUI::buildTrackColumn() {
  // Sized up front because the loop runs from track 7 down to 0 while the lists are indexed by
  // track; appending would reverse them.
  trackRows.assign(kTrackRows, nullptr);
  muteButtons.assign(kTrackRows, nullptr);
  soloButtons.assign(kTrackRows, nullptr);
  for (int t = kTrackRows - 1; t >= 0; --t) {
    // Track 7 starts at 74 and track 0 at 74 + 58 * 7 = 480, ending at 536; the pitch leaves 2
    // pixels between rows.
    const float y = trackRowTop(t);
    auto* row = new DrumTrackUI(rect(0, y, 136, y + kTrackRowHeight), t, 18, [this, t](IControl* c) { onTrackRowClicked(t, c); });
    row->font = "mainFont";
    // Theme keys count from 1: track 0 uses "track1" and track 7 "track8".
    row->colourKey = "track" + std::to_string(t + 1);
    row->setHelpKey("Track");
    trackRows[static_cast<size_t>(t)] = static_cast<DrumTrackUI*>(AddChildControl(row));

    // Attached after the row it lies on, so a click here mutes the track rather than reaching the
    // row behind.
    auto* mute = new TextButton(rect(4, y + 4, 26, y + 26), "M", "mutebutton", [this, t](IControl* c) { onMuteButton(t, c); }, 1);
    mute->setFontName("bigFont");
    mute->setHelpKey("Mute Button");
    muteButtons[static_cast<size_t>(t)] = static_cast<TextButton*>(AddChildControl(mute));

    // Shares the mute button's style name, so a theme change to "mutebutton" alters both.
    auto* solo = new TextButton(rect(4, y + 30, 26, y + 52), "S", "mutebutton", [this, t](IControl* c) { onSoloButton(t, c); }, 1);
    solo->setFontName("bigFont");
    solo->setHelpKey("Solo Button");
    soloButtons[static_cast<size_t>(t)] = static_cast<TextButton*>(AddChildControl(solo));

    auto* wave = new WaveButton(rect(30, y + 4, 90, y + 52), [this, t](IControl* c) { onWaveButton(t, c); });
    wave->setHelpKey("Track Waveform");
    waveButtons[t] = static_cast<WaveButton*>(AddChildControl(wave));
  }

  // Spans all eight rows down to 536 and is attached after them, so it and its knobs lie over the
  // mute and solo buttons and part of the wave buttons.
  tonalPanel = static_cast<SimpleRect*>(AddChildControl(new SimpleRect(rect(0, 74, 78, 536), "")));
  for (int k = 0; k < 8; ++k) {
    const float top = 78.f + 54.f * static_cast<float>(k);
    // Offset 0 of this group is the play mode that onPlayModeTab writes, so the knobs start at
    // offset 1. With the two value boxes below, tonalKnobs[i] shows offset 1 + i for i from 0 to
    // 9.
    tonalKnobs.push_back(static_cast<KnobWidget*>(AddChildControl(new KnobWidget(
        rect(6, top, 74, top + 44), port->param(kParamGroupSynth, 0, 1 + k), KnobWidget::kValueBar,
        "toneParam", nullptr))));
  }
  tonalKnobs.push_back(static_cast<KnobWidget*>(AddChildControl(new KnobWidget(
      rect(6, 510, 38, 532), port->param(kParamGroupSynth, 0, 9), KnobWidget::kValueBox, "toneParam", nullptr))));
  tonalKnobs.push_back(static_cast<KnobWidget*>(AddChildControl(new KnobWidget(
      rect(40, 510, 72, 532), port->param(kParamGroupSynth, 0, 10), KnobWidget::kValueBox, "toneParam", nullptr))));
}

void TambrelGUI::buildBottomBar() {
  IGraphics& g = *GetUI();
  AddChildControl(new StyledRect(rect(232, 538, 560, 602), "bottomKnobs", 2.f, 0.f));
  for (int k = 0; k < 5; ++k) {
    // Five knobs of 64 pixels run from 236 to 556, leaving 4 pixels of the 232 to 560 box free on
    // each side.
    const float left = 236.f + 64.f * static_cast<float>(k);
    // Global "Transform", "Timescale", "Frequency", "Contrast", "Density".
    static constexpr int kMacroOffsets[5] = {GlobalParam::kTransform, GlobalParam::kTimescale,
                                             GlobalParam::kFrequency, GlobalParam::kContrast,
                                             GlobalParam::kDensity};
    // The port must return a parameter for each of these offsets, because the help key is built
    // from its name.
    auto* macro = new KnobWidget(rect(left, 543, left + 64, 597), port->param(kParamGroupGlobal, 0, kMacroOffsets[k]),
                                 KnobWidget::kRotary, "macroParam", nullptr);
    // The Global parameters share their names with a track's; their help tells they act on all.
    macro->setHelpKey(std::string("All ") + macro->param()->name);
    AddChildControl(macro);
  }
  auto* meter = new LevelMeterUI(rect(586, 584, 782, 594), port->outputMeters(), 2, "main_meter");
  meter->setGaps(4.f, 2.f);
  AddChildControl(meter);

  // Text size 28, no inset, near alignment: the values the bar's label ends with.
  AddChildControl(new StyledLabel(rect(668, 548, 724, 580), "BPM", "bpmLabel", 28.f, 0, 1, 0.f, ""));
  // Tempo and host sync are the sequencer's own parameters, taken by address, so the sequencer has
  // to outlive the controls bound to them.
  auto* bpm = new KnobWidget(rect(612, 548, 668, 580), &port->sequencer().param(Sequencer::kBpm), KnobWidget::kValueBox,
                             "bpmParam", nullptr);
  bpm->setRowHeight(32);
  bpm->setTextSize(28.f);
  bpm->setShow(false, true, false);  // a value box: no label, no fill
  bpm->setAlignments(2, 0);
  AddChildControl(bpm);

  auto* play = new SvgButton(rect(756, 548, 788, 580), loadSvgResource(g, editorResource(kResPlayIcon)), "playbutton",
                             [this](IControl* c) { onPlayButton(c); });
  play->setStateIcons(loadSvgResource(g, editorResource(kResPauseIcon)));
  play->fitIcon(0.58f);
  // Read here so the button starts out matching a sequencer that is already running. onPlayButton
  // flips the button's value, so a wrong start would make the first click ask for the state
  // already in force.
  port->readDisplay(display_);
  play->SetValue(display_.sequencerRunning ? 1.0 : 0.0);
  play->setHelpKey("Play Button");
  playButton = static_cast<SvgButton*>(AddChildControl(play));

  Param* hostSync = &port->sequencer().param(Sequencer::kHostSync);
  auto* sync = new SvgButton(rect(724, 548, 756, 580), loadSvgResource(g, editorResource(kResLockOpen)), "syncbutton",
                             [this, hostSync](IControl* c) { onHostSyncButton(hostSync, c); });
  sync->setStateIcons(loadSvgResource(g, editorResource(kResLock)));
  sync->fitIcon(0.64f);
  sync->SetValue(hostSync->value.load() > 0.5f ? 1.0 : 0.0);
  sync->setHelpKey("Host Sync");
  AddChildControl(sync);

  auto* help = new TextBox(rect(4, 542, 228, 598), "helpBox", 15.f, 4.f, 6.f);
  help->setHelpKey("Help View");
  helpBox = static_cast<TextBox*>(AddChildControl(help));

  // Covers the whole editor, so onToolButton can place its circle around a button anywhere on the
  // canvas.
  toolSizeOverlay = static_cast<ToolSizeOverlay*>(AddChildControl(new ToolSizeOverlay(GetRECT())));

  // Overlaps the upper edge of the preset menu and the dice button, which begin at 8, and is
  // attached after them so that its text is drawn on top.
  auto* styleHelp = new StyledLabel(rect(692, 0, 792, 16), "", "style_help", -1.f, 2, 1, 4.f, "");
  styleHelpLabel = static_cast<StyledLabel*>(AddChildControl(styleHelp));
}
