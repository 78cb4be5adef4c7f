// Fft against numpy's rfft/irfft in both layouts and on every SIMD path, and the vector
// operations' edge rules.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "core/fft/Fft.h"
#include "core/fft/SimdPath.h"
#include "core/fft/VectorOps.h"
#include "tests/support/TestSupport.h"

namespace {

// A fixed seed repeats the same signal on each run. The standard does not fix how the distribution
// maps the engine's output to floats, so the tests send these values to numpy instead of holding
// stored results.
std::vector<float> randomSignal(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> x(static_cast<size_t>(n));
  for (float& v : x) v = uniform(rng);
  return x;
}

// numpy's rfft of x zero-padded to size, in the interleaved layout (X0, X(N/2), X1.re, X1.im ...).
std::vector<double> numpyInterleaved(const std::vector<float>& x, int size) {
  // The first input line is the size, the second the samples. With no samples the second line is
  // empty and the script transforms zeros alone. The Nyquist term has no imaginary part, so it can
  // sit second, beside X0, and the output has exactly size numbers.
  const std::string script =
      "import sys, numpy as np\n"
      "lines = sys.stdin.read().split('\\n')\n"
      "size = int(lines[0])\n"
      "x = np.array([float(v) for v in lines[1].split()], dtype=np.float64)\n"
      "X = np.fft.rfft(np.concatenate([x, np.zeros(size - len(x))]))\n"
      "out = [X[0].real, X[size // 2].real]\n"
      "for k in range(1, size // 2): out += [X[k].real, X[k].imag]\n"
      "print(' '.join(repr(float(v)) for v in out))\n";
  return testing_support::parseNumbers(testing_support::runPython(script, std::to_string(size) + "\n" + testing_support::joinNumbers(x) + "\n"));
}

// size x numpy's irfft of an interleaved spectrum (the unscaled inverse).
std::vector<double> numpyUnscaledInverse(const std::vector<float>& packed) {
  // numpy's irfft divides by n, so multiplying by n gives the unscaled result. Elements 0 and 1
  // are the two purely real bins, DC and Nyquist; the remaining pairs are bins 1 to n/2 - 1.
  const std::string script =
      "import sys, numpy as np\n"
      "p = np.array([float(v) for v in sys.stdin.read().split()], dtype=np.float64)\n"
      "n = len(p)\n"
      "X = np.zeros(n // 2 + 1, dtype=complex)\n"
      "X[0] = p[0]; X[n // 2] = p[1]\n"
      "X[1:n // 2] = p[2::2] + 1j * p[3::2]\n"
      "print(' '.join(repr(float(v)) for v in n * np.fft.irfft(X, n)))\n";
  return testing_support::parseNumbers(testing_support::runPython(script, testing_support::joinNumbers(packed)));
}

// Returns 0 for an empty vector, which is why expectClose puts a floor under its result.
double maxAbs(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// Every element within 1e-6 of the reference's largest magnitude.
void expectClose(const float* actual, const std::vector<double>& expected, const std::string& what) {
  // The floor of 1.0 keeps the tolerance at 1e-6 or more when the reference is tiny or all zero,
  // as with a count of 0. The error is measured against the largest element, because small bins
  // carry rounding error from the large ones.
  const double tolerance = 1e-6 * std::max(maxAbs(expected), 1.0);
  for (size_t i = 0; i < expected.size(); ++i) {
    // A failed ASSERT leaves this helper only; the calling test goes on with its next check.
    ASSERT_NEAR(actual[i], expected[i], tolerance) << what << " at " << i;
  }
}

struct ForwardCase {
  int log2Size;
  int count;  // inputs given; the rest is zero padding
};

}  // namespace

TEST(Fft, ForwardMatchesNumpyInBothLayouts) {
  // Besides full blocks, these cover partial input (100 of 256), a lone sample, no input at all,
  // the smallest transform (size 2) and an odd count (9 of 16).
  const ForwardCase cases[] = {{8, 256}, {8, 100}, {8, 1}, {8, 0}, {1, 2},
                               {2, 4},   {4, 9},   {10, 1024}, {12, 3000}};
  for (const ForwardCase& c : cases) {
    const int size = 1 << c.log2Size;
    const std::vector<float> x = randomSignal(c.count, 17u + static_cast<unsigned>(c.count));
    const std::vector<double> expected = numpyInterleaved(x, size);
    ASSERT_EQ(expected.size(), static_cast<size_t>(size));
    const std::string what = "size " + std::to_string(size) + " count " + std::to_string(c.count);

    Fft interleaved(c.log2Size, kFftInterleaved);
    // Prefilled with a value far from the expected results, so an element that forward fails to
    // write shows up, above all in the zero-padded and empty cases.
    std::vector<float> out(static_cast<size_t>(size), 123.0f);
    interleaved.forward(x.data(), out.data(), c.count);
    expectClose(out.data(), expected, what + " interleaved");

    Fft split(c.log2Size, kFftSplit);
    std::fill(out.begin(), out.end(), 123.0f);
    split.forward(x.data(), out.data(), c.count);
    std::vector<double> expectedSplit(static_cast<size_t>(size));
    // Real parts fill the first half and imaginary parts the second, with Nyquist in the place of
    // bin 0's imaginary part. For size 4, X0, X2, X1.re, X1.im becomes X0, X1.re, X2, X1.im.
    for (int k = 0; k < size / 2; ++k) {
      expectedSplit[static_cast<size_t>(k)] = expected[static_cast<size_t>(2 * k)];
      expectedSplit[static_cast<size_t>(size / 2 + k)] = expected[static_cast<size_t>(2 * k + 1)];
    }
    expectClose(out.data(), expectedSplit, what + " split");
  }
}

TEST(Fft, ModeTwoIsInterleavedAndCountsBeyondTheSizeAreCut) {
  Fft fft(8, 2);
  EXPECT_EQ(fft.mode(), kFftInterleaved);
  EXPECT_EQ(fft.size(), 256);
  EXPECT_FLOAT_EQ(fft.scale(), 1.0f / 256.0f);
  const std::vector<float> x = randomSignal(256, 5);
  std::vector<float> full(256), over(256);
  fft.forward(x.data(), full.data(), 256);
  // The source holds just 256 floats, so the count has to be cut before any input is read.
  fft.forward(x.data(), over.data(), 100000);  // reads only 256 inputs
  EXPECT_EQ(full, over);
}

// Every size from 2 to 4096 covers each pass shape of the wide kernels: groups narrower than,
// equal to and wider than four and eight lanes, and the sizes too small for any lanes at all.
TEST(Fft, InversesAreSizeTimesNumpyIrfftWithTheSameBitsOnEverySimdPath) {
  for (int log2Size = 1; log2Size <= 12; ++log2Size) {
    const int size = 1 << log2Size;
    const int half = size / 2;
    // Any real numbers form a valid packed spectrum, since the two bins that must be real have one
    // slot each. Random values can therefore be used without a forward transform first.
    const std::vector<float> packed = randomSignal(size, 99u + static_cast<unsigned>(size));
    const std::vector<double> expected = numpyUnscaledInverse(packed);
    ASSERT_EQ(expected.size(), static_cast<size_t>(size));
    std::vector<float> re(static_cast<size_t>(half)), im(static_cast<size_t>(half));
    std::vector<float> split(static_cast<size_t>(size));
    for (int k = 0; k < half; ++k) {
      re[static_cast<size_t>(k)] = packed[static_cast<size_t>(2 * k)];
      im[static_cast<size_t>(k)] = packed[static_cast<size_t>(2 * k + 1)];  // im[0]: Nyquist
      split[static_cast<size_t>(k)] = re[static_cast<size_t>(k)];
      split[static_cast<size_t>(half + k)] = im[static_cast<size_t>(k)];
    }
    // Both objects are built before the path is switched, so each must give the right result under
    // whichever path is set at the time of the call.
    Fft splitFft(log2Size, kFftSplit);
    Fft interleavedFft(log2Size, kFftInterleaved);
    std::vector<float> scalar;
    for (SimdPath path : {SimdPath::kScalar, SimdPath::kSse2, SimdPath::kAvx2}) {
      // A path that cannot be selected is skipped, not counted as a failure.
      if (!setSimdPath(path)) continue;
      const std::string what = "size " + std::to_string(size) + " " + simdPathName(path);
      std::vector<float> out(static_cast<size_t>(size));
      splitFft.inverseSplit(re.data(), im.data(), out.data());
      expectClose(out.data(), expected, what + " inverseSplit");
      // The scalar path comes first in the list, so its output becomes the reference. It is
      // compared with numpy within a tolerance, but the other paths and entry points must then
      // equal it exactly.
      if (scalar.empty()) scalar = out;
      EXPECT_EQ(out, scalar) << what << ": not the scalar path's bits";
      splitFft.inversePacked(split.data(), out.data());
      EXPECT_EQ(out, scalar) << what << " inversePacked split";
      // inverseSplit takes separate re and im arrays whatever the object's mode is; inversePacked
      // reads the layout of that mode, hence split above and packed below.
      interleavedFft.inverseSplit(re.data(), im.data(), out.data());
      EXPECT_EQ(out, scalar) << what << " inverseSplit (interleaved object)";
      interleavedFft.inversePacked(packed.data(), out.data());
      EXPECT_EQ(out, scalar) << what << " inversePacked interleaved";
    }
    // The selected path outlasts the loop, so the best one is put back for the tests that follow.
    setSimdPath(bestSimdPath());
  }
}

TEST(Fft, RoundTripInPlaceWithoutAllocating) {
  const std::vector<float> x = randomSignal(256, 7);
  for (int mode : {kFftSplit, kFftInterleaved}) {
    for (SimdPath path : {SimdPath::kScalar, SimdPath::kSse2, SimdPath::kAvx2}) {
      if (!setSimdPath(path)) continue;
      Fft fft(8, mode);
      std::vector<float> buffer = x;
      {
        // The object and the buffer are created before the guard, so it counts the two transforms
        // alone. Input and output are the same array in both calls.
        testing_support::AllocationGuard guard;
        fft.forward(buffer.data(), buffer.data(), 256);
        fft.inversePacked(buffer.data(), buffer.data());
        EXPECT_EQ(guard.count(), 0);
      }
      for (int i = 0; i < 256; ++i) {
        // Forward then inverse multiplies the signal by 256; scale(), 1/256 here, brings it back.
        ASSERT_NEAR(buffer[static_cast<size_t>(i)] * fft.scale(), x[static_cast<size_t>(i)], 1e-5)
            << "mode " << mode << " " << simdPathName(path) << " at " << i;
      }
    }
  }
  setSimdPath(bestSimdPath());
}

TEST(Fft, ObjectsOnSeparateThreadsGiveTheSameResults) {
  const std::vector<float> x = randomSignal(256, 11);
  std::vector<float> reference(256);
  Fft(8, kFftSplit).forward(x.data(), reference.data(), 256);

  constexpr int kThreads = 4;
  // Sized before the threads start, so the vector never reallocates and each thread writes its own
  // element without a lock.
  std::vector<std::vector<float>> results(kThreads, std::vector<float>(256));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own Fft; the threads share only the constant input and their separate
      // result slots.
      Fft fft(8, kFftSplit);
      std::vector<float> spectrum(256), back(256);
      for (int pass = 0; pass < 200; ++pass) {
        fft.forward(x.data(), spectrum.data(), 256);
        fft.inversePacked(spectrum.data(), back.data());
      }
      results[static_cast<size_t>(t)] = spectrum;
    });
  }
  // All threads must be joined before their results are read.
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<float>& r : results) EXPECT_EQ(r, reference);
}

