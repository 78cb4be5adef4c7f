// Effect slots: fades at the engine's rates, the silent paths, meters and the effect hand-over.
#include "effects/FxSlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/support/TestSupport.h"

// Opens the audio thread's use scope from a test, as a render in flight would hold it.
class FxSlotTestAccess {
 public:
  static std::unique_ptr<FxSlot::AudioUse> enter(FxSlot& slot) {
    return std::make_unique<FxSlot::AudioUse>(slot);
  }
};

namespace {

// Wet output is a constant per channel, so the slot's ramp is visible in every sample.
class ConstantFx : public FxBase {
 public:
  explicit ConstantFx(int* resets = nullptr, bool* deleted = nullptr)
      : resets_(resets), deleted_(deleted) {}
  ~ConstantFx() override {
    if (deleted_ != nullptr) *deleted_ = true;
  }
  const char* getName() const override { return "Constant"; }
  void setupParams(Param* params) override {
    static const FxParamSpec kSpecs[2] = {{0, 0.0f, 10.0f, 1.0f, "%.1f", "Level", 2.0f},
                                          {0, -1.0f, 1.0f, 1.0f, "%.1f", "Other", 0.5f}};
    defineParams(params, kSpecs);
  }
  FxBase* create() const override { return new ConstantFx; }
  void prepare(float sampleRate) override { preparedRate = sampleRate; }
  void process(float* const /*in*/[2], float* const out[2], int frames) override {
    ++processCalls;
    for (int i = 0; i < frames; ++i) {
      out[0][i] = 0.5f;
      out[1][i] = -0.25f;
    }
  }
  void reset() override {
    if (resets_ != nullptr) ++*resets_;
  }
  float preparedRate = 0.0f;
  int processCalls = 0;

 private:
  int* resets_;
  bool* deleted_;
};

struct Block {
  std::vector<float> l, r;
  explicit Block(int frames, float value = 0.0f) : l(frames, value), r(frames, value) {}
  float* ptr[2] = {nullptr, nullptr};
  float* const* channels() {
    ptr[0] = l.data();
    ptr[1] = r.data();
    return ptr;
  }
};

ConstantFx* install(FxSlot& slot, Param* params, float rate, int type = 0) {
  auto* fx = new ConstantFx;
  EXPECT_EQ(slot.setEffect(fx, type, rate, params, false), fx);
  return fx;
}

}  // namespace

TEST(FxSlot, FadeInAtEngineRatesInHopSizedCalls) {
  // Expected mix after each call, computed independently in double precision: each 64-frame call
  // moves at most 64 x 300 / (rate + 1) and snaps when within 1e-4 of the target.
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    SCOPED_TRACE(rate);
    FxSlot slot;
    Param params[2];
    int resets = 0;
    auto* fx = new ConstantFx(&resets);
    ASSERT_EQ(slot.setEffect(fx, 0, rate, params, false), fx);
    slot.target = 1.0f;
    const double perCall = 64.0 * 300.0 / (double(rate) + 1.0);
    double expected = 0.0;
    int calls = 0;
    while (slot.mix < 1.0f) {
      Block b(64, 0.1f);
      slot.process(b.channels(), b.channels(), 64);
      ++calls;
      const double previous = expected;
      expected = std::min(expected + perCall, 1.0);
      if (1.0 - expected < 1e-4) expected = 1.0;
      EXPECT_NEAR(slot.mix, expected, 1e-5) << calls;
      // Send slot: output is mix x wet, rising within the call, starting from the previous mix.
      EXPECT_NEAR(b.l[0] / 0.5f, previous, 1e-5);
      for (int i = 1; i < 64; ++i) EXPECT_GE(b.l[i], b.l[i - 1]);
      ASSERT_LT(calls, 10);
    }
    EXPECT_EQ(slot.mix, 1.0f);  // exactly, not 0.99998
    EXPECT_EQ(calls, rate == 96000.0f ? 5 : 3);  // 5 x 0.19998 snaps at 96 kHz
    EXPECT_EQ(resets, 1);                        // the fade-in started from silence

    // Fully faded in: the effect writes the output directly.
    Block b(64, 0.1f);
    slot.process(b.channels(), b.channels(), 64);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(b.l[i], 0.5f);
    EXPECT_EQ(resets, 1);
  }
}

