// The analyser's curve fits: exact piecewise-linear data, weights, and minimum spacing.
#include "engine/analyser/CurveFit.h"

#include <gtest/gtest.h>

#include <random>

// Checks the curve fit and the spacing step on inputs whose answers are known beforehand. The fit
// takes samples, one weight per sample, a step of 8 samples per knot and a ridge; it has to give
// back the knots the samples were built from, ignore samples of weight zero and keep a constant
// curve constant. The spacing step works in place, so the tests run it on copies and compare them
// with the untouched input.
TEST(CurveFit, RidgeZeroReproducesPiecewiseLinearData) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> uniform(0.2f, 3.0f);
  for (int n : {49, 41, 17}) {
    SCOPED_TRACE(n);
    const int knots = (n - 1 + 8) / 8;
    std::vector<float> knotValues(knots);
    for (float& v : knotValues) v = uniform(random) * 10.0f;
    std::vector<float> y(n), w(n);
    for (int i = 0; i < n; ++i) {
      const float t = i / 8.0f;
      // The clamp keeps the last sample in the last segment. For n = 49 there are 7 knots; i = 48
      // gives t = 6 and j = 5, so t - j is 1 and y is knotValues[6]. Without it knotValues[j + 1]
      // would read past the end.
      const int j = std::min(static_cast<int>(t), knots - 2);
      y[i] = knotValues[j] + (knotValues[j + 1] - knotValues[j]) * (t - j);
      w[i] = uniform(random);
    }
    const std::vector<float> fitted = fitPiecewiseLinear(y, w, 8, 0.0f);
    ASSERT_EQ(fitted.size(), static_cast<size_t>(knots));
    for (int k = 0; k < knots; ++k) EXPECT_NEAR(fitted[k], knotValues[k], 1e-4f) << k;
  }
}

TEST(CurveFit, SamplesOfWeightZeroHaveNoInfluenceAndConstantsStayConstant) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> uniform(0.5f, 2.0f);
  std::vector<float> y(49), w(49);
  for (int i = 0; i < 49; ++i) {
    y[i] = uniform(random) * 5.0f;
    w[i] = uniform(random);
  }
  std::vector<float> wild = y;
  for (int i : {3, 20, 47}) {
    w[i] = 0.0f;
    wild[i] = 1e6f;
  }
  // Compared exactly, not within a tolerance: a sample of weight zero must drop out of the sums
  // altogether, even at 1e6.
  EXPECT_EQ(fitPiecewiseLinear(y, w, 8, 0.33f), fitPiecewiseLinear(wild, w, 8, 0.33f));

  const std::vector<float> constant(41, 7.25f);
  for (float knot : fitPiecewiseLinear(constant, std::vector<float>(41, 0.3f), 8, 0.33f)) {
    EXPECT_NEAR(knot, 7.25f, 1e-5f);
  }
}

TEST(CurveFit, MinSpacingPushesInteriorPointsApartAndKeepsTheLast) {
  struct Case {
    std::vector<float> x;
    float d;
  };
  const Case cases[] = {
      {{0.0f, 0.0f, 0.0f, 0.0f, 10.0f}, 1.0f},
      {{0.0f, 5.0f, 5.1f, 5.2f, 5.25f, 9.0f, 9.0f}, 0.5f},
      {{0.0f, 3.0f, 2.0f, 1.0f, 4.0f}, 0.2f},  // out of order
      {{0.0f, 1.0f, 1.05f, 3.0f}, 0.4f},
  };
  for (const Case& c : cases) {
    std::vector<float> x = c.x;
    enforceMinSpacing(x, c.d);
    EXPECT_EQ(x.back(), c.x.back());
    // The final gap is left out, because the last point has to stay where it is and may end up
    // closer than d to its neighbour. The second case already ends in 9, 9.
    for (size_t i = 0; i + 2 < x.size(); ++i) EXPECT_GE(x[i + 1] - x[i], c.d - 1e-6f) << i;
  }
  // Already spaced (or d <= 0 with a non-decreasing curve): unchanged; one value: unchanged.
  const std::vector<float> spaced{0.0f, 1.0f, 2.5f, 2.5f, 4.0f};
  for (float d : {0.0f, -1.0f}) {
    std::vector<float> x = spaced;
    enforceMinSpacing(x, d);
    EXPECT_EQ(x, spaced);
  }
  std::vector<float> single{3.0f};
  enforceMinSpacing(single, 1.0f);
  EXPECT_EQ(single, std::vector<float>{3.0f});
}
