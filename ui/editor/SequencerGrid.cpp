// SequencerGrid: hit tests, presses, drags, releases, menu choices and the display tick of the
// step grid, and the geometry of its cells, step waves, boxes and handles. UI thread.
#include "ui/editor/SequencerGrid.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "model/blob/CurveMath.h"

namespace {

constexpr int kTicks = Sequencer::kTicksPerStep;
constexpr float kLastStepCut = 1e9f;  // a last step's wave is not cut
constexpr float kWaveFloor = 0.02f;   // thumbnail values below this draw nothing

float truncated(float v) { return std::trunc(v); }

}  // namespace

// trackCount() is the size of amp, so the lists are sized from the sequencer here and the row
// arithmetic elsewhere depends on that size.
SequencerGrid::SequencerGrid(EditorRect bounds, Sequencer* sequencer)
    : sequencer_(sequencer), bounds_(bounds) {
  const int n = sequencer->trackCount();
  amp.assign(static_cast<size_t>(n), 1.0f);
  dynamics.assign(static_cast<size_t>(n), 0.5f);
  timescale.assign(static_cast<size_t>(n), 1.0f);
  releaseSeconds.assign(static_cast<size_t>(n), 10.0f);
  muted.assign(static_cast<size_t>(n), 0.0f);
  waveThumbnails.assign(static_cast<size_t>(n), nullptr);
  thumbnailTimes.assign(static_cast<size_t>(n), -1.0);
  rowHighlight.assign(static_cast<size_t>(n), 0.0f);
  // The pattern length never changes, so the cell size is fixed at construction.
  columnWidth = bounds.W() / static_cast<float>(sequencer->patternLength() + 1);
  rowHeight = bounds.H() / static_cast<float>(n);
}

bool SequencerGrid::hitTest(float x, float y) {
  const int oldRow = hoveredRow, oldStep = hoveredStep, oldHalf = rightHalf;
  const float L = truncated(bounds_.L), T = truncated(bounds_.T);
  const int n = trackCount();
  const float h = rowHeight, w = columnWidth;
  // Rows count up from the bottom edge. floor() matters just below it: with T = 74 and 8 rows of
  // 58 the bottom is 538, and y = 540 gives -0.03, which must become row -1; a plain cast would
  // make it row 0.
  hoveredRow = static_cast<int>(std::floor((T + static_cast<float>(n) * h - y) / h));
  // The track's end edge itself belongs to the length handle: a step pressed there would lie
  // outside the track and never play.
  if (hoveredRow >= 0 && hoveredRow < n &&
      x < L + static_cast<float>(sequencer_->track(hoveredRow).length) * w) {
    const float s = sequencer_->stepAtTick(
        hoveredRow, static_cast<int>((x - L) * static_cast<float>(kTicks) / w));
    // The whole part of s is the step's index and the fraction is the place within the step: 3.7
    // means step 3, right half. A negative s means no step.
    hoveredStep = static_cast<int>(s);
    rightHalf = s >= 0.0f && std::fmod(s, 1.0f) > 0.5f ? 1 : 0;
    lengthDrag = 0.0f;
  } else {
    hoveredStep = -1;
    rightHalf = 0;
    // A tiny non-zero value serves as a flag: pressLeft() then adds no step and drag() changes the
    // length, while 0.001 pixels is too little to move the length by itself.
    lengthDrag = kGridOffRows;
  }
  return hoveredRow != oldRow || hoveredStep != oldStep || rightHalf != oldHalf;
}

bool SequencerGrid::stepForPress(float x, float y, int& track, int& tick, int& length) const {
  const float L = truncated(bounds_.L), T = truncated(bounds_.T);
  const int n = trackCount();
  const int cw = static_cast<int>(bounds_.R - L) / (sequencer_->patternLength() + 1);
  const int rh = static_cast<int>(bounds_.B - T) / n;
  // A grid with less than one pixel per cell would otherwise divide by zero below.
  if (cw <= 0 || rh <= 0) return false;
  const int column = static_cast<int>((x - L) / static_cast<float>(cw));
  track = n - 1 - static_cast<int>((y - T) / static_cast<float>(rh));
  tick = column * kTicks;
  if (track < 0 || track >= n || tick < 0) return false;
  // A new step is at most one step long and ends where the next one begins. With 1024 ticks per
  // step, a press at tick 2048 with a step at 2560 leaves 512 ticks, just enough; a step at 2048
  // itself leaves 0 and nothing is added.
  int room = kTicks;
  for (const SeqStep& s : sequencer_->track(track).steps) {
    if (s.position < tick && s.position + s.length > tick) return false;  // covered
    if (s.position >= tick) {
      room = std::min(room, s.position - tick);
      break;  // sorted: the first one at or after the tick is the nearest
    }
  }
  length = room;
  return room >= kGridMinStepTicks;
}

