// Blob: construction, copying, update's derived values and regularisation, and the blob record
// against fixtures built with Python's struct (tests/fixtures/blob/make_fixtures.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/blob/Blob.h"
#include "tests/support/BlobFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::fixtureBlobBytes;

// key -> values of a fixture's .expected file.
std::map<std::string, std::vector<double>> fixtureExpected(const std::string& name) {
  std::ifstream in(testing_support::sourcePath("tests/fixtures/blob/" + name + ".expected"));
  std::map<std::string, std::vector<double>> values;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    for (double v; fields >> v;) values[key].push_back(v);
  }
  return values;
}

// The properties every read or updated blob must have for the voices' and the editor's look-ups.
void expectOnAxes(const Blob& blob, const std::string& what) {
  auto family = [&](const CurveFamily& curves, size_t count, size_t points, float end) {
    ASSERT_EQ(curves.size(), count) << what;
    for (const Curve& x : curves) {
      ASSERT_EQ(x.size(), points) << what;
      EXPECT_EQ(x.front(), 0.0f) << what;
      EXPECT_EQ(x.back(), end) << what;
      for (size_t i = 1; i < points; ++i) {
        ASSERT_TRUE(std::isfinite(x[i])) << what;
        ASSERT_GT(x[i], x[i - 1]) << what << " point " << i;
        ASSERT_LE(x[i], end) << what;
      }
    }
  };
  family(blob.timeCurves, 7, 41, 96.0f);
  family(blob.bandCurves, 6, 49, 80.0f);
  EXPECT_GE(blob.endPosition, 0.0f) << what;
  EXPECT_LE(blob.endPosition, 97.0f) << what;
  EXPECT_GE(blob.endCount, 0) << what;
  EXPECT_LE(blob.endCount, 41) << what;
  for (float decay : blob.decayTimes) {
    EXPECT_TRUE(std::isfinite(decay) && decay >= 0.0f) << what << " decay " << decay;
  }
  EXPECT_TRUE(std::isfinite(blob.densityMeasure) && blob.densityMeasure >= 0.0f) << what;
}

bool sameCurves(const Blob& a, const Blob& b) {
  return a.timeCurves == b.timeCurves && a.bandCurves == b.bandCurves;
}

// A blob whose curves are bent away from even (with every gap legal, so update leaves them), and
// whose derived values are set.
Blob editedBlob() {
  Blob blob;
  for (Curve& x : blob.timeCurves)
    for (size_t i = 1; i + 1 < x.size(); ++i) x[i] = 96.0f * std::pow(static_cast<float>(i) / 40.0f, 1.4f);
  for (Curve& x : blob.bandCurves)
    for (size_t i = 1; i + 1 < x.size(); ++i) x[i] = 80.0f * std::pow(static_cast<float>(i) / 48.0f, 1.3f);
  blob.update();
  blob.name = "edited";
  blob.editCount = 3;
  blob.present = 0;
  return blob;
}

}  // namespace

TEST(Blob, FreshBlobIsEvenAndUpdatesToItsFixture) {
  Blob blob;
  EXPECT_EQ(blob.densityMeasure, 1e30f);
  EXPECT_EQ(blob.endPosition, -1.0f);
  EXPECT_EQ(blob.endCount, -1);
  EXPECT_EQ(blob.present, 1);
  EXPECT_EQ(blob.changeCount, 0);
  EXPECT_EQ(blob.editCount, 0);
  EXPECT_TRUE(blob.name.empty());
  int timePoints = 0, bandPoints = 0;
  blob.gridSize(timePoints, bandPoints);
  EXPECT_EQ(timePoints, 41);
  EXPECT_EQ(bandPoints, 49);
  EXPECT_FLOAT_EQ(blob.timeCurves[3][1], 2.4f);
  EXPECT_FLOAT_EQ(blob.bandCurves[5][1], 80.0f / 48.0f);

  EXPECT_EQ(blob.update(), 0.0f);  // even curves are already legal
  EXPECT_EQ(blob.changeCount, 1);
  const auto expected = fixtureExpected("even");
  EXPECT_FLOAT_EQ(blob.endPosition, 97.0f);
  EXPECT_EQ(blob.endCount, 41);
  for (int c = 0; c < 7; ++c) EXPECT_NEAR(blob.decayTimes[c], expected.at("decayTimes")[c], 1e-4);
  EXPECT_NEAR(blob.densityMeasure, expected.at("densityMeasure")[0], 1e-4);
}

