// Sequencer: timing against real time, note states, jumps, edits, the try-lock and real-time safety.
#include "plugin/Sequencer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

constexpr double kSampleRate = 48000.0;
constexpr int kPieceFrames = 64;
// At 120 BPM a step (a sixteenth note) lasts 0.125 s.
constexpr double kFramesPerStep = kSampleRate * 0.125;

struct NoteRecord {
  int track;
  int piece;     // index of the piece whose tick made the event due
  int velocity;  // 0 for a note off
};

// Drives the sequencer as the plug-in does: one tick per piece, then the due events of tracks 0
// to the returned index.
std::vector<NoteRecord> play(Sequencer& sequencer, int pieces, int frames = kPieceFrames,
                             int firstPiece = 0) {
  std::vector<NoteRecord> notes;
  for (int piece = firstPiece; piece < firstPiece + pieces; ++piece) {
    const int last = sequencer.tick(frames / kSampleRate);
    for (int t = 0; t <= last; ++t) {
      const int v = sequencer.takeNoteEvent(t);
      if (v >= 0) notes.push_back({t, piece, v});
    }
  }
  return notes;
}

std::vector<int> pieces(const std::vector<NoteRecord>& notes, int track, bool noteOn) {
  std::vector<int> result;
  for (const NoteRecord& n : notes)
    if (n.track == track && (n.velocity > 0) == noteOn) result.push_back(n.piece);
  return result;
}

// The piece of 64 frames that holds a moment given in steps of real time at 120 BPM.
int pieceAt(double realSteps) {
  return static_cast<int>(std::floor(realSteps * kFramesPerStep / kPieceFrames + 1e-9));
}

// The piece whose tick first moves the pattern's tick counter past tick (on the swung time axis).
// The counter follows the truncated position, so that happens once the swung position reaches the
// next whole tick; swing makes the first step of each pair last 1 + swing steps of real time.
int pieceWhenPassed(double tick, double swing) {
  const double swung = (tick + 1.0) / 1024.0;
  const double pair = 2.0 * std::floor(swung / 2.0);
  const double m = swung - pair;
  const double real = pair + (m < 1.0 ? m * (1.0 + swing) : (m - 2.0) * (1.0 - swing) + 2.0);
  const double frames = real * kFramesPerStep;
  return static_cast<int>(std::ceil(frames / kPieceFrames - 1e-9)) - 1;
}

}  // namespace

TEST(SequencerTiming, FirstPieceAdvancesByTheTruncatedPosition) {
  Sequencer sequencer;
  EXPECT_EQ(sequencer.tick(kPieceFrames / kSampleRate), -1);
  EXPECT_NEAR(sequencer.hostRelativePosition(), 64.0 / 6000.0, 1e-9);
  EXPECT_EQ(sequencer.tickCounter(), 10);
  // Later pieces of the same size move the counter by 10 or 11 ticks, following the position.
  for (int piece = 2; piece < 200; ++piece) {
    const int before = sequencer.tickCounter();
    sequencer.tick(kPieceFrames / kSampleRate);
    const int moved = (sequencer.tickCounter() - before + 16384) % 16384;
    EXPECT_TRUE(moved == 10 || moved == 11) << "piece " << piece << " moved " << moved;
  }
  EXPECT_EQ(sequencer.tick(0.0), -1);
}

// Steps on every sixteenth of track 0, each half a step long, played for two loops: every
// note-on and note-off lands on the piece that holds its moment in real time (to the tick). Swing
// stretches the first step of each pair to 1 + swing steps, so odd steps sound swing steps late.
TEST(SequencerTiming, NotesLandOnThePiecesOfTheirRealTime) {
  for (const float swingPercent : {0.0f, 50.0f, -50.0f, 20.0f}) {
    SCOPED_TRACE(swingPercent);
    Sequencer sequencer;
    sequencer.param(Sequencer::kSwing).setValue(swingPercent);
    for (int k = 0; k < 16; ++k) sequencer.addStep(0, 1024 * k, 512, 90);
    const double swing = swingPercent / 100.0;

    const int loops = 2;
    const auto notes = play(sequencer, static_cast<int>(loops * 16 * kFramesPerStep / kPieceFrames));
    std::vector<int> expectedOn;
    std::vector<int> expectedOff;
    for (int loop = 0; loop < loops; ++loop) {
      for (int k = 0; k < 16; ++k) {
        const double start = 1024.0 * (loop * 16 + k);
        expectedOn.push_back(pieceWhenPassed(start, swing));
        expectedOff.push_back(pieceWhenPassed(start + 512.0, swing));
      }
    }
    EXPECT_EQ(pieces(notes, 0, true), expectedOn);
    EXPECT_EQ(pieces(notes, 0, false), expectedOff);
    for (const NoteRecord& n : notes) EXPECT_TRUE(n.velocity == 0 || n.velocity == 90);
  }
}