void SequencerGrid::pressLeft(float x, float y, double now) {
  hitTest(x, y);
  // Only an empty cell within the track's length gets a step. hoveredStep is not refreshed after
  // the add, so until the next hit test it stays -1, and neither drag() nor release() touches the
  // new step.
  if (hoveredStep == -1 && lengthDrag == 0.0f) {
    int track = 0, tick = 0, length = 0;
    if (stepForPress(x, y, track, tick, length))
      sequencer_->addStep(track, tick, length, kGridNewStepVelocity);
  }
  pressTime = now;
  // Zero marks a press under way; drag() ignores movement while this is negative.
  dragDistance = 0.0f;
  dragChanged_ = false;
}

// The row, step and half found by the last hit test decide what is edited: the length beyond the
// track's end, otherwise the position, length or velocity of the hovered step.
void SequencerGrid::drag(float dX, float dY) {
  if (dragDistance < 0.0f) return;  // no press under way
  // This adds up the path, not the displacement: 5 pixels right and 5 back make 10, which is no
  // longer a click.
  dragDistance += std::fabs(dX) + std::fabs(dY);
  const int n = trackCount();
  if (hoveredRow < 0 || hoveredRow >= n) return;  // a press off the rows changes no track
  std::lock_guard<std::mutex> lock(sequencer_->mutex());
  SeqTrack& track = sequencer_->track(hoveredRow);
  const int patternTicks = sequencer_->patternLength() * kTicks;
  if (lengthDrag != 0.0f) {
    lengthDrag += dX;
    // The length changes by whole columns and the remainder is carried over. At 38 pixels per
    // column, 20 pixels round to one column and leave -18, so the next column comes after 37 more.
    const int k = static_cast<int>(std::round(lengthDrag / columnWidth));
    if (k != 0) {
      const int length = std::clamp(track.length + k, 1, sequencer_->patternLength());
      dragChanged_ = dragChanged_ || length != track.length;
      track.length = length;
      lengthDrag -= static_cast<float>(k) * columnWidth;
    }
    return;
  }
  const int count = static_cast<int>(track.steps.size());
  if (hoveredStep < 0 || hoveredStep >= count) return;
  SeqStep& step = track.steps[static_cast<size_t>(hoveredStep)];
  // The larger movement of each event picks the axis, so one press can change both position and
  // velocity; a tie goes to velocity.
  if (std::fabs(dX) > std::fabs(dY)) {
    // The fraction is dropped on each event: 3 pixels give 30 ticks, not 30.72.
    const int d = static_cast<int>(kGridTicksPerPixel * dX);
    const SeqStep* previous = hoveredStep > 0 ? &track.steps[static_cast<size_t>(hoveredStep - 1)] : nullptr;
    const SeqStep* next = hoveredStep + 1 < count ? &track.steps[static_cast<size_t>(hoveredStep + 1)] : nullptr;
    const int freeStart = previous != nullptr ? previous->position + previous->length : 0;
    const int freeEnd = next != nullptr ? next->position : patternTicks;
    // Stored steps may overlap or be shorter than 512 ticks (a state file can hold them); then a
    // bound crosses the other and the step stays where it is.
    if (rightHalf == 0) {
      // A move keeps the length and stays between the neighbours. If the previous step ends at
      // 1024, the next starts at 4096 and this one is 1024 long, its position can run from 1024 to
      // 3072.
      const int lo = freeStart, hi = freeEnd - step.length;
      if (lo <= hi) {
        const int position = std::clamp(step.position + d, lo, hi);
        dragChanged_ = dragChanged_ || position != step.position;
        step.position = static_cast<uint16_t>(position);
      }
    } else {
      // A resize keeps the left edge; the right edge can reach the next step or the end of the
      // pattern, not the end of the track.
      const int lo = kGridMinStepTicks, hi = freeEnd - step.position;
      if (lo <= hi) {
        const int length = std::clamp(step.length + d, lo, hi);
        dragChanged_ = dragChanged_ || length != step.length;
        step.length = static_cast<uint16_t>(length);
      }
    }
  } else {
    const int velocity =
        std::clamp(step.velocity - static_cast<int>(kGridVelocityPerPixel * dY), 1, 127);
    dragChanged_ = dragChanged_ || velocity != step.velocity;
    step.velocity = static_cast<uint8_t>(velocity);
  }
}