TEST(FxSlot, FirstTwoCallsAt44kHzMatchTheMaximumStep) {
  FxSlot slot;
  Param params[2];
  install(slot, params, 44100.0f);
  slot.target = 1.0f;
  Block b(64);
  slot.process(b.channels(), b.channels(), 64);
  EXPECT_NEAR(slot.mix, 0.435f, 0.001f);
  slot.process(b.channels(), b.channels(), 64);
  EXPECT_NEAR(slot.mix, 0.871f, 0.001f);
}

TEST(FxSlot, FadeIsTheSameHoweverTheCallsCutIt) {
  // Fades in, out and in again, the target flipping every 600 frames (inside a 64-frame chunk),
  // in calls of many sizes: every sample equals that of 64-frame calls.
  constexpr int kSegment = 600;
  for (const float rate : {8000.0f, 44100.0f, 96000.0f}) {
    for (const uint8_t passDry : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE(testing::Message() << rate << (passDry ? " main" : " send"));
      std::vector<float> reference;
      for (const std::vector<int>& sizes :
           {std::vector<int>{64}, std::vector<int>{1}, std::vector<int>{3}, std::vector<int>{17},
            std::vector<int>{100}, std::vector<int>{63, 65}, std::vector<int>{5, 500, 1, 29}}) {
        SCOPED_TRACE(sizes[0]);
        FxSlot slot;
        Param params[2];
        install(slot, params, rate);
        slot.passDry = passDry;
        std::vector<float> left;
        for (const float target : {1.0f, 0.0f, 1.0f}) {
          slot.target = target;
          for (int pos = 0, k = 0; pos < kSegment; ++k) {
            const int n = std::min(sizes[size_t(k) % sizes.size()], kSegment - pos);
            Block b(n, 0.3f);
            slot.process(b.channels(), b.channels(), n);
            left.insert(left.end(), b.l.begin(), b.l.end());
            pos += n;
          }
        }
        if (reference.empty()) {
          reference = left;
          EXPECT_EQ(slot.mix, 1.0f);
        } else {
          for (size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], reference[i]) << i;
        }
      }
    }
  }
}

