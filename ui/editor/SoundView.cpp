// SoundView: its layout (editor pixels at scale 1: left, top, right, bottom), its build, its
// actions, the selected track's binding and its parts of the display tick. UI thread.
#include "ui/editor/SoundView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Text.h"
#include "framework/igraphics/IGraphics.h"
#include "plugin/EditorPort.h"
#include "plugin/Paths.h"
#include "ui/editor/BottomBar.h"
#include "ui/editor/EditorDecisions.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/TrackColumn.h"
#include "ui/editor/WaveEditor.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/Meters.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/SvgButton.h"

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IRECT;

namespace {

// ---- Layout
constexpr EditorRect kBlobEditor{136, 40, 644, 538};
// The blob editor's canvas inside its bounds: inset from the left, top, right and bottom.
constexpr EditorRect kBlobCanvasInset{44, 36, 32, 32};
// The selectors leave a gap from x 298 to 482; with kFaderGap the fader becomes 300, 47, 480, 67,
// so it is 180 by 20 pixels.
constexpr EditorRect kSlotSelectors[2] = {{142, 45, 298, 69}, {482, 45, 638, 69}};  // A, B
constexpr float kFaderGap = 2.f;  // the A/B fader fills the space between the selectors, inset
constexpr EditorRect kToolButtons[3] = {{142, 76, 174, 108}, {142, 110, 174, 142}, {142, 144, 174, 176}};
constexpr EditorRect kMirrorX{142, 190, 174, 222};
constexpr EditorRect kMirrorY{142, 224, 174, 256};
constexpr EditorRect kUndo{142, 270, 174, 302};
constexpr EditorRect kUndoCount{142, 286, 158, 302};  // bottom-left square of the undo button
constexpr EditorRect kRedo{142, 304, 174, 336};
constexpr EditorRect kRedoCount{158, 320, 174, 336};  // bottom-right square of the redo button
// The parameter column: sections down from its top, each a divider (but the first), a label
// 4 pixels under it and its knobs; the velocity curve fills what is left down to its bottom.
constexpr float kColumnTop = 44.f;
constexpr float kColumnBottom = 532.f;
// As with the other two spans handed to rowOf, only L, R and B count: B is a height here, not a
// bottom edge, and T is ignored.
constexpr EditorRect kDividerSpan{644, 0, 792, 1};  // left, right; 1 pixel high
constexpr float kDividerToLabel = 4.f;
constexpr EditorRect kLabelSpan{650, 0, 782, 16};   // left, right; 16 high
constexpr float kLabelHeight = 22.f;                // label row before a section's first knob
constexpr EditorRect kKnobSpan{652, 0, 784, 22};    // left, right; 22 high
// A knob is 22 high, so this pitch leaves 4 pixels between neighbours.
constexpr float kKnobPitch = 26.f;
constexpr int kVelocityLeft = 652;
constexpr int kVelocityWidth = 132;
constexpr float kDefaultToolSize = 64.f;

// The parameter column's sections of per-track parameter offsets.
struct SoundSection {
  const char* name;
  // Entries past count are zero-filled and would read as a real offset, so loops must stop at
  // count.
  int offsets[4];
  int count;
};
// With these counts the sections start at y 44, 170, 248 and 352, and the last ends at 430. Adding
// a knob takes 26 pixels from the velocity curve, which gets only what remains above
// kColumnBottom.
constexpr SoundSection kSoundSections[4] = {
    {"Modify", {TrackParam::kTimescale, TrackParam::kFrequency, TrackParam::kContrast, TrackParam::kDensity}, 4},
    {"Variation", {TrackParam::kSeedMode, TrackParam::kSeed}, 2},
    {"Voicing", {TrackParam::kPolyphony, TrackParam::kRelease, TrackParam::kDamping}, 3},
    {"Velocity", {TrackParam::kDynamics, TrackParam::kModel}, 2},
};

// Places a span at a given top: kKnobSpan at top 66 gives 652, 66, 784, 88.
IRECT rowOf(const EditorRect& span, float top) { return IRECT(span.L, top, span.R, top + span.B); }

}  // namespace

