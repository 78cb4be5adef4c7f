// Chorus and tempo delay: echo times by cross-correlation (numpy) over tempos and lengths, the two
// taps' weights at a fractional Length, very slow tempos, and the chorus' sidebands at its Rate.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "EffectTestUtil.h"  // this folder's helpers
#include "tests/support/TestSupport.h"

namespace {

using fxtest::Stereo;
using fxtest::TestEffect;

// Peaks of the cross-correlation of output with input, normalised by the input's energy, in windows
// of (expected lag, half width).
const char* kCorrelate = R"(
import sys, numpy as np
data = np.frombuffer(sys.stdin.buffer.read(), '<f4')
n = (len(data) - 2 * 4) // 2
header = data[:8].astype(np.float64)
x, y = data[8:8 + n].astype(np.float64), data[8 + n:].astype(np.float64)
size = 1 << int(np.ceil(np.log2(2 * n)))
c = np.fft.irfft(np.fft.rfft(y, size) * np.conj(np.fft.rfft(x, size)), size)[:n]
c /= np.dot(x, x)
a = np.abs(c)
for k in range(4):
    lag, window = int(header[2 * k]), int(header[2 * k + 1])
    if window == 0:
        continue
    lo, hi = max(lag - window, 0), min(lag + window + 1, n)
    top = a[lo:hi].max()
    first = lo + int(np.argmax(a[lo:hi] >= 0.5 * top))
    best = lo + int(np.argmax(a[lo:hi]))
    print(first, top, a[:lo].max() if lo > 0 else 0.0, c[best - 12:best + 13].sum())
)";

// The first lag reaching half the window's largest |correlation|, that largest value, the largest
// |correlation| before the window, and the correlation summed around the peak (the echo's gain
// below a few kHz, whatever its fractional delay).
struct Peak {
  double lag, height, before, gain;
};

std::vector<Peak> correlationPeaks(const std::vector<float>& in, const std::vector<float>& out,
                                   const std::vector<std::pair<double, double>>& expected) {
  std::vector<float> data(8, 0.0f);
  for (size_t k = 0; k < expected.size(); ++k) {
    data[2 * k] = static_cast<float>(expected[k].first);
    data[2 * k + 1] = static_cast<float>(expected[k].second);
  }
  data.insert(data.end(), in.begin(), in.end());
  data.insert(data.end(), out.begin(), out.end());
  std::istringstream answers(testing_support::runPython(kCorrelate, fxtest::floatBytes(data)));
  std::vector<Peak> peaks;
  Peak p{};
  while (answers >> p.lag >> p.height >> p.before >> p.gain) peaks.push_back(p);
  return peaks;
}

// Silence while the length glides to its setting, a noise burst, then room for its echoes. The
// burst is short, so the wow (up to 0.012 samples per sample) barely smears its echo.
Stereo burst(size_t frames, float sampleRate) {
  constexpr size_t kBurst = 256;
  Stereo s(frames);
  const Stereo noise = fxtest::noise(kBurst, 0.5f, 17);
  const size_t start = static_cast<size_t>(0.2f * sampleRate);
  for (size_t i = 0; i < kBurst; ++i) {
    s.l[start + i] = noise.l[i];
    s.r[start + i] = noise.r[i];
  }
  return s;
}

TEST(TempoDelay, FirstEchoArrivesAtTheLengthInSixteenths) {
  const float sr = 44100.0f;
  const float wowSamples = 0.003f * sr;
  struct Case {
    float tempo, length, expectedSixteenths;
  };
  const Case cases[] = {{120, 2, 2}, {90, 3, 3}, {200, 1, 1},
                        {160, 7, 7}, {60, 8, 4},  // limited to about one second
                        {10, 1, 1}};              // below 15 BPM still one sixteenth (1.5 s)
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tempo << " BPM, Length " << c.length);
    TestEffect delay("Tempo Delay", sr);
    delay.set(c.length, 0.0f);
    delay.fx().setTempo(c.tempo);
    const Stereo in = burst(static_cast<size_t>(2.5f * sr), sr);
    const Stereo out = delay.run(in, 64);
    const double expectedLag = c.expectedSixteenths * 15.0 * sr / c.tempo;
    // The window stops before the copy that the second diffusion line adds 16 ms later.
    const std::vector<Peak> peaks = correlationPeaks(in.l, out.l, {{expectedLag, wowSamples + 30}});
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0].lag, expectedLag, wowSamples + 20.0);
    EXPECT_GT(peaks[0].gain, 0.3);
    EXPECT_LT(peaks[0].before, 0.5 * peaks[0].height) << "nothing heard before the first echo";
  }
}

