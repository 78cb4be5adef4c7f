// BandSynth: rendering writes silence only where there are channels.
#include "engine/BandSynth.h"

#include <gtest/gtest.h>

TEST(BandSynthRender, SkipsNullChannelsAndHonoursOffset) {
  BandSynth synth;
  synth.init(48000.0f, 0);
  std::vector<float> left(80, 7.0f);
  float* outputs[2] = {left.data(), nullptr};
  synth.render(outputs, 64, 2, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(left[i], 7.0f);
  for (int i = 8; i < 72; ++i) EXPECT_EQ(left[i], 0.0f);
  for (int i = 72; i < 80; ++i) EXPECT_EQ(left[i], 7.0f);
}

// The hop phase across render calls: modulation advances once per hop end, and a call that ends
// exactly at a hop end leaves the next hop to the next call.
TEST(BandSynthRender, HopPhaseAcrossCalls) {
  struct Call {
    int frames;
    int channels;
    int hopsSoFar;
    int framesLeft;
  };
  const Call calls[] = {
      {64, 2, 1, 0},   // a hop at once after init, none at the exact end
      {64, 2, 2, 0},   {100, 2, 4, 28}, {28, 2, 4, 0}, {0, 2, 4, 0},
      {5, 0, 4, 0},    // no channels: nothing happens
      {1, 2, 5, 63},   {63, 1, 5, 0},  {200, 2, 9, 56},
  };
  BandSynth synth;
  synth.init(32000.0f, 0);
  // A free LFO at 0.5 Hz counts the hops: each adds 0.5 x 64 / 32000 = 0.001 cycles.
  synth.params[lfoParamIndex(3, LfoParam::kRate)].setValue(0.5f);
  std::vector<float> left(256);
  std::vector<float> right(256);
  float* outputs[2] = {left.data(), right.data()};
  for (const Call& call : calls) {
    synth.render(outputs, call.frames, call.channels, 0);
    EXPECT_NEAR(synth.modulation().globalSources().lfos[3].phase, call.hopsSoFar * 0.001f, 1e-6f) << call.frames;
    EXPECT_EQ(synth.hopFramesLeft, call.framesLeft) << call.frames;
  }
}
