// The delay primitives: exact integer delays, the first placement of a read head, the head's
// steering limits, the allpass's flat magnitude (numpy FFT), delay-and-rotate, MultiDelay's
// crossfade and the shared stereo filters' gains.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "EffectTestUtil.h"  // this folder's helpers
#include "effects/DelayLine.h"
#include "effects/EffectFilters.h"
#include "tests/support/TestSupport.h"

namespace {

// Reads n through the head, then writes n: the order every effect keeps.
std::vector<float> streamThrough(DelayLine& line, const std::vector<float>& input, int block,
                                 float delay, ReadHead* head = nullptr) {
  std::vector<float> out(input.size());
  for (size_t at = 0; at < input.size(); at += static_cast<size_t>(block)) {
    // The last block may be short: 20000 frames in blocks of 7 leave a single frame at the end.
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), input.size() - at));
    // When this block is read, the line holds only samples from before `at`. A delay shorter than
    // the block would therefore ask for samples not yet written.
    line.readCubic(out.data() + at, n, delay, head, 0.0f);
    line.write(input.data() + at, n);
  }
  return out;
}

TEST(DelayLine, IntegerDelayAtRateZeroIsExact) {
  const std::vector<float> input = fxtest::noise(20000, 1.0f, 2).l;
  for (const int block : {7, 32, 64}) {
    for (const int delay : {66, 333, 1000 - 65}) {  // longer than a block, as in every user
      SCOPED_TRACE(testing::Message() << "delay " << delay << " in blocks of " << block);
      DelayLine line;
      line.prepare(1000);
      const std::vector<float> out = streamThrough(line, input, block, static_cast<float>(delay));
      // The cubic read interpolates between buffer[i + 1] and buffer[i + 2]: a head placed for d
      // hears the sample written d - 1 frames before.
      for (size_t t = 0; t < input.size(); ++t) {
        // The guard keeps t + 1 - delay from wrapping around as an unsigned number. With delay 66,
        // frames 0 to 64 are silent and frame 65 hears input[0].
        const float expected = t + 1 >= static_cast<size_t>(delay) ? input[t + 1 - delay] : 0.0f;
        ASSERT_EQ(out[t], expected) << "frame " << t;
      }
    }
  }
}

TEST(DelayLine, FirstPlacementOneBeyondTheWritePositionStaysInTheBuffer) {
  // With 50 samples written, a delay of 51 used to place the head at -1 and read before the
  // buffer (the sanitizer build sees it); it must wrap and read the very first sample.
  DelayLine line;
  line.prepare(100);
  std::vector<float> ramp(50);
  for (int i = 0; i < 50; ++i) ramp[i] = static_cast<float>(i + 1);
  line.write(ramp.data(), 50);
  float out[8];
  // 50 - 51 is -1, which wraps to 99 in a line of 100. The sample after index 99 is buffer[0], the
  // ramp's 1. No head is passed, so the line places its own, the one checked below.
  line.readCubic(out, 8, 51.0f, nullptr, 0.0f);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_GE(line.head().position, 0.0f);
  EXPECT_LT(line.head().position, 100.0f);
}

TEST(DelayLine, TooLongADelayGivesSilenceAndChangesNothing) {
  DelayLine line;
  line.prepare(100);
  std::vector<float> ones(30, 1.0f);
  line.write(ones.data(), 30);
  ReadHead head;
  // Filled with fives so that the zeros checked below must have been written by the read, not left
  // over.
  float out[10] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  line.readCubic(out, 10, 90.0f, &head, 0.0f);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  // A refused read leaves the head unplaced, with both positions still at -1, so a later read can
  // place it afresh.
  EXPECT_EQ(head.position, -1.0f);
  EXPECT_EQ(head.writePosition, -1);
  EXPECT_EQ(line.writePosition(), 30);
}

