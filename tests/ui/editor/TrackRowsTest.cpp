// Track rows and wave buttons without a surface: colours with the built-in theme, activity bumps
// and their decay, shown values, the tail cut and the outline.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "resources/Resources.h"
#include "ui/editor/TrackRows.h"
#include "ui/toolkit/ColorHelpers.h"
#include "ui/toolkit/StyleOwner.h"

using iplug::igraphics::IColor;

namespace {

StyleOwner defaultTheme() {
  StyleOwner style;
  const ResourceEntry* entry = findResource("style_default.txt");
  EXPECT_NE(entry, nullptr);
  if (entry != nullptr)
    style.loadStyle(reinterpret_cast<const char*>(entry->data), static_cast<int32_t>(entry->size),
                    true);
  return style;
}

}  // namespace

TEST(TrackRowLook, StatesOverlaysAndMuteWithTheDefaultTheme) {
  const StyleOwner style = defaultTheme();
  const IColor track4 = style.getColor("track4");
  const IColor text = style.getColor("track_text");
  // State 2's overlay is transparent: the bare track colour.
  EXPECT_EQ(trackRowLook(style, "track_", "track4", 2, false).fill, track4);
  EXPECT_EQ(trackRowLook(style, "track_", "track4", 1, false).fill,
            blendOver(track4, style.getColor("track_overlay_neutral")));
  EXPECT_EQ(trackRowLook(style, "track_", "track4", 0, false).fill,
            blendOver(track4, style.getColor("track_overlay_off")));
  // Muted: the number keeps 24 % of its alpha (+0.7 rounding), the row its colour.
  const TrackRowLook muted = trackRowLook(style, "track_", "track4", 2, true);
  EXPECT_EQ(muted.fill, track4);
  EXPECT_EQ(text.A, 221);  // "#000d"
  EXPECT_EQ(muted.text.A, static_cast<int>(221 * 0.24f + 0.7f));
  EXPECT_EQ(muted.text.R, text.R);
  // No colour key: transparent under the overlay.
  EXPECT_EQ(trackRowLook(style, "track_", "", 2, false).fill.A, 0);
  const EditorRect number = trackNumberRect({0, 100, 136, 156}, 18);
  EXPECT_EQ(number, (EditorRect{118, 100, 136, 100 + 1.4f * 18}));
}

TEST(WaveButtonLook, HoverPressAndMuteFromTheDefaultTheme) {
  const StyleOwner style = defaultTheme();
  const WaveButtonLook plain = waveButtonLook(style, "wave", false, false, false);
  EXPECT_EQ(plain.boxFill.A, 0);  // no "wavebox_fill" in the theme
  EXPECT_EQ(plain.waveBorderColour, style.getColor("wave_border"));
  EXPECT_FLOAT_EQ(plain.padding, 6.0f);
  const WaveButtonLook over = waveButtonLook(style, "wave", true, false, false);
  EXPECT_EQ(over.boxFill, style.getColor("wavebox_fill_over"));
  EXPECT_EQ(over.waveBorderColour, style.getColor("wave_border_over"));
  const WaveButtonLook down = waveButtonLook(style, "wave", true, true, false);
  EXPECT_EQ(down.boxFill, style.getColor("wavebox_fill_down"));
  const WaveButtonLook muted = waveButtonLook(style, "wave", true, false, true);
  EXPECT_EQ(muted.waveBorderColour, scaleAlpha(over.waveBorderColour, 0.24f));
  EXPECT_EQ(muted.boxFill, over.boxFill);  // muting leaves the box alone
}

