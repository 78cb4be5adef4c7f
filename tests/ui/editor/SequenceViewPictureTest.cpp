// The Sequence View's left column and grid together, as the editor builds them, over real drum
// recordings (Debian's hydrogen-data GMRockKit) analysed into sounds: each wave button's thumbnail
// comes from the sound's loudness curve, and the grid draws the same thumbnail once per step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "EditorTestScreen.h"  // beside this file
#include "core/Files.h"
#include "ui/editor/BlobPreview.h"
#include "plugin/SampleImport.h"
#include "plugin/Sequencer.h"
#include "ui/editor/DrumTrackUI.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/WaveButton.h"
#include "ui/toolkit/ColorHelpers.h"

namespace editor_test {
namespace {

constexpr const char* kKit = "/usr/share/hydrogen/data/drumkits/GMRockKit/";
const char* const kSounds[8] = {"Kick-Med.wav",     "Snare-Med.wav", "HatClosed-Med.wav",
                                "HatOpen-Med.wav",  "Tom1-Med.wav",  "TomFloor-Med.wav",
                                "Crash-Med.wav",    "HandClap.wav"};

float rowTop(int t) { return 74.0f + static_cast<float>(7 - t) * 58.0f; }

TEST(SequenceViewPicture, RealSoundsInTheRowsAndTheGrid) {
  if (!fileExists(std::string(kKit) + kSounds[0])) GTEST_SKIP() << "hydrogen-data is not installed";
  Screen s;
  Sequencer seq;
  std::vector<WaveButton*> buttons;
  for (int t = 0; t < 8; ++t) {
    auto* row = static_cast<DrumTrackUI*>(
        s.g.AttachControl(new DrumTrackUI(IRECT(0, rowTop(t), 136, rowTop(t) + 56), t, 18)));
    row->colourKey = "track" + std::to_string(t + 1);
    row->state = t == 0 ? 2 : 1;
    auto* button = static_cast<WaveButton*>(
        s.g.AttachControl(new WaveButton(IRECT(30, rowTop(t) + 4, 90, rowTop(t) + 52))));
    Blob blob;
    std::string message;
    ASSERT_TRUE(analyzeAudioFile(std::string(kKit) + kSounds[t], blob, message)) << message;
    button->thumbnail.resize(12);  // the built-in theme's "wave_resolution"
    computeMixCurves(blob, nullptr, 0.0f, button->thumbnail);
    buttons.push_back(button);
  }
  auto* grid = static_cast<SequencerEditor*>(s.g.AttachControl(new SequencerEditor(IRECT(140, 74, 786, 538), &seq)));
  grid->grid().rowGap = 2.0f;
  for (int t = 0; t < 8; ++t) grid->grid().waveThumbnails[static_cast<size_t>(t)] = &buttons[static_cast<size_t>(t)]->thumbnail;
  // A rock beat: kick, snare on 2 and 4, closed hats on eighths, an open hat, a fill, a crash.
  for (int p : {0, 6144, 8192, 10240}) seq.addStep(0, p, 1024, 118);
  for (int p : {4096, 12288}) seq.addStep(1, p, 1024, 110);
  for (int k = 0; k < 8; ++k)
    if (k != 7) seq.addStep(2, 2048 * k, 1024, k % 2 == 0 ? 96 : 64);
  seq.addStep(3, 14336, 2048, 90);
  seq.addStep(4, 13312, 1024, 100);
  seq.addStep(5, 15360, 1024, 105);
  seq.addStep(6, 0, 4096, 127);
  seq.addStep(7, 12288, 1024, 80);
  buttons[1]->addActivity(0.2f, 0.0f, 0.9f);  // the snare sounding
  s.hover(140 + 6 * 38 + 10, rowTop(0) + 30);  // the kick at 6144, left half
  for (int k = 0; k < 8; ++k) {
    s.advance(0.05);
    s.g.OnFrame();
  }
  s.writePicture("sequence_view");

  // Each sound gave an audible thumbnail of at most 1; the kick's grid step shows it in the row
  // colour.
  for (WaveButton* b : buttons) {
    const float peak = *std::max_element(b->thumbnail.begin(), b->thumbnail.end());
    EXPECT_GT(peak, 0.05f);
    EXPECT_LE(peak, 1.0f);
  }
  const IColor track1 = s.delegate.getColor("track1");
  int blue = 0;
  for (float y = rowTop(0) + 10; y < rowTop(0) + 56; ++y)
    for (float x = 141; x < 176; ++x) {
      const IColor c = s.pixel(x, y);
      blue += c.B > c.R + 40 && std::abs(c.B - track1.B) < 60;
    }
  EXPECT_GT(blue, 100);
}

}  // namespace
}  // namespace editor_test
