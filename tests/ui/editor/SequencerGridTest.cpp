// Step grid behaviour without a surface: adds, deletes, moves, resizes, velocity and length drags
// with their clamps, the end edge, edit counting, the menu, the display tick and the drawing
// geometry (cells, wave cut, handles).
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/Sequencer.h"
#include "ui/editor/SequencerGrid.h"

namespace {

// The editor's grid: 646 x 464 pixels at (140, 74), 17 columns of 38 px, 8 rows of 58 px.
constexpr EditorRect kGridBounds{140, 74, 786, 538};
constexpr float kL = 140, kT = 74, kW = 38, kH = 58;

// Track 0 is the bottom row, so the row number is turned round: rowY(7) is 74 + 29 = 103 and
// rowY(0) is 74 + 406 + 29 = 509, each the middle of its row.
float rowY(int row) { return kT + static_cast<float>(7 - row) * kH + kH / 2; }
float tickX(float tick) { return kL + tick * kW / 1024.0f; }

// seq is declared before grid because grid keeps a pointer to it: it must exist first and go last.
// The tests drive the clock themselves through now, so hold times are exact.
struct Grid {
  Sequencer seq;
  SequencerGrid grid{kGridBounds, &seq};
  double now = 10.0;

  // Press, one drag movement per entry, release after held seconds.
  void gesture(float x, float y, std::vector<std::pair<float, float>> moves, double held = 0.05) {
    grid.pressLeft(x, y, now);
    for (auto [dx, dy] : moves) grid.drag(dx, dy);
    // The hold time is part of what decides between a click and a drag: 0.05 s can delete or add a
    // step, while 0.3 s on a step already leaves it alone.
    now += held;
    grid.release(now);
    now += 1.0;
  }
  void click(float x, float y) { gesture(x, y, {}); }
  const std::vector<SeqStep>& steps(int track) const { return seq.track(track).steps; }
};

struct StepFields {
  int position, length, velocity;
  bool operator==(const StepFields&) const = default;
};
// Lets gtest print the three numbers when a comparison fails. It has to stay in the same namespace
// as StepFields for gtest to find it.
std::ostream& operator<<(std::ostream& o, const StepFields& s) {
  return o << "{" << s.position << ", " << s.length << ", " << s.velocity << "}";
}
std::vector<StepFields> fields(const std::vector<SeqStep>& steps) {
  std::vector<StepFields> out;
  for (const SeqStep& s : steps) out.push_back({s.position, s.length, s.velocity});
  return out;
}

}  // namespace

// The helpers above hard-code 38 and 58 while the grid works its cell size out from the bounds. If
// this test fails, positions used in the other tests point at the wrong cells.
TEST(SequencerGrid, CellSizeOfTheEditorsGrid) {
  Grid g;
  EXPECT_FLOAT_EQ(g.grid.columnWidth, 38.0f);
  EXPECT_FLOAT_EQ(g.grid.rowHeight, 58.0f);
}

