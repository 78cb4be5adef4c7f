// Blob edits: the point search, the drag and attract brushes, mirroring and reset, on an even blob
// and on the shaped and tail record fixtures (tests/fixtures/blob).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/blob/Blob.h"
#include "tests/support/BlobFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::fixtureBlob;

// Runs blob edits one at a time and compares the result with a copy taken beforehand or with
// values worked out from the axes. Even blobs make the expected positions easy to compute, while
// the fixture blobs bring uneven spacing and sparse tails. Positions, deltas and radii are pairs
// with band first and time second, given as fractions of the 80-unit band axis and the 96-unit
// time axis. Brush strokes raise the edit count, while mirroring and reset must leave it alone.
Blob evenBlob() {
  Blob blob;
  blob.update();
  return blob;
}

// Both families must have the same shape, because the indices of the first are used on the second.
// Identical families give 0.
float largestMove(const CurveFamily& after, const CurveFamily& before) {
  float largest = 0.0f;
  for (size_t c = 0; c < after.size(); ++c)
    for (size_t i = 0; i < after[c].size(); ++i)
      largest = std::max(largest, std::fabs(after[c][i] - before[c][i]));
  return largest;
}

// An ASSERT here only returns from this helper, so the calling test carries on after a failure.
// The ends are compared exactly because an edit may move interior points only.
void expectIncreasingOnAxes(const Blob& blob) {
  for (const Curve& x : blob.timeCurves) {
    EXPECT_EQ(x.front(), 0.0f);
    EXPECT_EQ(x.back(), 96.0f);
    for (size_t i = 1; i < x.size(); ++i) ASSERT_GT(x[i], x[i - 1]);
  }
  for (const Curve& x : blob.bandCurves) {
    EXPECT_EQ(x.front(), 0.0f);
    EXPECT_EQ(x.back(), 80.0f);
    for (size_t i = 1; i < x.size(); ++i) ASSERT_GT(x[i], x[i - 1]);
  }
}

}  // namespace

TEST(BlobEdit, WarpPointsFindsTheGridPointUnderThePointer) {
  for (const char* name : {"shaped", "tail"}) {
    const Blob blob = fixtureBlob(name);
    for (const auto& target : std::vector<std::array<float, 2>>{
             {40.0f, 48.0f}, {10.0f, 12.0f}, {70.0f, 30.0f}, {25.0f, 5.0f}}) {
      // The result holds the band-grid index first (0 to 48), then the time-grid index (0 to 40).
      // Neighbouring curves of a family lie 8 grid steps apart, so dividing by 8 turns an index
      // into a curve position: 48 / 8 = 6 is the last of the seven time curves, 40 / 8 = 5 the
      // last of the six band curves.
      float grid[2];
      blob.warpPoints(grid, target.data(), 100);
      // (Where a time curve is sparser than 2.3 units per point the search overshoots; these
      // targets lie in the dense part.) The band and time positions of grid point (grid[1], grid[0]) are the target.
      EXPECT_NEAR(sampleBilinear(blob.bandCurves, grid[1] / 8.0f, grid[0]), target[0], 0.01f)
          << name;
      EXPECT_NEAR(sampleBilinear(blob.timeCurves, grid[0] / 8.0f, grid[1]), target[1], 0.01f)
          << name;
    }
  }
  // On even curves the grid index is the position over the spacing.
  const Blob even = evenBlob();
  const float target[2] = {50.0f, 30.0f};
  float grid[2];
  even.warpPoints(grid, target, 10);
  // The spacings are 80 / 48 and 96 / 40 = 2.4 units, so band 50 gives index 30 and time 30 gives
  // 12.5.
  EXPECT_NEAR(grid[0], 50.0f * 48.0f / 80.0f, 0.01f);
  EXPECT_NEAR(grid[1], 30.0f * 40.0f / 96.0f, 0.01f);
}