TEST(Fft, Log2OfPowerOfTwo) {
  // Zero, negative numbers and values that are not powers of two give -1. The last case is the
  // smallest int, a single set bit that must still be refused; it is written as a subtraction
  // because 2147483648 does not fit an int.
  const std::pair<int, int> cases[] = {{1, 0},  {2, 1},  {256, 8}, {1 << 30, 30}, {0, -1},
                                       {3, -1}, {-8, -1}, {255, -1}, {257, -1},  {-2147483647 - 1, -1}};
  for (const auto& [n, k] : cases) EXPECT_EQ(log2OfPowerOfTwo(n), k) << n;
}

TEST(VectorOps, PackingStridesAndTails) {
  // Nyquist term in in[1] is dropped only with the packing flag.
  const float spectrum[] = {3, 4, 1, 2, -2, 0.5f};
  float mag[3];
  // Without the flag the first pair is an ordinary complex value: 3*3 + 4*4 = 25. With it, 4 is
  // taken as the Nyquist term and 9 remains.
  vecMagSquared(spectrum, mag, 3, false);
  EXPECT_FLOAT_EQ(mag[0], 25.0f);
  EXPECT_FLOAT_EQ(mag[1], 5.0f);
  EXPECT_FLOAT_EQ(mag[2], 4.25f);
  vecMagSquared(spectrum, mag, 3, true);
  EXPECT_FLOAT_EQ(mag[0], 9.0f);
  EXPECT_FLOAT_EQ(mag[1], 5.0f);

  // Lengths that are not multiples of four reach every element.
  std::vector<float> a(11), b(11);
  // Eleven elements leave three over after two groups of four, so a skipped tail would change the
  // sums.
  for (int i = 0; i < 11; ++i) {
    a[static_cast<size_t>(i)] = static_cast<float>(i + 1);
    b[static_cast<size_t>(i)] = static_cast<float>(2 * i - 3);
  }
  EXPECT_FLOAT_EQ(vecDot(a.data(), b.data(), 11), 682.0f);          // sum (i+1)(2i-3)
  EXPECT_FLOAT_EQ(vecSumSquares(a.data(), 1, 11), 506.0f);         // 1 + 4 + ... + 121
  EXPECT_FLOAT_EQ(vecSumSquares(a.data(), 3, 4), 1 + 16 + 49 + 100);  // a[0], a[3], a[6], a[9]

  // Strided multiply-add, e.g. one channel of an interleaved pair.
  const float x[] = {1, -1, 2, -1, 3, -1};
  const float y[] = {10, 20, 30};
  const float z[] = {0.5f, 0, 0.5f, 0, 0.5f, 0};
  float out[6] = {};
  // Each stride follows its array and the last argument counts elements: out[2] = 2 * 20 + 0.5 =
  // 40.5. The odd elements of out lie between the strides and must stay 0.
  vecMulAdd(x, 2, y, 1, z, 2, out, 2, 3);
  EXPECT_FLOAT_EQ(out[0], 10.5f);
  EXPECT_FLOAT_EQ(out[2], 40.5f);
  EXPECT_FLOAT_EQ(out[4], 90.5f);
  EXPECT_EQ(out[1], 0.0f);

  vecFill(out, 2, 3, 7.0f);
  EXPECT_EQ(out[0], 7.0f);
  EXPECT_EQ(out[4], 7.0f);
  EXPECT_EQ(out[1], 0.0f);

  // Overlapping copy (shifting a buffer by one) keeps the data.
  float ring[] = {1, 2, 3, 4, 5};
  // Source and destination share three elements; the result is 2, 3, 4, 5, 5.
  vecCopy(ring + 1, ring, 4);
  EXPECT_EQ(ring[3], 5.0f);

  const float re[] = {1, 2}, im[] = {3, 4};
  float inter[4];
  vecInterleave(re, im, inter, 2);
  EXPECT_EQ(inter[1], 3.0f);
  EXPECT_EQ(inter[2], 2.0f);
}

TEST(VectorOps, MaxIndexTakesTheFirstOfEqualMaxima) {
  // The 9 at index 2 wins over its equal at index 4, and the NaN at index 5 must neither become
  // the maximum nor disturb it.
  const float values[] = {-5, 2, 9, 1, 9, NAN, -1};
  int index = 99;
  EXPECT_EQ(vecMaxIndex(values, 7, &index), 9.0f);
  EXPECT_EQ(index, 2);
  // All values are negative, so a search that started from 0 would fail here.
  const float negative[] = {-3, -2, -2};
  EXPECT_EQ(vecMaxIndex(negative, 3, &index), -2.0f);
  EXPECT_EQ(index, 1);
  // An empty range sets the index to -1, replacing the 1 left by the previous call. The index
  // pointer itself may be null when only the value is wanted.
  vecMaxIndex(values, 0, &index);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(vecMaxIndex(values, 3, nullptr), 9.0f);
  EXPECT_EQ(clampInt(5, 0, 3), 3);
  EXPECT_EQ(clampFloat(-0.5f, 0.0f, 1.0f), 0.0f);
}
