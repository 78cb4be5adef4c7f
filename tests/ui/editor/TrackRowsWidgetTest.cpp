// Track rows and wave buttons on the framework's surface: presses through the dispatch, the
// redraw rules, and pictures of rows with overlays, mute and lit thumbnails.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EditorTestScreen.h"  // beside this file
#include "ui/editor/DrumTrackUI.h"
#include "ui/editor/WaveButton.h"
#include "ui/toolkit/ColorHelpers.h"

namespace editor_test {
namespace {

// The editor's column: track t's row at y = 74 + (7 - t) x 58.
float rowTop(int t) { return 74.0f + static_cast<float>(7 - t) * 58.0f; }

std::vector<float> decaying(int n, float rate) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = std::exp(-rate * static_cast<float>(i));
  return v;
}

int maxAlpha(const Screen& s, const IRECT& r) {
  int a = 0;
  for (float y = r.T; y < r.B; y += 1)
    for (float x = r.L; x < r.R; x += 1) a = std::max(a, s.pixel(x, y).A);
  return a;
}

TEST(WaveButtonWidget, TwoQuickPressesGiveTwoNotePairs) {
  Screen s;
  // The editor's action for track 2: a note-on while pressed, a note-off on release.
  auto* button = static_cast<WaveButton*>(s.g.AttachControl(new WaveButton(IRECT(30, 78, 90, 126), [](IControl* c) {
    const bool on = static_cast<WaveButton*>(c)->pressed == 1;
    c->GetDelegate()->SendMidiMsgFromUI(iplug::IMidiMsg(0, on ? 0x90 : 0x80, 36 + 2, on ? 100 : 0));
  })));
  (void)button;
  for (int k = 0; k < 2; ++k) {  // within the double-click time and distance
    s.press(50, 100);
    s.release(50, 100);
    s.advance(0.05);
  }
  ASSERT_EQ(s.delegate.midi.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s.delegate.midi[i].mStatus, i % 2 == 0 ? 0x90 : 0x80) << i;
    EXPECT_EQ(s.delegate.midi[i].mData1, 38) << i;
  }
}

TEST(WaveButtonWidget, SetMutedRedrawsOnlyOnAChange) {
  Screen s;
  auto* button = static_cast<WaveButton*>(s.g.AttachControl(new WaveButton(IRECT(30, 78, 90, 126))));
  button->thumbnail = decaying(12, 0.3f);
  s.g.OnFrame();
  ASSERT_FALSE(button->IsDirty());
  button->setMuted(false);
  EXPECT_FALSE(button->IsDirty());
  button->setMuted(true);
  EXPECT_TRUE(button->IsDirty());
  s.g.OnFrame();
  button->setMuted(true);
  EXPECT_FALSE(button->IsDirty());
}

// A theme with an opaque wave fill and box, so the picture shows where the curve lies.
const char* kLoudWave =
    "color_wave_fill: #ff0000\ncolor_wave_fill_play: #ffffff\ncolor_wavebox_fill: #203040\n"
    "value_wave_padding: 4\nvalue_wave_border: 0\n";