TEST(Blob, UpdateClampsGapsAndKeepsTheEnds) {
  // minGap for 41 time points and 49 band points, and the time maxGap.
  const float timeMin = 0.0753228f, bandMin = 0.0630252f, timeMax = 6.539373f;
  Blob blob;
  // Time curve 0: points bunched on 0; curve 1: all interior points on the far end; curve 2: a
  // point that falls back; curve 3: one leap; band curve 0: crowds at both ends.
  std::fill(blob.timeCurves[0].begin() + 1, blob.timeCurves[0].end() - 1, 0.0f);
  std::fill(blob.timeCurves[1].begin() + 1, blob.timeCurves[1].end() - 1, 96.0f);
  blob.timeCurves[2][20] = 10.0f;
  for (size_t i = 1; i < 40; ++i) blob.timeCurves[3][i] = i < 20 ? 0.1f * i : 60.0f + 0.1f * i;
  for (size_t j = 1; j < 48; ++j) blob.bandCurves[0][j] = j < 24 ? 0.01f * j : 79.0f + 0.01f * j;
  const Blob untouched = blob;
  const float moved = blob.update();

  double expectedMoved = 0.0;
  for (size_t c = 0; c < 7; ++c)
    for (size_t i = 0; i < 41; ++i)
      expectedMoved += std::fabs(blob.timeCurves[c][i] - untouched.timeCurves[c][i]);
  for (size_t c = 0; c < 6; ++c)
    for (size_t i = 0; i < 49; ++i)
      expectedMoved += std::fabs(blob.bandCurves[c][i] - untouched.bandCurves[c][i]);
  EXPECT_NEAR(moved, expectedMoved, 1e-3 * expectedMoved);

  expectOnAxes(blob, "updated");
  for (const Curve& x : blob.timeCurves)
    for (size_t i = 1; i < x.size(); ++i) EXPECT_GE(x[i] - x[i - 1], timeMin * 0.999f) << i;
  for (const Curve& x : blob.bandCurves)
    for (size_t i = 1; i < x.size(); ++i) EXPECT_GE(x[i] - x[i - 1], bandMin * 0.999f) << i;
  // The leap is split by the two passes; curves 4 to 6 were legal and stay as they were.
  for (size_t i = 1; i < 41; ++i) {
    EXPECT_LT(blob.timeCurves[3][i] - blob.timeCurves[3][i - 1], 60.0f * 0.75f) << i;
  }
  EXPECT_LE(blob.timeCurves[2][21] - blob.timeCurves[2][20], timeMax);
  for (size_t c = 4; c < 7; ++c) EXPECT_EQ(blob.timeCurves[c], untouched.timeCurves[c]);
}

TEST(Blob, DerivedValuesMatchTheirDefinitions) {
  // The fixtures' expected values are computed in float64 by the fixture script.
  for (const std::string name : {"shaped", "tail"}) {
    Blob blob;
    const std::vector<uint8_t> bytes = fixtureBlobBytes(name);
    ASSERT_EQ(blob.read(bytes.data(), static_cast<int>(bytes.size()), nullptr), 1137) << name;
    const auto expected = fixtureExpected(name);
    for (int c = 0; c < 7; ++c) {
      const std::vector<double>& x = expected.at("time" + std::to_string(c));
      for (size_t i = 0; i < 41; ++i) ASSERT_EQ(blob.timeCurves[c][i], static_cast<float>(x[i]));
    }
    for (int c = 0; c < 6; ++c) {
      const std::vector<double>& x = expected.at("band" + std::to_string(c));
      for (size_t i = 0; i < 49; ++i) ASSERT_EQ(blob.bandCurves[c][i], static_cast<float>(x[i]));
    }
    EXPECT_NEAR(blob.endPosition, expected.at("endPosition")[0], 1e-4) << name;
    EXPECT_EQ(blob.endCount, static_cast<int>(expected.at("endCount")[0])) << name;
    for (int c = 0; c < 7; ++c) {
      const double decay = expected.at("decayTimes")[c];
      EXPECT_NEAR(blob.decayTimes[c], decay, 1e-4 * std::max(1.0, decay)) << name << " " << c;
    }
    EXPECT_NEAR(blob.densityMeasure, expected.at("densityMeasure")[0],
                1e-4 * expected.at("densityMeasure")[0])
        << name;
  }
  // In "shaped", curves 4 and 6 end sparse before n - 2 (no decay); 5's dense part reaches n - 2.
  Blob shaped;
  const std::vector<uint8_t> bytes = fixtureBlobBytes("shaped");
  shaped.read(bytes.data(), static_cast<int>(bytes.size()), nullptr);
  EXPECT_EQ(shaped.decayTimes[4], 0.0f);
  EXPECT_EQ(shaped.decayTimes[6], 0.0f);
  EXPECT_GT(shaped.decayTimes[5], 0.0f);
  EXPECT_GT(shaped.decayTimes[0], 0.0f);
}

