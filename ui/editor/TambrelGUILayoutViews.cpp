// TambrelGUI's four views: the Sound View (group 0), the Sequence View (1), the Modulate View (2)
// and the Mix View (3). Bounds are editor pixels at scale 1 (left, top, right, bottom). UI thread.
#include <string>

#include "framework/igraphics/IGraphics.h"
#include "plugin/Paths.h"
#include "plugin/Sequencer.h"
#include "ui/editor/EnvEditor.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/WaveButton.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/Meters.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/SvgButton.h"

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IRECT;

namespace {

IRECT rect(float l, float t, float r, float b) { return IRECT(l, t, r, b); }

// The Sound View's parameter column: sections of per-track parameter offsets.
struct SoundSection {
  const char* name;
  int offsets[4];
  // How many of the four offsets are in use. Shorter sections leave the rest of the array at zero,
  // which would be read as parameter offset 0, so this must match the list written in
  // kSoundSections.
  int count;
};
constexpr SoundSection kSoundSections[4] = {
    {"Modify", {TrackParam::kTimescale, TrackParam::kFrequency, TrackParam::kContrast, TrackParam::kDensity}, 4},
    {"Variation", {TrackParam::kSeedMode, TrackParam::kSeed}, 2},
    {"Voicing", {TrackParam::kPolyphony, TrackParam::kRelease, TrackParam::kDamping}, 3},
    {"Velocity", {TrackParam::kDynamics, TrackParam::kModel}, 2},
};
constexpr float kSoundColumnTop = 44.f;
constexpr float kSoundLabelHeight = 22.f;  // label row before a section's first knob
constexpr float kSoundKnobPitch = 26.f;

// The Mix View's columns: a per-track offset, or a gap.
constexpr int kMixGap = -1;
// Left to right. A gap adds 6 pixels and no knob, so amp, index 3 here, is index 2 in a row of
// mixKnobRows. The loop in buildMixView counts to 11 and must change with this array.
constexpr int kMixColumns[11] = {TrackParam::kFilter, TrackParam::kClip,  kMixGap,
                                 TrackParam::kAmp,    TrackParam::kPan,   TrackParam::kWidth,
                                 kMixGap,             TrackParam::kSend1, TrackParam::kSend2,
                                 kMixGap,             TrackParam::kOutput};
// Tops of the 92-pixel FX boxes. The first two end at 166 and 262; the jump to 308 leaves room for
// the second heading at 274 to 306. Each of the kFxSlotCount slots needs a top here.
constexpr float kFxSlotTops[4] = {74.f, 170.f, 308.f, 404.f};

// The Modulate View's columns: heading text and span.
struct ModColumn {
  const char* text;
  float left, right;
};
// The headings and the knobs under them share these spans, so a change here moves both.
constexpr ModColumn kModColumns[4] = {{"Source", 140, 302}, {"Scaler", 304, 430}, {"Amount", 432, 626}, {"Target", 628, 788}};
constexpr float kEnvTabEdges[5] = {144, 223, 301, 380, 458};
constexpr float kEnvKnobEdges[5][2] = {{145, 206}, {208, 269}, {271, 331}, {333, 394}, {396, 457}};
constexpr float kLfoTabEdges[5] = {470, 549, 627, 706, 784};
// Entries 1 and 2 are equal, so those two knobs lie on top of each other and just one can be read
// at a time. Six knobs thus fill five places.
constexpr float kLfoKnobEdges[6][2] = {{471, 531}, {533, 594}, {533, 594}, {596, 657}, {659, 720}, {722, 783}};

}  // namespace

// Builds the blob editor without adding it: the caller must hand the result to addControl. The
// blobEditor member already points to the same object. The canvas is inset to leave room for
// controls: bounds of 136, 40, 644, 538 give a canvas of 180, 76, 612, 506, with the tool buttons
// in the left strip and the sound selectors in the top one.
IControl* TambrelGUI::makeBlobEditor(const IRECT& bounds) {
  auto* blob = new SpectraBlob(bounds, port, [](IControl*) {});
  blob->canvasRect = rect(bounds.L + 44, bounds.T + 36, bounds.R - 32, bounds.B - 32);
  blob->setHelpKey("Blob Editor");
  blobEditor = blob;
  return blob;
}