TEST(WaveButtonWidget, EmptyThumbnailTopClampAndTailCut) {
  Screen s(kLoudWave);
  auto* empty = static_cast<WaveButton*>(s.g.AttachControl(new WaveButton(IRECT(10, 10, 70, 58))));
  auto* lit = static_cast<WaveButton*>(s.g.AttachControl(new WaveButton(IRECT(80, 10, 140, 58))));
  auto* tail = static_cast<WaveButton*>(s.g.AttachControl(new WaveButton(IRECT(150, 10, 210, 58))));
  auto* plain = static_cast<WaveButton*>(s.g.AttachControl(new WaveButton(IRECT(220, 10, 280, 58))));
  empty->activity[0] = 1.0f;
  lit->thumbnail.assign(13, 1.0f);
  lit->activity.assign(64, 1.0f);
  tail->thumbnail = {0.9f, 0.7f, 0.5f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  plain->thumbnail = decaying(12, 0.25f);
  s.g.OnFrame();
  s.writePicture("wave_buttons");
  // An empty thumbnail draws nothing, not even its box, and keeps its activity.
  EXPECT_EQ(maxAlpha(s, IRECT(10, 10, 70, 58)), 0);
  EXPECT_EQ(empty->activity[0], 1.0f);
  // Value 1 under activity 1 is 4/3, drawn at the top of the inner rectangle: white-lit red.
  const IColor top = s.pixel(110, 14.5f);
  EXPECT_GT(top.R, 250);
  EXPECT_GT(top.G, 40);  // the play colour lightens the fill
  EXPECT_TRUE(near(s.pixel(110, 12), IColor(255, 0x20, 0x30, 0x40)));  // the box above it
  EXPECT_EQ(lit->active, 1);
  // The tail: within one step after point 3 (x = 154 + 3 x 5.2) the curve is down.
  const float step = 52.0f / 10.0f;
  EXPECT_TRUE(near(s.pixel(154 + 4 * step + 2, 50), IColor(255, 0x20, 0x30, 0x40)));
  EXPECT_GT(s.pixel(154 + 1, 50).R, 250);
  // Activity 0 shows the thumbnail in the wave fill, no play colour.
  const IColor body = s.pixel(224 + 2, 52);
  EXPECT_TRUE(near(body, IColor(255, 255, 0, 0)));
  EXPECT_EQ(plain->active, 0);
}

TEST(DrumTrackUIWidget, RowsWithOverlaysAndAMutedNumber) {
  Screen s;
  std::vector<DrumTrackUI*> rows;
  std::vector<WaveButton*> buttons;
  std::vector<std::vector<float>> sounds;
  int clicked = -1;
  for (int t = 0; t < 8; ++t) {
    auto* row = static_cast<DrumTrackUI*>(s.g.AttachControl(new DrumTrackUI(
        IRECT(0, rowTop(t), 136, rowTop(t) + 56), t, 18, [&clicked, t](IControl*) { clicked = t; })));
    row->colourKey = "track" + std::to_string(t + 1);
    row->state = t == 2 ? 2 : 1;
    rows.push_back(row);
    auto* button = static_cast<WaveButton*>(s.g.AttachControl(new WaveButton(IRECT(30, rowTop(t) + 4, 90, rowTop(t) + 52))));
    button->thumbnail = decaying(12, 0.15f + 0.12f * static_cast<float>(t));
    buttons.push_back(button);
  }
  rows[5]->muted = true;
  buttons[5]->setMuted(true);
  buttons[1]->addActivity(0.3f, 0.0f, 0.8f);
  s.g.OnFrame();
  s.writePicture("track_rows");
  const StyleOwner& style = s.delegate;
  // State 2: the bare track colour; state 1: the neutral overlay over it; mute keeps the fill.
  EXPECT_TRUE(near(s.pixel(10, rowTop(2) + 40), style.getColor("track3")));
  EXPECT_TRUE(near(s.pixel(10, rowTop(4) + 40),
                   blendOver(style.getColor("track5"), style.getColor("track_overlay_neutral"))));
  EXPECT_TRUE(near(s.pixel(10, rowTop(5) + 40),
                   blendOver(style.getColor("track6"), style.getColor("track_overlay_neutral"))));
  // The number: the darkest pixel of a muted row's number is lighter than an unmuted one's.
  auto darkest = [&](int t) {
    int d = 255;
    for (float y = rowTop(t); y < rowTop(t) + 25; ++y)
      for (float x = 118; x < 136; ++x) d = std::min(d, s.pixel(x, y).G);
    return d;
  };
  const IColor fill5 = blendOver(style.getColor("track6"), style.getColor("track_overlay_neutral"));
  const IColor text = style.getColor("track_text");
  // A glyph pixel fully covered: text over fill, its alpha kept at 24 % (+0.7) when muted.
  EXPECT_NEAR(darkest(5), blendOver(fill5, scaleAlpha(text, 0.24f)).G, 3);
  const IColor fill4 = blendOver(style.getColor("track5"), style.getColor("track_overlay_neutral"));
  EXPECT_NEAR(darkest(4), blendOver(fill4, text).G, 3);
  // A press selects through the action.
  s.press(120, rowTop(6) + 40);
  s.release(120, rowTop(6) + 40);
  EXPECT_EQ(clicked, 6);
}

}  // namespace
}  // namespace editor_test
