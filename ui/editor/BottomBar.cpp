// BottomBar: its layout (editor pixels at scale 1: left, top, right, bottom), its build, its
// actions and the help box's and play button's parts of the display tick. UI thread.
#include "ui/editor/BottomBar.h"

#include <string>

#include "framework/igraphics/IGraphics.h"
#include "plugin/EditorPort.h"
#include "plugin/Sequencer.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/Meters.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/SvgButton.h"
#include "ui/toolkit/TextBox.h"
#include "ui/toolkit/Widget.h"

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;

namespace {

// ---- Layout
constexpr EditorRect kMacroBox{232, 538, 560, 602};
// The first knob is as wide as the pitch, 64 pixels, so the five touch without overlapping and the
// last ends at 236 + 4 * 64 + 64 = 556, just inside kMacroBox's right edge at 560.
constexpr EditorRect kMacroFirst{236, 543, 300, 597};  // then one every 64 pixels to the right
constexpr float kMacroPitch = 64.f;
constexpr EditorRect kMainMeter{586, 584, 782, 594};
constexpr EditorRect kBpmLabel{668, 548, 724, 580};
// The value box ends at 668, where the "BPM" label starts, and its height of 32 equals
// kBpmRowHeight, so the single row fills it.
constexpr EditorRect kBpm{612, 548, 668, 580};
constexpr EditorRect kPlay{756, 548, 788, 580};
constexpr EditorRect kHostSync{724, 548, 756, 580};
constexpr EditorRect kHelpBox{4, 542, 228, 598};
constexpr EditorRect kStyleHelp{692, 0, 792, 16};
constexpr float kBpmTextSize = 28.f;
constexpr int kBpmRowHeight = 32;
constexpr float kPlayIconFit = 0.58f;
constexpr float kSyncIconFit = 0.64f;

// Global "Transform", "Timescale", "Frequency", "Contrast", "Density", left to right.
constexpr int kMacroOffsets[5] = {GlobalParam::kTransform, GlobalParam::kTimescale, GlobalParam::kFrequency,
                                  GlobalParam::kContrast, GlobalParam::kDensity};

}  // namespace

// Creates every control of the bar and hands it to gui_. Pointers are kept only for the controls
// that are reached again later; until this has run they are null, which the tick methods check
// for.
void BottomBar::build() {
  IGraphics& g = *gui_.GetUI();
  gui_.AddChildControl(new StyledRect(toIRECT(kMacroBox), "bottomKnobs", 2.f, 0.f));
  for (int k = 0; k < 5; ++k) {
    // For k = 4 the shift is 256, which puts the last knob at 492 to 556.
    const float dx = kMacroPitch * static_cast<float>(k);
    const EditorRect r{kMacroFirst.L + dx, kMacroFirst.T, kMacroFirst.R + dx, kMacroFirst.B};
    auto* macro = new KnobWidget(toIRECT(r), port_.param(kParamGroupGlobal, 0, kMacroOffsets[k]),
                                 KnobWidget::kRotary, "macroParam", nullptr);
    // The Global parameters share their names with a track's; their help tells they act on all.
    macro->setHelpKey(std::string("All ") + macro->param()->name);
    gui_.AddChildControl(macro);
  }
  auto* meter = new LevelMeterUI(toIRECT(kMainMeter), port_.outputMeters(), 2, "main_meter");
  meter->setGaps(4.f, 2.f);
  gui_.AddChildControl(meter);

  // Text size 28, no inset, near alignment: the values the bar's label ends with.
  gui_.AddChildControl(new StyledLabel(toIRECT(kBpmLabel), "BPM", "bpmLabel", kBpmTextSize, 0, 1, 0.f, ""));
  auto* bpm = new KnobWidget(toIRECT(kBpm), &port_.sequencer().param(Sequencer::kBpm), KnobWidget::kValueBox,
                             "bpmParam", nullptr);
  bpm->setRowHeight(kBpmRowHeight);
  bpm->setTextSize(kBpmTextSize);
  bpm->setShow(false, true, false);  // a value box: no label, no fill
  bpm->setAlignments(2, 0);
  gui_.AddChildControl(bpm);

  auto* play = new SvgButton(toIRECT(kPlay), loadSvgResource(g, editorResource(kResPlayIcon)), "playbutton",
                             [this](IControl* c) { onPlayButton(c); });
  play->setStateIcons(loadSvgResource(g, editorResource(kResPauseIcon)));
  play->fitIcon(kPlayIconFit);
  // The button starts from the sequencer's present state, so an editor opened while the sequencer
  // is running shows that at once and does not wait for the first tick.
  DisplaySnapshot shown;
  port_.readDisplay(shown);
  play->SetValue(shown.sequencerRunning ? 1.0 : 0.0);
  play->setHelpKey("Play Button");
  playButton_ = static_cast<SvgButton*>(gui_.AddChildControl(play));

  // The click handler captures this pointer by value, so the sequencer's Param has to outlive the
  // button.
  Param* hostSync = &port_.sequencer().param(Sequencer::kHostSync);
  auto* sync = new SvgButton(toIRECT(kHostSync), loadSvgResource(g, editorResource(kResLockOpen)), "syncbutton",
                             [this, hostSync](IControl* c) { onHostSyncButton(hostSync, c); });
  sync->setStateIcons(loadSvgResource(g, editorResource(kResLock)));
  sync->fitIcon(kSyncIconFit);
  sync->SetValue(hostSync->value.load() > 0.5f ? 1.0 : 0.0);
  sync->setHelpKey("Host Sync");
  gui_.AddChildControl(sync);

  auto* help = new TextBox(toIRECT(kHelpBox), "helpBox", 15.f, 4.f, 6.f);
  help->setHelpKey("Help View");
  helpBox_ = static_cast<TextBox*>(gui_.AddChildControl(help));

  // Covers the whole editor rectangle, not just the bar, and is added after the bar's knobs,
  // buttons and help box.
  toolSizeOverlay_ = static_cast<ToolSizeOverlay*>(gui_.AddChildControl(new ToolSizeOverlay(gui_.GetRECT())));

  auto* styleHelp = new StyledLabel(toIRECT(kStyleHelp), "", "style_help", -1.f, 2, 1, 4.f, "");
  styleHelpLabel_ = static_cast<StyledLabel*>(gui_.AddChildControl(styleHelp));
}