// A click deletes the hovered step even if a small wobble has already moved it. The hover state
// must still be that of the press, since it names the step to delete.
void SequencerGrid::release(double now) {
  if (hoveredStep >= 0 && hoveredRow >= 0 && now - pressTime < kGridClickSeconds &&
      dragDistance >= 0.0f && dragDistance < kGridClickPixels)
    sequencer_->deleteStep(hoveredRow, hoveredStep);
  // displayTick() compares the edit counter, so counting here also brings a redraw.
  if (dragChanged_) sequencer_->countEdit();  // the whole drag is one edit
  dragChanged_ = false;
  dragDistance = -1.0f;
  lengthDrag = 0.0f;
}

void SequencerGrid::menuChosen(int tag, int row) {
  if (tag == kGridClearAllTag) sequencer_->clearTrack(Sequencer::kAllTracks);
  else if (tag == kGridClearTrackTag) sequencer_->clearTrack(row);  // ignores rows off the tracks
}

bool SequencerGrid::displayTick(double now) {
  bool due = false;
  const int playhead = sequencer_->tickCounter() / kTicks;
  const int edits = sequencer_->editCounter();
  if (playhead != lastPlayheadStep || edits != lastEditCount) {
    lastPlayheadStep = playhead;
    lastEditCount = edits;
    due = true;
  }
  const float dt = static_cast<float>(now - lastTickTime);
  lastTickTime = now;
  // A clock that steps back gives no change. At 5 per second a 0.02 s tick moves a highlight by
  // 0.1, so a full fade takes 0.2 s. The first tick sees a long gap since -100 and jumps straight
  // to the target.
  const float maxStep = kGridHighlightRate * std::max(dt, 0.0f);
  for (int r = 0; r < trackCount(); ++r) {
    float& h = rowHighlight[static_cast<size_t>(r)];
    const float target = r == hoveredRow ? 1.0f : 0.0f;
    // Tested before the step is taken, so the tick that reaches the target is still drawn and the
    // one after it is not.
    if (h != target) due = true;
    h = target > h ? std::min(h + maxStep, target) : std::max(h - maxStep, target);
  }
  return due;
}

// ---- drawing geometry ---------------------------------------------------------------------------

GridRow gridRow(const SequencerGrid& grid, int row) {
  const float T = std::trunc(grid.bounds().T);
  GridRow r;
  // Row 0 is the lowest. With T = 74, 8 rows of 58 and a gap of 2, its top is 480, its bottom 536
  // and its inner height 56.
  r.top = T + static_cast<float>(grid.trackCount() - 1 - row) * grid.rowHeight;
  r.bottom = r.top + grid.rowHeight - grid.rowGap;
  r.inner = grid.rowHeight - grid.rowGap;
  return r;
}

GridCell gridCell(const SequencerGrid& grid, int row, int column) {
  const float L = std::trunc(grid.bounds().L);
  const float w = grid.columnWidth;
  const SeqTrack& track = grid.sequencer().track(row);
  const GridRow r = gridRow(grid, row);
  GridCell cell;
  // The lit column comes from the row's own play state, and it takes precedence over the hover
  // colour.
  if (column == grid.sequencer().playState(row).tick / kTicks) cell.kind = GridCell::kOn;
  else if (row == grid.hoveredRow) cell.kind = GridCell::kOffLit;
  cell.alphaScale = column >= track.length ? 0.2f : 1.0f;
  const float x = std::trunc(L + static_cast<float>(column) * w);
  // A wider gap after every fourth column marks the beats.
  const float gap = grid.columnGap + (column % 4 == 3 ? 2.0f : 0.0f);
  cell.rect = {x, r.top, x + w - gap, r.bottom};
  return cell;
}

EditorRect gridLengthHandle(const SequencerGrid& grid, int row) {
  const float L = std::trunc(grid.bounds().L);
  const GridRow r = gridRow(grid, row);
  const float x = L + static_cast<float>(grid.sequencer().track(row).length) * grid.columnWidth;
  return {x, r.top, x + 0.5f * grid.columnWidth, r.top + r.inner};
}

