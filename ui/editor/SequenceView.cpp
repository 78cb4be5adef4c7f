// SequenceView: its layout (editor pixels at scale 1: left, top, right, bottom), its build, the
// MIDI export and the grid's part of the display tick. UI thread.
#include "ui/editor/SequenceView.h"

#include <string>

#include "framework/igraphics/IGraphics.h"
#include "plugin/EditorPort.h"
#include "plugin/Sequencer.h"
#include "ui/editor/EditorDecisions.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/TrackColumn.h"
#include "ui/editor/WaveButton.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/KnobWidget.h"

using iplug::igraphics::IControl;
using iplug::igraphics::IRECT;

namespace {

// ---- Layout
constexpr float kGridLeft = 140.f, kGridTop = 74.f, kGridWidth = 646.f, kGridHeight = 464.f;
constexpr float kGridRowGap = 2.f;
// Swing, Loose Time, Loose Velo side by side, then the export button.
constexpr EditorRect kSeqKnobs[3] = {{140, 44, 272, 70}, {276, 44, 408, 70}, {412, 44, 544, 70}};
constexpr EditorRect kExportMidi{548, 44, 628, 70};
// Index k pairs with kSeqKnobs[k], so both arrays must keep the same order.
constexpr int kSeqParams[3] = {Sequencer::kSwing, Sequencer::kLooseTime, Sequencer::kLooseVelo};

}  // namespace

// Only the grid's pointer is kept, because tick() needs it later; the knobs and the button are
// handed to the GUI and not remembered here.
void SequenceView::build(const TrackColumn& column) {
  auto* grid = new SequencerEditor(makeGridRect(kGridLeft, kGridTop, kGridWidth, kGridHeight, 1), &port_.sequencer());
  grid->setHelpKey("Sequencer");
  grid->grid().rowGap = kGridRowGap;
  grid->grid().waveThumbnails.assign(kTrackRows, nullptr);
  // The grid stores the address of the wave button's thumbnail, not a copy, so the buttons must
  // exist here and stay alive as long as the grid draws from them.
  for (int t = 0; t < kTrackRows; ++t) grid->grid().waveThumbnails[static_cast<size_t>(t)] = &column.waveButton(t)->thumbnail;
  sequencerGrid_ = static_cast<SequencerEditor*>(gui_.addControl(grid, kSequenceView));

  for (int k = 0; k < 3; ++k) {
    auto* knob = new KnobWidget(toIRECT(kSeqKnobs[k]), &port_.sequencer().param(kSeqParams[k]), KnobWidget::kSideBySide,
                                "seqParam", nullptr);
    knob->setValueRow(22.f, 2.f);
    gui_.addControl(knob, kSequenceView);
  }
  auto* exportButton = new TextButton(toIRECT(kExportMidi), "Export MIDI", "seqParam",
                                      [this](IControl* c) { onExportMidi(c); }, 0);
  exportButton->setTextSize(15.f);
  exportButton->setHelpKey("Export MIDI");
  gui_.addControl(exportButton, kSequenceView);
}

// Copies the values into the grid's model and counts the differences, so a tick on which nothing
// moved asks for no redraw. gridStepPicture() later reads these lists by row.
void SequenceView::tick(const DisplaySnapshot& display, const TrackColumn& column) {
  // Nothing is copied while the grid is hidden. The first tick after it shows again compares with
  // the old values and so catches up at once.
  if (!sequencerGrid_ || sequencerGrid_->IsHidden()) return;
  SequencerGrid& grid = sequencerGrid_->grid();
  int changes = 0;
  changes += storeIfChanged(grid.tonalTrack, tonalTrack(port_));
  const size_t n = static_cast<size_t>(kTrackRows);
  // Short lists are grown before the loop below indexes them, and growing counts as a change.
  for (auto* list : {&grid.amp, &grid.dynamics, &grid.timescale, &grid.releaseSeconds, &grid.muted})
    if (list->size() < n) list->resize(n, 0.f), ++changes;
  if (grid.thumbnailTimes.size() < n) grid.thumbnailTimes.resize(n, -1.0), ++changes;
  for (int t = 0; t < kTrackRows; ++t) {
    const size_t i = static_cast<size_t>(t);
    const float amp = displayValue(port_.trackParam(t, TrackParam::kAmp));
    changes += storeIfChanged(grid.amp[i], amp > 0.f ? amp : 0.f);
    // The percentage becomes an exponent: 50 is stored as 0.5, the power to which
    // gridStepPicture() raises the velocity.
    changes += storeIfChanged(grid.dynamics[i], displayValue(port_.trackParam(t, TrackParam::kDynamics)) / 100.f);
    changes += storeIfChanged(grid.timescale[i], displayValue(port_.trackParam(t, TrackParam::kTimescale)));
    changes += storeIfChanged(grid.releaseSeconds[i], displayValue(port_.trackParam(t, TrackParam::kRelease)));
    changes += storeIfChanged(grid.muted[i], trackMuted(display.muteMask, display.soloTrack, t) ? 1.f : 0.f);
    // The grid sees the thumbnail through a pointer, so new contents change none of the values
    // compared above; the differing time is what brings the redraw.
    if (const WaveButton* button = column.waveButton(t)) changes += storeIfChanged(grid.thumbnailTimes[i], button->thumbnailTime);
  }
  // With false the control is marked for redraw without running its action.
  if (changes > 0) sequencerGrid_->SetDirty(false);
}

// The drag starts only for a file that was written; a failed export leaves its message in the
// status text, which the next display tick shows.
void SequenceView::onExportMidi(IControl* caller) {
  // The export comes before the null checks, so it runs even when no drag can follow.
  const std::string path = port_.exportSequenceMidi();
  iplug::igraphics::IGraphics* g = gui_.GetUI();
  if (!g || !caller) return;
  const IRECT& b = caller->GetRECT();
  const EditorRect r = dragOutRect(path, EditorRect{b.L, b.T, b.R, b.B});
  if (r.empty()) return;
  g->InitiateExternalFileDragDrop(path.c_str(), IRECT(r.L, r.T, r.R, r.B));
}