TEST(Blob, AssignCopiesWithOrWithoutTheName) {
  const Blob source = editedBlob();
  Blob target;
  target.name = "kept";
  target.editCount = 7;
  target.changeCount = 40;
  {
    testing_support::AllocationGuard guard;
    target.assign(source, false);
    EXPECT_EQ(guard.count(), 0);  // ring entries are refilled without the heap
  }
  EXPECT_TRUE(sameCurves(target, source));
  EXPECT_EQ(target.densityMeasure, source.densityMeasure);
  EXPECT_EQ(target.endPosition, source.endPosition);
  EXPECT_EQ(target.endCount, source.endCount);
  EXPECT_TRUE(std::equal(std::begin(target.decayTimes), std::end(target.decayTimes),
                         std::begin(source.decayTimes)));
  EXPECT_EQ(target.name, "kept");
  EXPECT_EQ(target.editCount, 7);
  EXPECT_EQ(target.present, 1);
  EXPECT_EQ(target.changeCount, 41);

  target.assign(source, true);
  EXPECT_EQ(target.name, "edited");
  EXPECT_EQ(target.editCount, 3);
  EXPECT_EQ(target.present, 0);
  EXPECT_EQ(target.changeCount, 42);
}

TEST(Blob, ResetGridGivesAFreshBlob) {
  Blob blob = editedBlob();
  blob.resetGrid();
  Blob fresh;
  fresh.update();
  EXPECT_TRUE(sameCurves(blob, fresh));
  EXPECT_EQ(blob.densityMeasure, fresh.densityMeasure);
  EXPECT_EQ(blob.endPosition, fresh.endPosition);
  EXPECT_EQ(blob.endCount, fresh.endCount);
  EXPECT_TRUE(std::equal(std::begin(blob.decayTimes), std::end(blob.decayTimes),
                         std::begin(fresh.decayTimes)));
  EXPECT_EQ(blob.editCount, 3);  // a reset is not a stroke
}

TEST(BlobRecord, WritesTheFixtureBytesAndReadsThemBack) {
  // A fresh blob's record is byte for byte what the Python writer makes.
  Blob fresh;
  EXPECT_EQ(fresh.write(nullptr, 0, nullptr), 1137);
  EXPECT_EQ(fresh.toBytes(), fixtureBlobBytes("even"));

  for (const std::string name : {"even", "shaped", "tail"}) {
    const std::vector<uint8_t> bytes = fixtureBlobBytes(name);
    ASSERT_EQ(bytes.size(), 1137u) << name;
    Blob blob;
    blob.name = "name stays";
    EXPECT_EQ(blob.read(bytes.data(), 1137, nullptr), 1137) << name;
    EXPECT_EQ(blob.name, "name stays");
    EXPECT_EQ(blob.toBytes(), bytes) << name;
  }

  Blob roundTrip;
  const std::vector<uint8_t> bytes = fresh.toBytes();
  roundTrip.read(bytes.data(), 1137, nullptr);
  for (int c = 0; c < 7; ++c)
    for (int i = 0; i < 41; ++i)
      EXPECT_NEAR(roundTrip.timeCurves[c][i], fresh.timeCurves[c][i], 0.0009765774f);
  for (int c = 0; c < 6; ++c)
    for (int i = 0; i < 49; ++i)
      EXPECT_NEAR(roundTrip.bandCurves[c][i], fresh.bandCurves[c][i], 0.0009765774f);
}