// Creates the blob editor without adding it to the window; build() does that. The constructor sets
// canvasRect to the full bounds, so the inset has to follow it. For kBlobEditor the canvas comes
// out as 180, 76, 612, 506, which is 432 by 430 pixels.
IControl* SoundView::makeBlobEditor(const IRECT& bounds) {
  auto* blob = new SpectraBlob(bounds, &port_, [](IControl*) {});
  blob->canvasRect = IRECT(bounds.L + kBlobCanvasInset.L, bounds.T + kBlobCanvasInset.T, bounds.R - kBlobCanvasInset.R,
                           bounds.B - kBlobCanvasInset.B);
  blob->setHelpKey("Blob Editor");
  blobEditor_ = blob;
  return blob;
}

// Creates the view's controls and keeps pointers to those that are refreshed later. The blob
// editor goes in first because the selectors, fader and tool buttons lie inside its bounds and
// have to be drawn over it. The velocity curve still has no shape afterwards; showTrack supplies
// it.
void SoundView::build() {
  IGraphics& g = *gui_.GetUI();
  gui_.addControl(makeBlobEditor(toIRECT(kBlobEditor)), kSoundView);

  for (int k = 0; k < 2; ++k) {
    // The callbacks capture k by value, so each selector keeps its own slot number after the loop
    // has ended.
    auto* selector = new DirDropDown(toIRECT(kSlotSelectors[k]), "soundselector",
                                     [this, k](IControl* c) { gui_.onBlobSlotMenuItem(k, c); }, DirDropDown::kArrowsRight);
    selector->setDropHandler([this, k](Widget*, const char* path) { onFileDroppedOnSlot(k, path); });
    selector->setHelpKey(std::string("Blob Selector ") + static_cast<char>('A' + k));
    selector->setFolder(soundsFolderPath(), ".blob");
    // The menu is filled each time it is about to open, not once here.
    selector->setBeforeOpen([this, k](DirDropDown& menu) { gui_.buildBlobSlotMenu(k, menu); });
    slotSelectors_[k] = static_cast<DirDropDown*>(gui_.addControl(selector, kSoundView));
  }

  const EditorRect& a = kSlotSelectors[0];
  const EditorRect& b = kSlotSelectors[1];
  // The fader is a slider bound to the selected track's transform parameter, the value
  // tickBlobEditor turns into the mix position.
  auto* fader = new KnobWidget(IRECT(a.R + kFaderGap, a.T + kFaderGap, b.L - kFaderGap, a.B - kFaderGap),
                               &port_.trackParam(port_.selectedTrack(), TrackParam::kTransform), KnobWidget::kSlider,
                               "soundfader", nullptr);
  // showTrack finds the Param to rebind through this slot, so a control in soundKnobs_ without a
  // valid one would stay on the old track.
  fader->parameterSlot = TrackParam::kTransform;
  fader->setShow(false, false, true);
  // The fader is the first entry of soundKnobs_; the eleven knobs of the parameter column follow
  // it.
  soundKnobs_.push_back(static_cast<KnobWidget*>(gui_.addControl(fader, kSoundView)));

  toolSize = kDefaultToolSize;

  // The position in these arrays is the tool number: it goes to the port through onToolButton and
  // comes back as the blob editor's tool, which compares it with its own tool constants. Icons,
  // help keys and those constants must keep the same order.
  const int toolIcons[3] = {kResFingerDrag, kResMagnet, kResEraser};
  const char* toolHelp[3] = {"Drag Tool", "Attract Tool", "Repel Tool"};
  for (int k = 0; k < 3; ++k) {
    auto* tool = new SvgButton(toIRECT(kToolButtons[k]), loadSvgResource(g, editorResource(toolIcons[k])), "tool",
                               [this, k](IControl* c) { onToolButton(k, c); });
    tool->setHelpKey(toolHelp[k]);
    // Dragging on a tool button changes the tool size; onToolButton reads the drag distance.
    tool->setDragMode(true);
    tool->SetValue(port_.toolIndex() == k ? 1.0 : 0.0);
    toolButtons_.push_back(static_cast<SvgButton*>(gui_.addControl(tool, kSoundView)));
  }

  // No pointer to the mirror buttons is kept, as nothing updates them after the build.
  auto* mirrorX = new SvgButton(toIRECT(kMirrorX), loadSvgResource(g, editorResource(kResReflectHori)), "tool",
                                [this](IControl* c) { onMirrorX(c); });
  mirrorX->setHelpKey("Mirror X Button");
  gui_.addControl(mirrorX, kSoundView);
  auto* mirrorY = new SvgButton(toIRECT(kMirrorY), loadSvgResource(g, editorResource(kResReflectVert)), "tool",
                                [this](IControl* c) { onMirrorY(c); });
  mirrorY->setHelpKey("Mirror Y Button");
  gui_.addControl(mirrorY, kSoundView);

  auto* undo = new SvgButton(toIRECT(kUndo), loadSvgResource(g, editorResource(kResUndo)), "tool",
                             [this](IControl* c) { onUndo(c); });
  undo->setHelpKey("Undo Button");
  undo->setTextRect(toIRECT(kUndoCount));
  undoButton_ = static_cast<SvgButton*>(gui_.addControl(undo, kSoundView));
  auto* redo = new SvgButton(toIRECT(kRedo), loadSvgResource(g, editorResource(kResUnundo)), "tool",
                             [this](IControl* c) { onRedo(c); });
  redo->setHelpKey("Redo Button");
  redo->setTextRect(toIRECT(kRedoCount));
  redoButton_ = static_cast<SvgButton*>(gui_.addControl(redo, kSoundView));

  buildParameterColumn();
}

