// The editor's display tick and its edits while the audio thread plays: the tick reads what the
// audio thread publishes (voice views, LFO views, meters, heard values, the last played track)
// while the test strokes the blob editor, edits the grid, mutes, solos and plays wave buttons.
// Run under ThreadSanitizer by make test-tsan.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "TambrelGUITestUtil.h"
#include "core/Clock.h"
#include "engine/BandSynth.h"
#include "ui/editor/SequencerEditor.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/editor/WaveButton.h"
#include "ui/toolkit/Buttons.h"

namespace {

using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;

TEST(EditorTickThreads, DisplayTickAndEditsWhileTheAudioThreadPlays) {
  // Mesa's software rasteriser then draws on the calling thread: its own worker threads are not
  // instrumented, and ThreadSanitizer would report their hand-overs as races.
  setenv("LP_NUM_THREADS", "0", 1);
  gui_test::Editor e;
  Tambrel& plugin = *e.plugin;
  for (Track& track : plugin.engine().tracks) {
    track.sounds.a.resetGrid();
    track.sounds.a.present = 1;
  }
  for (int t = 0; t < 8; ++t)
    for (int s = 0; s < 16; s += 2 + t % 3) plugin.sequencer().addStep(t, s * 1024, 900, 100);
  plugin.OnTimer();  // hands the sounds over
  plugin.setSequencerRunning(Tambrel::SequencerRun::kStart);
  plugin.engine().params[lfoParamIndex(0, LfoParam::kPerVoice)].setValue(1.f);
  for (int i = 0; i < 4; ++i) e.gui->updateOnDisplayTick();

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<float> left(256), right(256);
    float* outputs[2] = {left.data(), right.data()};
    iplug::ProcessData data;
    data.outputs = outputs;
    data.nOutputChannels = 2;
    data.nFrames = 256;
    while (!stop.load()) {
      plugin.ProcessHostBlock(data);
      ++blocks;
    }
  });

  SpectraBlob* blob = e.gui->sound().blobEditor();
  ASSERT_NE(blob, nullptr);
  const IRECT canvas = blob->canvasRect;
  const IRECT grid = e.gui->sequence().sequencerGrid()->GetRECT();
  srand(7);
  for (int k = 0; k < 150; ++k) {
    switch (k % 6) {
      case 0: {  // a stroke on the blob editor
        e.gui->setView(kSoundView);
        const float x = canvas.L + canvas.W() * static_cast<float>(rand() % 100) / 100.f;
        const float y = canvas.T + canvas.H() * static_cast<float>(rand() % 100) / 100.f;
        e.g->OnMouseDown(x, y, IMouseMod(true));
        for (int d = 1; d <= 4; ++d) e.g->OnMouseDrag(x + d * 3.f, y - d * 2.f, IMouseMod(true));
        e.g->OnMouseUp(x + 12.f, y - 8.f, IMouseMod(true));
        plugin.OnTimer();
        break;
      }
      case 1: {  // a step added or removed in the grid
        e.gui->setView(kSequenceView);
        const float x = grid.L + grid.W() * static_cast<float>(rand() % 100) / 100.f;
        const float y = grid.T + grid.H() * static_cast<float>(rand() % 100) / 100.f;
        e.g->OnMouseDown(x, y, IMouseMod(true));
        e.g->OnMouseUp(x, y, IMouseMod(true));
        break;
      }
      case 2: {
        TextButton* b = (rand() % 2 ? e.gui->trackColumn().muteButtons() : e.gui->trackColumn().soloButtons())[static_cast<size_t>(rand() % 8)];
        const IRECT& r = b->GetRECT();
        e.g->OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
        e.g->OnMouseUp(r.MW(), r.MH(), IMouseMod(true));
        break;
      }
      case 3: {
        const IRECT& r = e.gui->trackColumn().waveButton(rand() % 8)->GetRECT();
        e.g->OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
        e.g->OnMouseUp(r.MW(), r.MH(), IMouseMod(true));
        break;
      }
      case 4:
        e.gui->setView(kModulateView);
        break;
      default:
        e.gui->setView(kMixView);
    }
    e.g->OnFrame();  // the display tick, then drawing of what changed
  }
  const int seen = blocks.load();
  while (blocks.load() < seen + 20) std::this_thread::yield();
  stop = true;
  audio.join();
  EXPECT_GT(blocks.load(), 20);
}

}  // namespace
