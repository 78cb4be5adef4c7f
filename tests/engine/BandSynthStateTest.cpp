// Engine block measuring and refusal, and loading ".blob" sounds into track slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/BandSynth.h"
#include "core/Files.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks that engine state survives a trip through bytes and that bad bytes change nothing.
// blockOf takes a snapshot by calling writeState twice, first with a null buffer to learn the size
// and then to fill it, and the block test compares such snapshots around every cut-short read. The
// sound test writes variants of one record, made by bentBlob, into a temporary folder. It then
// loads them by name into a single slot and compares that slot with the record or with the values
// it held before.
std::vector<uint8_t> blockOf(const BandSynth& synth) {
  std::vector<uint8_t> bytes(static_cast<size_t>(synth.writeState(nullptr, 0)));
  EXPECT_EQ(synth.writeState(bytes.data(), static_cast<uint32_t>(bytes.size())),
            static_cast<int>(bytes.size()));
  return bytes;
}

// Bends only the interior points and leaves both ends of each curve as Blob() sets them. With bend
// 1.3, point 24 becomes 80 x 0.5^1.3, about 32.5 instead of 40.
Blob bentBlob(float bend) {
  Blob blob;
  for (Curve& x : blob.bandCurves)
    for (size_t i = 1; i + 1 < x.size(); ++i)
      x[i] = 80.0f * std::pow(static_cast<float>(i) / 48.0f, bend);
  blob.update();
  return blob;
}

}  // namespace

TEST(EngineBlock, MeasuresWritesAndRefusesWhatIsCutShort) {
  BandSynth synth;
  synth.tracks[1].sounds.a.name = "toms/low";
  synth.tracks[1].sounds.a.editCount = 2;
  synth.tracks[4].sounds.b.present = 0;
  synth.soloTrack = 2;
  const std::vector<uint8_t> block = blockOf(synth);
  // A short buffer skips what does not fit but still counts it.
  std::vector<uint8_t> small(100, 0xEE);
  EXPECT_EQ(synth.writeState(small.data(), 100), static_cast<int>(block.size()));
  // 2 + 24 x 4 = 98 bytes are filled, and the two bytes left cannot hold a four-byte value.
  EXPECT_TRUE(std::equal(small.begin(), small.begin() + 98, block.begin()));  // version, 24 values
  EXPECT_EQ(small[98], 0xEE);  // the 25th value does not fit: skipped whole
  EXPECT_EQ(small[99], 0xEE);

  BandSynth other;
  // This engine still has its default state, so the size has to come from the bytes passed in.
  EXPECT_EQ(other.measureState(block.data(), static_cast<uint32_t>(block.size())),
            static_cast<int>(block.size()));
  const std::vector<uint8_t> untouched = blockOf(other);
  // The fixed cuts sit around the layout's borders: the values end at 2 + 281 x 4 = 1126, the
  // first sound record starts at 1128, and 1140 falls 12 bytes inside it.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{500}, size_t{1127}, size_t{1128},
                     size_t{1140}, block.size() / 2, block.size() - 2, block.size() - 1}) {
    EXPECT_EQ(other.readState(block.data(), static_cast<uint32_t>(cut)), 0) << cut;
    EXPECT_EQ(other.keepEffectValues, 0) << cut;
    EXPECT_TRUE(blockOf(other) == untouched) << cut;
  }
  // A sound record whose version byte is not 0 or 1 cannot be read: the block is refused.
  std::vector<uint8_t> badRecord = block;
  const size_t firstRecord = 2 + 281 * 4 + 1 + 1;  // track 0, slot A: present, empty name
  // Stops the test if the layout has moved, before the wrong byte is changed.
  ASSERT_EQ(badRecord[firstRecord], 1);
  badRecord[firstRecord] = 2;
  EXPECT_EQ(other.readState(badRecord.data(), static_cast<uint32_t>(badRecord.size())), 0);

  EXPECT_EQ(other.readState(block.data(), static_cast<uint32_t>(block.size())),
            static_cast<int>(block.size()));
  EXPECT_EQ(other.keepEffectValues, 1);
  EXPECT_EQ(other.tracks[1].sounds.a.name, "toms/low");
  EXPECT_EQ(other.tracks[1].sounds.a.editCount, 1);  // the mark says edited, not how often
  EXPECT_EQ(other.tracks[4].sounds.b.name, "<off>");
  EXPECT_EQ(other.soloTrack, 2);
}

TEST(EngineBlock, LoadTrackSoundTakesOnlyAWholeRecord) {
  testing_support::TempFolder folder;
  BandSynth synth;
  synth.soundFolder = folder.path();
  const std::vector<uint8_t> record = bentBlob(1.3f).toBytes();
  std::vector<uint8_t> longer = record;
  longer.push_back(0);
  std::vector<uint8_t> badVersion = record;
  badVersion[0] = 7;
  ASSERT_TRUE(writeFile(record.data(), record.size(), folder.path() + "hats/open.blob", true));
  ASSERT_TRUE(writeFile(record.data(), record.size(), folder.path() + "Disable.blob", true));
  // The dot inside this name must not be taken for the start of an extension.
  ASSERT_TRUE(writeFile(record.data(), record.size(), folder.path() + "Tom 1.5.blob", true));
  ASSERT_TRUE(writeFile(record.data(), record.size() - 1, folder.path() + "short.blob", true));
  ASSERT_TRUE(writeFile(longer.data(), longer.size(), folder.path() + "long.blob", true));
  ASSERT_TRUE(writeFile(badVersion.data(), badVersion.size(), folder.path() + "v7.blob", true));
  ASSERT_TRUE(writeFile("", 0, folder.path() + "empty.blob", true));

  struct Case {
    const char* name;
    bool loads;
    const char* slotName;
  };
  const Case cases[] = {
      {"hats/open", true, "hats/open"},
      {"hats/open.blob", true, "hats/open"},
      {"Disable", true, "Disable"},  // a menu command's text is still only a file name
      {"Tom 1.5", true, "Tom 1.5"},
      {"short", false, ""},
      {"long", false, ""},
      {"v7", false, ""},
      {"empty", false, ""},
      {"missing", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    Blob& slot = synth.tracks[6].sounds.b;
    // All cases share this slot, so it is reset each time; otherwise an earlier load could pass
    // for a later one.
    slot = Blob();
    slot.name = "before";
    slot.editCount = 3;
    slot.present = 0;
    const int changes = slot.changeCount;
    synth.loadTrackSound(6, 1, c.name);
    if (c.loads) {
      EXPECT_EQ(slot.name, c.slotName) << c.name;
      EXPECT_EQ(slot.editCount, 0) << c.name;
      EXPECT_EQ(slot.present, 1) << c.name;
      EXPECT_GT(slot.changeCount, changes) << c.name;
      EXPECT_EQ(slot.toBytes(), record) << c.name;
    } else {
      EXPECT_EQ(slot.name, "before") << c.name;
      EXPECT_EQ(slot.editCount, 3) << c.name;
      EXPECT_EQ(slot.present, 0) << c.name;
      EXPECT_EQ(slot.changeCount, changes) << c.name;
      // The slot held fresh curves before the call, so a load that stopped halfway would show up
      // here.
      EXPECT_EQ(slot.timeCurves, Blob().timeCurves) << c.name;
      EXPECT_EQ(slot.bandCurves, Blob().bandCurves) << c.name;
    }
  }
}