// Stacks the sections with a running y, which always stands at the next section's top. The first
// section has no divider, so its label sits right at kColumnTop.
void SoundView::buildParameterColumn() {
  float y = kColumnTop;
  for (int s = 0; s < 4; ++s) {
    const SoundSection& section = kSoundSections[s];
    if (s > 0) {
      gui_.addControl(new StyledRect(rowOf(kDividerSpan, y), "soundCol_divider", 0.f, 0.f), kSoundView);
      y += kDividerToLabel;
    }
    gui_.addControl(new StyledLabel(rowOf(kLabelSpan, y), section.name, "soundCol_label", 15.f, 0, 1, 2.f, ""), kSoundView);
    for (int i = 0; i < section.count; ++i) {
      const float top = y + kLabelHeight + kKnobPitch * static_cast<float>(i);
      // Bound to the selected track from the start (showTrack rebinds by the same slot).
      auto* knob = new KnobWidget(rowOf(kKnobSpan, top), &port_.trackParam(port_.selectedTrack(), section.offsets[i]),
                                  KnobWidget::kSideBySide, "soundParam", nullptr);
      knob->parameterSlot = section.offsets[i];
      knob->setAlignments(1, 0);  // value centred (the type's own), label near
      soundKnobs_.push_back(static_cast<KnobWidget*>(gui_.addControl(knob, kSoundView)));
    }
    // Moves past the label row and the knobs: for the first section 44 + 22 + 4 * 26 = 170.
    y = y + kLabelHeight + kKnobPitch * static_cast<float>(section.count);
  }

  // WaveEditor takes whole pixels as left, top, width and height. Here top is 430, so the height
  // is 532 - 430 = 102.
  const int top = static_cast<int>(y);
  auto* velocity = new WaveEditor(kVelocityLeft, top, kVelocityWidth, static_cast<int>(kColumnBottom) - top, nullptr,
                                  "velocityEditor");
  velocity->verticalDivisions = 2;
  velocity->horizontalDivisions = 2;
  // The curve is for display only; tickVelocityDots adds the sounding voices to it.
  velocity->editable = false;
  velocity->setHelpKey("Velocity Curve");
  velocityEditor_ = static_cast<WaveEditor*>(gui_.addControl(velocity, kSoundView));
}

// Works from the track argument, not from the port's selection, and so does not select anything
// itself. It needs the controls from build(); the single pointers are checked, and an empty knob
// list is simply skipped.
void SoundView::showTrack(int track) {
  // Colour keys count from one: track 0 uses "track1".
  const std::string colourKey = "track" + std::to_string(track + 1);
  if (blobEditor_) {
    blobEditor_->SetDirty(false);
    blobEditor_->trackColorKey = colourKey;
  }
  gui_.trackColumn().setTonalColour(colourKey);
  const BlobMix& sounds = port_.trackSounds(track);
  for (int k = 0; k < 2; ++k)
    if (slotSelectors_[k]) slotSelectors_[k]->setSelection(stripExtension(sounds.slot(k).name));
  for (KnobWidget* knob : soundKnobs_) {
    // The range check keeps a knob without a track parameter from indexing outside the track's
    // parameters; it is still redrawn.
    if (knob->parameterSlot >= 0 && knob->parameterSlot < kTrackParamCount)
      knob->setParam(&port_.trackParam(track, knob->parameterSlot));
    knob->SetDirty(false);
    if (knob->getHelpKey() == "Release") knob->setHelpKey("Voice Release");
  }
  // The editor sizes its handle list from the shape at its next drawing.
  if (velocityEditor_) {
    // The editor is handed the address of the port's curve, so that curve has to outlive the
    // binding.
    velocityEditor_->setShape(&port_.velocityCurve(track));
    velocityEditor_->SetDirty(false);
  }
}