void TambrelGUI::buildSoundView() {
  IGraphics& g = *GetUI();
  // The blob editor goes in first because later controls are drawn above earlier ones; the
  // selectors and tools below lie inside its bounds and would be covered if it came after them.
  addControl(makeBlobEditor(rect(136, 40, 644, 538)), kSoundView);

  const IRECT selectorRects[2] = {rect(142, 45, 298, 69), rect(482, 45, 638, 69)};
  for (int k = 0; k < 2; ++k) {
    auto* selector = new DirDropDown(selectorRects[k], "soundselector", [this, k](IControl* c) { onBlobSlotMenuItem(k, c); },
                                     DirDropDown::kArrowsRight);
    selector->setDropHandler([this, k](Widget*, const char* path) { onFileDroppedOnSlot(k, path); });
    selector->setHelpKey(std::string("Blob Selector ") + static_cast<char>('A' + k));
    selector->setFolder(soundsFolderPath(), ".blob");
    // The items are built when the menu opens, not here, because they depend on the track selected
    // at that time and on the sound in its slot.
    selector->setBeforeOpen([this, k](DirDropDown& menu) { buildBlobSlotMenu(k, menu); });
    slotSelectors[k] = static_cast<DirDropDown*>(addControl(selector, kSoundView));
  }

  const IRECT& a = selectorRects[0];
  const IRECT& b = selectorRects[1];
  auto* fader = new KnobWidget(rect(a.R + 2, a.T + 2, b.L - 2, a.B - 2),
                               &port->trackParam(port->selectedTrack(), TrackParam::kTransform), KnobWidget::kSlider,
                               "soundfader", nullptr);
  fader->parameterSlot = TrackParam::kTransform;
  fader->setShow(false, false, true);
  soundKnobs.push_back(static_cast<KnobWidget*>(addControl(fader, kSoundView)));

  toolSize = 64.f;

  // Both lists are read by the same k, which is also the index given to onToolButton and compared
  // with port->toolIndex(). Reordering them changes which tool the port's index means.
  const int toolIcons[3] = {kResFingerDrag, kResMagnet, kResEraser};
  const char* toolHelp[3] = {"Drag Tool", "Attract Tool", "Repel Tool"};
  for (int k = 0; k < 3; ++k) {
    const float top = 76.f + 34.f * static_cast<float>(k);
    auto* tool = new SvgButton(rect(142, top, 174, top + 32), loadSvgResource(g, editorResource(toolIcons[k])), "tool",
                               [this, k](IControl* c) { onToolButton(k, c); });
    tool->setHelpKey(toolHelp[k]);
    tool->setDragMode(true);
    tool->SetValue(port->toolIndex() == k ? 1.0 : 0.0);
    toolButtons.push_back(static_cast<SvgButton*>(addControl(tool, kSoundView)));
  }

  auto* mirrorX = new SvgButton(rect(142, 190, 174, 222), loadSvgResource(g, editorResource(kResReflectHori)), "tool",
                                [this](IControl* c) { onMirrorX(c); });
  mirrorX->setHelpKey("Mirror X Button");
  addControl(mirrorX, kSoundView);
  auto* mirrorY = new SvgButton(rect(142, 224, 174, 256), loadSvgResource(g, editorResource(kResReflectVert)), "tool",
                                [this](IControl* c) { onMirrorY(c); });
  mirrorY->setHelpKey("Mirror Y Button");
  addControl(mirrorY, kSoundView);

  auto* undo = new SvgButton(rect(142, 270, 174, 302), loadSvgResource(g, editorResource(kResUndo)), "tool",
                             [this](IControl* c) { onUndo(c); });
  undo->setHelpKey("Undo Button");
  undo->setTextRect(rect(142, 302 - 16, 142 + 16, 302));  // count text: bottom-left square
  undoButton = static_cast<SvgButton*>(addControl(undo, kSoundView));
  auto* redo = new SvgButton(rect(142, 304, 174, 336), loadSvgResource(g, editorResource(kResUnundo)), "tool",
                             [this](IControl* c) { onRedo(c); });
  redo->setHelpKey("Redo Button");
  redo->setTextRect(rect(174 - 16, 336 - 16, 174, 336));  // bottom-right square
  redoButton = static_cast<SvgButton*>(addControl(redo, kSoundView));

  float y = kSoundColumnTop;
  for (int s = 0; s < 4; ++s) {
    const SoundSection& section = kSoundSections[s];
    if (s > 0) {
      addControl(new StyledRect(rect(644, y, 792, y + 1), "soundCol_divider", 0.f, 0.f), kSoundView);
      y += 4.f;  // the label sits 4 pixels under its divider
    }
    addControl(new StyledLabel(rect(650, y, 782, y + 16), section.name, "soundCol_label", 15.f, 0, 1, 2.f, ""), kSoundView);
    for (int i = 0; i < section.count; ++i) {
      const float top = y + kSoundLabelHeight + kSoundKnobPitch * static_cast<float>(i);
      // Bound to the selected track from the start (selectTrack rebinds by the same slot).
      auto* knob = new KnobWidget(rect(652, top, 784, top + 22), &port->trackParam(port->selectedTrack(), section.offsets[i]),
                                  KnobWidget::kSideBySide, "soundParam", nullptr);
      knob->parameterSlot = section.offsets[i];
      knob->setAlignments(1, 0);  // value centred (the type's own), label near
      soundKnobs.push_back(static_cast<KnobWidget*>(addControl(knob, kSoundView)));
    }
    // Moves past the label row and the knobs: Modify goes from 44 to 44 + 22 + 4 * 26 = 170. The
    // later sections also add 4 pixels for their divider, so Variation ends at 248, Voicing at 352
    // and Velocity at 430, where the velocity curve starts.
    y = y + kSoundLabelHeight + kSoundKnobPitch * static_cast<float>(section.count);
  }

  // WaveEditor takes left, top, width and height, unlike rect. The height is worked out from y so
  // that the bottom stays at 532: with y at 430 it is 102 pixels, and one more knob in the column
  // would cut it to 76. The null stands where the LFO editor passes its shape, so no curve is
  // attached here.
  auto* velocity = new WaveEditor(652, static_cast<int>(y), 132, 532 - static_cast<int>(y), nullptr, "velocityEditor");
  velocity->verticalDivisions = 2;
  velocity->horizontalDivisions = 2;
  velocity->editable = false;
  velocity->setHelpKey("Velocity Curve");
  velocityEditor = static_cast<WaveEditor*>(addControl(velocity, kSoundView));
}

