// SequenceView: the Sequence View (view group 1): the step grid, swing and looseness knobs and
// the MIDI export button. It owns these controls, runs the export and the grid's part of the
// display tick. UI thread.
#pragma once

#include "framework/igraphics/IControl.h"

class EditorPort;
class SequencerEditor;
class TambrelGUI;
class TrackColumn;
struct DisplaySnapshot;

class SequenceView {
 public:
  SequenceView(TambrelGUI& gui, EditorPort& port) : gui_(gui), port_(port) {}

  // The grid draws the track column's thumbnails, so the column is built first.
  void build(const TrackColumn& column);
  // The display tick: the heard values the grid draws, one redraw when any changed.
  void tick(const DisplaySnapshot& display, const TrackColumn& column);

  void onExportMidi(iplug::igraphics::IControl* caller);

  SequencerEditor* sequencerGrid() const { return sequencerGrid_; }

 private:
  TambrelGUI& gui_;
  EditorPort& port_;
  SequencerEditor* sequencerGrid_ = nullptr;
};