namespace {

// The step's sound as a filled curve: the thumbnail stretched over the sequencer's time at the
// track's timescale, faded over the release after the step's end and cut 2 pixels before the
// next step.
EditorPath stepWave(const std::vector<float>& p, float x0, float stepEnd, float cut, float bottom,
                    float inner, float loudness, float pixelsPerSecond, float releasePixels) {
  EditorPath path;
  const int N = static_cast<int>(p.size());
  // The interpolation at the cut needs two neighbouring points.
  if (N < 2) return path;
  int j = -1;
  for (int i = N - 2; i >= 0; --i)
    if (p[static_cast<size_t>(i)] >= kWaveFloor) {
      j = i;
      break;
    }
  // Two points past the last one above the floor are kept so the curve can come down. The search
  // starts at N - 2, so i can reach N at most, where the value is taken as 0.
  const int m = j >= 0 ? j + 3 : 2;
  std::vector<EditorPoint> pts;
  pts.reserve(static_cast<size_t>(m) + 2);
  pts.push_back({x0, bottom});
  for (int i = 0; i < m; ++i) {
    const float t = warpedTimeToSeconds((static_cast<float>(i) + 0.5f) / static_cast<float>(N)) *
                    pixelsPerSecond;
    // Each point lies at least one pixel right of the one before, which keeps x rising and the
    // division at the cut away from zero.
    float x = std::max(x0 + t, pts.back().x + 1.0f);
    float value = i < N ? p[static_cast<size_t>(i)] : 0.0f;
    bool last = false;
    if (x >= cut) {
      // The value where the cut falls between the previous point and this one.
      const EditorPoint& prev = pts.back();
      float f = static_cast<float>(i);
      // With the previous point (i = 4) at 100, this one (i = 5) at 110 and the cut at 104, f is
      // 4.4, so the value lies 0.4 of the way from p[4] to p[5]. The clamp keeps k + 1 inside the
      // thumbnail.
      if (i > 0 && x > prev.x) f = static_cast<float>(i - 1) + (cut - prev.x) / (x - prev.x);
      f = std::clamp(f, 0.0f, static_cast<float>(N) - 1.001f);
      const int k = static_cast<int>(f);
      const float a = p[static_cast<size_t>(k)], b = p[static_cast<size_t>(k + 1)];
      value = std::clamp(a + (b - a) * (f - static_cast<float>(k)), 0.0f, 1.0f);
      x = cut;
      last = true;
    }
    const float e = std::clamp((x - stepEnd) / releasePixels, 0.0f, 1.0f);
    // The release fades with a square: halfway through it a quarter of the height is left.
    const float amount = (1.0f - e) * (1.0f - e) * loudness * (value - kWaveFloor);
    // A soft limit: with inner = 56, an amount of 14 rises 22.4 pixels and 56 rises 56, and the
    // height stays below twice the inner height however loud the step is.
    pts.push_back({x, bottom - 2.0f * amount / (1.0f + std::fabs(amount) / inner)});
    if (last) break;
  }
  const EditorPoint final{pts.back().x, bottom + 2.0f};
  // Cubic segments through the points, tangents (next - previous) / 6; the first point's
  // tangent is vertical.
  const size_t count = pts.size();
  auto tangent = [&](size_t i) -> EditorPoint {
    if (i == 0) return {0.0f, pts[1].y - pts[0].y};
    const EditorPoint& a = pts[i - 1];
    const EditorPoint& b = i + 1 < count ? pts[i + 1] : pts[i];
    return {b.x - a.x, b.y - a.y};
  };
  pathMove(path, pts[0].x, pts[0].y);
  for (size_t i = 0; i + 1 < count; ++i) {
    const EditorPoint t0 = tangent(i), t1 = tangent(i + 1);
    EditorPoint c1{pts[i].x + t0.x / 6.0f, pts[i].y + t0.y / 6.0f};
    // Keeps the curve from bulging past the cut into the next step; c2 needs no such limit because
    // it lies left of its end point.
    c1.x = std::min(c1.x, cut);
    const EditorPoint c2{pts[i + 1].x - t1.x / 6.0f, pts[i + 1].y - t1.y / 6.0f};
    pathCubic(path, c1, c2, pts[i + 1]);
  }
  pathLine(path, final.x, final.y);
  pathClose(path);
  return path;
}

}  // namespace

