// WaveShape: the random constructor on glibc, evaluation and the point-edit rules, loop closing,
// and the bytes (checked with Python's struct) with clamping of hostile values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "model/WaveShape.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<uint8_t> unhex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A shape with the given points (count = points), built through the editing calls.
WaveShape shapeOf(int maximum, const std::vector<std::array<float, 3>>& pts, bool loop = false) {
  WaveShape shape(maximum);
  shape.loop = loop ? 1 : 0;
  while (shape.count > 0) shape.deletePoint(shape.count - 1);
  for (const auto& p : pts) shape.insertPoint(p[0], p[1], p[2]);
  return shape;
}

}  // namespace

TEST(ShapeCurve, KnownBendsAndBounds) {
  EXPECT_FLOAT_EQ(shapeCurve(0.5f, 0.0f), 0.5f);
  EXPECT_FLOAT_EQ(shapeCurve(0.5f, 0.5f), 0.75f);
  EXPECT_FLOAT_EQ(shapeCurve(0.5f, -0.5f), 0.25f);
  EXPECT_FLOAT_EQ(shapeCurve(0.3f, 0.0f), 0.3f);  // straight
  for (float c = -1.0f; c <= 1.0f; c += 0.125f) {
    EXPECT_NEAR(shapeCurve(0.0f, c), 0.0f, 1e-6f) << c;
    EXPECT_NEAR(shapeCurve(1.0f, c), 1.0f, 1e-6f) << c;
    float previous = 0.0f;
    for (float u = 0.01f; u <= 1.0f; u += 0.01f) {
      const float v = shapeCurve(u, c);
      ASSERT_GE(v, previous - 1e-6f) << u << ", " << c;
      ASSERT_LE(v, 1.0f + 1e-6f);
      previous = v;
    }
  }
  // Beyond 0.5 the rational term steepens the bend further.
  EXPECT_GT(shapeCurve(0.2f, 0.9f), shapeCurve(0.2f, 0.5f));
  EXPECT_LT(shapeCurve(0.2f, -0.9f), shapeCurve(0.2f, -0.5f));
}

TEST(WaveShape, RandomConstructorStaysInsideTheSquareOnGlibc) {
  static_assert(RAND_MAX > 32767, "this test is about a C library whose rand() exceeds 15 bits");
  for (unsigned seed : {1u, 7u, 12345u, 0xDEADBEEFu}) {
    std::srand(seed);
    for (int trial = 0; trial < 500; ++trial) {
      const WaveShape shape(64);
      ASSERT_EQ(shape.count, 3);
      EXPECT_EQ(shape.changed, 1);
      const WavePoint& peak = shape.points[1];
      ASSERT_GE(peak.x, 0.1f);
      ASSERT_LE(peak.x, 0.9f + 1e-6f);
      ASSERT_EQ(peak.y, 1.0f);
      ASSERT_GE(peak.curve, -0.1f - 1e-6f);
      ASSERT_LE(peak.curve, 0.1f + 1e-6f);
      for (float x = 0.0f; x <= 1.0f; x += 0.05f) {
        const float v = shape.eval(x);
        ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << x;
      }
    }
  }
  const WaveShape line(2);  // the velocity curve's room: the line (0, 0) to (1, 0)
  EXPECT_EQ(line.count, 2);
  EXPECT_EQ(line.points[1].x, 1.0f);
  for (float x : {0.0f, 0.4f, 1.0f}) EXPECT_EQ(line.eval(x), 0.0f);
}

TEST(WaveShape, EvaluationAndPositions) {
  WaveShape one = shapeOf(64, {{0.0f, 0.3f, 0.0f}});
  for (float x : {0.0f, 0.5f, 1.0f}) {
    float value = -1.0f;
    EXPECT_EQ(one.evalPosition(x, &value), 0.0f);
    EXPECT_EQ(value, 0.3f);
  }

  // (0, 0) -> (0.5, 1) bent by 0.5 -> (1, 0.2), not looping: the closing point holds 0.2.
  const WaveShape shape = shapeOf(64, {{0.0f, 0.0f, 0.5f}, {0.5f, 1.0f, 0.0f}, {1.0f, 0.2f, 0.0f}});
  ASSERT_EQ(shape.count, 3);
  EXPECT_FLOAT_EQ(shape.eval(0.25f), 0.75f);  // shapeCurve(0.5, 0.5)
  EXPECT_FLOAT_EQ(shape.eval(0.75f), 0.6f);
  EXPECT_FLOAT_EQ(shape.eval(-3.0f), 0.0f);   // clamped to 0..1
  EXPECT_FLOAT_EQ(shape.eval(7.0f), 0.2f);
  EXPECT_FLOAT_EQ(shape.evalPosition(0.75f, nullptr), 1.5f);
  EXPECT_FLOAT_EQ(shape.evalPosition(0.25f, nullptr), 0.5f);
  {
    testing_support::AllocationGuard guard;
    float sum = 0.0f;
    for (float x = 0.0f; x <= 1.0f; x += 0.01f) sum += shape.eval(x);
    EXPECT_GT(sum, 0.0f);
    EXPECT_EQ(guard.count(), 0);
  }
}