// Unlike showTrack, this reads the selected track from the port and leaves the knobs, colour and
// velocity curve alone.
void SoundView::refreshSlots() {
  const BlobMix& sounds = port_.trackSounds(port_.selectedTrack());
  for (int k = 0; k < 2; ++k) {
    if (!slotSelectors_[k]) continue;
    slotSelectors_[k]->setSelection(sounds.slot(k).name);
    slotSelectors_[k]->SetDirty(false);
  }
  if (blobEditor_) blobEditor_->SetDirty(false);
}

// ---- Display tick

void SoundView::tickBlobEditor(const DisplaySnapshot& display, bool tonal) {
  // A hidden editor skips everything below, so note follow does not change the selection while
  // this view is hidden.
  if (!blobEditor_ || blobEditor_->IsHidden()) return;
  if (blobEditor_->noteFollow) {
    // Follows the last played track only if its index is valid and it has published something. The
    // comparison with the current selection avoids selecting the same track again on every tick.
    const int t = display.lastTrack;
    if (t >= 0 && t < kTrackRows && display.tracks[t].published > 0 && t != port_.selectedTrack())
      gui_.selectTrack(t, true);
  }
  // Read after a possible selectTrack, so the rest of this tick already shows the newly selected
  // track.
  const int t = port_.selectedTrack();
  BlobMix& sounds = port_.trackSounds(t);
  const Param* sustain = port_.param(kParamGroupSynth, 0, SynthParam::kSustainPos);
  // The blob editor draws the sustain marker only for values between 0 and 100, so -1 hides it for
  // tracks that are not tonal.
  const float v = tonal && sustain ? sustain->effectiveValue() : -1.f;
  if (std::fabs(v - blobEditor_->sustainPosition) > kSustainMarkerEpsilon) {
    blobEditor_->sustainPosition = v;
    blobEditor_->SetDirty(false);
  }
  const float m = normalizedDisplay(port_.trackParam(t, TrackParam::kTransform));
  const float canvasWidth = blobEditor_->canvasRect.W();
  // The tool size is in pixels but the blob editor wants a fraction of the canvas width: 64 pixels
  // on a 432 pixel canvas is about 0.148. An empty canvas gives 0 instead of a division by zero.
  blobEditor_->toolRadius = canvasWidth > 0.f ? toolSize / canvasWidth : 0.f;
  blobEditor_->tool = port_.toolIndex();
  blobEditor_->voiceMarkers.clear();
  // Cheap to call each tick: the setter returns at once when the pair is unchanged.
  blobEditor_->setBlobMix(&sounds);
  // The result can be negative when neither slot holds a sound; the editor then shows "<off>"
  // instead of a blob.
  blobEditor_->setMixPosition(mixPosition(sounds.a.present > 0, sounds.b.present > 0, m));
  const ModifyTargets targets = modifyTargets(
      normalizedDisplay(port_.trackParam(t, TrackParam::kFrequency)),
      normalizedDisplay(port_.trackParam(t, TrackParam::kTimescale)),
      normalizedDisplay(port_.trackParam(t, TrackParam::kContrast)),
      normalizedDisplay(port_.trackParam(t, TrackParam::kDensity)));
  // The editor relies on this order: entries 0 and 1 feed the shader's grid warp, 2 goes into the
  // blob preview and 3 is the density uniform.
  blobEditor_->modifyTargets[0] = targets.frequency;
  blobEditor_->modifyTargets[1] = targets.timescale;
  blobEditor_->modifyTargets[2] = targets.contrast;
  blobEditor_->modifyTargets[3] = targets.density;
  const DisplaySnapshot::TrackVoices& voices = display.tracks[t];
  for (int i = 0; i < voices.active; ++i) {
    const VoiceDisplay& voice = voices.voices[i];
    // Voices with a negative position get no marker.
    if (voice.position >= 0.f) blobEditor_->voiceMarkers.push_back({voice.position / kWarpedTimeSpan, voice.level(), 0.f});
  }
  std::sort(blobEditor_->voiceMarkers.begin(), blobEditor_->voiceMarkers.end(),
            [](const SpectraBlob::VoiceMarker& x, const SpectraBlob::VoiceMarker& y) { return x.position < y.position; });
}