TEST(BlobEdit, DragMovesOnlyTheFamiliesAlongItsDelta) {
  struct Case {
    const char* what;
    float dx, dy;
    // A vertical delta shifts positions in time and so belongs to the time curves; a horizontal
    // one belongs to the band curves.
    bool timeMoves, bandMoves;
  };
  const Case cases[] = {
      {"no delta", 0.0f, 0.0f, false, false},
      {"vertical", 0.0f, 0.05f, true, false},
      {"horizontal", 0.05f, 0.0f, false, true},
      {"both", -0.04f, -0.03f, true, true},
      {"below the threshold", 0.0000005f, 0.0000005f, false, false},
  };
  for (const Case& c : cases) {
    Blob blob = fixtureBlob("shaped");
    const Blob before = blob;
    const float position[2] = {0.45f, 0.4f};
    const float delta[2] = {c.dx, c.dy};
    const float radius[2] = {0.1f, 0.1f};
    blob.drag(position, delta, radius);
    // The stroke is counted even when its delta is zero and no curve moves.
    EXPECT_EQ(blob.editCount, before.editCount + 1) << c.what;
    EXPECT_GT(blob.changeCount, before.changeCount) << c.what;  // updated
    // Comparing the outcome with the flag checks both directions: a family that should move must
    // do so, and the other must stay within 1e-4.
    EXPECT_EQ(largestMove(blob.timeCurves, before.timeCurves) > 1e-4f, c.timeMoves) << c.what;
    EXPECT_EQ(largestMove(blob.bandCurves, before.bandCurves) > 1e-4f, c.bandMoves) << c.what;
    expectIncreasingOnAxes(blob);
  }
}

TEST(BlobEdit, DragPullsPointsNearThePointerTheMostAndTheirWay) {
  Blob blob = evenBlob();
  const Blob before = blob;
  // Pointer at band 40 (time curve 3 lies on band-grid index 24, band 40), time 48 (point 20).
  const float position[2] = {0.5f, 0.5f};
  const float delta[2] = {0.0f, 0.02f};
  const float radius[2] = {0.05f, 0.05f};
  blob.drag(position, delta, radius);
  const float nearMove = blob.timeCurves[3][20] - before.timeCurves[3][20];
  EXPECT_GT(nearMove, 0.2f);  // delta 1.92 units, half of it at the centre, times W(0.5) = 0.833
  // The delta is 0.02 * 96 = 1.92 units, so the centre may move by 0.96 at most; with the weight
  // 0.833 about 0.8 is expected.
  EXPECT_LT(nearMove, 1.92f * 0.5f + 1e-3f);
  // Far along the curve and on the outermost curves the points hardly move.
  EXPECT_LT(std::fabs(blob.timeCurves[3][3] - before.timeCurves[3][3]), nearMove * 0.1f);
  // Curves 0 and 6 lie at bands 0 and 80, half the axis from the pointer, which is ten radii of
  // 0.05.
  EXPECT_LT(std::fabs(blob.timeCurves[0][20] - before.timeCurves[0][20]), nearMove * 0.1f);
  EXPECT_LT(std::fabs(blob.timeCurves[6][20] - before.timeCurves[6][20]), nearMove * 0.1f);
  // The end points never move.
  for (const Curve& x : blob.timeCurves) EXPECT_EQ(x.back(), 96.0f);

  Blob down = evenBlob();
  // A negative second component pulls points towards time 0, so point 20 must end up lower than it
  // began.
  const float up[2] = {0.0f, -0.02f};
  down.drag(position, up, radius);
  EXPECT_LT(down.timeCurves[3][20], before.timeCurves[3][20] - 0.2f);
}

