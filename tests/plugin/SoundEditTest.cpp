// The plug-in's sound edits: undo snapshots from construction, the undo keys, mirroring by the
// "Transform" position and saving blob files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugin/Paths.h"
#include "plugin/Tambrel.h"
#include "core/Files.h"
#include "tests/support/TestSupport.h"

using testing_support::TempDataRoot;

namespace {

// Reshapes the inner points of each band curve and leaves both end points alone, so the curve
// stays anchored. Power 1 would put point 24 at 40; power 1.3 gives 80 * 0.5^1.3, about 32.5. The
// closing update() is needed because the points are written directly.
void bend(Blob& blob, float power) {
  for (Curve& x : blob.bandCurves)
    for (size_t i = 1; i + 1 < x.size(); ++i)
      x[i] = 80.0f * std::pow(static_cast<float>(i) / 48.0f, power);
  blob.update();
}

}  // namespace

TEST(SoundEdits, FirstEditOfAFreshInstanceCanBeUndoneAndMarksIt) {
  TempDataRoot root;
  Tambrel t;
  EXPECT_EQ(t.undoStepsAvailable(-1), 0);
  EXPECT_EQ(t.modificationCount(), 0);
  Blob& a = t.engine().tracks[0].sounds.a;
  const CurveFamily fresh = a.bandCurves;
  bend(a, 1.3f);
  // bend() writes straight into the blob, so the edit is counted and becomes undoable only with
  // this call.
  t.saveUndoSnapshot(false);
  EXPECT_EQ(t.modificationCount(), 1);
  EXPECT_EQ(t.undoStepsAvailable(-1), 1);
  t.stepUndo(-1);
  EXPECT_EQ(a.bandCurves, fresh);
  EXPECT_EQ(t.modificationCount(), 1);  // undoing is no new edit
  t.stepUndo(1);
  EXPECT_NE(a.bandCurves, fresh);
}

TEST(SoundEdits, UndoKeysStepTheSelectedTracksHistory) {
  TempDataRoot root;
  Tambrel t;
  t.setSelectedTrack(4);
  t.saveUndoSnapshot(true);  // selecting a track restarts the history
  BlobMix& sounds = t.engine().tracks[4].sounds;
  // The history now holds the restart state and three edits, with "edit 3" current, so the first
  // undo lands on "edit 2".
  for (int edit = 1; edit <= 3; ++edit) {
    sounds.b.name = "edit " + std::to_string(edit);
    t.saveUndoSnapshot(false);
  }
  struct Press {
    iplug::IKeyPress key;
    bool isUp;
    bool handled;
    const char* name;  // slot B's name afterwards
  };
  // The rows form one sequence: each press starts from the position the previous one left. The
  // three flags are Shift, Ctrl and Alt. The handled value tells whether the key was consumed, not
  // whether a sound changed, so the last redo still expects true.
  const Press presses[] = {
      {iplug::IKeyPress("z", 90, false, true, false), false, true, "edit 2"},
      {iplug::IKeyPress("z", 90, false, true, false), false, true, "edit 1"},
      {iplug::IKeyPress("z", 90, false, true, false), true, false, "edit 1"},   // release
      {iplug::IKeyPress("z", 90, false, true, true), false, false, "edit 1"},   // Ctrl+Alt+Z
      {iplug::IKeyPress("Z", 90, true, true, false), false, true, "edit 2"},    // redo
      {iplug::IKeyPress("z", 90, false, false, false), false, false, "edit 2"},  // plain Z
      {iplug::IKeyPress("Z", 90, true, true, false), false, true, "edit 3"},
      {iplug::IKeyPress("Z", 90, true, true, false), false, true, "edit 3"},    // nothing to redo
  };
  for (const Press& p : presses) {
    EXPECT_EQ(t.handleUndoKey(p.key, p.isUp), p.handled);
    EXPECT_EQ(sounds.b.name, p.name);
  }
  EXPECT_EQ(t.engine().tracks[0].sounds.b.name, "");  // other tracks untouched
}

TEST(SoundEdits, MirrorFollowsTheTransformPosition) {
  struct Case {
    float transform;  // normalized
    bool mirrorsA, mirrorsB;
  };
  const Case cases[] = {{0.0f, true, false}, {0.5f, true, true}, {1.0f, false, true}};
  for (const Case& c : cases) {
    TempDataRoot root;
    Tambrel t;
    t.setSelectedTrack(2);
    t.saveUndoSnapshot(true);
    BlobMix& sounds = t.engine().tracks[2].sounds;
    bend(sounds.a, 1.3f);
    bend(sounds.b, 0.8f);
    // A copy, taken after both bends; sounds is a reference and will show the mirrored curves.
    const BlobMix before = sounds;
    t.engine().trackParam(2, TrackParam::kTransform).setNormalized(c.transform);
    // Read after the parameter change, so that the difference checked below comes from mirroring
    // alone.
    const int modifications = t.modificationCount();
    t.mirrorTrackSounds(MirrorAxis::kFrequency);
    EXPECT_EQ(sounds.a.bandCurves != before.a.bandCurves, c.mirrorsA) << c.transform;
    EXPECT_EQ(sounds.b.bandCurves != before.b.bandCurves, c.mirrorsB) << c.transform;
    if (c.mirrorsA) {
      // Points 10 and 38 are partners because 10 + 38 = 48, the last index. bend() puts point 38
      // near 59.05, so point 10 should move from about 10.4 to about 20.95.
      EXPECT_NEAR(sounds.a.bandCurves[0][10], 80.0f - before.a.bandCurves[0][38], 1e-3f);
    }
    // One step even at 0.5, where both slots change: a single snapshot covers the pair.
    EXPECT_EQ(t.undoStepsAvailable(-1), 1);
    EXPECT_EQ(t.modificationCount(), modifications + 1);
  }
}

TEST(SoundEdits, SaveBlobFileMakesFoldersAndWritesOneRecord) {
  TempDataRoot root;
  Tambrel t;
  Blob blob;
  bend(blob, 1.2f);
  // With false the name is taken relative to the sounds folder and gets the ".blob" extension.
  ASSERT_TRUE(t.saveBlobFile(blob, "kicks/deep", false));
  const std::vector<uint8_t> file = readFileBytes(soundsFolderPath() + "kicks/deep.blob");
  EXPECT_EQ(file, blob.toBytes());
  EXPECT_EQ(file.size(), 1137u);
  // A full path is taken as it is; a name like a menu command is still a file.
  const std::string full = root.path() + "elsewhere/Save Blob.blob";
  ASSERT_TRUE(t.saveBlobFile(blob, full, true));
  EXPECT_EQ(readFileBytes(full), blob.toBytes());
  t.engine().loadTrackSound(1, 0, "kicks/deep");
  EXPECT_EQ(t.engine().tracks[1].sounds.a.name, "kicks/deep");
  EXPECT_EQ(t.engine().tracks[1].sounds.a.toBytes(), blob.toBytes());
  // An unwritable path reports failure.
  ASSERT_TRUE(writeFile("x", 1, root.path() + "file", true));
  // "file" was just written as a plain file, so no folder of that name can be made.
  EXPECT_FALSE(t.saveBlobFile(blob, root.path() + "file/inside.blob", true));
}