// Does its work only when the hovered index changes, so the map lookup and the text updates are
// not repeated on each tick. Before build() it returns without storing the index, so the first
// hover afterwards is still seen as a change.
void BottomBar::tickHelp(IGraphics& g) {
  if (!helpBox_) return;
  const int h = g.GetMouseOver();
  if (h == lastHoveredControl) return;
  // Both texts are cleared before the lookup; otherwise moving to a control without help, or to no
  // control, would leave the previous control's text standing.
  helpBox_->setText("", false, 0);
  if (styleHelpLabel_) styleHelpLabel_->setText("");
  // A negative index gives null, and so does a control that is not a Widget; both texts then stay
  // empty.
  if (auto* widget = h >= 0 ? dynamic_cast<Widget*>(g.GetControl(h)) : nullptr) {
    const std::string key = widget->getHelpKey();
    const auto& help = helpStrings();
    // An empty key is treated as not found without searching. The style name below is shown even
    // when there is no help text.
    const auto found = key.empty() ? help.end() : help.find(key);
    if (found != help.end()) helpBox_->setText(key + ": " + found->second, false, 0);
    if (styleHelpLabel_) styleHelpLabel_->setText(widget->styleName());
  }
  lastHoveredControl = h;
}

// Overwrites the button's value from the snapshot, so a start or stop that did not come from this
// button shows as well.
void BottomBar::tickPlayButton(const DisplaySnapshot& display) {
  if (playButton_) playButton_->SetValue(display.sequencerRunning ? 1.0 : 0.0);
}

void BottomBar::onPlayButton(IControl* caller) {
  if (!caller) return;
  // Toggles what the button shows, which tickPlayButton keeps in line with the sequencer: 0
  // becomes 1, and any other value becomes 0.
  const int v = caller->GetValue() == 0.0 ? 1 : 0;
  caller->SetValue(v);
  port_.setSequencerPlaying(v != 0);
}

void BottomBar::onHostSyncButton(Param* hostSync, IControl* caller) {
  if (!hostSync) return;
  port_.editParam(*hostSync, hostSync->value.load() == 0.f ? 1.f : 0.f);
  // The value is read back from the Param after the edit instead of assumed, so the button shows
  // the state that is really in effect.
  if (caller) caller->SetValue(hostSync->effectiveValue() > 0.5f ? 1.0 : 0.0);
}