// setModified redraws only on a change.
void SoundView::tickSlotMarks() {
  const BlobMix& sounds = port_.trackSounds(port_.selectedTrack());
  for (int k = 0; k < 2; ++k)
    if (slotSelectors_[k]) slotSelectors_[k]->setModified(sounds.slot(k).editCount > 0);
}

// Each sounding voice of the selected track as a dot on the curve.
void SoundView::tickVelocityDots(const DisplaySnapshot& display) {
  if (!velocityEditor_ || velocityEditor_->IsHidden()) return;
  // The old count is kept so that the tick after the last voice ends still redraws once and wipes
  // its dots.
  const size_t before = velocityEditor_->voiceDots.size();
  velocityEditor_->voiceDots.clear();
  const int t = port_.selectedTrack();
  const WaveShape& curve = port_.velocityCurve(t);
  const DisplaySnapshot::TrackVoices& voices = display.tracks[t];
  for (int i = 0; i < voices.active; ++i) {
    const float x = voices.voices[i].velocity;
    // The dot sits on the curve itself: velocity across, the curve's value at that velocity up.
    velocityEditor_->voiceDots.push_back({x, curve.eval(x)});
  }
  if (before > 0 || !velocityEditor_->voiceDots.empty()) velocityEditor_->SetDirty(false);
}

void SoundView::tickUndoRedo() {
  // Brings one button up to date when its step count differs from the one last shown. The shown
  // counts start at -1, so the first tick always writes the text. A hidden button returns before
  // last is stored, so it catches up once visible.
  auto followSteps = [&](SvgButton* button, int direction, int32_t& last) {
    if (!button || button->IsHidden()) return;
    const int c = port_.undoStepsAvailable(direction);
    if (c == last) return;
    last = c;
    button->SetValue(c == 0 ? 0.0 : 1.0);
    button->setText(stepCountText(c));
    button->SetDirty(false);
  };
  followSteps(undoButton_, -1, lastUndoCount);
  followSteps(redoButton_, +1, lastRedoCount);
}

// ---- Actions

void SoundView::onToolButton(int tool, IControl* caller) {
  // A caller that is not an SvgButton, or null, changes nothing.
  auto* button = dynamic_cast<SvgButton*>(caller);
  if (!button) return;
  port_.setToolIndex(tool);
  // All three tools share one size, so dragging on any button also resizes the other two.
  toolSize = toolSizeAfterDrag(toolSize, button->dragDelta());
  if (ToolSizeOverlay* overlay = gui_.bottomBar().toolSizeOverlay()) {
    const IRECT& r = button->GetRECT();
    // The circle is centred on the button and gets radius 0 once the button is released.
    overlay->setCircle((r.L + r.R) / 2.f, (r.T + r.B) / 2.f, button->pressed() ? toolSize : 0.f);
  }
  // Makes the buttons behave as a radio group: exactly the chosen one is lit.
  for (size_t j = 0; j < toolButtons_.size(); ++j) {
    toolButtons_[j]->SetValue(static_cast<int>(j) == tool ? 1.0 : 0.0);
    toolButtons_[j]->SetDirty(false);
  }
}

// In the blob editor frequency runs across and time runs up, so mirroring X flips frequency and
// mirroring Y flips time.
void SoundView::onMirrorX(IControl*) { port_.mirrorTrackSounds(MirrorAxis::kFrequency); }
void SoundView::onMirrorY(IControl*) { port_.mirrorTrackSounds(MirrorAxis::kTime); }
void SoundView::onUndo(IControl*) { port_.stepUndo(-1); }
void SoundView::onRedo(IControl*) { port_.stepUndo(+1); }

void SoundView::onFileDroppedOnSlot(int slot, const char* utf8Path) {
  if (!utf8Path) return;
  // Slot 0 is A and any other value goes to B. Files dropped on the blob editor itself are passed
  // on with no slot chosen.
  port_.importDroppedFiles({std::string(utf8Path)}, slot == 0 ? ImportSlot::kA : ImportSlot::kB);
}