TEST(FxSlot, MainSlotCrossfadesFromDryAndPassesDryWhenOff) {
  FxSlot slot;
  Param params[2];
  auto* fx = install(slot, params, 48000.0f);
  slot.passDry = 1;

  // Off (mix and target 0): the main pair passes untouched, the effect is not run, and the output
  // meter shows the input's.
  Block b(64, 0.3f);
  slot.process(b.channels(), b.channels(), 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(b.l[i], 0.3f);
  EXPECT_EQ(fx->processCalls, 0);
  EXPECT_EQ(slot.outLevel[0], slot.inLevel[0]);
  EXPECT_FLOAT_EQ(slot.inLevel[0], 0.3f);

  // Fading in: every frame is (1 - m) dry + m wet with the same m on both channels.
  slot.target = 1.0f;
  Block c(64, 0.3f);
  slot.process(c.channels(), c.channels(), 64);
  for (int i = 0; i < 64; ++i) {
    const float m = (c.l[i] - 0.3f) / (0.5f - 0.3f);
    EXPECT_NEAR((1 - m) * 0.3f + m * -0.25f, c.r[i], 1e-5f) << i;
  }
  EXPECT_NEAR(c.l[0], 0.3f, 1e-6f);
  EXPECT_GT(c.l[63], 0.3f);

  // Separate output buffers receive the dry copy when the slot is off.
  FxSlot off;
  off.passDry = 1;
  Block in(16, 0.7f), out(16, 0.0f);
  off.process(in.channels(), out.channels(), 16);
  EXPECT_EQ(out.l, in.l);
}

TEST(FxSlot, FadeOutStopsTheEffectAndReportsSilence) {
  FxSlot slot;
  Param params[2];
  auto* fx = install(slot, params, 44100.0f);
  slot.target = 1.0f;
  for (int i = 0; i < 4; ++i) {
    Block b(64);
    slot.process(b.channels(), b.channels(), 64);
  }
  slot.target = 0.0f;
  for (int i = 0; i < 3; ++i) {
    Block b(64);
    slot.process(b.channels(), b.channels(), 64);
  }
  EXPECT_EQ(slot.mix, 0.0f);
  const int calls = fx->processCalls;
  Block b(64);
  slot.process(b.channels(), b.channels(), 64);
  EXPECT_EQ(fx->processCalls, calls);
  EXPECT_EQ(slot.outLevel[0], 0.0f);  // send slot: nothing out
}

TEST(FxSlot, NoResetOrProcessWithoutAnInstalledType) {
  // A fade-in requested while a swap is under way (type -111) neither resets nor runs anything.
  FxSlot slot;
  Param params[2];
  int resets = 0;
  auto* first = new ConstantFx(&resets);
  ASSERT_NE(slot.setEffect(first, 0, 48000.0f, params, false), nullptr);
  auto inFlight = FxSlotTestAccess::enter(slot);  // the audio thread is inside the slot
  auto* second = new ConstantFx(&resets);
  ASSERT_EQ(slot.setEffect(second, 1, 48000.0f, params, false), second);
  EXPECT_EQ(slot.type.load(), FxSlot::kTypeSwapping);
  inFlight.reset();
  slot.target = 1.0f;
  Block b(64, 0.2f);
  slot.process(b.channels(), b.channels(), 64);
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(slot.mix, 0.0f);
  slot.target = 0.0f;
  EXPECT_TRUE(slot.service());
  EXPECT_EQ(slot.type.load(), 1);
}

TEST(FxSlot, SwapRetiresTheOldEffectUntilTheAudioThreadLeaves) {
  FxSlot slot;
  Param params[2];
  bool firstDeleted = false;
  auto* first = new ConstantFx(nullptr, &firstDeleted);
  ASSERT_EQ(slot.setEffect(first, 0, 48000.0f, params, false), first);
  EXPECT_EQ(slot.type.load(), 0);
  EXPECT_EQ(slot.effect(), first);

  // A render that read the old type just before the swap is still inside the slot.
  auto inFlight = FxSlotTestAccess::enter(slot);
  auto* second = new ConstantFx;
  ASSERT_EQ(slot.setEffect(second, 3, 96000.0f, params, false), second);
  EXPECT_FALSE(firstDeleted);
  EXPECT_EQ(slot.type.load(), FxSlot::kTypeSwapping);
  EXPECT_EQ(slot.effect(), nullptr);
  EXPECT_FALSE(slot.service());  // still in use
  EXPECT_TRUE(slot.swapInProgress());
  EXPECT_EQ(second->preparedRate, 0.0f);  // not set up while the old one may run

  // A further swap is refused until this one completes.
  auto* third = new ConstantFx;
  EXPECT_EQ(slot.setEffect(third, 2, 48000.0f, params, false), nullptr);
  delete third;

  inFlight.reset();  // the render leaves the slot
  EXPECT_TRUE(slot.service());
  EXPECT_TRUE(firstDeleted);
  EXPECT_EQ(slot.effect(), second);
  EXPECT_EQ(slot.type.load(), 3);
  EXPECT_EQ(second->preparedRate, 96000.0f);
  EXPECT_FALSE(slot.swapInProgress());
}

TEST(FxSlot, SetEffectRefusesWhileAudible) {
  FxSlot slot;
  Param params[2];
  auto* fx = install(slot, params, 48000.0f);
  slot.mix = 0.2f;
  auto* other = new ConstantFx;
  EXPECT_EQ(slot.setEffect(other, 1, 48000.0f, params, false), nullptr);
  delete other;
  EXPECT_EQ(slot.effect(), fx);
  EXPECT_EQ(slot.type.load(), 0);
  slot.mix = 0.0f;
  slot.target = 1.0f;
  other = new ConstantFx;
  EXPECT_EQ(slot.setEffect(other, 1, 48000.0f, params, false), nullptr);
  delete other;
}

TEST(FxSlot, KeepValuesSurvivesSetupAndIsClamped) {
  struct Case {
    bool keep;
    float level;      // requested before the swap
    float expected;   // after
  };
  for (const Case& c : {Case{false, 7.0f, 2.0f}, Case{true, 7.0f, 7.0f}, Case{true, 25.0f, 10.0f}}) {
    SCOPED_TRACE(testing::Message() << c.keep << " " << c.level);
    FxSlot slot;
    Param params[2];
    params[0].init(0, 0.0f, 100.0f, 1.0f, "%.0f", "Old", 1.0f, 0, nullptr, 0);
    params[1].init(0, -5.0f, 5.0f, 1.0f, "%.0f", "Old2", 0.0f, 0, nullptr, 0);
    params[0].setValue(c.level);
    params[1].setValue(-0.75f);
    auto* fx = new ConstantFx;
    ASSERT_EQ(slot.setEffect(fx, 0, 48000.0f, params, c.keep), fx);
    EXPECT_STREQ(params[0].name, "Level");
    EXPECT_FLOAT_EQ(params[0].value, c.expected);
    EXPECT_FLOAT_EQ(params[1].value, c.keep ? -0.75f : 0.5f);
  }
}

TEST(PeakMeter, InstantRiseAndHundredMillisecondRelease) {
  Relaxed<float> levels[2] = {0.0f, 0.0f};
  Block loud(480, 0.0f);
  loud.l[100] = -0.8f;
  loud.r[5] = 0.4f;
  peakMeter(levels, loud.channels(), 480, 2, 48000.0f);
  EXPECT_FLOAT_EQ(levels[0], 0.8f);
  EXPECT_FLOAT_EQ(levels[1], 0.4f);
  // Silence: each 10 ms block releases by t / (t + 0.1) = 1/11 of the distance.
  Block quiet(480, 0.0f);
  peakMeter(levels, quiet.channels(), 480, 2, 48000.0f);
  EXPECT_NEAR(levels[0], 0.8 * 10.0 / 11.0, 1e-6);
  for (int i = 0; i < 400; ++i) peakMeter(levels, quiet.channels(), 480, 2, 48000.0f);
  EXPECT_EQ(levels[0], 0.0f);  // never a denormal tail
  // An empty block changes nothing.
  levels[0] = 0.5f;
  peakMeter(levels, quiet.channels(), 0, 2, 48000.0f);
  EXPECT_EQ(levels[0], 0.5f);
}

// The peak is the largest magnitude of the block whatever its length and wherever the loudest
// sample, negative zeros, infinities and NaNs lie (a NaN is passed over, as std::max passes it).
TEST(PeakMeter, PeakIsTheLargestMagnitudeOfAnyBlock) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct Case {
    std::vector<float> samples;
    float peak;
  };
  const Case cases[] = {
      {{}, 0.0f},
      {{-0.0f, -0.0f, -0.0f, -0.0f, -0.0f}, 0.0f},
      {{0.1f, -0.7f, 0.3f}, 0.7f},                                    // shorter than four
      {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, -0.9f, 0.8f}, 0.9f},  // loudest in the second four
      {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, -0.95f}, 0.95f},  // loudest in the tail
      {{nan, 0.25f, nan, nan, 0.5f, nan, nan, nan, nan, -0.125f}, 0.5f},
      {{nan, nan, nan, nan, nan}, 0.0f},
      {{0.5f, -inf, 0.25f, 1.0f, nan}, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samples.size() << " samples");
    Relaxed<float> levels[2] = {0.0f, 0.0f};
    std::vector<float> quiet(c.samples.size(), 0.0f);
    const float* channels[2] = {quiet.data(), c.samples.data()};
    const float largest = peakMeter(levels, channels, int(c.samples.size()), 2, 48000.0f);
    EXPECT_EQ(largest, c.peak);
    EXPECT_EQ(levels[1].load(), c.peak);  // a rise is taken at once
    EXPECT_EQ(levels[0].load(), 0.0f);
  }
}

