// The built-in drum model table: the stated anchors and constraints, and that it is the
// generator's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/models/DrumModel.h"
#include "tests/support/TestSupport.h"

namespace {

// Positions in drumModels. NamesInOrder pins the same order by name, so moving a model in the
// table means changing both this enum and that list.
enum Model { kKick, kSnare, kTom, kHihatClosed, kHihatOpen, kCrash, kPiano };

// Compares magnitudes, so an offset of -17.55 counts as much as +17.55; a layer of zeros gives 0.
float maxAbsOffset(const DrumModelLayer& layer) {
  float m = 0.0f;
  for (const auto& row : layer.bandOffsets) {
    for (float v : row) m = std::max(m, std::fabs(v));
  }
  return m;
}

}  // namespace

TEST(DrumModelTable, NamesInOrder) {
  const char* expected[] = {"Kick",       "Snare", "Tom",  "Hihat Closed",
                            "Hihat Open", "Crash", "Piano"};
  ASSERT_EQ(drumModelCount(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(drumModelName(i), expected[i]);
  // One below the first index and one past the last must give an empty string; a null pointer
  // would fail here, as EXPECT_STREQ tells null from "".
  EXPECT_STREQ(drumModelName(-1), "");
  EXPECT_STREQ(drumModelName(7), "");
}

// What every layer of every model must satisfy for the frame generator's mechanics to hold.
TEST(DrumModelTable, EveryLayerHasTheRequiredShape) {
  for (int m = 0; m < kDrumModelCount; ++m) {
    for (int l = 0; l < kDrumModelLayers; ++l) {
      const DrumModelLayer& layer = drumModels[m].layers[l];
      const std::string where = std::string(drumModels[m].name) + " layer " + std::to_string(l);
      for (float g : layer.bandGains) {
        EXPECT_GE(g, 0.4f) << where;
        EXPECT_LE(g, 3.0f) << where;
      }
      for (const auto& row : layer.timeKnots) {
        EXPECT_EQ(row[0], 0.0f) << where;
        EXPECT_NEAR(row[kModelKnots - 1], 96.0f, 0.1f) << where;
        // Strictly rising, so two equal knots fail too. ASSERT leaves the whole test at the first
        // bad pair, and later layers are not checked in that run.
        for (int k = 1; k < kModelKnots; ++k) ASSERT_GT(row[k], row[k - 1]) << where << " k " << k;
      }
      for (const auto& row : layer.bandOffsets) {
        // Both ends are exactly zero, without a tolerance: offsets may bend a row only between its
        // first and last knot.
        EXPECT_EQ(row[0], 0.0f) << where;
        EXPECT_EQ(row[kModelKnots - 1], 0.0f) << where;
        for (float v : row) EXPECT_LE(std::fabs(v), 18.0f) << where;
      }
    }
  }
}

TEST(DrumModelTable, LayerThreeIsNeutral) {
  for (int m = 0; m < kDrumModelCount; ++m) {
    const DrumModelLayer& layer = drumModels[m].layers[3];
    for (float g : layer.bandGains) EXPECT_EQ(g, 1.0f) << drumModels[m].name;
    for (const auto& row : layer.timeKnots) {
      for (int k = 0; k < kModelKnots; ++k) {
        // Twenty knots make 19 equal steps of 96 / 19, about 5.053, so knot 2 belongs near 10.105.
        EXPECT_NEAR(row[k], k * 96.0f / 19.0f, 0.1f) << drumModels[m].name << " k " << k;
      }
    }
    EXPECT_LE(maxAbsOffset(layer), m == kKick ? 0.51f : 1.4f) << drumModels[m].name;
    EXPECT_GT(maxAbsOffset(layer), 0.0f) << "near, not exactly, zero";
  }
  // The kick's stored knots are close to even spacing but not on it: knot 2 is 10.09 against
  // 10.105. The 5e-3 tolerance is tight enough to tell the two apart.
  const float* kickRow = drumModels[kKick].layers[3].timeKnots[0];
  const float expected[] = {0.0f, 5.06f, 10.09f, 15.06f};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(kickRow[k], expected[k], 5e-3f) << k;
  EXPECT_NEAR(kickRow[19], 96.0f, 5e-3f);
}

TEST(DrumModelTable, KickSoftLayerAnchors) {
  const DrumModelLayer& layer = drumModels[kKick].layers[0];
  // Tolerances here are half a unit of the last digit written: 5e-4 for three decimals, 5e-3 for
  // two.
  const float gains[] = {1.496f, 1.306f, 1.183f, 1.118f, 0.965f, 0.749f,
                         0.598f, 0.531f, 0.528f, 0.592f, 0.754f, 0.952f};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(layer.bandGains[i], gains[i], 5e-4f) << i;
  const float knots[] = {0.0f, 6.13f, 12.02f, 17.88f};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(layer.timeKnots[0][k], knots[k], 5e-3f) << k;
  // Looks for the largest signed offset, not the largest magnitude, and notes its row. The start
  // value lies below any permitted offset, and the strict comparison keeps the first row on a tie.
  float top = -1e9f;
  int topRow = -1;
  for (int r = 0; r < kModelOffsetRows; ++r) {
    for (float v : layer.bandOffsets[r]) {
      if (v > top) top = v, topRow = r;
    }
  }
  EXPECT_NEAR(top, 9.68f, 5e-3f);
  EXPECT_EQ(topRow, 5);
}

// Tom's softest layer holds the largest offsets and Piano's softest the widest gains.
TEST(DrumModelTable, ExtremesSitWhereStated) {
  EXPECT_NEAR(maxAbsOffset(drumModels[kTom].layers[0]), 17.55f, 5e-3f);
  const DrumModelLayer& piano = drumModels[kPiano].layers[0];
  const auto [pianoLo, pianoHi] = std::minmax_element(piano.bandGains, piano.bandGains + 12);
  EXPECT_NEAR(*pianoLo, 0.408f, 5e-4f);
  EXPECT_NEAR(*pianoHi, 2.960f, 5e-4f);
  for (int m = 0; m < kDrumModelCount; ++m) {
    for (int l = 0; l < kDrumModelLayers; ++l) {
      const DrumModelLayer& layer = drumModels[m].layers[l];
      if (m != kTom || l != 0) {
        EXPECT_LT(maxAbsOffset(layer), 17.55f) << m << " " << l;
      }
      // Piano's softest layer sets the limits, so the strict ratio check below would fail against
      // itself.
      if (m == kPiano && l == 0) continue;
      const auto [lo, hi] = std::minmax_element(layer.bandGains, layer.bandGains + 12);
      EXPECT_GE(*lo, *pianoLo) << m << " " << l;
      EXPECT_LE(*hi, *pianoHi) << m << " " << l;
      // The spread is highest over lowest gain, about 2.960 / 0.408 = 7.25 for the piano. A layer
      // may touch one of the piano's limits but not both.
      EXPECT_LT(*hi / *lo, *pianoHi / *pianoLo) << m << " " << l;
    }
  }
}

// Soft layers are darker than hard ones: at every model the top gain knot rises with the layer.
TEST(DrumModelTable, HighBandsBrightenWithLevel) {
  for (int m = 0; m < kDrumModelCount; ++m) {
    for (int l = 1; l < kDrumModelLayers; ++l) {
      EXPECT_GT(drumModels[m].layers[l].bandGains[11], drumModels[m].layers[l - 1].bandGains[11])
          << drumModels[m].name << " layer " << l;
    }
  }
}

TEST(DrumModelTable, CommittedTableIsTheGeneratorsOutput) {
  const std::string generated =
      testing_support::runPythonFile("scripts/generate-drum-models.py", {"-"});
  // Binary mode keeps line endings as stored, so a file differing only in those still counts as
  // different.
  std::ifstream in(testing_support::sourcePath("engine/models/DrumModelTable.cpp"), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string committed((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
  // A script without output and a file that did not open would both give empty strings, which
  // compare equal; this check catches that.
  EXPECT_FALSE(generated.empty());
  // Comparing inside EXPECT_TRUE keeps both whole texts out of the failure message.
  EXPECT_TRUE(generated == committed) << "run scripts/generate-drum-models.py";
}