void TambrelGUI::buildSequenceView() {
  auto* grid = new SequencerEditor(makeGridRect(140, 74, 646, 464, 1), &port->sequencer());
  grid->setHelpKey("Sequencer");
  grid->grid().rowGap = 2.f;
  // The grid keeps the addresses of the thumbnails inside the wave buttons, so the buttons must be
  // built before this view and must stay alive while the grid uses them. The vector is sized first
  // because the loop assigns by index.
  grid->grid().waveThumbnails.assign(kTrackRows, nullptr);
  for (int t = 0; t < kTrackRows; ++t) grid->grid().waveThumbnails[static_cast<size_t>(t)] = &waveButtons[t]->thumbnail;
  sequencerGrid = static_cast<SequencerEditor*>(addControl(grid, kSequenceView));

  const int seqParams[3] = {Sequencer::kSwing, Sequencer::kLooseTime, Sequencer::kLooseVelo};
  for (int k = 0; k < 3; ++k) {
    const float left = 140.f + 136.f * static_cast<float>(k);
    auto* knob = new KnobWidget(rect(left, 44, left + 132, 70), &port->sequencer().param(seqParams[k]),
                                KnobWidget::kSideBySide, "seqParam", nullptr);
    knob->setValueRow(22.f, 2.f);
    addControl(knob, kSequenceView);
  }
  auto* exportButton = new TextButton(rect(548, 44, 628, 70), "Export MIDI", "seqParam",
                                      [this](IControl* c) { onExportMidi(c); }, 0);
  exportButton->setTextSize(15.f);
  exportButton->setHelpKey("Export MIDI");
  addControl(exportButton, kSequenceView);
}