TEST(SequencerTiming, TrackLengthsLoopIndependently) {
  Sequencer sequencer;
  const int lengths[3] = {12, 8, 16};
  for (int t = 0; t < 3; ++t) {
    sequencer.track(t).length = lengths[t];
    sequencer.addStep(t, 0, 1024, 100);
    sequencer.addStep(t, 3 * 1024, 1024, 100);
  }
  // Four loops of the pattern and a little more, so that every counter has wrapped.
  const int total = static_cast<int>(64 * kFramesPerStep / kPieceFrames) + 10;
  const auto notes = play(sequencer, total);
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(lengths[t]);
    std::vector<int> expected;
    for (int start = 0; pieceAt(start) < total; start += lengths[t]) {
      expected.push_back(pieceAt(start));
      if (pieceAt(start + 3) < total) expected.push_back(pieceAt(start + 3));
    }
    EXPECT_EQ(pieces(notes, t, true), expected);
  }
  // A length that does not divide the pattern keeps its own position; the others follow the
  // pattern's counter.
  const int counter = sequencer.tickCounter();
  ASSERT_LT(counter, 1024);
  EXPECT_EQ(sequencer.playState(0).tick, (4 * 16384 + counter) % (12 * 1024));
  EXPECT_EQ(sequencer.playState(1).tick, counter % (8 * 1024));
}

TEST(SequencerTiming, NoteOffAndNoteOnInOneTickLeaveTheNewNote) {
  Sequencer sequencer;
  sequencer.addStep(0, 0, 1024, 40);
  sequencer.addStep(0, 1024, 1024, 110);
  const auto notes = play(sequencer, 150);  // up to 1.6 steps
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].velocity, 40);
  EXPECT_EQ(notes[1].velocity, 110);  // the first note's off was replaced by the retrigger
  EXPECT_EQ(notes[1].piece, pieceAt(1.0));
}

TEST(SequencerTiming, TimingLoosenessShiftsNotesButPlaysEachOncePerLoop) {
  Sequencer::setRandomState(777);
  Sequencer sequencer;
  sequencer.param(Sequencer::kLooseTime).setValue(100.0f);
  for (int k = 0; k < 16; k += 2) sequencer.addStep(0, 1024 * k, 1024, 100);
  const int loops = 6;
  // Stop a step short of the end, so a note jittered early from the next loop cannot count.
  const auto notes =
      play(sequencer, static_cast<int>((loops * 16 - 1) * kFramesPerStep / kPieceFrames));
  const std::vector<int> on = pieces(notes, 0, true);
  ASSERT_EQ(on.size(), static_cast<size_t>(loops * 8));
  double largest = 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < on.size(); ++i) {
    const double nominal = 2.0 * static_cast<double>(i);
    const double offset = (on[i] + 0.5) * kPieceFrames / kFramesPerStep - nominal;  // steps
    largest = std::max(largest, std::fabs(offset));
    sum += std::fabs(offset);
  }
  EXPECT_LT(largest, 0.6);                                  // wanders near ±0.2 step
  EXPECT_GT(sum / static_cast<double>(on.size()), 0.03);   // but does wander
  const bool stillSounding = sequencer.playState(0).state == SeqPlayState::kSounding;
  EXPECT_EQ(pieces(notes, 0, false).size() + (stillSounding ? 1 : 0), on.size());
}

TEST(SequencerTiming, JumpsPlayNothingBetweenOldAndNewPosition) {
  Sequencer sequencer;
  for (int k = 0; k < 16; ++k) sequencer.addStep(0, 1024 * k, 256, 100);
  play(sequencer, 100);  // steps 0 and 1 have played; the position is near 1.07

  // Forward over steps 2..9, landing between steps: the next note is step 10, on time.
  sequencer.setPosition(9.5);
  auto notes = play(sequencer, 100);
  std::vector<int> on = pieces(notes, 0, true);
  ASSERT_FALSE(on.empty());
  EXPECT_EQ(on[0], pieceAt(0.5));  // half a step after the jump
  EXPECT_EQ(sequencer.playState(0).stepIndex, 11 % 16);

  // Backward onto a step: that step is where playing resumes, at once.
  sequencer.setPosition(4.0);
  notes = play(sequencer, 1);
  ASSERT_EQ(pieces(notes, 0, true).size(), 1u);
  EXPECT_EQ(sequencer.playState(0).stepIndex, 4);

  // One tick moving more than half a step is a jump too: nothing plays in it.
  notes = play(sequencer, 1, static_cast<int>(3 * kFramesPerStep));
  EXPECT_TRUE(pieces(notes, 0, true).empty());
  notes = play(sequencer, 200);
  EXPECT_FALSE(pieces(notes, 0, true).empty());  // and playing goes on afterwards
}

