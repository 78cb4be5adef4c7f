// The step grid on the framework's surface: events through the graphics context's dispatch, the
// right-click menu, and pictures of real content probed for the cell and wave colours.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EditorTestScreen.h"  // beside this file
#include "plugin/Sequencer.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/toolkit/ColorHelpers.h"

namespace editor_test {
namespace {

constexpr float kL = 140, kT = 74, kW = 38, kH = 58;
float rowY(int row) { return kT + static_cast<float>(7 - row) * kH + kH / 2; }
float tickX(float tick) { return kL + tick * kW / 1024.0f; }

struct GridScreen : Screen {
  Sequencer seq;
  SequencerEditor* editor = nullptr;
  std::vector<std::vector<float>> thumbnails;
  GridScreen() {
    editor = static_cast<SequencerEditor*>(g.AttachControl(new SequencerEditor(IRECT(140, 74, 786, 538), &seq)));
    editor->grid().rowGap = 2.0f;  // as the editor sets it
    // A kick-like and a hat-like thumbnail, as the wave buttons hold them.
    for (int t = 0; t < 8; ++t) {
      std::vector<float> th(12);
      for (int i = 0; i < 12; ++i)
        th[static_cast<size_t>(i)] = std::exp(-static_cast<float>(i) * (t % 2 == 0 ? 0.35f : 1.2f));
      thumbnails.push_back(th);
    }
    for (int t = 0; t < 8; ++t) editor->grid().waveThumbnails[static_cast<size_t>(t)] = &thumbnails[static_cast<size_t>(t)];
  }
  void click(float x, float y) {
    press(x, y);
    advance(0.05);
    release(x, y);
    advance(1.0);
  }
};

TEST(SequencerEditorWidget, EventsThroughTheDispatchEditTheSequencer) {
  GridScreen s;
  s.click(kL + 38 * 5 + 1, rowY(0));
  ASSERT_EQ(s.seq.track(0).steps.size(), 1u);
  EXPECT_EQ(s.seq.track(0).steps[0].position, 5120);
  // A drag of the left half 50 px right in one movement.
  s.press(tickX(5200), rowY(0));
  s.dragTo(tickX(5200) + 50, rowY(0));
  s.advance(0.5);
  const int edits = s.seq.editCounter();
  s.release(tickX(5200) + 50, rowY(0));
  EXPECT_EQ(s.seq.track(0).steps[0].position, 5632);
  EXPECT_EQ(s.seq.editCounter(), edits + 1);
  s.advance(1.0);
  // Two presses within the double-click time: the second is a double click, which adds or
  // deletes nothing, so the step the first one added stays.
  s.press(kL + 38 * 9 + 1, rowY(2));
  s.release(kL + 38 * 9 + 1, rowY(2));
  s.advance(0.1);
  s.press(kL + 38 * 9 + 1, rowY(2));
  s.release(kL + 38 * 9 + 1, rowY(2));
  EXPECT_EQ(s.seq.track(2).steps.size(), 1u);
}

TEST(SequencerEditorWidget, RightClickMenuClearsTheRowUnderTheMouse) {
  GridScreen s;
  for (int t = 0; t < 8; ++t) s.seq.addStep(t, 0, 1024, 100);
  s.platform().ChooseMenuTag(kGridClearTrackTag);
  s.hover(kL + 100, rowY(4));
  s.press(kL + 100, rowY(4), true);
  s.release(kL + 100, rowY(4));
  const auto menus = s.platform().RequestsOf("menu");
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_TRUE(s.seq.track(4).steps.empty());
  EXPECT_EQ(s.seq.track(3).steps.size(), 1u);
  EXPECT_EQ(s.seq.track(5).steps.size(), 1u);
  s.platform().ChooseMenuTag(kGridClearAllTag);
  s.press(kL + 100, rowY(1), true);
  for (int t = 0; t < 8; ++t) EXPECT_TRUE(s.seq.track(t).steps.empty());
  s.platform().DismissMenu();  // dismissed: nothing
  s.seq.addStep(6, 0, 1024, 100);
  s.press(kL + 100, rowY(6), true);
  EXPECT_EQ(s.seq.track(6).steps.size(), 1u);
}

TEST(SequencerEditorWidget, PictureOfAPatternWithALengthTwelveTrack) {
  GridScreen s;
  const int kick[] = {0, 4096, 8192, 10240};
  for (int p : kick) s.seq.addStep(0, p, 1024, 120);
  for (int k = 0; k < 8; ++k) s.seq.addStep(2, 2048 * k + 1024, 700, 60 + 8 * k);
  s.seq.addStep(5, 0, 3072, 100);
  s.seq.addStep(5, 6144, 2048, 80);
  {
    std::lock_guard<std::mutex> lock(s.seq.mutex());
    s.seq.track(3).length = 12;
  }
  s.seq.addStep(3, 3072, 1024, 100);
  s.editor->grid().muted[5] = 1.0f;
  s.hover(tickX(4300), rowY(0));  // row 0 highlighted, its step 1 hovered (left half)
  for (int k = 0; k < 10; ++k) {
    s.advance(0.05);
    s.g.OnFrame();
  }
  s.writePicture("sequencer_grid");

  const StyleOwner& style = s.delegate;
  const IColor off = style.getColor("sequencer_step_off");
  // Track 3 (length 12): columns 12..15 at a fifth of the alpha, column 11 in full.
  for (int j : {12, 13, 14, 15})
    EXPECT_TRUE(near(s.pixel(kL + j * kW + 25, rowY(3) - 20), scaleAlpha(off, 0.2f))) << j;
  EXPECT_TRUE(near(s.pixel(kL + 11 * kW + 10, rowY(3) - 20), off));
  // Its track-length handle right after column 11.
  EXPECT_TRUE(near(s.pixel(kL + 12 * kW + 5, rowY(3)), style.getColor("sequencer_resizer")));
  // The playhead column (0) is lit in every row.
  EXPECT_TRUE(near(s.pixel(kL + 30, kT + 3), style.getColor("sequencer_step_on")));
  // The hovered step's move handle: white at alpha 128, lighter than the wave beside it.
  const IColor handle = s.pixel(tickX(4096) + 4.5f, rowY(0));
  const IColor beside = s.pixel(tickX(4096) + 9.5f, rowY(0));
  EXPECT_GT(handle.R, beside.R + 40);
}

TEST(SequencerEditorWidget, TonalModeDrawsEveryRowInTrackFour) {
  GridScreen s;
  std::vector<float> loud(12, 1.0f);
  for (auto& p : s.editor->grid().waveThumbnails) p = &loud;
  s.seq.addStep(6, 0, 4096, 127);
  s.seq.addStep(1, 8192, 4096, 127);
  s.g.OnFrame();
  const StyleOwner& style = s.delegate;
  auto waveColour = [&](const char* key) {
    return blendOver(style.getColor("sequencer_step_on"), scaleAlpha(style.getColor(key), 0.8f));
  };
  auto waveColourOverOff = [&](const char* key) {
    return blendOver(style.getColor("sequencer_step_off"), scaleAlpha(style.getColor(key), 0.8f));
  };
  EXPECT_TRUE(near(s.pixel(kL + 10, rowY(6) + 15), waveColour("track7"), 3));
  EXPECT_TRUE(near(s.pixel(kL + 8 * kW + 10, rowY(1) + 15), waveColourOverOff("track2"), 3));
  s.editor->grid().tonalTrack = 3;
  s.g.SetAllControlsDirty();
  s.g.OnFrame();
  s.writePicture("sequencer_grid_tonal");
  EXPECT_TRUE(near(s.pixel(kL + 10, rowY(6) + 15), waveColour("track4"), 3));
  EXPECT_TRUE(near(s.pixel(kL + 8 * kW + 10, rowY(1) + 15), waveColourOverOff("track4"), 3));
}

}  // namespace
}  // namespace editor_test