TEST(BlobEdit, AttractRadiusSwitchesAndStrength) {
  struct Case {
    const char* what;
    float rx, ry, strength;
    bool timeMoves, bandMoves;
  };
  const Case cases[] = {
      {"both families", 0.1f, 0.1f, 0.3f, true, true},
      {"r_x 10 leaves the band curves", 10.0f, 0.1f, 0.3f, true, false},
      {"r_y 10 leaves the time curves", 0.1f, 10.0f, 0.3f, false, true},
      {"strength 0", 0.1f, 0.1f, 0.0f, false, false},
      {"repel", 0.1f, 0.1f, -0.3f, true, true},
  };
  for (const Case& c : cases) {
    Blob blob = fixtureBlob("shaped");
    const Blob before = blob;
    const float position[2] = {0.5f, 0.3f};
    const float radius[2] = {c.rx, c.ry};
    blob.attract(position, radius, c.strength);
    // An attract counts as an edit even at strength 0.
    EXPECT_EQ(blob.editCount, before.editCount + 1) << c.what;
    EXPECT_EQ(largestMove(blob.timeCurves, before.timeCurves) > 1e-4f, c.timeMoves) << c.what;
    EXPECT_EQ(largestMove(blob.bandCurves, before.bandCurves) > 1e-4f, c.bandMoves) << c.what;
    expectIncreasingOnAxes(blob);
  }
}

TEST(BlobEdit, AttractCrowdsThePointerAndRepelThinsIt) {
  // Time curve 3 around time 48 (points 19..21 on an even blob).
  auto gapAround = [](const Blob& blob) { return blob.timeCurves[3][21] - blob.timeCurves[3][19]; };
  const float position[2] = {0.5f, 0.5f};
  const float radius[2] = {0.05f, 0.05f};
  Blob attracted = evenBlob();
  // Must be read before the attract below, which edits the blob in place. Two even steps of 2.4
  // make 4.8, so the limits are 4.32 for attracting and 5.28 for repelling.
  const float evenGap = gapAround(attracted);
  attracted.attract(position, radius, 0.4f);
  Blob repelled = evenBlob();
  repelled.attract(position, radius, -0.4f);
  EXPECT_LT(gapAround(attracted), evenGap * 0.9f);
  EXPECT_GT(gapAround(repelled), evenGap * 1.1f);
  EXPECT_GT(attracted.densityMeasure, evenBlob().densityMeasure);  // crowded: louder
}

TEST(BlobEdit, MirrorFrequencyInvertsTheBandAxis) {
  const Blob original = fixtureBlob("shaped");
  Blob blob = original;
  const int edits = blob.editCount;
  blob.mirror(MirrorAxis::kFrequency);
  EXPECT_EQ(blob.editCount, edits);
  for (size_t c = 0; c < 7; ++c)
    for (size_t i = 0; i < 41; ++i)
      EXPECT_NEAR(blob.timeCurves[c][i], original.timeCurves[6 - c][i], 1e-4f) << c << " " << i;
  // Each position p becomes 80 - p, and the point order is reversed too so that the curve still
  // rises: old point 48 at 80 becomes point 0 at 0.
  for (size_t b = 0; b < 6; ++b)
    for (size_t j = 0; j < 49; ++j)
      EXPECT_NEAR(blob.bandCurves[b][j], 80.0f - original.bandCurves[b][48 - j], 1e-4f) << b << j;
  // A second mirror restores the original, up to float rounding.
  blob.mirror(MirrorAxis::kFrequency);
  EXPECT_LT(largestMove(blob.timeCurves, original.timeCurves), 1e-4f);
  EXPECT_LT(largestMove(blob.bandCurves, original.bandCurves), 1e-4f);
}

