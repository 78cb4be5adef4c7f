// Sequencer block: layout, round trip, and a reader that leaves a playable pattern whatever the bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "plugin/Sequencer.h"
#include "tests/support/TestSupport.h"

namespace {

// Measures before it writes: with a null buffer of size 0, writeState only returns the size it
// needs. The second call fills a buffer of exactly that size and must report the same count, so
// the two modes cannot drift apart.
std::vector<uint8_t> block(const Sequencer& sequencer) {
  std::vector<uint8_t> bytes(static_cast<size_t>(sequencer.writeState(nullptr, 0)));
  EXPECT_EQ(sequencer.writeState(bytes.data(), static_cast<int>(bytes.size())),
            static_cast<int>(bytes.size()));
  return bytes;
}

// Copies the bit pattern without conversion, so expected blocks compare byte for byte: -25.0f,
// whose bits are 0xC1C80000, is appended as 00 00 C8 C1.
void appendFloat(std::vector<uint8_t>& bytes, float v) {
  uint8_t raw[4];
  std::memcpy(raw, &v, 4);  // little-endian host
  bytes.insert(bytes.end(), raw, raw + 4);
}

// What the tick and the editor rely on, after any read.
void expectPlayable(Sequencer& sequencer, const std::vector<const SeqStep*>& storage) {
  // The ASSERT macros return from this helper only, not from the calling test. A caller that loops
  // must check HasFatalFailure itself if it wants to stop early.
  for (int t = 0; t < sequencer.trackCount(); ++t) {
    const SeqTrack& track = sequencer.track(t);
    ASSERT_GE(track.length, 1);
    ASSERT_LE(track.length, sequencer.patternLength());
    ASSERT_LE(track.steps.size(), 32u);
    // Storage must hold the pointers taken before the read. An equal pointer shows that the read
    // refilled the existing buffer and did not reallocate it.
    ASSERT_EQ(track.steps.data(), storage[static_cast<size_t>(t)]) << "step list moved";
    for (size_t i = 0; i < track.steps.size(); ++i) {
      ASSERT_EQ(track.steps[i].track, t);
      ASSERT_GE(track.steps[i].velocity, 1);
      ASSERT_LE(track.steps[i].velocity, 127);
      // Equal positions are allowed; only a step that lies before its predecessor breaks the
      // order.
      if (i > 0) {
        ASSERT_LE(track.steps[i - 1].position, track.steps[i].position);
      }
    }
  }
  // Playing exercises the pattern beyond its static fields. At 120 BPM the 300 pieces cover 300 *
  // 64 / 6000 = 3.2 steps; a tempo taken from the block changes that distance.
  for (int piece = 0; piece < 300; ++piece) {
    const int last = sequencer.tick(64 / 48000.0);
    ASSERT_LT(last, sequencer.trackCount());
    // The returned index is an upper bound, so tracks below it may have nothing due. With -1 the
    // loop does not run.
    for (int t = 0; t <= last; ++t) sequencer.takeNoteEvent(t);
  }
  // A negative host position has to wrap into the pattern: with 16 steps, -7.3 becomes 8.7. The
  // tick after it starts from the wrapped place.
  sequencer.setPosition(-7.3);
  sequencer.tick(64 / 48000.0);
}

// Call this before the read under test, since expectPlayable compares against these addresses
// afterwards.
std::vector<const SeqStep*> storageOf(const Sequencer& sequencer) {
  std::vector<const SeqStep*> storage;
  for (int t = 0; t < sequencer.trackCount(); ++t) storage.push_back(sequencer.track(t).steps.data());
  return storage;
}

// Gives track t 2 + 3 * t steps, from 2 on track 0 to 23 on track 7. That is 100 steps in all,
// each track within the capacity of 32, and a block of 16 + 600 + 20 = 636 bytes.
void fillPattern(Sequencer& sequencer) {
  for (int t = 0; t < 8; ++t)
    for (int k = 0; k < 2 + 3 * t; ++k) sequencer.addStep(t, 1000 * k + 7 * t, 300 + k, 20 + 13 * t + k);
  // Track 5 loops after one step but holds positions up to 16035, so steps beyond a track's loop
  // end must survive storage too.
  sequencer.track(2).length = 12;
  sequencer.track(5).length = 1;
  // The five values differ from each other and from the defaults, so a value that is lost or
  // swapped shows up in a comparison.
  sequencer.param(Sequencer::kBpm).setValue(97.0f);
  sequencer.param(Sequencer::kHostSync).setValue(1.0f);
  sequencer.param(Sequencer::kSwing).setValue(-31.0f);
  sequencer.param(Sequencer::kLooseTime).setValue(12.0f);
  sequencer.param(Sequencer::kLooseVelo).setValue(88.0f);
}

}  // namespace