void TambrelGUI::buildModulateView() {
  for (const ModColumn& column : kModColumns)
    addControl(new StyledLabel(rect(column.left, 44, column.right, 72), column.text, "label", 15.f, 0, 1, 4.f, ""), kModulateView);

  for (int k = 0; k < kModSlotCount; ++k) {
    // Rows are 24 pixels high with 2 between them. There is room for eight above the panels that
    // start at 284: the eighth ends at 280, and a ninth would run to 306.
    const float y = 74.f + 26.f * static_cast<float>(k);
    const int types[4] = {KnobWidget::kValueBox, KnobWidget::kValueBox, KnobWidget::kSlider, KnobWidget::kValueBox};
    for (int c = 0; c < 4; ++c) {  // Source, Scaler, Amount, Target: the slot's own order
      // The slot stores Amount at offset 1 and Scaler at 2, the reverse of the columns, so column
      // 1 reads offset 2 and column 2 reads offset 1. The types and kModColumns are indexed by
      // column, not by offset.
      static constexpr int kSlotOffsets[4] = {0, 2, 1, 3};
      auto* knob = new KnobWidget(rect(kModColumns[c].left, y, kModColumns[c].right, y + 24),
                                  port->param(kParamGroupModSlots, k, kSlotOffsets[c]),
                                  static_cast<KnobWidget::Type>(types[c]), "mod", nullptr);
      if (c == 2) {
        knob->setShow(false, false, true);
      } else {
        knob->setAlignments(0, 0);
      }
      addControl(knob, kModulateView);
    }
  }

  addControl(new StyledRect(rect(140, 284, 462, 534), "envBox", 0.f, 0.f), kModulateView);
  auto* env = new EnvEditor(rect(144, 308, 458, 486), "envEditor", [this](IControl* c) { onEnvEditorChanged(c); });
  env->setHelpKey("Env Editor");
  envEditor = static_cast<EnvEditor*>(addControl(env, kModulateView));
  envEditor->setParams(port->param(kParamGroupEnvelopes, 0, 0));
  envEditor->envelopeIndex = 0;
  for (int k = 0; k < 4; ++k) {
    auto* tab = new TabButton(rect(kEnvTabEdges[k], 288, kEnvTabEdges[k + 1], 308), "Env" + std::to_string(k + 1), "mainFont",
                              [this, k](IControl* c) { onEnvTab(k, c); });
    tab->setHelpKey("Env Selector");
    envTabs.push_back(static_cast<TabButton*>(addControl(tab, kModulateView)));
  }
  // Runs the first tab's action at a point where this method has not filled envKnobs yet. The
  // knobs created next are bound to envelope 0 directly, so they match that tab.
  callControlAction(envTabs[0]);
  for (int k = 0; k < 5; ++k) {
    auto* knob = new KnobWidget(rect(kEnvKnobEdges[k][0], 490, kEnvKnobEdges[k][1], 530),
                                port->param(kParamGroupEnvelopes, 0, k), KnobWidget::kValueBar, "envParam",
                                [this](IControl* c) { onEnvParamChanged(c); });
    envKnobs.push_back(static_cast<KnobWidget*>(addControl(knob, kModulateView)));
  }

  addControl(new StyledRect(rect(466, 284, 788, 534), "envBox", 0.f, 0.f), kModulateView);
  auto* lfo = new WaveEditor(470, 308, 314, 178, &port->lfoShape(0), "envEditor");
  lfo->setHelpKey("LFO Editor");
  lfo->verticalDivisions = 4;
  lfo->horizontalDivisions = 2;
  lfo->fillBase = 0.5f;
  lfo->lfoIndex = 0;
  lfoEditor = static_cast<WaveEditor*>(addControl(lfo, kModulateView));
  for (int k = 0; k < 4; ++k) {
    auto* tab = new TabButton(rect(kLfoTabEdges[k], 288, kLfoTabEdges[k + 1], 308), "LFO" + std::to_string(k + 1), "mainFont",
                              [this, k](IControl* c) { onLfoTab(k, c); });
    tab->setStyleName("envTab");
    tab->setHelpKey("LFO Selector");
    tab->SetValue(k == 0 ? 1.0 : 0.0);
    lfoTabs.push_back(static_cast<TabButton*>(addControl(tab, kModulateView)));
  }
  for (int k = 0; k < 6; ++k) {
    auto* knob = new KnobWidget(rect(kLfoKnobEdges[k][0], 490, kLfoKnobEdges[k][1], 530),
                                port->param(kParamGroupLfos, 0, k), KnobWidget::kValueBar, "envParam",
                                [this](IControl* c) { onLfoParamChanged(c); });
    knob->setPopupEnabled(false);
    lfoKnobs.push_back(static_cast<KnobWidget*>(addControl(knob, kModulateView)));
  }
  // Comes after the knob loop, so the tab's action finds the six knobs already in lfoKnobs.
  callControlAction(lfoTabs[0]);
  // Knob 0 was given onLfoParamChanged in the loop like the others; this replaces it with the mode
  // handler. The swap must come before the call below, which would otherwise run the old handler
  // and leave the mode handler waiting for the first turn of the knob.
  lfoKnobs[0]->SetActionFunction([this](IControl* c) { onLfoModeChanged(c); });
  callControlAction(lfoKnobs[0]);
}

