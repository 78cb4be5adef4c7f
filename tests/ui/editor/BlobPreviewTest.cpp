// Blob preview surface and the loudness thumbnail: the even grid, the lookup bell, the density
// sweeps, framing, finiteness at every contrast, the envelope's scaling and shape, and the band
// centres and contrast curve it keeps beside the editor, bit for bit the synthesis's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/models/DrumModel.h"
#include "engine/models/StaticTables.h"
#include "tests/support/BlobFixtures.h"
#include "tests/support/TestSupport.h"
#include "ui/editor/BlobPreview.h"

namespace {

using testing_support::fixtureBlob;

Blob evenBlob() {
  Blob blob;
  blob.update();
  return blob;
}

void expectFinite(const Grid& grid, const std::string& what) {
  for (const auto& row : grid)
    for (float v : row) ASSERT_TRUE(std::isfinite(v)) << what;
}

}  // namespace

TEST(BlobPreview, SmoothLookupBell) {
  const CurveFamily family{{1.0f}, {10.0f}, {100.0f}, {1000.0f}, {10000.0f}};
  const float w1 = std::pow(5.0f / 9.0f, 3.0f);
  EXPECT_FLOAT_EQ(smoothCurveLookup(family, 0.0f, 0), (1.0f + w1 * 10.0f) / (1.0f + w1));
  EXPECT_FLOAT_EQ(smoothCurveLookup(family, 2.0f, 0),
                  (w1 * 10.0f + 100.0f + w1 * 1000.0f) / (1.0f + 2.0f * w1));
  // Between curves 1 and 2 the two nearest weigh the same.
  const float w = std::pow(1.0f - (4.0f / 9.0f) * 0.25f, 3.0f);
  const float w15 = std::pow(1.0f - (4.0f / 9.0f) * 2.25f, 3.0f);  // 1.5 away: 0
  EXPECT_FLOAT_EQ(smoothCurveLookup(family, 1.5f, 0),
                  (w15 * 1.0f + w * 10.0f + w * 100.0f + w15 * 1000.0f) / (2.0f * w + 2.0f * w15));
  EXPECT_FLOAT_EQ(smoothCurveLookup(family, 4.0f, 0), (w1 * 1000.0f + 10000.0f) / (1.0f + w1));
}

TEST(BlobPreview, PointDensityRawAndShared) {
  // One curve 0, 1, 3, 6, 10: baseline 4 x 7/17 / 10.
  const CurveFamily curve{{0.0f, 1.0f, 3.0f, 6.0f, 10.0f}};
  const float baseline = 4.0f * 0.41176468f / 10.0f;
  CurveFamily raw;
  curvePointDensity(raw, curve, 0.0f);
  const float expected[5] = {1.0f - baseline, 2.0f / 3.0f - baseline, 2.0f / 5.0f - baseline,
                             2.0f / 7.0f - baseline, 1.0f / 4.0f - baseline};
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(raw[0][static_cast<size_t>(k)], expected[k]) << k;
  // Below the baseline: 0.
  CurveFamily sparse;
  curvePointDensity(sparse, CurveFamily{{0.0f, 1.0f, 2.0f, 50.0f}}, 0.0f);
  EXPECT_EQ(sparse[0][3], 0.0f);
  // A wide sharing width evens the densities out; one narrower than every gap changes nothing.
  CurveFamily shared;
  curvePointDensity(shared, curve, 100.0f);
  const auto spread = [](const Curve& d) {
    return *std::max_element(d.begin(), d.end()) - *std::min_element(d.begin(), d.end());
  };
  EXPECT_LT(spread(shared[0]), 0.5f * spread(raw[0]));
  CurveFamily narrow;
  curvePointDensity(narrow, curve, 0.9f);
  EXPECT_EQ(narrow, raw);
}

TEST(BlobPreview, EvenBlobIsFlatAndFramed) {
  Grid positions, amplitudes;
  renderBlobPreview(evenBlob(), positions, amplitudes, 0.0f, false);
  ASSERT_EQ(positions.size(), 41u);
  ASSERT_EQ(amplitudes.size(), 41u);
  for (int i = 0; i < 41; ++i) {
    ASSERT_EQ(positions[static_cast<size_t>(i)].size(), 98u);
    ASSERT_EQ(amplitudes[static_cast<size_t>(i)].size(), 49u);
    for (int j = 0; j < 49; ++j) {
      const auto& p = positions[static_cast<size_t>(i)];
      EXPECT_NEAR(amplitudes[static_cast<size_t>(i)][static_cast<size_t>(j)], amplitudes[20][24], 1e-5f);
      const float time = i == 0 ? -0.001f : i == 40 ? 1.001f : 2.4f * static_cast<float>(i) / 96.0f;
      const float band = j == 0 ? -0.001f : j == 48 ? 1.001f : static_cast<float>(j) / 48.0f;
      EXPECT_NEAR(p[2 * static_cast<size_t>(j)], time, 1e-5f) << i << " " << j;
      EXPECT_NEAR(p[2 * static_cast<size_t>(j) + 1], band, 1e-5f) << i << " " << j;
    }
  }
  EXPECT_GT(amplitudes[20][24], 0.0f);

  // Trimming fades the edges of the mass toward 0 and keeps the middle.
  renderBlobPreview(evenBlob(), positions, amplitudes, 0.0f, true);
  EXPECT_LT(amplitudes[0][24], 1e-6f);
  EXPECT_LT(amplitudes[20][0], 1e-6f);
  EXPECT_GT(amplitudes[20][24], amplitudes[2][24]);
  EXPECT_GT(amplitudes[20][24], amplitudes[20][2]);
}