TEST(BlobRecord, PositionsAdvanceAndShortBuffersAreNotOverrun) {
  const Blob blob = editedBlob();
  // At an offset inside a larger stream, two records back to back.
  std::vector<uint8_t> stream(3 + 2 * 1137, 0xEE);
  int position = 3;
  EXPECT_EQ(blob.write(stream.data(), static_cast<int>(stream.size()), &position), 1137);
  EXPECT_EQ(Blob().write(stream.data(), static_cast<int>(stream.size()), &position), 1137);
  EXPECT_EQ(position, 3 + 2 * 1137);
  EXPECT_EQ(stream[0], 0xEE);

  position = 3;
  Blob first, second;
  EXPECT_EQ(first.read(stream.data(), static_cast<int>(stream.size()), &position), 1137);
  EXPECT_EQ(second.read(stream.data(), static_cast<int>(stream.size()), &position), 1137);
  EXPECT_EQ(position, 3 + 2 * 1137);
  EXPECT_EQ(first.toBytes(), blob.toBytes());
  EXPECT_EQ(second.toBytes(), Blob().toBytes());

  // A short buffer: the writer reports the full size and writes only what fits.
  std::vector<uint8_t> shortBuffer(100 + 16, 0xAB);
  EXPECT_EQ(blob.write(shortBuffer.data(), 100, nullptr), 1137);
  for (size_t i = 100; i < shortBuffer.size(); ++i) EXPECT_EQ(shortBuffer[i], 0xAB);
}

TEST(BlobRecord, VersionsOtherThanZeroAndOneAreRefused) {
  std::vector<uint8_t> bytes = fixtureBlobBytes("shaped");
  const Blob reference = editedBlob();
  for (int version : {2, 0x7F, 0x80, 0xFF}) {
    bytes[0] = static_cast<uint8_t>(version);
    Blob blob = reference;
    int position = 0;
    EXPECT_EQ(blob.read(bytes.data(), 1137, &position), 0) << version;
    EXPECT_EQ(position, 0);
    EXPECT_EQ(blob.changeCount, reference.changeCount);
    EXPECT_TRUE(sameCurves(blob, reference));
  }
  bytes[0] = 0;
  Blob zero;
  EXPECT_EQ(zero.read(bytes.data(), 1137, nullptr), 1137);
  bytes[0] = 1;
  Blob one;
  one.read(bytes.data(), 1137, nullptr);
  EXPECT_EQ(zero.toBytes(), one.toBytes());
}

TEST(BlobRecord, EveryPrefixIsRefusedAndLeavesTheBlob) {
  const std::vector<uint8_t> bytes = fixtureBlobBytes("shaped");
  const Blob reference = editedBlob();
  const std::vector<uint8_t> referenceBytes = reference.toBytes();
  for (int length = 0; length < 1137; ++length) {
    // An exact-size heap copy, so the sanitizer build catches a read past the prefix.
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + length);
    Blob blob = reference;
    int position = 0;
    const int consumed = blob.read(length > 0 ? prefix.data() : nullptr, length, &position);
    ASSERT_EQ(consumed, 1) << length;
    ASSERT_EQ(position, 1) << length;
    ASSERT_EQ(blob.changeCount, reference.changeCount) << length;
    ASSERT_EQ(blob.endPosition, reference.endPosition) << length;
    ASSERT_EQ(blob.toBytes(), referenceBytes) << length;
  }
}

TEST(BlobRecord, HostileStepsStayOnTheAxes) {
  // Steps that would carry points to 2560 units, steps that leave every point on 0, and random
  // records: whatever is read is a legal blob.
  for (const std::string name : {"hostile", "flat"}) {
    const std::vector<uint8_t> bytes = fixtureBlobBytes(name);
    Blob blob;
    ASSERT_EQ(blob.read(bytes.data(), static_cast<int>(bytes.size()), nullptr), 1137) << name;
    expectOnAxes(blob, name);
  }
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<uint8_t> bytes(1137);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(rng));
    if (trial % 4 != 0) bytes[0] = static_cast<uint8_t>(trial % 2);  // mostly readable versions
    // Small steps in some records, so dense, sparse and mixed curves all occur.
    if (trial % 3 == 1) {
      for (size_t i = 2; i < bytes.size(); i += 2) bytes[i] = static_cast<uint8_t>(byte(rng) % 8);
    }
    Blob blob;
    const int consumed = blob.read(bytes.data(), 1137, nullptr);
    if (bytes[0] > 1) {
      EXPECT_EQ(consumed, 0);
      continue;
    }
    ASSERT_EQ(consumed, 1137);
    expectOnAxes(blob, "random record " + std::to_string(trial));
    if (::testing::Test::HasFailure()) {
      std::ofstream(testing_support::outputPath("random-blob.blob"), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), 1137);
      FAIL() << "record written to " << testing_support::outputPath("random-blob.blob");
    }
  }
}

TEST(BlobMix, SlotsAreAThenB) {
  BlobMix mix;
  mix.a.name = "A";
  mix.b.name = "B";
  EXPECT_EQ(mix.slot(0).name, "A");
  EXPECT_EQ(mix.slot(1).name, "B");
}