void TambrelGUI::buildMixView() {
  mixKnobRows.assign(kTrackRows, {});
  // The left edge of the next column. Filter starts at 140 and clip at 196; 252 plus the gap puts
  // amp at 258, and output covers 550 to 614, just clear of the FX panel at 620.
  float x = 140.f;
  for (int i = 0; i < 11; ++i) {
    const int offset = kMixColumns[i];
    if (offset == kMixGap) {
      x += 6.f;
      continue;
    }
    const bool output = offset == TrackParam::kOutput;
    const float w = output ? 64.f : 54.f;
    // The heading is taken from track 0 and stands for the whole column, so it relies on the
    // parameter having the same name on the other tracks.
    addControl(new StyledLabel(rect(x, 44, x + w, 72), port->trackParam(0, offset).name, "label", 15.f, 1, 1, 4.f, ""),
               kMixView);
    for (int t = 0; t < kTrackRows; ++t) {
      // Rows run upwards: track 0 is at the bottom, 480 to 536, and track 1 is above it at 422 to
      // 478.
      const float top = 480.f - 58.f * static_cast<float>(t);
      auto* knob = new KnobWidget(rect(x, top, x + w, top + 56), &port->trackParam(t, offset),
                                  output ? KnobWidget::kValueBox : KnobWidget::kVerticalBar, "mixParam", nullptr);
      knob->setShow(false, true, true);  // the types' own label and value, with the fill on
      knob->setCentredArcs(false);
      knob->setTrackColorKey("track" + std::to_string(t + 1));
      mixKnobRows[static_cast<size_t>(t)].push_back(static_cast<KnobWidget*>(addControl(knob, kMixView)));
    }
    x += w + 2.f;
  }

  addControl(new FadeBox(rect(620, 40, 792, 538), "top", FadeBox::kLeft), kMixView);
  addControl(new StyledLabel(rect(624, 44, 788, 72), "Send FX", "fxLabel", 15.f, 0, 1, 4.f, ""), kMixView);
  for (int k = 0; k < kFxSlotCount; ++k) {
    if (k == 2) addControl(new StyledLabel(rect(624, 274, 788, 306), "Main FX", "fxLabel", 15.f, 0, 1, 4.f, ""), kMixView);
    const float y = kFxSlotTops[k];
    // The box is kept because the type knob's callback captures it and passes it to
    // onFxTypeChanged. It is a plain pointer, so the box must not be removed while the knob
    // remains.
    auto* box = static_cast<StyledRect*>(addControl(new StyledRect(rect(624, y, 788, y + 92), "fx", 2.f, 0.f), kMixView));
    // Within an FX slot, offset 0 is the on switch, 1 the type, and 2 and 3 the two rotary knobs.
    auto* power = new OnButton(rect(628, y + 5, 642, y + 19), port->param(kParamGroupFxSlots, k, 0), "fxToggle");
    power->setHelpKey("FX Enable");
    addControl(power, kMixView);
    auto* in = new LevelMeterUI(rect(632, y + 28, 638, y + 84), port->fxInputMeters(k), 2, "fxMeter");
    in->setGaps(2.f, 2.f);
    addControl(in, kMixView);
    auto* type = new KnobWidget(rect(646, y + 2, 766, y + 22), port->param(kParamGroupFxSlots, k, 1),
                                KnobWidget::kValueBox, "fxParam", [this, box](IControl* c) { onFxTypeChanged(box, c); });
    type->setAlignments(0, 0);
    type->setHelpKey("FX Type");
    addControl(type, kMixView);
    addControl(new StyledLabel(rect(770, y + 5, 784, y + 19), k % 2 == 0 ? "1" : "2", "fxIndex", 14.f, 0, 1, 4.f, ""), kMixView);
    addControl(new KnobWidget(rect(640, y + 32, 704, y + 86), port->param(kParamGroupFxSlots, k, 2),
                              KnobWidget::kRotary, "fxParam", nullptr), kMixView);
    addControl(new KnobWidget(rect(708, y + 32, 772, y + 86), port->param(kParamGroupFxSlots, k, 3),
                              KnobWidget::kRotary, "fxParam", nullptr), kMixView);
    auto* out = new LevelMeterUI(rect(774, y + 28, 780, y + 84), port->fxOutputMeters(k), 2, "fxMeter");
    out->setGaps(2.f, 2.f);
    addControl(out, kMixView);
  }
}