TEST(BlobEdit, MirrorTimeReversesOnlyTheAudiblePart) {
  const Blob original = fixtureBlob("tail");
  // Reflecting needs at least three points to have an effect, and the upper bound leaves a tail
  // that must stay put.
  ASSERT_GT(original.endCount, 3);
  ASSERT_LT(original.endCount, 41);  // the fixture has sparse tails
  const size_t m = static_cast<size_t>(original.endCount);
  Blob blob = original;
  blob.mirror(MirrorAxis::kTime);
  // Band curves lie along the time axis, so all six swap places, whatever the end count.
  for (size_t b = 0; b < 6; ++b)
    for (size_t j = 0; j < 49; ++j)
      EXPECT_NEAR(blob.bandCurves[b][j], original.bandCurves[5 - b][j], 1e-4f);
  for (size_t c = 0; c < 7; ++c) {
    const Curve& x = original.timeCurves[c];
    // Point m - 1 maps to x[m - 1] - x[0], which is itself because x[0] is 0, so the reflected
    // part still joins the tail in order.
    for (size_t i = 0; i < m; ++i)
      EXPECT_NEAR(blob.timeCurves[c][i], x[m - 1] - x[m - 1 - i], 2e-3f) << c << " " << i;
    for (size_t i = m; i < 41; ++i) EXPECT_NEAR(blob.timeCurves[c][i], x[i], 2e-3f) << c << i;
  }

  // A blob that was never updated (end count -1) and one with end count 0: only the band curves.
  for (int endCount : {-1, 0}) {
    Blob bent;
    // An even curve is its own reflection and would hide a wrong mirror. Here point 20 lies near
    // 39, and a reflection over the whole axis would put it near 57.
    for (Curve& x : bent.timeCurves)
      for (size_t i = 1; i + 1 < x.size(); ++i)
        x[i] = 96.0f * std::pow(static_cast<float>(i) / 40.0f, 1.3f);
    // Marks band curve 0: the even value is 16.67, and 16 still lies between its neighbours. The
    // mark must turn up on curve 5.
    bent.bandCurves[0][10] = 16.0f;
    // Set by hand with no update afterwards, since update derives the end count itself.
    bent.endCount = endCount;
    const Blob before = bent;
    bent.mirror(MirrorAxis::kTime);
    EXPECT_LT(largestMove(bent.timeCurves, before.timeCurves), 1e-4f) << endCount;
    EXPECT_NEAR(bent.bandCurves[5][10], 16.0f, 1e-4f) << endCount;
  }
}

TEST(BlobEdit, ReflectPointsPairsAndMiddle) {
  struct Case {
    int m;
    // In the first case the last reflected point is 10, so 6, 3 and 1 become 4, 7 and 9, while
    // both ends stay.
    std::vector<float> in, out;
  };
  const Case cases[] = {
      {5, {0, 1, 3, 6, 10}, {0, 4, 7, 9, 10}},
      {4, {0, 1, 5, 10}, {0, 5, 9, 10}},
      {3, {0, 1, 4}, {0, 3, 4}},            // the middle point onto itself
      {2, {0, 1, 4}, {0, 1, 4}},            // fewer than three points: nothing
      {9, {0, 2, 3, 10}, {0, 7, 8, 10}},    // m above the point count: every point
      {3, {0, 1, 4, 8, 9}, {0, 3, 4, 8, 9}},  // only the first three
  };
  for (const Case& c : cases) {
    CurveFamily family{c.in};
    Blob::reflectPoints(family, c.m);
    EXPECT_EQ(family[0], c.out) << c.m;
  }
  CurveFamily three{{1}, {2}, {3}};
  // Reverses the order of the curves within the family, in place.
  Blob::reverseCurves(three);
  EXPECT_EQ(three, (CurveFamily{{3}, {2}, {1}}));
}

TEST(BlobEdit, ResetGridGivesAFreshBlob) {
  Blob blob = fixtureBlob("shaped");
  const float position[2] = {0.3f, 0.3f};
  const float delta[2] = {0.02f, 0.02f};
  const float radius[2] = {0.2f, 0.2f};
  blob.drag(position, delta, radius);
  // Taken after the drag, so it includes that stroke and shows whether the reset adds one.
  const int edits = blob.editCount;
  blob.resetGrid();
  const Blob fresh = evenBlob();
  // A blob without update serves for the curves, because update leaves even curves unchanged; the
  // derived values below need the updated one.
  EXPECT_EQ(blob.timeCurves, Blob().timeCurves);
  EXPECT_EQ(blob.bandCurves, Blob().bandCurves);
  EXPECT_EQ(blob.densityMeasure, fresh.densityMeasure);
  EXPECT_EQ(blob.endPosition, fresh.endPosition);
  EXPECT_EQ(blob.endCount, fresh.endCount);
  for (int c = 0; c < 7; ++c) EXPECT_EQ(blob.decayTimes[c], fresh.decayTimes[c]);
  EXPECT_EQ(blob.editCount, edits);
}