GridStepPicture gridStepPicture(const SequencerGrid& grid, int row, int stepIndex) {
  const Sequencer& seq = grid.sequencer();
  const SeqTrack& track = seq.track(row);
  const SeqStep& step = track.steps[static_cast<size_t>(stepIndex)];
  const float L = std::trunc(grid.bounds().L);
  const float w = grid.columnWidth;
  const GridRow r = gridRow(grid, row);
  const size_t ri = static_cast<size_t>(row);
  // With a tonal track set, colour, thumbnail and mute state come from that track (q), while amp,
  // dynamics, timescale, release and highlight still come from the row itself.
  const int q = grid.tonalTrack >= 0 && grid.tonalTrack < grid.trackCount() ? grid.tonalTrack : row;
  const size_t qi = static_cast<size_t>(q);

  GridStepPicture pic;
  pic.colourTrack = q;
  const float v = static_cast<float>(step.velocity) / 127.0f;
  pic.x0 = L + static_cast<float>(step.position) * w / static_cast<float>(kTicks);
  pic.width = static_cast<float>(step.length) * w / static_cast<float>(kTicks);
  const float vh = v * (r.inner - 4.0f) + 2.0f;
  // Dynamics is an exponent: at 0 velocity makes no difference to the wave's height, at 1 the
  // height follows it in proportion, and at 0.5 a velocity of a quarter gives half.
  const float lh = std::pow(v, grid.dynamics[ri]) * (r.inner - 4.0f) * grid.amp[ri] + 2.0f;
  const bool beyondTrack = step.position >= track.length * kTicks;
  // The two dimmings multiply: a step beyond the track's end on a silenced track keeps 0.3 * 0.3 =
  // 0.09.
  pic.alphaFactor = (beyondTrack ? 1.0f - 0.7f : 1.0f) * (1.0f - 0.7f * grid.muted[qi]);

  // Ends at the right edge of the track's last cell, so the wider gap after every fourth column
  // must match gridCell().
  const float trackEnd = L + static_cast<float>(track.length) * w - grid.columnGap -
                         (track.length % 4 == 0 ? 2.0f : 0.0f);
  pic.clip = {pic.x0, std::trunc(grid.bounds().T), trackEnd, r.bottom};

  // Four steps to a beat: 120 BPM gives 8 steps per second, or 304 pixels per second at 38 pixels
  // per step.
  const float stepsPerSecond = seq.param(Sequencer::kBpm).effectiveValue() * 4.0f / 60.0f;
  const std::vector<float>* thumbnail = grid.waveThumbnails[qi];
  if (thumbnail != nullptr && thumbnail->size() >= 2) {
    const bool hasNext = stepIndex + 1 < static_cast<int>(track.steps.size());
    const float cut =
        hasNext ? L + static_cast<float>(track.steps[static_cast<size_t>(stepIndex) + 1].position) *
                          w / static_cast<float>(kTicks) - 2.0f
                : kLastStepCut;
    // The added 0.1 keeps stepWave() from dividing by zero when the release is 0.
    const float releasePixels = grid.releaseSeconds[ri] * stepsPerSecond * w + 0.1f;
    pic.wave = stepWave(*thumbnail, pic.x0, pic.x0 + pic.width, cut, r.bottom, r.inner, lh,
                        stepsPerSecond * w * grid.timescale[ri], releasePixels);
  }
  const float highlight = grid.rowHighlight[ri];
  // As the row lights up, the wave fades from 0.8 to 0.2 while the box below fades in.
  pic.waveAlpha = (0.8f - 0.6f * highlight) * pic.alphaFactor;

  const float top = r.bottom - r.inner;
  pic.box = {pic.x0 + 0.5f, top + 0.5f, pic.x0 + 0.5f + pic.width - 2.0f, top + r.inner - 0.5f};
  pic.velocityBar = {pic.x0 + 2.0f, r.bottom - vh, pic.x0 + pic.width - 3.0f, r.bottom - 2.0f};
  pic.boxAlpha = highlight > 0.0f ? pic.alphaFactor * highlight : 0.0f;

  if (row == grid.hoveredRow && stepIndex == grid.hoveredStep) {
    pic.hasHandle = true;
    // The handle stands on the side a horizontal drag acts on: right resizes, left moves.
    const float hx = grid.rightHalf != 0 ? pic.x0 + pic.width - 6.0f : pic.x0 + 3.0f;
    pic.handle = {hx, top + 3.0f, hx + 3.0f, r.bottom - 3.0f};
    pic.handleAlpha = grid.dragDistance >= 0.0f ? 228 : 128;
  }
  return pic;
}