TEST(FxSlot, ProcessAllocatesNothing) {
  FxSlot slot;
  Param params[2];
  install(slot, params, 48000.0f);
  slot.target = 1.0f;
  Block b(512, 0.1f);
  testing_support::AllocationGuard guard;
  for (int i = 0; i < 8; ++i) slot.process(b.channels(), b.channels(), 512);
  EXPECT_EQ(guard.count(), 0);
}

TEST(FxSlot, PoweredOffSlotIsClearedOnTheUiSideOnceSilent) {
  FxSlot slot;
  Param params[2];
  int resets = 0;
  auto* fx = new ConstantFx(&resets);
  ASSERT_EQ(slot.setEffect(fx, 2, 48000.0f, params, false), fx);
  Block b(64, 0.1f);

  slot.clearWhenSilent();  // never ran: nothing to clear
  EXPECT_EQ(resets, 0);
  EXPECT_EQ(slot.type.load(), 2);

  slot.target = 1.0f;  // fade in: the audio thread's reset of the fresh effect
  for (int i = 0; i < 20; ++i) slot.process(b.channels(), b.channels(), 64);
  EXPECT_EQ(resets, 1);
  slot.clearWhenSilent();  // still sounding
  EXPECT_EQ(resets, 1);

  slot.target = 0.0f;  // switched off: fades out
  for (int i = 0; i < 20; ++i) slot.process(b.channels(), b.channels(), 64);
  ASSERT_EQ(slot.mix, 0.0f);

  // A render in flight keeps the effect untouched until it leaves the slot.
  auto inFlight = FxSlotTestAccess::enter(slot);
  slot.clearWhenSilent();
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(slot.effect(), nullptr);
  EXPECT_EQ(slot.type.load(), FxSlot::kTypeSwapping);
  EXPECT_FALSE(slot.service());
  inFlight.reset();
  EXPECT_TRUE(slot.service());
  EXPECT_EQ(resets, 2);  // cleared here, on the calling (UI) thread
  EXPECT_EQ(slot.effect(), fx);
  EXPECT_EQ(slot.type.load(), 2);

  slot.clearWhenSilent();  // not run since: no second clear
  EXPECT_EQ(resets, 2);
}