// Host positions may be negative (pre-roll) or large: every track position stays in its range and
// the sequencer keeps agreeing with the host modulo the pattern.
TEST(SequencerTiming, SetPositionWrapsAnyHostPosition) {
  struct Case {
    double steps;
    double expected;
  } cases[] = {{0.0, 0.0},      {5.25, 5.25},     {16.0, 0.0},   {-0.5, 15.5},   {-16.0, 0.0},
               {-17.25, 14.75}, {4000.5, 0.5},    {-1e-300, 0.0}, {1e15, 0.0},   {3e300, -1.0},
               {NAN, 0.0},      {INFINITY, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    Sequencer sequencer;
    sequencer.track(1).length = 12;
    sequencer.track(2).length = 1;
    for (int t = 0; t < 3; ++t) sequencer.addStep(t, 0, 512, 100);
    sequencer.setPosition(c.steps);
    const double position = sequencer.hostRelativePosition();
    EXPECT_GE(position, 0.0);
    EXPECT_LT(position, 16.0);
    if (c.expected >= 0.0) {
      EXPECT_DOUBLE_EQ(position, c.expected);
    }
    EXPECT_EQ(sequencer.loopingPosition(), position);
    EXPECT_GE(sequencer.tickCounter(), 0);
    EXPECT_LT(sequencer.tickCounter(), 16 * 1024);
    for (int t = 0; t < 8; ++t) {
      EXPECT_GE(sequencer.playState(t).tick, 0);
      EXPECT_LT(sequencer.playState(t).tick, sequencer.track(t).length * 1024);
    }
    play(sequencer, 400);  // keeps playing, every track comes round
    EXPECT_LT(sequencer.tickCounter(), 16 * 1024);
  }
}

TEST(SequencerNotes, StatesHandOutVelocityThenRelease) {
  Sequencer sequencer;
  sequencer.addStep(2, 0, 4096, 77);
  EXPECT_EQ(sequencer.takeNoteEvent(2), -1);  // nothing due yet
  EXPECT_EQ(sequencer.tick(kPieceFrames / kSampleRate), 2);
  EXPECT_EQ(sequencer.playState(2).state, SeqPlayState::kNoteOnDue);
  EXPECT_EQ(sequencer.takeNoteEvent(2), 77);
  EXPECT_EQ(sequencer.takeNoteEvent(2), -1);
  EXPECT_EQ(sequencer.playState(2).state, SeqPlayState::kSounding);

  EXPECT_EQ(sequencer.releaseAll(), 2);
  EXPECT_EQ(sequencer.takeNoteEvent(2), 0);
  EXPECT_EQ(sequencer.playState(2).state, SeqPlayState::kIdle);
  EXPECT_EQ(sequencer.releaseAll(), -1);

  for (int t : {-1, 8, 1000}) EXPECT_EQ(sequencer.takeNoteEvent(t), -1);

  play(sequencer, 50);
  sequencer.resetPlayState();
  EXPECT_EQ(sequencer.hostRelativePosition(), 0.0);
  EXPECT_EQ(sequencer.loopingPosition(), 0.0);
  EXPECT_EQ(sequencer.tickCounter(), 0);
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(sequencer.playState(t).stepIndex, -1);
    EXPECT_EQ(sequencer.playState(t).tick, 0);
    EXPECT_EQ(sequencer.playState(t).state, SeqPlayState::kIdle);
  }
  // After a reset the pattern starts again from its first step.
  EXPECT_EQ(sequencer.tick(kPieceFrames / kSampleRate), 2);
}

// A sounding note whose track is cleared gets its note-off instead of hanging until stop.
TEST(SequencerNotes, ClearingASoundingTrackEndsItsNote) {
  Sequencer sequencer;
  sequencer.addStep(0, 0, 8192, 100);
  ASSERT_EQ(play(sequencer, 1).size(), 1u);
  sequencer.clearTrack(0);
  const auto notes = play(sequencer, 1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].velocity, 0);
}