TEST(TempoDelay, ASixteenthLongerThanTheLineIsHeardAtTheLineLength) {
  const float sr = 22050.0f;
  TestEffect delay("Tempo Delay", sr);
  delay.set(1.0f, 0.0f);
  delay.fx().setTempo(3.0f);  // a sixteenth is 5 s, the line 4.1 s
  const Stereo in = burst(static_cast<size_t>(5.0f * sr), sr);
  const Stereo out = delay.run(in, 64);
  const double lineLag = std::floor(4.1 * sr) - 33;
  const std::vector<Peak> peaks = correlationPeaks(in.l, out.l, {{lineLag, 100}});
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_NEAR(peaks[0].lag, lineLag, 3.0);
  EXPECT_GT(peaks[0].gain, 0.3);
  EXPECT_LT(peaks[0].before, 0.5 * peaks[0].height);
}

TEST(TempoDelay, AFractionalLengthSplitsBetweenTwoMultiples) {
  const float sr = 44100.0f;
  const double sixteenth = sr / 8.0;  // 120 BPM
  auto shape = [](double w) { return ((1 - w) * 0.83 + 1) * w; };
  for (const float length : {2.7f, 2.5f, 5.2f}) {
    SCOPED_TRACE(testing::Message() << "Length " << length);
    TestEffect delay("Tempo Delay", sr);
    delay.set(length, 0.0f);
    const Stereo in = burst(static_cast<size_t>(1.5f * sr), sr);
    const Stereo out = delay.run(in, 64);
    const int j = static_cast<int>(length);
    const double wLow = shape(std::max(1.0 - 1.2 * std::fabs(length - j), 0.0));
    const double wHigh = shape(std::max(1.0 - 1.2 * std::fabs(length - j - 1), 0.0));
    const std::vector<Peak> peaks =
        correlationPeaks(in.l, out.l, {{j * sixteenth, 400}, {(j + 1) * sixteenth, 400}});
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_NEAR(peaks[0].gain / peaks[1].gain, wLow / wHigh, 0.1 * wLow / wHigh);
  }
}

TEST(Chorus, SidebandsAreSpacedAtTheRate) {
  const float sr = 44100.0f;
  for (const float rate : {2.5f, 7.0f}) {
    SCOPED_TRACE(testing::Message() << "Rate " << rate);
    TestEffect chorus("Chorus", sr);
    chorus.set(30.0f, rate);
    const Stereo out = chorus.run(fxtest::sine(5 * 44100, 1000.0f, 0.5f, sr), 64);
    const std::string script = R"(
import sys, numpy as np
rate = float(sys.argv[1])
x = np.frombuffer(sys.stdin.buffer.read(), '<f4')[44100:].astype(np.float64)
s = np.abs(np.fft.rfft(x * np.hanning(len(x))))
f = np.fft.rfftfreq(len(x), 1 / 44100)
band = (f > 1000 - 6 * rate) & (f < 1000 + 6 * rate)
s, f = s[band], f[band]
top = s.max()
peaks = [i for i in range(1, len(s) - 1)
         if s[i] > s[i - 1] and s[i] >= s[i + 1] and s[i] > top * 1e-2]
offsets = [(f[i] - 1000) / rate for i in peaks]
print(len(peaks), max(abs(o - round(o)) * rate for o in offsets),
      sum(1 for o in offsets if abs(round(o)) == 1))
)";
    std::istringstream answers(testing_support::runPython(
        "import sys; sys.argv.append('" + std::to_string(rate) + "')\n" + script,
        fxtest::floatBytes(out.l)));
    int count = 0, firstSidebands = 0;
    double worstHz = 0;
    ASSERT_TRUE(answers >> count >> worstHz >> firstSidebands);
    EXPECT_GE(count, 3);
    EXPECT_EQ(firstSidebands, 2) << "sidebands at 1000 +- Rate";
    EXPECT_LT(worstHz, 0.25) << "every peak a multiple of Rate from the carrier";
  }
}

}  // namespace
