// Undo history: the counts through edits, undos and the ring's wrap, and the undo key table.
#include <gtest/gtest.h>

#include <string>

#include "plugin/UndoHistory.h"

namespace {

// A mix told apart by its names: the sound "after edit n".
BlobMix mixAfter(int edit) {
  BlobMix mix;
  mix.a.name = "A" + std::to_string(edit);
  mix.b.name = "B" + std::to_string(edit);
  mix.a.timeCurves[2][5] = 12.0f + 0.01f * static_cast<float>(edit);
  return mix;
}

// Starts a history at sound 0 and makes edits 1..n.
void makeEdits(UndoHistory& history, BlobMix& track, int from, int to) {
  for (int edit = from; edit <= to; ++edit) {
    track = mixAfter(edit);
    EXPECT_TRUE(history.save(track, false));
  }
}

}  // namespace

TEST(UndoHistory, CountsThroughEditsUndosAndNewEdits) {
  UndoHistory history;
  BlobMix track = mixAfter(0);
  EXPECT_TRUE(history.empty());
  EXPECT_FALSE(history.save(track, true));  // a restart is no edit
  EXPECT_EQ(history.stepsAvailable(-1), 0);
  EXPECT_EQ(history.stepsAvailable(1), 0);
  EXPECT_EQ(history.stepsAvailable(0), -1);

  makeEdits(history, track, 1, 1);
  EXPECT_EQ(history.stepsAvailable(-1), 1);
  EXPECT_EQ(history.stepsAvailable(1), 0);
  EXPECT_TRUE(history.step(-1, track));
  EXPECT_EQ(track.a.name, "A0");
  EXPECT_EQ(track.a.timeCurves[2][5], 12.0f);
  EXPECT_EQ(history.stepsAvailable(-1), 0);
  EXPECT_EQ(history.stepsAvailable(1), 1);
  EXPECT_TRUE(history.step(1, track));
  EXPECT_EQ(track.b.name, "B1");

  // Five edits, three undos, one new edit: the two undone steps are gone.
  history.save(mixAfter(0), true);
  makeEdits(history, track, 1, 5);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(history.step(-1, track));
  EXPECT_EQ(track.a.name, "A2");
  makeEdits(history, track, 6, 6);
  EXPECT_EQ(history.stepsAvailable(-1), 3);
  EXPECT_EQ(history.stepsAvailable(1), 0);
  EXPECT_TRUE(history.step(-1, track));
  EXPECT_EQ(track.a.name, "A2");  // edit 6 followed edit 2
}

TEST(UndoHistory, RingKeepsTheLast88Steps) {
  UndoHistory history;
  BlobMix track = mixAfter(0);
  history.save(track, true);
  makeEdits(history, track, 1, 100);
  EXPECT_EQ(history.stepsAvailable(-1), 88);
  EXPECT_FALSE(history.step(-89, track));
  EXPECT_EQ(track.a.name, "A100");
  EXPECT_TRUE(history.step(-88, track));
  EXPECT_EQ(track.a.name, "A12");
  EXPECT_EQ(history.stepsAvailable(-1), 0);
  EXPECT_EQ(history.stepsAvailable(1), 88);
  EXPECT_TRUE(history.step(88, track));
  EXPECT_EQ(track.a.name, "A100");
  // Exactly 88 edits: all of them can be undone, back to the restart's sound.
  history.save(mixAfter(0), true);
  makeEdits(history, track, 1, 88);
  EXPECT_EQ(history.stepsAvailable(-1), 88);
  EXPECT_TRUE(history.step(-88, track));
  EXPECT_EQ(track.a.name, "A0");
}

TEST(UndoHistory, StepsOutsideTheRangeDoNothing) {
  UndoHistory history;
  BlobMix track = mixAfter(7);
  EXPECT_FALSE(history.step(-1, track));  // nothing stored yet
  EXPECT_FALSE(history.step(0, track));
  history.save(mixAfter(0), true);
  makeEdits(history, track, 1, 1);
  EXPECT_FALSE(history.step(-2, track));
  EXPECT_FALSE(history.step(1, track));
  EXPECT_EQ(track.a.name, "A1");
  EXPECT_EQ(history.position(), 1);
  // The first save of an empty history starts it, whatever the flag.
  UndoHistory fresh;
  EXPECT_FALSE(fresh.save(track, false));
  EXPECT_EQ(fresh.stepsAvailable(-1), 0);
}

TEST(UndoHistory, KeyTable) {
  struct Case {
    const char* what;
    int key;
    bool shift, ctrl, alt, isUp;
    int step;
  };
  const Case cases[] = {
      {"Ctrl+Z", 90, false, true, false, false, -1},
      {"Ctrl+Shift+Z", 90, true, true, false, false, 1},
      {"Ctrl+Alt+Z", 90, false, true, true, false, 0},
      {"Ctrl+Shift+Alt+Z", 90, true, true, true, false, 0},
      {"Z alone", 90, false, false, false, false, 0},
      {"Shift+Z", 90, true, false, false, false, 0},
      {"release of Ctrl+Z", 90, false, true, false, true, 0},
      {"Ctrl+Y", 89, false, true, false, false, 0},
      {"Ctrl+z as a character code", 122, false, true, false, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(undoKeyStep(c.key, c.shift, c.ctrl, c.alt, c.isUp), c.step) << c.what;
  }
}