TEST(SequencerState, Layout) {
  Sequencer empty;
  std::vector<uint8_t> expected;
  // An empty track takes two bytes, its step count and its length. Eight of them and five floats
  // give 16 + 20 = 36 bytes.
  for (int t = 0; t < 8; ++t) expected.insert(expected.end(), {0, 16});
  for (float v : {120.0f, 0.0f, 0.0f, 0.0f, 0.0f}) appendFloat(expected, v);
  EXPECT_EQ(block(empty), expected);
  EXPECT_EQ(expected.size(), 36u);

  Sequencer one;
  one.addStep(0, 0x1234, 0x0400, 100);
  // Position 0xBEEF lies far past the pattern's 16384 ticks and is still written unchanged, low
  // byte first.
  one.addStep(6, 0xBEEF, 0x0101, 1);
  one.track(0).length = 12;
  one.param(Sequencer::kSwing).setValue(-25.0f);
  // After count and length, each step takes six bytes: position, length and velocity as 16-bit
  // values. The step's track is not stored; it follows from the place in the block.
  expected = {1, 12, 0x34, 0x12, 0x00, 0x04, 100, 0};
  for (int t = 1; t < 8; ++t) {
    if (t == 6) {
      expected.insert(expected.end(), {1, 16, 0xEF, 0xBE, 0x01, 0x01, 1, 0});
    } else {
      expected.insert(expected.end(), {0, 16});
    }
  }
  for (float v : {120.0f, 0.0f, -25.0f, 0.0f, 0.0f}) appendFloat(expected, v);
  EXPECT_EQ(block(one), expected);
}

TEST(SequencerState, RoundTripRestoresEverything) {
  Sequencer source;
  fillPattern(source);
  const std::vector<uint8_t> bytes = block(source);

  Sequencer copy;
  copy.addStep(4, 5, 5, 5);  // replaced by the read
  // However many steps a block holds, the whole read counts as a single edit.
  const int edits = copy.editCounter();
  EXPECT_EQ(copy.readState(bytes.data(), static_cast<int>(bytes.size()), 0x00020003),
            static_cast<int>(bytes.size()));
  EXPECT_EQ(copy.editCounter(), edits + 1);
  EXPECT_EQ(block(copy), bytes);
  // Equal blocks alone would miss a field that the writer leaves out, so the patterns are compared
  // directly as well. The size check is fatal because the loop below indexes both lists.
  for (int t = 0; t < 8; ++t) {
    ASSERT_EQ(copy.track(t).steps.size(), source.track(t).steps.size());
    EXPECT_EQ(copy.track(t).length, source.track(t).length);
    for (size_t i = 0; i < copy.track(t).steps.size(); ++i) {
      const SeqStep& a = copy.track(t).steps[i];
      const SeqStep& b = source.track(t).steps[i];
      EXPECT_EQ(a.position, b.position);
      EXPECT_EQ(a.length, b.length);
      EXPECT_EQ(a.velocity, b.velocity);
      EXPECT_EQ(a.track, t);
    }
  }
  for (int i = 0; i < Sequencer::kParamCount; ++i)
    EXPECT_EQ(copy.param(i).value, source.param(i).value) << copy.param(i).name;
}