TEST(SequencerNotes, VelocityLooseness) {
  Sequencer sequencer;
  EXPECT_EQ(sequencer.humanizeVelocity(127), 127);
  EXPECT_EQ(sequencer.humanizeVelocity(1), 1);
  sequencer.param(Sequencer::kLooseVelo).setValue(100.0f);
  int lowest = 127;
  int highest = 1;
  for (int i = 0; i < 2000; ++i) {
    const int v = sequencer.humanizeVelocity(127);
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
    const int quiet = sequencer.humanizeVelocity(10);
    ASSERT_GE(quiet, 1);
    ASSERT_LE(quiet, 59);
  }
  EXPECT_GE(lowest, 77);  // 77 needs a draw of exactly 0
  EXPECT_LE(lowest, 78);
  EXPECT_EQ(highest, 127);
}

TEST(SequencerNotes, TimingJitterStaysNearItsAmplitude) {
  Sequencer::setRandomState(4242);
  Sequencer sequencer;
  float jitter = 0.0f;
  sequencer.updateTimingJitter(jitter, 0.01);
  EXPECT_EQ(jitter, 0.0f);  // no looseness: no offset
  sequencer.param(Sequencer::kLooseTime).setValue(100.0f);
  double sumSquares = 0.0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    sequencer.updateTimingJitter(jitter, kPieceFrames / kSampleRate);
    ASSERT_LT(std::fabs(jitter), 0.6f);
    sumSquares += static_cast<double>(jitter) * jitter;
  }
  // A first-order walk driven by uniform noise of amplitude A settles at a deviation of A / sqrt 3.
  EXPECT_NEAR(std::sqrt(sumSquares / n), 0.2 / std::sqrt(3.0), 0.02);
}

namespace {

// The editor holds the mutex on this thread; the audio thread's ticks run on another.
void tickWhileHeld(Sequencer& sequencer, int pieces) {
  std::lock_guard<std::mutex> editor(sequencer.mutex());
  std::thread audio([&] {
    for (int piece = 0; piece < pieces; ++piece) {
      EXPECT_EQ(sequencer.tick(kPieceFrames / kSampleRate), 0);
      for (int t = 0; t < 8; ++t) EXPECT_EQ(sequencer.takeNoteEvent(t), -1);
    }
  });
  audio.join();
}

}  // namespace

TEST(SequencerConcurrency, BusyMutexSkipsThePieceButTimeGoesOn) {
  Sequencer sequencer;
  sequencer.addStep(0, 0, 1024, 100);
  sequencer.addStep(0, 2048, 1024, 100);

  // One busy piece delays the step due in it by one piece.
  tickWhileHeld(sequencer, 1);
  EXPECT_NEAR(sequencer.hostRelativePosition(), 64.0 / 6000.0, 1e-12);
  EXPECT_EQ(sequencer.tickCounter(), 0);
  auto notes = play(sequencer, 1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].velocity, 100);
  EXPECT_EQ(sequencer.tickCounter(), 21);

  // A long hold: the counter catches up in one tick, which moves more than half a step and so
  // is a jump; the missed steps are not played late and playing goes on from the real position.
  sequencer.resetPlayState();
  tickWhileHeld(sequencer, 300);
  EXPECT_NEAR(sequencer.hostRelativePosition(), 300 * 64.0 / 6000.0, 1e-9);
  EXPECT_EQ(sequencer.tickCounter(), 0);
  notes = play(sequencer, 1);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(sequencer.tickCounter(), static_cast<int>(301 * 64.0 / 6000.0 * 1024));
  notes = play(sequencer, 1300, kPieceFrames, 301);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].piece, pieceAt(16.0));
  EXPECT_EQ(notes[0].velocity, 100);
}

TEST(SequencerConcurrency, AudioThreadOperationsNeverAllocate) {
  Sequencer sequencer;
  for (int t = 0; t < 8; ++t)
    for (int k = 0; k < 32; ++k) sequencer.addStep(t, 512 * k, 300, 100);
  sequencer.param(Sequencer::kLooseTime).setValue(100.0f);
  sequencer.param(Sequencer::kLooseVelo).setValue(100.0f);
  sequencer.param(Sequencer::kSwing).setValue(30.0f);
  int events = 0;
  testing_support::AllocationGuard guard;
  for (int piece = 0; piece < 20000; ++piece) {
    const int last = sequencer.tick(kPieceFrames / kSampleRate);
    for (int t = 0; t <= last; ++t) events += sequencer.takeNoteEvent(t) >= 0;
    if (piece % 5000 == 4999) {
      sequencer.releaseAll();
      sequencer.setPosition(-3.7);
    }
  }
  sequencer.resetPlayState();
  EXPECT_EQ(guard.count(), 0);
  EXPECT_GT(events, 1000);
}