TEST(WaveActivity, FirstBumpIsSymmetricAndALitButtonLeavesATrail) {
  std::vector<float> activity(64, 0.0f);
  addWaveActivity(activity, 16, false, 0.5f, 0.0f, 1.0f);  // c = 8, w = 2
  EXPECT_FLOAT_EQ(activity[8], 1.0f);
  EXPECT_FLOAT_EQ(activity[7], activity[9]);
  EXPECT_FLOAT_EQ(activity[9], (1 - 0.25f) * (1 - 0.25f));
  EXPECT_FLOAT_EQ(activity[6], 0.0f);  // (1 - 1)^2 at the window's edge
  EXPECT_FLOAT_EQ(activity[11], 0.0f);
  std::vector<float> lit(64, 0.0f);
  addWaveActivity(lit, 16, true, 0.5f, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(lit[7], 1.0f);  // behind the position: the full amount
  EXPECT_FLOAT_EQ(lit[9], activity[9]);
  // At the start and the end the window is cut to the thumbnail.
  std::vector<float> edge(64, 0.0f);
  addWaveActivity(edge, 16, false, 1.0f, 0.0f, 1.0f);
  for (int i = 16; i < 64; ++i) EXPECT_EQ(edge[static_cast<size_t>(i)], 0.0f);
  EXPECT_GT(edge[15], 0.0f);
}

TEST(WaveActivity, ShownValuesAndDecay) {
  const std::vector<float> thumbnail = {0.0f, 0.5f, 1.0f, 0.25f};
  std::vector<float> activity(64, 0.0f);
  WaveFrame frame = advanceWaveActivity(thumbnail, activity, 0.5f);
  EXPECT_EQ(frame.shown, thumbnail);  // activity 0 shows the thumbnail
  EXPECT_EQ(frame.extraSum, 0.0f);
  EXPECT_FALSE(frame.active);
  EXPECT_EQ(wavePlayAlpha(200, frame.extraSum, 4), 0);

  activity[2] = 1.0f;
  frame = advanceWaveActivity(thumbnail, activity, 0.5f);
  EXPECT_FLOAT_EQ(frame.shown[2], 4.0f / 3.0f);  // 1 + 1 x 1 / 3
  EXPECT_TRUE(frame.active);
  EXPECT_FLOAT_EQ(activity[2], 0.5f - 0.001f);
  EXPECT_EQ(wavePlayAlpha(200, frame.extraSum, 4), static_cast<int>(200 * (4 * (1 / 3.0f) / 4)));
  // It decays to exactly 0 and the button goes dark.
  for (int k = 0; k < 20; ++k) frame = advanceWaveActivity(thumbnail, activity, 0.5f);
  EXPECT_EQ(activity[2], 0.0f);
  EXPECT_FALSE(advanceWaveActivity(thumbnail, activity, 0.5f).active);
}

TEST(WaveCurve, TheSilentTailIsCutWithinOneStep) {
  const std::vector<float> v = {0.5f, 0.8f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  const float end = waveCurveEnd(v);
  EXPECT_GT(end, 2.0f);
  EXPECT_LE(end, 3.0f);
  EXPECT_NEAR(end, 3.0f - 0.001f / 0.09f, 1e-5f);
  EXPECT_FLOAT_EQ(waveCurveEnd(std::vector<float>(8, 0.0f)), 8.0f);  // silence: no cut
  const EditorRect inner{10, 10, 90, 50};
  const EditorPath path = waveOutline(v, end, inner);
  // Move, line up, segments to points 1 and 2, line down at E, close.
  ASSERT_EQ(path.size(), 6u);
  EXPECT_EQ(path[2].kind, PathOp::kCubic);
  EXPECT_FLOAT_EQ(path[3].to.x, 10 + 2 * 10);
  EXPECT_EQ(path[4].kind, PathOp::kLine);
  EXPECT_FLOAT_EQ(path[4].to.x, 10 + end * 10);
  EXPECT_FLOAT_EQ(path[4].to.y, 50);
  // A value above 1 is drawn at the top.
  const std::vector<float> loud = {4.0f / 3.0f, 4.0f / 3.0f};
  const EditorPath top = waveOutline(loud, waveCurveEnd(loud), inner);
  EXPECT_FLOAT_EQ(top[1].to.y, 10);
  EXPECT_FLOAT_EQ(top[2].to.y, 10);
  EXPECT_FLOAT_EQ(top[2].c1.y, 10);  // the first control value, 4/3 of v0, clamped too
}