TEST(FxSlot, SilentSendSlotOutputsNothingEvenDuringASwap) {
  // The render may still ask for the old type just as the UI takes the effect out: a send slot
  // must then output silence, never its dry send bus (which the render adds to the main bus).
  FxSlot slot;
  Param params[2];
  install(slot, params, 48000.0f, 0);
  auto* next = new ConstantFx;
  ASSERT_EQ(slot.setEffect(next, 1, 48000.0f, params, false), next);  // completes at once
  auto inFlight = FxSlotTestAccess::enter(slot);
  ASSERT_EQ(slot.setEffect(new ConstantFx, 0, 48000.0f, params, false) != nullptr, true);
  inFlight.reset();
  ASSERT_EQ(slot.effect(), nullptr);  // swap under way
  slot.target = 1.0f;
  Block b(64, 0.7f);
  slot.process(b.channels(), b.channels(), 64);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(b.l[i], 0.0f) << i;
    ASSERT_EQ(b.r[i], 0.0f) << i;
  }
  EXPECT_EQ(slot.outLevel[0], 0.0f);
  slot.target = 0.0f;
  EXPECT_TRUE(slot.service());
}

namespace {

// A single echo: the input comes out `delay` frames later at half level; its tail is that delay.
class EchoFx : public FxBase {
 public:
  explicit EchoFx(int delay) : line_(size_t(delay), 0.0f) {}
  const char* getName() const override { return "Echo"; }
  FxBase* create() const override { return new EchoFx(int(line_.size())); }
  void prepare(float sampleRate) override { tailSeconds_ = float(line_.size()) / sampleRate; }
  void process(float* const in[2], float* const out[2], int frames) override {
    ++processCalls;
    for (int i = 0; i < frames; ++i) {
      const float x = in[0][i];
      out[0][i] = out[1][i] = 0.5f * line_[at_];
      line_[at_] = x;
      at_ = (at_ + 1) % line_.size();
    }
  }
  int processCalls = 0;