TEST(SequencerEdits, AddKeepsStepsSortedWithinTheirCapacity) {
  Sequencer sequencer;
  const SeqStep* storage = sequencer.track(1).steps.data();
  sequencer.addStep(1, 2048, 1024, 90);
  sequencer.addStep(1, 0, 1024, 80);
  sequencer.addStep(1, 2048, 512, 70);  // goes before the equal one
  sequencer.addStep(1, 70000, -5, 300);  // fields clamped to their ranges
  const std::vector<SeqStep>& steps = sequencer.track(1).steps;
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].velocity, 80);
  EXPECT_EQ(steps[1].velocity, 70);
  EXPECT_EQ(steps[2].velocity, 90);
  EXPECT_EQ(steps[3].position, 0xFFFF);
  EXPECT_EQ(steps[3].length, 0);
  EXPECT_EQ(steps[3].velocity, 127);
  for (const SeqStep& s : steps) EXPECT_EQ(s.track, 1);
  EXPECT_EQ(sequencer.editCounter(), 4);

  for (int k = 4; k < 32; ++k) sequencer.addStep(1, 100 * k, 10, 100);
  EXPECT_EQ(steps.size(), 32u);
  sequencer.addStep(1, 0, 10, 100);  // the 33rd adds nothing but still counts as an edit
  EXPECT_EQ(steps.size(), 32u);
  EXPECT_EQ(sequencer.editCounter(), 33);
  EXPECT_EQ(sequencer.track(1).steps.data(), storage);

  sequencer.addStep(8, 0, 10, 100);  // no such track
  sequencer.addStep(-1, 0, 10, 100);
  EXPECT_EQ(sequencer.editCounter(), 33);
}

TEST(SequencerEdits, DeleteAndClear) {
  Sequencer sequencer;
  for (int t = 0; t < 8; ++t) {
    sequencer.addStep(t, 0, 100, 100);
    sequencer.addStep(t, 1024, 100, 100);
    sequencer.track(t).length = 8;
  }
  const int edits = sequencer.editCounter();
  sequencer.deleteStep(3, 0);
  EXPECT_EQ(sequencer.track(3).steps.size(), 1u);
  EXPECT_EQ(sequencer.track(3).steps[0].position, 1024);
  sequencer.deleteStep(3, 5);  // ignored
  sequencer.deleteStep(3, -1);
  sequencer.deleteStep(9, 0);
  EXPECT_EQ(sequencer.editCounter(), edits + 1);

  sequencer.clearTrack(2);
  EXPECT_TRUE(sequencer.track(2).steps.empty());
  EXPECT_EQ(sequencer.track(2).length, 16);
  EXPECT_EQ(sequencer.playState(2).stepIndex, 0);
  EXPECT_EQ(sequencer.track(1).steps.size(), 2u);
  EXPECT_EQ(sequencer.track(1).length, 8);
  sequencer.clearTrack(8);  // no such track
  EXPECT_EQ(sequencer.editCounter(), edits + 2);

  sequencer.clearTrack(Sequencer::kAllTracks);
  for (int t = 0; t < 8; ++t) {
    EXPECT_TRUE(sequencer.track(t).steps.empty());
    EXPECT_EQ(sequencer.track(t).length, 16);
  }
  EXPECT_EQ(sequencer.editCounter(), edits + 3);
}

TEST(SequencerEdits, StepAtTick) {
  Sequencer sequencer;
  sequencer.addStep(0, 1024, 1023, 100);
  sequencer.addStep(0, 4096, 512, 100);
  struct Case {
    int track;
    int tick;
    float expected;
  } cases[] = {
      {0, 1024, -1.0f},                  // the start is excluded
      {0, 1025, 1.0f / 1024.0f},         // progress over length + 1
      {0, 1536, 512.0f / 1024.0f},
      {0, 2046, 1022.0f / 1024.0f},
      {0, 2047, -1.0f},                  // the end is excluded
      {0, 4352, 1.0f + 256.0f / 513.0f},
      {0, 3000, -1.0f},
      {1, 1536, -1.0f},
      {-1, 1536, -1.0f},
      {8, 1536, -1.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(sequencer.stepAtTick(c.track, c.tick), c.expected) << c.track << " " << c.tick;
}