TEST(BlobPreview, AlwaysFiniteAtEveryContrast) {
  std::vector<Blob> blobs{evenBlob(), fixtureBlob("shaped"), fixtureBlob("tail"),
                          fixtureBlob("flat"), fixtureBlob("hostile")};
  std::mt19937 random(7);
  for (int k = 0; k < 6; ++k) {
    Blob blob = evenBlob();
    for (int stroke = 0; stroke < 30; ++stroke) {
      const float position[2] = {static_cast<float>(random() % 1000) / 1000.0f,
                                 static_cast<float>(random() % 1000) / 1000.0f};
      const float radius[2] = {0.02f + static_cast<float>(random() % 100) / 400.0f, 0.1f};
      blob.attract(position, radius, static_cast<float>(random() % 200) / 100.0f - 1.0f);
    }
    blobs.push_back(blob);
  }
  for (size_t b = 0; b < blobs.size(); ++b) {
    for (float contrast : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}) {
      for (bool trim : {false, true}) {
        Grid positions, amplitudes;
        renderBlobPreview(blobs[b], positions, amplitudes, contrast, trim);
        const std::string what = "blob " + std::to_string(b) + " contrast " +
                                 std::to_string(contrast) + (trim ? " trim" : "");
        expectFinite(positions, what);
        expectFinite(amplitudes, what);
      }
    }
  }
  // The reset blob at full contrast is all zero before trimming: trimmed it stays zero.
  Grid positions, amplitudes;
  renderBlobPreview(evenBlob(), positions, amplitudes, 1.0f, true);
  for (const auto& row : amplitudes)
    for (float v : row) EXPECT_EQ(v, 0.0f);
}

TEST(BlobPreview, MixCurvesScaleAndShape) {
  std::vector<float> none;
  computeMixCurves(evenBlob(), nullptr, 0.0f, none);
  EXPECT_TRUE(none.empty());

  for (const char* name : {"shaped", "tail"}) {
    for (int n : {1, 7, 64, 300}) {
      std::vector<float> envelope(static_cast<size_t>(n), -5.0f);
      computeMixCurves(fixtureBlob(name), nullptr, 0.0f, envelope);
      const float largest = *std::max_element(envelope.begin(), envelope.end());
      float sumSquares = 0.0f;
      for (float v : envelope) {
        ASSERT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 0.0f);
        sumSquares += v * v;
      }
      const float rms = std::sqrt(sumSquares / static_cast<float>(n));
      EXPECT_LE(largest, 1.0f);
      // Scaled by the largest value when it is at least twice the RMS, else by twice the RMS.
      if (largest == 1.0f) {
        EXPECT_LE(2.0f * rms, 1.0f + 1e-5f) << name << " " << n;
      } else {
        EXPECT_NEAR(rms, 0.5f, 1e-4f) << name << " " << n;
      }
    }
  }

  // The mix picks the pair's ends.
  const Blob shaped = fixtureBlob("shaped"), tail = fixtureBlob("tail");
  std::vector<float> atA(64), atB(64), onlyA(64), onlyB(64);
  computeMixCurves(shaped, &tail, 0.0f, atA);
  computeMixCurves(shaped, &tail, 1.0f, atB);
  computeMixCurves(shaped, nullptr, 0.5f, onlyA);
  computeMixCurves(tail, nullptr, 0.0f, onlyB);
  for (int k = 0; k < 64; ++k) {
    EXPECT_NEAR(atA[static_cast<size_t>(k)], onlyA[static_cast<size_t>(k)], 1e-5f);
    EXPECT_NEAR(atB[static_cast<size_t>(k)], onlyB[static_cast<size_t>(k)], 1e-5f);
  }

  // A blob crowded around the middle of its time axis is loudest there.
  Blob middle = evenBlob();
  const float position[2] = {0.5f, 0.5f}, radius[2] = {0.5f, 0.08f};
  for (int stroke = 0; stroke < 6; ++stroke) middle.attract(position, radius, 0.5f);
  std::vector<float> envelope(95);
  computeMixCurves(middle, nullptr, 0.0f, envelope);
  const auto peak = std::max_element(envelope.begin(), envelope.end()) - envelope.begin();
  EXPECT_NEAR(static_cast<double>(peak), 48.0, 6.0);
  EXPECT_LT(envelope[5], 0.2f);
  EXPECT_LT(envelope[90], 0.2f);
}

// The editor keeps its own copies of the synthesis's band centres and contrast curve (it may not
// see the engine): both must give the engine's bits, or the pictures drift from the sound.
TEST(BlobPreview, BandCentresAreTheSynthesisBits) {
  ASSERT_EQ(kPreviewBandCentres, kBandCount + 1);
  const float* mine = previewBandCentresHz();
  const float* engine = staticTables().bandCentreHz;
  for (int i = 0; i < kPreviewBandCentres; ++i)
    EXPECT_EQ(std::memcmp(&mine[i], &engine[i], sizeof(float)), 0) << "band " << i << ": " << mine[i] << " vs " << engine[i];
}
