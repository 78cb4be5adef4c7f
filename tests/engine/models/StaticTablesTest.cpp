// Load-time and per-rate synthesis tables against an independent numpy re-computation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "engine/models/RateTables.h"
#include "engine/models/StaticTables.h"
#include "tests/support/TestSupport.h"

namespace {

// Writes one line: the name, then get(0) to get(count - 1), separated by spaces. Nine significant
// digits are enough to restore a float exactly, and the cast to double prints integer and float
// fields alike.
template <typename Get>
void dumpLine(std::ostringstream& out, const std::string& name, int count, Get get) {
  out << name;
  out.precision(9);
  for (int i = 0; i < count; ++i) out << ' ' << double(get(i));
  out << '\n';
}

// Partial ratios are the running sums of the increments.
double ratio(int shape, int k) {
  // Summed in double so that rounding does not build up as it would in float. The end is
  // inclusive: ratio(shape, 0) is the first increment itself.
  double sum = 0.0;
  for (int i = 0; i <= k; ++i) sum += staticTables().oscIncrement[shape][i];
  return sum;
}

}  // namespace

// Collects the tables as named lines in one text and leaves the judgement to the Python script, so
// a new table needs a dump here and a matching check there.
TEST(StaticTables, MatchNumpyRecomputation) {
  const StaticTables& t = staticTables();
  std::ostringstream out;
  dumpLine(out, "centres", 81, [&](int i) { return t.bandCentreHz[i]; });
  dumpLine(out, "widths", 81, [&](int i) { return t.bandWidthHz[i]; });
  dumpLine(out, "guarded", 88, [&](int i) { return t.guardedCentreHz[i]; });
  // The last four of the 88 guarded centres, indices 84 to 87, once more under their own name.
  dumpLine(out, "guarded_spot", 4, [&](int i) { return t.guardedCentreHz[84 + i]; });
  dumpLine(out, "inv_spacing", 88, [&](int i) { return t.guardedInvSpacing[i]; });
  dumpLine(out, "noise_left", kNoiseFrames, [&](int i) { return t.noise[i][0]; });
  dumpLine(out, "noise_right", kNoiseFrames, [&](int i) { return t.noise[i][1]; });
  for (int s = 0; s < kOscillatorShapes; ++s) {
    dumpLine(out, "osc_inc_" + std::to_string(s), 512, [&](int k) { return t.oscIncrement[s][k]; });
    dumpLine(out, "osc_ratio_" + std::to_string(s), 40, [&](int k) { return ratio(s, k); });
    dumpLine(out, "osc_weight_" + std::to_string(s), 512, [&](int k) { return t.oscWeight[s][k]; });
  }
  dumpLine(out, "square_ratios", 5, [&](int k) { return ratio(1, k); });
  dumpLine(out, "roundrobin_ratios", 6, [&](int k) { return ratio(7, k); });

  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    RateTables r;
    buildRateTables(r, rate);
    // The rate becomes part of each line's name, as in counts_44100, which keeps the three passes
    // apart.
    const std::string tag = std::to_string(int(rate));
    const int counts[4] = {r.sparseCount, r.firstBin, r.rangeCount, r.totalBins};
    dumpLine(out, "counts_" + tag, 4, [&](int i) { return counts[i]; });
    const int S = r.sparseCount;
    dumpLine(out, "sparse_bin_" + tag, S, [&](int i) { return r.sparse[i].bin; });
    dumpLine(out, "sparse_advance_" + tag, S, [&](int i) { return r.sparse[i].phaseAdvance; });
    dumpLine(out, "sparse_noise_gain_" + tag, S, [&](int i) { return r.sparse[i].noiseGain; });
    // The length of the complex rotation: parts 0.6 and 0.8 give 1.
    dumpLine(out, "sparse_rotation_abs_" + tag, S, [&](int i) {
      return std::hypot(r.sparse[i].rotation.re, r.sparse[i].rotation.im);
    });
    const int N = r.rangeCount;
    dumpLine(out, "range_band_" + tag, N, [&](int k) { return r.range[k].band; });
    dumpLine(out, "range_weight1_" + tag, N, [&](int k) { return r.range[k].weight1; });
    dumpLine(out, "range_norm_" + tag, N, [&](int k) { return r.range[k].normaliser; });
    // Evaluates band i's quadratic at d. At 0 only q[0] remains; at 0.5 the result is q[0] + q[1]
    // / 2 + q[2] / 4, which brings in the other two coefficients.
    auto quad = [&](int i, float d) {
      const float* q = r.bandQuadratic[i];
      return q[0] + q[1] * d + q[2] * d * d;
    };
    dumpLine(out, "quad_centre_" + tag, 80, [&](int i) { return quad(i, 0.0f); });
    dumpLine(out, "quad_half_" + tag, 80, [&](int i) { return quad(i, 0.5f); });
  }
  const std::string verdict = testing_support::runPythonFile(
      "tests/engine/models/static_tables_oracle.py", {}, out.str());
  // The match is exact, newline included, so anything else the script returns fails and appears in
  // the failure message.
  EXPECT_EQ(verdict, "ok\n");
}

TEST(RateTables, At44kHzTheLowerHalfIsSparseAndTheRangeEndsAtBin122) {
  RateTables r;
  buildRateTables(r, 44100.0f);
  EXPECT_GE(r.sparseCount, 35);
  EXPECT_LE(r.sparseCount, 55);
  // The range starts at firstBin, hence the - 1 to get its last bin.
  EXPECT_EQ(r.firstBin + r.rangeCount - 1, 122);  // 21122 Hz, the top band's upper edge
  EXPECT_EQ(r.totalBins, 151);
}

TEST(RateTables, BinRangeStaysInsideTheSpectrum) {
  // Low rates put the top band's edge above the last bin; high rates make every band sparse-ish.
  for (float rate : {22050.0f, 32000.0f, 42000.0f, 44100.0f, 88200.0f, 192000.0f}) {
    SCOPED_TRACE(rate);
    RateTables r;
    buildRateTables(r, rate);
    EXPECT_GE(r.firstBin, 0);
    EXPECT_LE(r.firstBin + r.rangeCount - 1, kSpectrumBins - 1);
    EXPECT_LE(r.totalBins, kMaxSynthBins);
    EXPECT_LE(r.totalBins, kNoiseFrames / 2);
    // The bin above each sparse bin must exist as well, so the highest bin allowed is
    // kSpectrumBins - 2.
    for (int i = 0; i < r.sparseCount; ++i) EXPECT_LE(r.sparse[i].bin + 1, kSpectrumBins - 1);
    for (int k = 0; k < r.rangeCount; ++k) {
      EXPECT_GE(r.range[k].band, 0);
      EXPECT_LE(r.range[k].band + 1, kBandCount);  // band + 1 reads the repeated entry 80 at most
      // Rejects infinity and NaN, either of which a division by a zero sum could leave.
      EXPECT_TRUE(std::isfinite(r.range[k].normaliser));
    }
  }
}

// Table b is first filled for 96 kHz, so entries left over from that rate would show after the
// rebuild. memcmp covers the whole struct, including array entries beyond the counts in use, so
// the build must reset those too.
TEST(RateTables, RebuildingForTheSameRateGivesTheSameTables) {
  RateTables a;
  RateTables b;
  buildRateTables(a, 48000.0f);
  buildRateTables(b, 96000.0f);
  buildRateTables(b, 48000.0f);
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(RateTables)));
}
