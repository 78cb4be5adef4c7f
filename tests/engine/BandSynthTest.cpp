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