// Blocks the writer never makes: each leaves a valid pattern and the fields after it still align.
TEST(SequencerState, MalformedFieldsAreMadeValid) {
  // An empty positions or velocities list means that only the step count and the length are
  // checked for that case.
  struct Case {
    const char* what;
    std::vector<uint8_t> track0;  // the first track's bytes; seven empty tracks follow
    size_t steps;
    int length;
    std::vector<int> positions;
    std::vector<int> velocities;
  };
  std::vector<uint8_t> many = {127, 16};
  // The count byte is signed, so 127 is the largest count it can express. The reader keeps 32
  // steps but must still consume the other 95 records, 570 bytes, to reach track 1.
  for (int k = 0; k < 127; ++k) many.insert(many.end(), {static_cast<uint8_t>(k), 0, 1, 0, 50, 0});
  // A count of 0xFF reads as -1 and is followed by no step records. Lengths outside 1 to 16 become
  // 16. In the unsorted case, positions 2048, 512, 1024 carry velocities 10, 20, 30 and come out
  // sorted with their velocities attached. Velocity 0 rises to 1, and 0x012C, which is 300, drops
  // to 127.
  const Case cases[] = {
      {"stored count 0", {0, 8}, 0, 8, {}, {}},
      {"negative count", {0xFF, 16}, 0, 16, {}, {}},
      {"length 0", {0, 0}, 0, 16, {}, {}},
      {"negative length", {0, 0xFD}, 0, 16, {}, {}},
      {"length beyond the pattern", {0, 40}, 0, 16, {}, {}},
      {"length 1", {0, 1}, 0, 1, {}, {}},
      {"count beyond the capacity", many, 32, 16, {}, {}},
      {"unsorted steps", {3, 16, 0, 8, 1, 0, 10, 0, 0, 2, 1, 0, 20, 0, 0, 4, 1, 0, 30, 0}, 3, 16,
       {512, 1024, 2048}, {20, 30, 10}},
      {"velocities out of range", {2, 16, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0x2C, 0x01}, 2, 16, {0, 1},
       {1, 127}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = c.track0;
    for (int t = 1; t < 8; ++t) bytes.insert(bytes.end(), {0, 16});
    for (float v : {133.0f, 1.0f, 17.0f, 3.0f, 4.0f}) appendFloat(bytes, v);

    Sequencer sequencer;
    const auto storage = storageOf(sequencer);
    EXPECT_EQ(sequencer.readState(bytes.data(), static_cast<int>(bytes.size()), 0x00020003),
              static_cast<int>(bytes.size()));
    const SeqTrack& track = sequencer.track(0);
    EXPECT_EQ(track.steps.size(), c.steps);
    EXPECT_EQ(track.length, c.length);
    // The second bound keeps the loop inside the list when the non-fatal size check above has
    // already failed.
    for (size_t i = 0; i < c.positions.size() && i < track.steps.size(); ++i)
      EXPECT_EQ(track.steps[i].position, c.positions[i]);
    for (size_t i = 0; i < c.velocities.size() && i < track.steps.size(); ++i)
      EXPECT_EQ(track.steps[i].velocity, c.velocities[i]);
    // The values after the tracks were found where they belong.
    EXPECT_EQ(sequencer.param(Sequencer::kBpm).value, 133.0f);
    EXPECT_EQ(sequencer.param(Sequencer::kSwing).value, 17.0f);
    EXPECT_EQ(sequencer.param(Sequencer::kLooseVelo).value, 4.0f);
    expectPlayable(sequencer, storage);
  }
}

// Every prefix is read from a buffer of exactly that size, so the sanitizer sees any read past it.
TEST(SequencerState, EveryPrefixOfABlockLeavesAPlayablePattern) {
  Sequencer source;
  fillPattern(source);
  const std::vector<uint8_t> bytes = block(source);
  for (size_t n = 0; n <= bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
    Sequencer sequencer;
    // The target starts full, so an old step that outlives a truncated read makes kept larger than
    // whole. Even the empty prefix must leave no steps.
    fillPattern(sequencer);
    const auto storage = storageOf(sequencer);
    sequencer.readState(prefix.empty() ? nullptr : prefix.data(), static_cast<int>(n), 0x00020003);
    // A step is kept only when all its bytes were there.
    size_t whole = 0;
    int position = 0;
    for (int t = 0; t < 8; ++t) {
      // Recomputes the expected count from the full block. Track 0 has 2 steps, so n = 8 holds its
      // header and one step, n = 13 still only one, and n = 14 both. Position keeps growing past
      // n, which makes the counts of later tracks 0.
      const int count = position < static_cast<int>(n) ? bytes[static_cast<size_t>(position)] : 0;
      position += 2;
      for (int k = 0; k < count; ++k, position += 6) whole += position + 6 <= static_cast<int>(n);
    }
    size_t kept = 0;
    for (int t = 0; t < 8; ++t) kept += sequencer.track(t).steps.size();
    EXPECT_EQ(kept, whole);
    expectPlayable(sequencer, storage);
  }
}

TEST(SequencerState, RandomBytesLeaveAPlayablePattern) {
  // A fixed seed and plain modulo arithmetic give the same byte sequences on each run, so a
  // failing round can be reproduced.
  std::mt19937 random(20261227);
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> bytes(random() % 600);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    // Keep some counts small so that later tracks and the values are reached as well.
    if (round % 2 == 0)
      for (size_t i = 0; i < bytes.size(); i += 1 + random() % 40) bytes[i] %= 6;
    Sequencer sequencer;
    const auto storage = storageOf(sequencer);
    sequencer.readState(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()),
                        static_cast<int>(random() % 0x30000));
    expectPlayable(sequencer, storage);
    // Without this, a fatal failure inside expectPlayable would end only that call and the
    // remaining rounds would run on.
    if (HasFatalFailure()) return;
  }
}

// The editor and state reads replace step lists while the audio thread plays them.
TEST(SequencerState, ReadsAndEditsWhileTheAudioThreadPlays) {
  Sequencer sequencer;
  Sequencer source;
  fillPattern(source);
  const std::vector<uint8_t> bytes = block(source);
  std::atomic<bool> stop{false};
  // Drains due events as a player would, so note states keep changing while the other thread
  // edits.
  std::thread audio([&] {
    while (!stop.load()) {
      const int last = sequencer.tick(16 / 48000.0);
      for (int t = 0; t <= last; ++t) sequencer.takeNoteEvent(t);
    }
  });
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    // The extra 1 lets n reach the full block size; smaller values cut the block anywhere, down to
    // nothing.
    const int n = static_cast<int>(random() % (bytes.size() + 1));
    sequencer.readState(bytes.data(), n, 0x00020003);
    sequencer.addStep(static_cast<int>(random() % 8), static_cast<int>(random() % 16384), 512, 100);
    // The chosen track may be empty at this point; an index without a step is ignored.
    sequencer.deleteStep(static_cast<int>(random() % 8), 0);
    if (round % 100 == 0) sequencer.clearTrack(Sequencer::kAllTracks);
  }
  // The flag must be set before the join, or the audio loop would never end. Nothing is asserted
  // while both threads run; the sizes are checked once this thread is alone again.
  stop = true;
  audio.join();
  for (int t = 0; t < 8; ++t) EXPECT_LE(sequencer.track(t).steps.size(), 32u);
}