 private:
  std::vector<float> line_;
  size_t at_ = 0;
};

}  // namespace

TEST(FxSlot, EffectRestsOnlyOnceItsTailHasPassedAndWakesWithTheInput) {
  constexpr float kRate = 48000.0f;
  constexpr int kDelay = 1000;  // longer than a block: the echo comes out after several silent ones
  for (bool passDry : {false, true}) {
    SCOPED_TRACE(passDry ? "main slot" : "send slot");
    FxSlot slot;
    Param params[2];
    auto* fx = new EchoFx(kDelay);
    ASSERT_EQ(slot.setEffect(fx, 0, kRate, params, false), fx);
    slot.passDry = passDry ? 1 : 0;
    slot.target = 1.0f;
    Block silence(64);
    for (int i = 0; i < 8; ++i) slot.process(silence.channels(), silence.channels(), 64);  // faded in
    ASSERT_EQ(slot.mix, 1.0f);

    Block impulse(64);
    impulse.l[0] = 1.0f;
    slot.process(impulse.channels(), impulse.channels(), 64);
    int echoAt = -1;
    for (int block = 0; block < 40; ++block) {
      Block b(64);
      slot.process(b.channels(), b.channels(), 64);
      for (int i = 0; i < 64; ++i) {
        if (b.l[i] != 0.0f && echoAt < 0) echoAt = 64 * (block + 1) + i;
      }
      if (64 * (block + 1) < kDelay + 64) {
        EXPECT_FALSE(slot.resting()) << block;
      }
    }
    EXPECT_EQ(echoAt, kDelay);  // the silence before the echo did not put the effect to rest
    EXPECT_TRUE(slot.resting());

    const int callsAtRest = fx->processCalls;
    for (int block = 0; block < 10; ++block) {
      Block b(64, 0.0f);
      slot.process(b.channels(), b.channels(), 64);
      for (int i = 0; i < 64; ++i) ASSERT_EQ(b.l[i], 0.0f);
    }
    EXPECT_EQ(fx->processCalls, callsAtRest);

    Block sound(64);
    sound.l[5] = 0.25f;
    slot.process(sound.channels(), sound.channels(), 64);  // sound wakes it in that block
    EXPECT_EQ(fx->processCalls, callsAtRest + 1);
    EXPECT_FALSE(slot.resting());
  }
}

TEST(FxSlot, RestingEffectStillRunsItsFades) {
  FxSlot slot;
  Param params[2];
  auto* fx = new EchoFx(64);
  ASSERT_EQ(slot.setEffect(fx, 0, 48000.0f, params, false), fx);
  slot.target = 1.0f;
  Block silence(64);
  for (int i = 0; i < 12; ++i) slot.process(silence.channels(), silence.channels(), 64);
  ASSERT_TRUE(slot.resting());
  slot.target = 0.0f;  // Power off during the silence: the fade-out runs as always
  const int calls = fx->processCalls;
  slot.process(silence.channels(), silence.channels(), 64);
  EXPECT_EQ(fx->processCalls, calls + 1);
  EXPECT_LT(slot.mix, 1.0f);
}
