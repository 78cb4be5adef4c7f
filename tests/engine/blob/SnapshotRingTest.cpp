// The UI-to-audio hand-over ring: what is published, what is held back, and a two-thread run.
#include "engine/blob/SnapshotRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Stands in for Blob: a copy whose every element carries the generation it was copied from.
struct Shape {
  int changeCount = 0;
  int present = 1;
  int values[256] = {};
  void assign(const Shape& source, bool /*withName*/) {
    for (int i = 0; i < 256; ++i) values[i] = source.values[i];
    ++changeCount;
  }
  void edit(int generation) {
    for (int& v : values) v = generation;
    ++changeCount;
  }
};

}  // namespace

TEST(SnapshotRing, PublishesOnlyChangesAndTheLatestForm) {
  SnapshotRing<Shape> ring;
  Shape ui;
  ui.edit(1);
  EXPECT_TRUE(ring.publish(ui));
  EXPECT_FALSE(ring.publish(ui));  // unchanged
  EXPECT_EQ(ring.acquire().values[0], 1);

  ui.edit(2);
  ui.edit(3);  // two edits between idle ticks reach the audio thread once, as the latest
  EXPECT_TRUE(ring.publish(ui));
  EXPECT_FALSE(ring.publish(ui));
  EXPECT_EQ(ring.acquire().values[0], 3);
  EXPECT_EQ(ring.acquire().changeCount, ui.changeCount);

  ui.present = 0;  // emptied slot: presence alone is a change
  EXPECT_TRUE(ring.publish(ui));
  EXPECT_EQ(ring.acquire().present, 0);
}

TEST(SnapshotRing, NeverOverwritesTheEntryTheAudioThreadHolds) {
  SnapshotRing<Shape> ring;
  Shape ui;
  ui.edit(1);
  ASSERT_TRUE(ring.publish(ui));
  const Shape& held = ring.acquire();
  ASSERT_EQ(held.values[0], 1);

  // The audio thread is stalled: three more entries fit, the fourth would overwrite `held`.
  for (int g = 2; g <= 4; ++g) {
    ui.edit(g);
    EXPECT_TRUE(ring.publish(ui)) << g;
  }
  ui.edit(5);
  EXPECT_FALSE(ring.publish(ui));
  EXPECT_EQ(held.values[0], 1);
  EXPECT_EQ(held.values[255], 1);

  // Once the audio thread takes the newest entry, the held-back edit goes through.
  EXPECT_EQ(ring.acquire().values[0], 4);
  EXPECT_TRUE(ring.publish(ui));
  EXPECT_EQ(ring.acquire().values[0], 5);
}

TEST(SnapshotRingThreads, AudioSeesOnlyCompleteEntriesAndTheLastEdit) {
  SnapshotRing<Shape> ring;
  constexpr int kEdits = 20000;
  std::atomic<int> done{0};
  std::atomic<int> torn{0};
  int lastSeen = 0;

  std::thread audio([&] {
    for (;;) {
      const bool finished = done.load(std::memory_order_acquire) != 0;
      const Shape& s = ring.acquire();
      const int g = s.values[0];
      for (int i = 0; i < 256; i += 17) {
        if (s.values[i] != g) torn.fetch_add(1);
      }
      std::this_thread::yield();
      if (s.values[255] != g) torn.fetch_add(1);  // still intact after a pause
      if (g < lastSeen) torn.fetch_add(1);        // never goes back in time
      lastSeen = g;
      if (finished && g == kEdits) break;
    }
  });

  Shape ui;
  for (int g = 1; g <= kEdits; ++g) {
    ui.edit(g);
    if ((g & 7) == 0) ring.publish(ui);  // several edits per tick, as the editor makes them
  }
  done.store(1, std::memory_order_release);
  while (!ring.publish(ui) && ring.newestUnsynchronised().values[0] != kEdits) {
    std::this_thread::yield();
  }
  audio.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(lastSeen, kEdits);
}

#include "engine/blob/BlobRing.h"

TEST(BlobRing, CarriesTheBlobButNotItsNameAndMixAssignCopiesNames) {
  BlobMix ui;
  ui.a.name = "Kick 1";
  ui.a.timeCurves[3][10] += 0.5f;
  ui.a.update();
  ui.b.present = 0;
  BlobRing ringA, ringB;
  ASSERT_TRUE(ringA.publish(ui.a));
  ASSERT_TRUE(ringB.publish(ui.b));
  const Blob& a = ringA.acquire();
  EXPECT_EQ(a.timeCurves[3][10], ui.a.timeCurves[3][10]);
  EXPECT_EQ(a.endPosition, ui.a.endPosition);
  EXPECT_EQ(a.changeCount, ui.a.changeCount);
  EXPECT_TRUE(a.name.empty());  // the audio thread has no use for names
  EXPECT_EQ(ringB.acquire().present, 0);

  BlobMix copy;
  BlobMix::assign(copy, ui);
  EXPECT_EQ(copy.a.name, "Kick 1");
  EXPECT_EQ(copy.b.present, 0);
  EXPECT_EQ(copy.a.timeCurves[3][10], ui.a.timeCurves[3][10]);
}
