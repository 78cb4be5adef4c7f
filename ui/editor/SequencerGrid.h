// SequencerGrid: the step-sequencer grid's state and behaviour apart from painting: hit tests,
// presses that add steps, drags that move, resize and re-velocity steps or change a track's
// length, the click-versus-drag decision at release, the right-click menu's choices, the display
// tick's redraw decision, and the geometry of what the grid draws (cells, step waves, boxes,
// velocity bars and handles). SequencerEditor is this model on the framework's surface.
//
// Threads: UI thread only. In-place edits of steps and track lengths hold the sequencer's mutex
// (the audio thread's tick only tries it); reads of steps and play state take no lock.
//
// Sections: constants | model | drawing geometry.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/igraphics/IColor.h"
#include "plugin/Sequencer.h"
#include "ui/editor/EditorGeometry.h"

// ---- constants ----------------------------------------------------------------------------------
constexpr double kGridClickSeconds = 0.3;   // a release sooner than this after the press ...
constexpr float kGridClickPixels = 8.0f;    // ... and after less movement than this is a click
constexpr int kGridMinStepTicks = 512;      // no step is added, or resized, below half a step
constexpr int kGridNewStepVelocity = 100;
constexpr float kGridTicksPerPixel = 10.24f;  // horizontal drags: 100 pixels make one step
constexpr float kGridVelocityPerPixel = 2.0f;  // vertical drags: up raises
constexpr float kGridHighlightRate = 5.0f;    // row highlight change per second
constexpr float kGridOffRows = 0.001f;        // length-drag marker of a press beyond the steps
constexpr int kGridClearAllTag = 1;           // menu tags: "Clear All" ...
constexpr int kGridClearTrackTag = 0;         // ... and "Clear Track %d"

// ---- model --------------------------------------------------------------------------------------
class SequencerGrid {
 public:
  // bounds in editor pixels; the sequencer is not owned and outlives the grid.
  SequencerGrid(EditorRect bounds, Sequencer* sequencer);

  // Sets hovered row, hovered step, right half and length drag for the mouse at (x, y); returns
  // whether the hovered row, step or half changed.
  bool hitTest(float x, float y);
  // A left press at now (secondsSinceStart): the hit test, then an add on an empty cell.
  void pressLeft(float x, float y, double now);
  // Movement since the previous event; edits in place under the sequencer's mutex.
  void drag(float dX, float dY);
  // A left release at now: deletes a step that was only clicked; counts one sequencer edit when
  // the drag changed a step or a track length.
  void release(double now);
  // The completion of the right-click menu for the row remembered at the press.
  void menuChosen(int tag, int row);
  // Returns whether a redraw is due (playhead step, edit counter, row highlights).
  bool displayTick(double now);

  // The step a left press at (x, y) on an empty cell adds: track, tick and length; false when
  // the cell has less than 512 ticks of room or an earlier step covers it.
  bool stepForPress(float x, float y, int& track, int& tick, int& length) const;

  int trackCount() const { return static_cast<int>(amp.size()); }
  const Sequencer& sequencer() const { return *sequencer_; }
  Sequencer& sequencer() { return *sequencer_; }
  const EditorRect& bounds() const { return bounds_; }

  // Fields, in the order the editor knows them; the display tick writes the per-track lists, the
  // tonal track and the thumbnail times.
  int hoveredRow = -1;   // track row under the mouse, counted from the bottom
  int hoveredStep = -1;  // index of the step under the mouse in that row, -1 none
  int rightHalf = 0;     // the mouse is in the right half of the hovered step
  std::vector<float> amp;        // heard "Amp", at least 0
  std::vector<float> dynamics;   // heard "Dynamics" / 100
  std::vector<float> timescale;  // heard "Timescale"
  std::vector<float> releaseSeconds;  // heard "Release"
  std::vector<float> muted;      // 1 when silenced by mute or solo
  int lastPlayheadStep = -1;
  int lastEditCount = -1;
  int tonalTrack = -1;      // "SynthTrack", -1 in kit mode
  float columnWidth = 0.0f;  // pixels per step
  float rowHeight = 0.0f;    // pixels per track
  float columnGap = 1.0f;
  float rowGap = 1.0f;
  float dragDistance = -1.0f;  // sum of |dX| + |dY| since the press; -1 with no press under way
  float lengthDrag = 0.0f;     // non-zero while a press beyond a track's end drags its length
  double pressTime = 0.0;
  std::vector<const std::vector<float>*> waveThumbnails;  // per track, the wave button's thumbnail
  std::vector<double> thumbnailTimes;
  std::vector<float> rowHighlight;  // 0..1 per row
  double lastTickTime = -100.0;

 private:
  Sequencer* sequencer_;
  EditorRect bounds_;
  // A drag since the press moved, resized or re-velocitied a step, or changed a track length.
  bool dragChanged_ = false;
};

// ---- drawing geometry ---------------------------------------------------------------------------
// Which of the three cell colours a cell takes, and its rectangle.
struct GridCell {
  enum Kind { kOff, kOffLit, kOn };
  Kind kind = kOff;
  float alphaScale = 1.0f;  // 0.2 beyond the track's length
  EditorRect rect;
};
GridCell gridCell(const SequencerGrid& grid, int row, int column);

// Row r's box: top, bottom (top + row height - row gap) and inner height.
struct GridRow {
  float top = 0.0f;
  float bottom = 0.0f;
  float inner = 0.0f;
};
GridRow gridRow(const SequencerGrid& grid, int row);

// What one step of a row draws.
struct GridStepPicture {
  float x0 = 0.0f;           // left edge
  float width = 0.0f;        // pixels of the step's length
  float alphaFactor = 1.0f;  // dimmed beyond the track's length and when the track is silenced
  int colourTrack = 0;       // "track" + (colourTrack + 1)
  EditorRect clip;           // the wave and the box stay inside
  EditorPath wave;           // empty when the thumbnail holds fewer than 2 points
  float waveAlpha = 0.0f;    // factor on the row colour's alpha
  EditorRect box;            // outline, thickness 1
  EditorRect velocityBar;
  float boxAlpha = 0.0f;     // 0: the row is not highlighted, no box
  bool hasHandle = false;
  EditorRect handle;
  int handleAlpha = 128;
};
GridStepPicture gridStepPicture(const SequencerGrid& grid, int row, int stepIndex);
// The track-length handle right of row r's last column.
EditorRect gridLengthHandle(const SequencerGrid& grid, int row);