TEST(WaveShape, LoopClosingMakesItPeriodic) {
  WaveShape shape = shapeOf(64, {{0.0f, 0.4f, 0.0f}, {0.5f, 0.9f, 0.0f}}, true);
  EXPECT_EQ(shape.points[2].x, 1.0f);
  EXPECT_EQ(shape.points[2].y, 0.4f);  // point 0's y
  EXPECT_FLOAT_EQ(shape.eval(1.0f), shape.eval(0.0f));
  EXPECT_FLOAT_EQ(shape.eval(0.75f), 0.65f);

  // Moving the last point of a looping shape beyond 0.99 stops at 0.99.
  shape.setPoint(1, 1.0f, 0.9f, 0.0f);
  EXPECT_FLOAT_EQ(shape.points[1].x, 0.99f);
  // Changing point 0 moves the closing point with it.
  shape.setPoint(0, 0.3f, 0.1f, 0.0f);
  EXPECT_EQ(shape.points[0].x, 0.0f);
  EXPECT_EQ(shape.points[2].y, 0.1f);

  shape.loop = 0;
  shape.closeLoop();
  EXPECT_EQ(shape.points[2].y, 0.9f);  // now the last active point's y
}

TEST(WaveShape, EditsKeepTheSpacingRules) {
  WaveShape shape = shapeOf(4, {{0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.0f}, {0.8f, 1.0f, 0.0f}});
  // Neighbours stay 0.01 apart.
  shape.setPoint(1, 0.95f, 0.5f, 0.0f);
  EXPECT_FLOAT_EQ(shape.points[1].x, 0.79f);
  shape.setPoint(1, -1.0f, 0.5f, 0.0f);
  EXPECT_FLOAT_EQ(shape.points[1].x, 0.01f);

  // Insertion at x 0 lands at index 0 (forced to 0); the old point 0 moves to index 1.
  shape.points[0].y = 0.25f;
  shape.insertPoint(0.0f, 0.7f, 0.0f);
  ASSERT_EQ(shape.count, 4);
  EXPECT_EQ(shape.points[0].x, 0.0f);
  EXPECT_EQ(shape.points[0].y, 0.7f);
  EXPECT_EQ(shape.points[1].y, 0.25f);

  // A full shape drops its last point.
  shape.insertPoint(0.5f, 0.6f, 0.0f);
  ASSERT_EQ(shape.count, 4);
  EXPECT_EQ(shape.points[2].y, 0.5f);  // the old point 1 (x 0.01) stays before 0.5
  EXPECT_EQ(shape.points[3].y, 0.6f);
  EXPECT_EQ(shape.points[4].x, 1.0f);  // closing point
  EXPECT_EQ(shape.points[4].y, 0.6f);

  // Deleting closes the gap and the loop; deleting the last point leaves the default y.
  shape.deletePoint(1);
  EXPECT_EQ(shape.count, 3);
  EXPECT_EQ(shape.points[1].y, 0.5f);
  while (shape.count > 0) shape.deletePoint(0);
  EXPECT_EQ(shape.points[0].y, shape.defaultY);
  EXPECT_EQ(shape.eval(0.7f), shape.defaultY);
}

TEST(WaveShape, EditsAreLoggedIntoTheEditorsRing) {
  WaveEditLog log;
  log.records.resize(3);
  WaveShape shape(64);
  shape.editLog = &log;
  for (int edit = 0; edit < 5; ++edit) {
    shape.logRecord.values[0] = static_cast<float>(edit);
    shape.setPoint(1, 0.5f, 0.5f, 0.0f);
  }
  EXPECT_EQ(log.filled, 3);
  EXPECT_EQ(log.writeIndex, 5 % 3);
  EXPECT_EQ(log.records[0].values[0], 3.0f);
  EXPECT_EQ(log.records[1].values[0], 4.0f);
  EXPECT_EQ(log.records[2].values[0], 2.0f);
}