// One table over the grid's edges: each case sets up track 0, runs one gesture and expects the
// track's steps and length afterwards.
TEST(SequencerGrid, GesturesEditTheTrackAsTheEdgesSay) {
  struct Case {
    std::string name;
    std::vector<StepFields> before;
    int lengthBefore;
    float x, pressTick;  // pressTick >= 0: press at that tick (x ignored)
    std::vector<std::pair<float, float>> moves;
    double held;
    std::vector<StepFields> after;
    int lengthAfter;
  };
  // 331 px, one pixel into column 5. That is about tick 5147, yet the added step starts at 5120:
  // an add snaps to the column's start.
  const float cell5 = kL + 38 * 5 + 1;
  const float lengthArea12 = kL + 12 * kW + 5;  // right of column 11 of a length-12 track
  // A sideways drag counts 10.24 ticks a pixel, not the drawing's 26.9, so 50 px is 512 ticks; a
  // vertical one counts 2 velocity a pixel. Clamps follow from that: a step at 5120 wants 5632,
  // but with the next at 6400 it stops at 6400 - 1024 = 5376. Click movement is summed, not net,
  // so 4 px out and 4 back is 8. Lengths round to the nearest column: 12 + 2.6 gives 15. In the
  // overlap cases the upper limit falls below the lower one, and the step must then keep its
  // values.
  const std::vector<Case> cases = {
      {"click in column 5 adds a whole step", {}, 16, cell5, -1, {}, 0.05, {{5120, 1024, 100}}, 16},
      {"a step 600 ticks on leaves 600 of room", {{5720, 1024, 90}}, 16, cell5, -1, {}, 0.05,
       {{5120, 600, 100}, {5720, 1024, 90}}, 16},
      {"a step 400 ticks on blocks the add", {{5520, 1024, 90}}, 16, cell5, -1, {}, 0.05,
       {{5520, 1024, 90}}, 16},
      {"a cell an earlier step covers adds nothing", {{4608, 1024, 90}}, 16, 0, 5800, {}, 0.05,
       {{4608, 1024, 90}}, 16},
      {"a short click deletes", {{5120, 1024, 90}}, 16, 0, 5200, {}, 0.05, {}, 16},
      {"holding 0.3 s keeps the step", {{5120, 1024, 90}}, 16, 0, 5200, {}, 0.3,
       {{5120, 1024, 90}}, 16},
      {"moving 8 px keeps the step", {{5120, 1024, 90}}, 16, 0, 5200, {{4, 0}, {-4, 0}}, 0.05,
       {{5120, 1024, 90}}, 16},
      {"7 px of movement is still a click", {{5120, 1024, 90}}, 16, 0, 5200, {{0, 3.5f}, {0, -3.5f}},
       0.05, {}, 16},
      {"left half, 50 px right moves by 512", {{5120, 1024, 90}}, 16, 0, 5200, {{50, 0}}, 0.5,
       {{5632, 1024, 90}}, 16},
      {"left half stops at the next step", {{5120, 1024, 90}, {6400, 1024, 90}}, 16, 0, 5200,
       {{50, 0}}, 0.5, {{5376, 1024, 90}, {6400, 1024, 90}}, 16},
      {"left half stops at the previous step's end", {{4096, 1024, 90}, {5300, 1024, 90}}, 16, 0,
       5380, {{-50, 0}}, 0.5, {{4096, 1024, 90}, {5120, 1024, 90}}, 16},
      {"left half stops at the pattern's end", {{15000, 1024, 90}}, 16, 0, 15100, {{50, 0}}, 0.5,
       {{15360, 1024, 90}}, 16},
      {"right half, 50 px right lengthens by 512", {{5120, 1024, 90}}, 16, 0, 5900, {{50, 0}}, 0.5,
       {{5120, 1536, 90}}, 16},
      {"right half never below 512", {{5120, 1024, 90}}, 16, 0, 5900, {{-80, 0}}, 0.5,
       {{5120, 512, 90}}, 16},
      {"right half stops at the next step", {{5120, 1024, 90}, {6400, 1024, 90}}, 16, 0, 5900,
       {{50, 0}}, 0.5, {{5120, 1280, 90}, {6400, 1024, 90}}, 16},
      {"10 px up adds 20 velocity", {{5120, 1024, 90}}, 16, 0, 5200, {{0, -10}}, 0.5,
       {{5120, 1024, 110}}, 16},
      {"velocity capped at 127", {{5120, 1024, 120}}, 16, 0, 5200, {{0, -10}}, 0.5,
       {{5120, 1024, 127}}, 16},
      {"velocity floored at 1", {{5120, 1024, 20}}, 16, 0, 5200, {{0, 30}}, 0.5,
       {{5120, 1024, 1}}, 16},
      {"2.6 columns past the end adds 3 steps", {}, 12, lengthArea12, -1, {{2.6f * kW, 0}}, 0.5,
       {}, 15},
      {"length capped at 16", {}, 15, kL + 15 * kW + 5, -1, {{2.6f * kW, 0}}, 0.5, {}, 16},
      {"length floored at 1", {}, 2, kL + 2 * kW + 5, -1, {{-5 * kW, 0}}, 0.5, {}, 1},
      {"a press on the track's end edge adds nothing", {}, 12, kL + 12 * kW, -1, {}, 0.05, {}, 12},
      {"overlapping stored steps: a move stays put", {{0, 1024, 90}, {300, 1024, 90}}, 16, 0, 100,
       {{50, 0}}, 0.5, {{0, 1024, 90}, {300, 1024, 90}}, 16},
      {"overlapping stored steps: a resize stays put", {{0, 1024, 90}, {300, 1024, 90}}, 16, 0, 900,
       {{-50, 0}}, 0.5, {{0, 1024, 90}, {300, 1024, 90}}, 16},
      {"a stored step under 512 ticks: a resize stays put", {{0, 300, 90}, {400, 1024, 90}}, 16, 0,
       200, {{50, 0}}, 0.5, {{0, 300, 90}, {400, 1024, 90}}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sequencer and grid for each case, so no step or hover state carries over from the
    // case before.
    Grid g;
    for (const StepFields& s : c.before) g.seq.addStep(0, s.position, s.length, s.velocity);
    {
      std::lock_guard<std::mutex> lock(g.seq.mutex());
      // The length is written directly, so the test takes the lock itself. The block ends before
      // the gesture because std::mutex is not recursive: an edit locking it again on this thread
      // would hang.
      g.seq.track(0).length = c.lengthBefore;
    }
    const float x = c.pressTick >= 0 ? tickX(c.pressTick) : c.x;
    g.gesture(x, rowY(0), c.moves, c.held);
    EXPECT_EQ(fields(g.steps(0)), c.after);
    EXPECT_EQ(g.seq.track(0).length, c.lengthAfter);
    // Catches an edit that lands on the wrong row, which the checks on track 0 could miss.
    for (int t = 1; t < 8; ++t) EXPECT_TRUE(g.steps(t).empty());
  }
}

TEST(SequencerGrid, ClicksLandOnTheRowUnderTheMouse) {
  Grid g;
  g.click(kL + 38 * 3 + 1, rowY(6));
  g.click(kL + 38 * 0 + 1, kT + 1);       // top row's first pixel: track 7
  // x is 747 and y is 537, the last whole pixel inside the 16 step columns and the 8 rows; 15 *
  // 1024 gives the 15360 expected below.
  g.click(kL + 38 * 15 + 37, kT + 8 * kH - 1);  // bottom row's last cell: track 0
  EXPECT_EQ(fields(g.steps(6)), (std::vector<StepFields>{{3072, 1024, 100}}));
  EXPECT_EQ(fields(g.steps(7)), (std::vector<StepFields>{{0, 1024, 100}}));
  EXPECT_EQ(fields(g.steps(0)), (std::vector<StepFields>{{15360, 1024, 100}}));
}

TEST(SequencerGrid, EndEdgeBelongsToTheLengthHandle) {
  Grid g;
  {
    std::lock_guard<std::mutex> lock(g.seq.mutex());
    g.seq.track(2).length = 12;
  }
  // The edge is at 140 + 12 * 38 = 596. That exact pixel counts as past the track, and half a
  // pixel to the left is still column 11, whose step starts at 11 * 1024 = 11264.
  g.grid.hitTest(kL + 12 * kW, rowY(2));
  EXPECT_EQ(g.grid.hoveredStep, -1);
  // lengthDrag takes this same value for a press above the rows, so on its own it does not tell
  // the end edge from a point off the grid.
  EXPECT_FLOAT_EQ(g.grid.lengthDrag, kGridOffRows);
  g.grid.hitTest(kL + 12 * kW - 0.5f, rowY(2));
  EXPECT_FLOAT_EQ(g.grid.lengthDrag, 0.0f);
  g.click(kL + 12 * kW - 0.5f, rowY(2));  // the last column's last pixel still adds
  EXPECT_EQ(fields(g.steps(2)), (std::vector<StepFields>{{11264, 1024, 100}}));
}

TEST(SequencerGrid, ADragIsCountedAsOneEdit) {
  Grid g;
  g.seq.addStep(0, 5120, 1024, 90);
  g.seq.addStep(0, 7168, 1024, 90);
  struct Case {
    std::string name;
    float tick;
    std::vector<std::pair<float, float>> moves;
    int edits;
  };
  // The cases share one grid and run in order, each pressing where the last left the step. 30 px
  // moves it from 5120 to about 5427, so 6300 is then in its right half; 40 px back shortens it to
  // about 614 ticks, which still covers 5500. The last drag, 0.4 px, is worth 0.8 velocity, less
  // than one whole unit.
  const std::vector<Case> cases = {
      {"a move over several events", 5200, {{10, 0}, {10, 0}, {10, 0}}, 1},
      {"a resize", 6300, {{-20, 0}, {-20, 0}}, 1},
      {"a velocity change", 5500, {{0, -5}, {0, -5}}, 1},
      {"a movement too small to change anything", 7300, {{0, 0.4f}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = g.seq.editCounter();
    // Held for 0.5 s so that the release does not count as a click, which would delete the step
    // and add an edit of its own.
    g.gesture(tickX(c.tick), rowY(0), c.moves, 0.5);
    EXPECT_EQ(g.seq.editCounter() - before, c.edits);
  }
  const int before = g.seq.editCounter();
  g.gesture(kL + 16 * kW + 5, rowY(0), {{-1.6f * kW, 0}}, 0.5);  // length 16 -> 14
  EXPECT_EQ(g.seq.track(0).length, 14);
  EXPECT_EQ(g.seq.editCounter() - before, 1);
}

TEST(SequencerGrid, APressOffTheRowsChangesNoTrack) {
  Grid g;
  g.grid.pressLeft(kL + 5, kT - 3, g.now);  // above the top row
  EXPECT_FLOAT_EQ(g.grid.lengthDrag, kGridOffRows);
  g.grid.drag(3 * kW, 0);
  g.grid.release(g.now + 0.5);
  for (int t = 0; t < 8; ++t) EXPECT_EQ(g.seq.track(t).length, 16);
}

TEST(SequencerGrid, MenuClearsOneRowOrAll) {
  Grid g;
  for (int t = 0; t < 8; ++t) g.seq.addStep(t, 0, 1024, 100);
  g.grid.menuChosen(kGridClearTrackTag, 3);
  EXPECT_TRUE(g.steps(3).empty());
  EXPECT_EQ(g.steps(2).size(), 1u);
  g.grid.menuChosen(kGridClearTrackTag, -1);  // off the rows: nothing
  EXPECT_EQ(g.steps(0).size(), 1u);
  // Clearing everything does not need a row, so -1 works here although it made the single-track
  // entry do nothing.
  g.grid.menuChosen(kGridClearAllTag, -1);
  for (int t = 0; t < 8; ++t) EXPECT_TRUE(g.steps(t).empty());
}

TEST(SequencerGrid, DisplayTickRedrawsOnPlayheadEditsAndHighlights) {
  Grid g;
  EXPECT_TRUE(g.grid.displayTick(1.0));   // first tick: counters unknown
  EXPECT_FALSE(g.grid.displayTick(1.1));  // nothing moved
  g.seq.addStep(0, 0, 1024, 100);
  EXPECT_TRUE(g.grid.displayTick(1.2));
  g.grid.hitTest(kL + 5, rowY(4));
  EXPECT_TRUE(g.grid.displayTick(1.3));  // highlight rises by at most 5 dt
  // The tick before was at 1.2, so dt is 0.1 and the highlight may rise by 5 * 0.1 = 0.5. The next
  // tick, 0.15 s on, allows 0.75 and is capped at 1.
  EXPECT_NEAR(g.grid.rowHighlight[4], 0.5f, 1e-5f);
  EXPECT_TRUE(g.grid.displayTick(1.45));
  EXPECT_FLOAT_EQ(g.grid.rowHighlight[4], 1.0f);
  // The highlight has reached its target and neither playhead nor edit count changed, so passing
  // time alone asks for no redraw.
  EXPECT_FALSE(g.grid.displayTick(1.5));
  g.seq.tick(0.2);  // 120 BPM: 1.6 steps
  EXPECT_TRUE(g.grid.displayTick(1.6));
  // 1.6 steps puts the playhead inside step 1; the whole step number is kept, without rounding up
  // to 2.
  EXPECT_EQ(g.grid.lastPlayheadStep, 1);
}

TEST(SequencerGrid, CellsOfALengthTwelveTrack) {
  Grid g;
  {
    std::lock_guard<std::mutex> lock(g.seq.mutex());
    g.seq.track(0).length = 12;
  }
  for (int j = 0; j < 16; ++j) {
    const GridCell cell = gridCell(g.grid, 0, j);
    EXPECT_FLOAT_EQ(cell.alphaScale, j >= 12 ? 0.2f : 1.0f) << j;
    // kOn marks the play position, not a stored step: this track has no steps at all. Cells past
    // the length stay kOff and differ in alpha alone.
    EXPECT_EQ(cell.kind, j == 0 ? GridCell::kOn : GridCell::kOff) << j;  // play position 0
    EXPECT_FLOAT_EQ(cell.rect.L, std::trunc(kL + j * kW));
    // Every fourth cell is 2 px narrower, which leaves a 3 px gap after each group of four instead
    // of 1 px: column 3 runs from 254 to 289 and column 4 starts at 292.
    EXPECT_FLOAT_EQ(cell.rect.W(), j % 4 == 3 ? kW - 3 : kW - 1);
  }
  const EditorRect handle = gridLengthHandle(g.grid, 0);
  EXPECT_FLOAT_EQ(handle.L, kL + 12 * kW);
  EXPECT_FLOAT_EQ(handle.W(), kW / 2);
}

TEST(SequencerGrid, AStepsWaveIsCutTwoPixelsBeforeTheNextStep) {
  Grid g;
  std::vector<float> thumbnail(16, 0.8f);  // a long, loud sound
  for (auto& p : g.grid.waveThumbnails) p = &thumbnail;
  g.seq.addStep(1, 0, 1024, 100);
  g.seq.addStep(1, 2048, 1024, 100);
  const GridStepPicture first = gridStepPicture(g.grid, 1, 0);
  ASSERT_FALSE(first.wave.empty());
  float maxX = 0;
  for (const PathOp& op : first.wave)
    if (op.kind != PathOp::kClose) maxX = std::max({maxX, op.to.x, op.c1.x});
  // The second step starts at x = 216, so the first step's wave must end at 214. Control points
  // are measured as well as end points, since a curve may bulge towards them.
  EXPECT_FLOAT_EQ(maxX, tickX(2048) - 2);
  // The last step is not cut, so its sound runs on past the next cell.
  const GridStepPicture last = gridStepPicture(g.grid, 1, 1);
  float lastMaxX = 0;
  for (const PathOp& op : last.wave)
    if (op.kind != PathOp::kClose) lastMaxX = std::max(lastMaxX, op.to.x);
  EXPECT_GT(lastMaxX, tickX(3072));
  // No thumbnail (fewer than 2 points): no wave, the box still there when highlighted.
  std::vector<float> one(1, 0.5f);
  g.grid.waveThumbnails[1] = &one;
  // The box needs the row highlight to show, so it is set by hand instead of running display
  // ticks.
  g.grid.rowHighlight[1] = 1.0f;
  const GridStepPicture bare = gridStepPicture(g.grid, 1, 0);
  EXPECT_TRUE(bare.wave.empty());
  EXPECT_GT(bare.boxAlpha, 0.0f);
}

TEST(SequencerGrid, TonalModeUsesTheTonalTracksColourAndMute) {
  Grid g;
  g.grid.tonalTrack = 3;
  // Mutes track 3 but not row 6: the 0.3 below can only come from the tonal track. With tonalTrack
  // at -1 the row goes back to its own colour and its own mute, so alpha is 1 again.
  g.grid.muted[3] = 1.0f;
  g.seq.addStep(6, 0, 1024, 100);
  const GridStepPicture pic = gridStepPicture(g.grid, 6, 0);
  EXPECT_EQ(pic.colourTrack, 3);
  EXPECT_NEAR(pic.alphaFactor, 0.3f, 1e-6f);
  g.grid.tonalTrack = -1;
  EXPECT_EQ(gridStepPicture(g.grid, 6, 0).colourTrack, 6);
  EXPECT_FLOAT_EQ(gridStepPicture(g.grid, 6, 0).alphaFactor, 1.0f);
}

TEST(SequencerGrid, HandleFollowsTheHoveredHalf) {
  Grid g;
  g.seq.addStep(0, 1024, 1024, 100);
  g.grid.hitTest(tickX(1200), rowY(0));
  GridStepPicture pic = gridStepPicture(g.grid, 0, 0);
  ASSERT_TRUE(pic.hasHandle);
  EXPECT_FLOAT_EQ(pic.handle.L, tickX(1024) + 3);
  EXPECT_EQ(pic.handleAlpha, 128);
  // No hitTest comes first, so the press itself has to move the hover to the right half. The step
  // runs from 1024 to 2048 with its middle at 1536, which puts 1200 left and 1900 right. The
  // handle goes from x = 181 to 210, and its alpha from 128 to 228 while pressed.
  g.grid.pressLeft(tickX(1900), rowY(0), 1.0);
  pic = gridStepPicture(g.grid, 0, 0);
  EXPECT_FLOAT_EQ(pic.handle.L, tickX(2048) - 6);
  EXPECT_EQ(pic.handleAlpha, 228);
}