TEST(DelayLine, HeadSteersWithinItsSpeedLimits) {
  const int capacity = 20000;
  DelayLine line;
  line.prepare(capacity);
  ReadHead head;
  const std::vector<float> input = fxtest::noise(32, 1.0f).l;
  float out[32];
  // One head serves all the targets, so each change starts from the delay reached before. The
  // longest way is 10 to 19000: at the slowest speed, 0.5, the delay grows half a sample per frame
  // and needs about 38000 of the 96000 frames given.
  const float delays[] = {100, 5000, 10, 19000, 3000};
  for (const float delay : delays) {
    for (int block = 0; block < 3000; ++block) {
      const float before = head.speed;
      line.readCubic(out, 32, delay, &head, 0.0f);
      line.write(input.data(), 32);
      // The speed may move by 0.001 per frame, so by 0.032 over a block of 32. The small extra
      // allows for float rounding.
      ASSERT_LE(std::fabs(head.speed - before), 0.001f * 32 + 1e-6f) << delay;
      ASSERT_GE(head.speed, 0.5f);
      ASSERT_LE(head.speed, 2.0f);
    }
    // The distance is circular: a write position of 500 and a head at 15500 give -15000, and
    // adding the capacity of 20000 gives a delay of 5000.
    float current = static_cast<float>(head.writePosition) - head.position;
    if (current < 0.0f) current += capacity;
    EXPECT_NEAR(current, delay, 0.5f) << "the head reached its delay";
    EXPECT_NEAR(head.speed, 1.0f, 1e-3f);
  }
}

TEST(DelayLine, AllpassHasAFlatMagnitude) {
  std::string responses;
  const struct {
    int delay;
    float coefficient;
  } cases[] = {{37, -0.618f}, {441, -0.618f}, {200, 0.5f}};
  for (const auto& c : cases) {
    DelayLine line;
    line.prepare(c.delay);
    // An impulse's output is the filter's whole response, so its FFT gives the magnitude directly.
    // 65536 frames are enough for the recirculating tail to die away: at delay 441 it is scaled by
    // 0.618 about 148 times.
    std::vector<float> x(65536, 0.0f);
    x[0] = 1.0f;
    // The blocks of 64 are longer than the shortest delay, 37, so that case also covers output fed
    // back within a single call.
    for (size_t at = 0; at < x.size(); at += 64)
      line.allpass(x.data() + at, 64, c.delay, c.coefficient, 0.0f);
    responses += fxtest::floatBytes(x);
  }
  const std::string script = R"(
import sys, numpy as np
x = np.frombuffer(sys.stdin.buffer.read(), '<f4').reshape(3, -1).astype(np.float64)
for row in x:
    m = np.abs(np.fft.rfft(row))
    print(m.min(), m.max())
)";
  std::istringstream answers(testing_support::runPython(script, responses));
  for (int k = 0; k < 3; ++k) {
    double lo = 0, hi = 0;
    ASSERT_TRUE(answers >> lo >> hi);
    EXPECT_NEAR(lo, 1.0, 1e-3) << "case " << k;
    EXPECT_NEAR(hi, 1.0, 1e-3) << "case " << k;
  }
}

TEST(DelayLine, DelayAndRotateDelaysTheRightChannelAndRotates) {
  DelayLine line;
  line.prepare(10);
  fxtest::Stereo s = fxtest::noise(30, 1.0f, 8);
  const fxtest::Stereo in = s;
  float* const pair[2] = {s.l.data(), s.r.data()};
  // One call of 30 frames through a line of 10 makes the buffer wrap within the block. The
  // channels are overwritten in place, hence the copy kept in `in`.
  line.delayAndRotate(pair, 30, 10, 0.0f);
  for (size_t i = 0; i < 30; ++i) {
    const float y = i >= 10 ? in.r[i - 10] : 0.0f;
    EXPECT_FLOAT_EQ(s.l[i], (y + in.l[i]) * 0.70710677f);
    EXPECT_FLOAT_EQ(s.r[i], (in.l[i] - y) * 0.70710677f);
  }
}

TEST(MultiDelay, ADelayChangeCrossfadesOverOneBlockAndAThirdWaits) {
  MultiDelay delay;
  delay.init(1000, 1, 64);
  std::vector<float> ramp(2000);
  // On a ramp the output value tells the delay: frame t heard through a delay of d reads t - d.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  std::vector<float> out(ramp.size());
  auto run = [&](size_t from, size_t to, int asked) {
    for (size_t at = from; at < to; at += 16) {
      const float* in[1] = {ramp.data() + at};
      float* o[1] = {out.data() + at};
      // Writing comes before reading here, so a delay of 300 gives exactly t - 300, without the
      // one-frame offset of readCubic in streamThrough.
      delay.write(in, 16);
      delay.read(o, 16, asked);
    }
  };
  run(0, 400, 300);
  run(400, 432, 200);  // starts a fade from 300 to 200
  // The fade begun at 400 lasts 64 frames, four calls of 16, and ends at 464. Only then does the
  // fade to 250 start, ending at 528.
  run(432, 448, 250);  // asked during the fade: waits for it
  run(448, 1200, 250);
  for (size_t t = 300; t < 400; ++t) EXPECT_FLOAT_EQ(out[t], t - 300.0f);
  for (size_t t = 400; t < 464; ++t) {
    // Halfway, at frame 432, phase is 0.5 and the output is the mean of 132 and 232, which is 182.
    const float phase = static_cast<float>(t - 400) / 64.0f;
    EXPECT_NEAR(out[t], (1 - phase) * (t - 300.0f) + phase * (t - 200.0f), 1e-3f) << t;
  }
  for (size_t t = 464; t < 528; ++t) {
    const float phase = static_cast<float>(t - 464) / 64.0f;
    EXPECT_NEAR(out[t], (1 - phase) * (t - 200.0f) + phase * (t - 250.0f), 1e-3f) << t;
  }
  for (size_t t = 528; t < 1200; ++t) EXPECT_FLOAT_EQ(out[t], t - 250.0f);
}

