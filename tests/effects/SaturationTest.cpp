// The saturation effects: the transformer amp's harmonics against Bias (numpy FFT), the fuzz's
// blocking of DC, and the tape's shared random state under several audio threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "EffectTestUtil.h"  // this folder's helpers
#include "effects/Saturation.h"
#include "tests/support/TestSupport.h"

namespace {

using fxtest::Stereo;
using fxtest::TestEffect;

// Harmonics 2..20 of a 1 kHz sine against its fundamental, in dB, for a list of Bias settings.
TEST(TransformerAmp, HarmonicsGrowWithBiasAndMirror) {
  const float sampleRate = 48000.0f;
  const float biases[] = {0, 25, 50, 75, 100, -50, -100};
  std::string samples;
  for (const float bias : biases) {
    TestEffect amp("Transformer Amp", sampleRate);
    amp.set(12.0f, bias);
    Stereo io = fxtest::sine(96000, 1000.0f, 0.25f, sampleRate);
    amp.process(io);
    samples += fxtest::floatBytes(std::vector<float>(io.l.begin() + 48000, io.l.end()));
  }
  const std::string script = R"(
import sys, numpy as np
x = np.frombuffer(sys.stdin.buffer.read(), '<f4').reshape(-1, 48000)
for row in x:
    s = np.abs(np.fft.rfft(row * np.hanning(48000))) ** 2
    fundamental = s[997:1004].sum()
    harmonics = sum(s[1000 * k - 3:1000 * k + 4].sum() for k in range(2, 21))
    even = sum(s[1000 * k - 3:1000 * k + 4].sum() for k in range(2, 21, 2))
    print(10 * np.log10(harmonics / fundamental), 10 * np.log10(even / fundamental + 1e-30))
)";
  std::istringstream answers(testing_support::runPython(script, samples));
  std::vector<double> total, even;
  double t = 0, e = 0;
  while (answers >> t >> e) {
    total.push_back(t);
    even.push_back(e);
  }
  ASSERT_EQ(total.size(), std::size(biases));
  for (size_t k = 1; k < 5; ++k) {
    EXPECT_GT(total[k], total[k - 1] + 0.5) << "Bias " << biases[k];
    EXPECT_GT(even[k], even[k - 1]) << "Bias " << biases[k];
  }
  EXPECT_NEAR(total[5], total[2], 0.1);  // Bias -50 mirrors Bias 50
  EXPECT_NEAR(total[6], total[4], 0.1);
  EXPECT_GT(even[4], -30.0);  // a strong asymmetry makes strong even harmonics
}

TEST(StereoFuzz, RemovesAConstantInput) {
  TestEffect fuzz("Stereo Fuzz");
  Stereo io(44100, 0.5f);
  fuzz.process(io);
  EXPECT_GT(std::fabs(io.l[100]), 0.05f);  // the step itself comes through
  EXPECT_LT(std::fabs(io.l.back()), 1e-4f);
  EXPECT_LT(std::fabs(io.r.back()), 1e-4f);
}

// Several tapes on several audio threads draw every value of the one sequence exactly once.
TEST(TapeRandomState, DrawsAreAtomicAcrossThreads) {
  const uint32_t start = tapeRandomState.load();
  constexpr int kThreads = 4;
  constexpr int kDraws = 100000;
  std::vector<std::vector<uint32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      drawn[t].reserve(kDraws);
      for (int i = 0; i < kDraws; ++i) drawn[t].push_back(nextTapeRandom());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<uint32_t> all;
  for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
  std::vector<uint32_t> expected;
  uint32_t x = start;
  for (int i = 0; i < kThreads * kDraws; ++i) expected.push_back(x = x * 1664525u + 1013904223u);
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
}

TEST(TapeSimulator, TwoTapesWobbleDifferently) {
  const Stereo input = fxtest::sine(44100, 3000.0f, 0.3f, 44100.0f);
  TestEffect a("Tape Simulator"), b("Tape Simulator");
  a.set(50.0f, 100.0f);
  b.set(50.0f, 100.0f);
  const Stereo outA = a.run(input), outB = b.run(input);
  double difference = 0.0;
  for (size_t i = 22050; i < input.frames(); ++i) difference += std::fabs(outA.l[i] - outB.l[i]);
  EXPECT_GT(difference, 1.0);
}

}  // namespace
