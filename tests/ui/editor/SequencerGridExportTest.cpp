// Grid edits end to end: steps added, moved, resized and re-velocitied through the grid, then the
// MIDI export read back by mido; and the grid driven while an audio thread plays the sequencer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "plugin/MidiExport.h"
#include "plugin/Sequencer.h"
#include "tests/support/TestSupport.h"
#include "ui/editor/SequencerGrid.h"

namespace {

constexpr EditorRect kGridBounds{140, 74, 786, 538};
constexpr float kL = 140, kT = 74, kW = 38, kH = 58;

float rowY(int row) { return kT + static_cast<float>(7 - row) * kH + kH / 2; }
float tickX(float tick) { return kL + tick * kW / 1024.0f; }
float cellX(int column) { return kL + kW * static_cast<float>(column) + 1; }

void gesture(SequencerGrid& grid, double& now, float x, float y,
             const std::vector<std::pair<float, float>>& moves, double held) {
  grid.pressLeft(x, y, now);
  for (auto [dx, dy] : moves) grid.drag(dx, dy);
  now += held;
  grid.release(now);
  now += 1.0;
}

using Note = std::tuple<int, int, int>;  // time, note, velocity

}  // namespace

TEST(SequencerGridExport, MidoReadsTheStepsTheGridMade) {
  testing_support::TempDataRoot root;
  Sequencer seq;
  SequencerGrid grid(kGridBounds, &seq);
  double now = 1.0;
  gesture(grid, now, cellX(0), rowY(0), {}, 0.05);    // track 0 at 0
  gesture(grid, now, cellX(4), rowY(0), {}, 0.05);    // track 0 at 4096
  gesture(grid, now, cellX(2), rowY(3), {}, 0.05);    // track 3 at 2048
  gesture(grid, now, cellX(9), rowY(7), {}, 0.05);    // track 7 at 9216
  gesture(grid, now, cellX(15), rowY(5), {}, 0.05);   // track 5 at 15360
  gesture(grid, now, tickX(4200), rowY(0), {{30, 0}}, 0.5);        // move 4096 by 307
  gesture(grid, now, tickX(2100), rowY(3), {{0, -7}, {0, -5}}, 0.5);  // velocity 100 -> 124
  gesture(grid, now, tickX(9300), rowY(7), {{0, 20}}, 0.5);         // velocity 100 -> 60
  gesture(grid, now, tickX(15300 + 900), rowY(5), {{-40, 0}}, 0.5);  // resize, position stays
  gesture(grid, now, cellX(6), rowY(6), {}, 0.05);    // track 6 at 6144 ...
  gesture(grid, now, tickX(6300), rowY(6), {}, 0.05);  // ... clicked again: deleted

  std::vector<Note> expected;
  for (int t = 0; t < seq.trackCount(); ++t)
    for (const SeqStep& s : seq.track(t).steps) expected.emplace_back(s.position, 36 + t, s.velocity);
  std::sort(expected.begin(), expected.end());
  const std::vector<Note> made = {{0, 36, 100}, {2048, 39, 124}, {4403, 36, 100},
                                  {9216, 43, 60}, {15360, 41, 100}};
  ASSERT_EQ(expected, made);

  const std::string path = exportSequenceMidi(seq);
  ASSERT_FALSE(path.empty());
  std::istringstream lines(
      testing_support::runPythonFile("tests/fixtures/sequencer/read_midi.py", {path}));
  std::vector<Note> read;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind, state;
    int time = 0, channel = 0, note = 0, velocity = 0;
    words >> kind;
    if (kind != "note") continue;
    words >> time >> state >> channel >> note >> velocity;
    if (state == "on") read.emplace_back(time, note, velocity);
  }
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, expected);
}

// The audio thread ticks the sequencer and takes its notes while the UI thread adds, moves,
// resizes, re-velocities and deletes steps and drags track lengths through the grid, and reads
// the drawing geometry without the lock. Run under ThreadSanitizer by make test-tsan.
TEST(SequencerGridThreads, GridEditsWhileTheAudioThreadTicks) {
  Sequencer seq;
  SequencerGrid grid(kGridBounds, &seq);
  std::vector<float> thumbnail(16, 0.5f);
  for (auto& p : grid.waveThumbnails) p = &thumbnail;
  std::atomic<bool> stop{false};
  std::atomic<int> notes{0};
  std::atomic<int> ticks{0};
  std::thread audio([&] {
    while (!stop.load()) {
      const int last = seq.tick(64.0 / 48000.0);
      for (int t = 0; t <= last; ++t) notes += seq.takeNoteEvent(t) > 0;
      ++ticks;
    }
  });

  srand(99);
  double now = 1.0;
  for (int k = 0; k < 3000; ++k) {
    const int row = rand() % 8;
    const float y = rowY(row);
    switch (rand() % 5) {
      case 0: gesture(grid, now, cellX(rand() % 16), y, {}, 0.05); break;  // add or delete
      case 1: gesture(grid, now, tickX(static_cast<float>(rand() % 16384)), y,
                      {{static_cast<float>(rand() % 81 - 40), 0}}, 0.5); break;
      case 2: gesture(grid, now, tickX(static_cast<float>(rand() % 16384)), y,
                      {{0, static_cast<float>(rand() % 21 - 10)}}, 0.5); break;
      case 3: gesture(grid, now, kL + static_cast<float>(seq.track(row).length) * kW + 2, y,
                      {{static_cast<float>(rand() % 121 - 60), 0}}, 0.5); break;
      default:
        grid.hitTest(tickX(static_cast<float>(rand() % 16384)), y);
        for (size_t i = 0; i < seq.track(row).steps.size(); ++i)
          (void)gridStepPicture(grid, row, static_cast<int>(i));
        grid.displayTick(now);
        now += 0.016;
    }
  }
  // Let the audio thread play the pattern the grid left through a few loops (8 s of time).
  if (seq.track(0).steps.empty()) seq.addStep(0, 0, 600, 100);  // at least one step to play
  const int played = ticks.load();
  while (ticks.load() < played + 6000) std::this_thread::yield();
  stop = true;
  audio.join();
  EXPECT_GT(notes.load(), 0);
  // What the grid makes stays a valid pattern: sorted, not overlapping, within the pattern.
  for (int t = 0; t < seq.trackCount(); ++t) {
    const SeqTrack& track = seq.track(t);
    EXPECT_GE(track.length, 1);
    EXPECT_LE(track.length, 16);
    int end = 0;
    for (const SeqStep& s : track.steps) {
      EXPECT_GE(s.position, end) << t;
      EXPECT_GE(s.length, kGridMinStepTicks);
      EXPECT_GE(s.velocity, 1);
      EXPECT_LE(s.velocity, 127);
      end = s.position + s.length;
    }
    EXPECT_LE(end, 16384);
  }
}