// Gains of a steady signal through a filter once its coefficients have arrived.
double steadyGain(RampedFirstOrderState& state, bool alternating) {
  std::vector<float> l(64), r(64);
  double in = 0, out = 0;
  for (int block = 0; block < 200; ++block) {
    // Alternating signs make a tone at Nyquist, otherwise the signal is DC. The block length is
    // even, so the alternation continues unbroken from one block to the next.
    for (int i = 0; i < 64; ++i) l[i] = r[i] = alternating && (i % 2) ? -0.5f : 0.5f;
    float* const ch[2] = {l.data(), r.data()};
    rampedFirstOrder(state, ch, 64);
    if (block == 199) {
      in = 0.5;
      // Only the last frame of the last block counts, after the ramp and the filter's memory have
      // settled. At Nyquist that sample can be negative, hence the absolute value.
      out = std::fabs(l[63]);
    }
  }
  return out / in;
}

TEST(EffectFilters, ShelfHasItsGainsAtDcAndNyquist) {
  const struct {
    float frequency, low, high;
  } cases[] = {{0.01f, 1.0f, 0.25f}, {0.2f, 0.5f, 1.0f}, {0.05f, 1.0f, 1.0f}};
  for (const auto& c : cases) {
    // Each signal needs its own state, since the filter's memory carries over between calls.
    RampedFirstOrderState dc, nyquist;
    poleZeroCoefficients(dc, c.frequency, c.low, c.high);
    poleZeroCoefficients(nyquist, c.frequency, c.low, c.high);
    EXPECT_NEAR(steadyGain(dc, false), c.low, 1e-3);
    EXPECT_NEAR(steadyGain(nyquist, true), c.high, 1e-3);
  }
}

TEST(EffectFilters, MergeLowBandMakesTheBassMono) {
  const float sr = 44100.0f;
  fxtest::Stereo bass = fxtest::sine(44100, 30.0f, 0.5f, sr);
  fxtest::Stereo treble = fxtest::sine(44100, 8000.0f, 0.5f, sr);
  for (size_t i = 0; i < bass.frames(); ++i) {
    bass.r[i] = -bass.l[i];  // opposite channels: no mono content at all
    treble.r[i] = -treble.l[i];
  }
  MergeLowState a, b;
  const float coefficient = 343.0f / (0.17f * sr);
  float* const ioBass[2] = {bass.l.data(), bass.r.data()};
  float* const ioTreble[2] = {treble.l.data(), treble.r.data()};
  // Input and output are the same buffers, so this also covers working in place. Opposite channels
  // sum to zero, so bass made mono nearly vanishes, while the treble must keep its level of 0.5 /
  // sqrt(2).
  mergeLowBand(a, ioBass, ioBass, 44100, coefficient);
  mergeLowBand(b, ioTreble, ioTreble, 44100, coefficient);
  EXPECT_LT(fxtest::rms(bass.l, 22050), 0.2 * 0.5 / std::sqrt(2.0));
  EXPECT_NEAR(fxtest::rms(treble.l, 22050), 0.5 / std::sqrt(2.0), 0.02);
  // Coefficient 0 into separate buffers copies.
  fxtest::Stereo source = fxtest::noise(100, 1.0f), copy(100);
  float* const from[2] = {source.l.data(), source.r.data()};
  float* const to[2] = {copy.l.data(), copy.r.data()};
  MergeLowState c;
  mergeLowBand(c, from, to, 100, 0.0f);
  EXPECT_EQ(copy.l, source.l);
}

}  // namespace