TEST(WaveShapeBytes, LayoutMatchesPythonStructAndRoundTrips) {
  const WaveShape shape = shapeOf(64, {{0.0f, 0.125f, -0.5f}, {0.4f, 1.0f, 0.25f}, {0.9f, 0.0f, 1.0f}});
  int measured = 0;
  EXPECT_EQ(shape.write(nullptr, measured, 0, false), 1 + 3 * 12);
  std::vector<uint8_t> bytes(37);
  int position = 0;
  EXPECT_EQ(shape.write(bytes.data(), position, 37, false), 37);

  const std::string decoded = testing_support::runPython(
      "import struct, sys\n"
      "b = bytes.fromhex(sys.stdin.read().strip())\n"
      "n = b[0]\n"
      "print(n, ' '.join(repr(v) for v in struct.unpack('<%df' % (3 * n), b[1:1 + 12 * n])))\n",
      testing_support::hexBytes(bytes));
  EXPECT_EQ(decoded, "3 0.0 0.125 -0.5 0.4000000059604645 1.0 0.25 0.8999999761581421 0.0 1.0\n");

  WaveShape copy(64);
  position = 0;
  EXPECT_EQ(copy.read(bytes.data(), position, 37, false), 37);
  ASSERT_EQ(copy.count, 3);
  std::vector<uint8_t> again(37);
  position = 0;
  copy.write(again.data(), position, 37, false);
  EXPECT_EQ(again, bytes);
  EXPECT_EQ(copy.points[3].x, 1.0f);  // closed after reading

  // Without the count byte the reader keeps its own count.
  std::vector<uint8_t> bare(36);
  position = 0;
  EXPECT_EQ(shape.write(bare.data(), position, 36, true), 36);
  WaveShape three(64);  // count 3 from construction
  position = 0;
  EXPECT_EQ(three.read(bare.data(), position, 36, true), 36);
  EXPECT_FLOAT_EQ(three.points[1].x, 0.4f);
}

TEST(WaveShapeBytes, HostileValuesAreClampedAndShortInputChangesNothing) {
  // Out-of-range, infinite and NaN values, and a count beyond the shape's room.
  const std::string made = testing_support::runPython(
      "import struct\n"
      "pts = [(0.0, -2.0, 7.0), (float('nan'), float('inf'), float('-inf')), (3.0, 0.5, float('nan'))]\n"
      "b = struct.pack('<B', 3) + b''.join(struct.pack('<3f', *p) for p in pts)\n"
      "big = struct.pack('<B', 200) + struct.pack('<6f', 0.2, 0.3, 0.1, 0.6, 0.7, 0.0)\n"
      "print(b.hex()); print(big.hex())\n");
  std::istringstream lines(made);
  std::string first, second;
  lines >> first >> second;
  const std::vector<uint8_t> hostile = unhex(first), tooMany = unhex(second);

  WaveShape shape(64);
  int position = 0;
  EXPECT_EQ(shape.read(hostile.data(), position, static_cast<int>(hostile.size()), false), 37);
  const float expected[3][3] = {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, -1.0f}, {1.0f, 0.5f, -1.0f}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shape.points[static_cast<size_t>(i)].x, expected[i][0]) << i;
    EXPECT_EQ(shape.points[static_cast<size_t>(i)].y, expected[i][1]) << i;
    EXPECT_EQ(shape.points[static_cast<size_t>(i)].curve, expected[i][2]) << i;
  }
  for (float x = 0.0f; x <= 1.0f; x += 0.01f) {
    const float v = shape.eval(x);
    ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << x;
  }

  // A count of 200 in a 2-point shape reads 2 points.
  WaveShape velocity(2);
  position = 0;
  EXPECT_EQ(velocity.read(tooMany.data(), position, static_cast<int>(tooMany.size()), false), 25);
  EXPECT_EQ(velocity.count, 2);
  EXPECT_FLOAT_EQ(velocity.points[1].y, 0.7f);

  // Every short prefix leaves the shape as it was.
  for (size_t length = 0; length < hostile.size(); ++length) {
    std::vector<uint8_t> prefix(hostile.begin(), hostile.begin() + static_cast<long>(length));
    WaveShape untouched = shapeOf(64, {{0.0f, 0.5f, 0.0f}, {0.5f, 0.25f, 0.0f}});
    untouched.changed = 0;
    position = 0;
    untouched.read(length > 0 ? prefix.data() : nullptr, position, static_cast<int>(length), false);
    EXPECT_GT(position, static_cast<int>(length));
    EXPECT_EQ(untouched.count, 2) << length;
    EXPECT_EQ(untouched.points[1].y, 0.25f) << length;
    EXPECT_EQ(untouched.changed, 0) << length;
  }
}
