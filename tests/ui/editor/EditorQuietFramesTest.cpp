// What an open editor draws when nothing it shows changes: nothing. The Sound View with a bent
// blob in both slots, the sequencer stopped, no voice: after the opening frames no frame draws,
// and a voice that has died away leaves the frames quiet again. The editor's display tick runs
// every frame (the framework's timer), so any control that marks itself dirty without a change
// shows here.
#include <gtest/gtest.h>

#include "TambrelGUITestUtil.h"
#include "core/Clock.h"
#include "framework/IMidi.h"

namespace gui_test {
namespace {

std::string drawnControls(IGraphics& g) {
  std::string names;
  for (int i = 0; i < g.NControls(); ++i) {
    IControl* c = g.GetControl(i);
    for (const IRECT& r : g.LastFrameRegions())
      if (!c->IsHidden() && c->GetRECT().Intersects(r)) {
        names += std::string(typeid(*c).name()) + " ";
        break;
      }
  }
  return names;
}

TEST(EditorQuietFrames, NothingIsDrawnWhileNothingChanges) {
  Editor e;
  for (Track& track : e.plugin->engine().tracks) {
    track.sounds.a.resetGrid();
    track.sounds.a.present = 1;
  }
  e.gui->selectTrack(0, true);
  // Frames at 60 a second on the program clock (meters and easings follow it).
  double now = 100.0;
  setSecondsSinceStartForTesting(now);
  auto settle = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      e.host->processBlock(256);
      setSecondsSinceStartForTesting(now += 1.0 / 60.0);
      e.g->OnFrame();
    }
  };
  settle(120);
  for (int i = 0; i < 30; ++i) {
    settle(1);
    EXPECT_TRUE(e.g->LastFrameRegions().empty()) << "frame " << i << " drew " << drawnControls(*e.g);
  }
  // A note on the shown track: frames draw while it sounds, then fall quiet again.
  e.host->queueMidi(iplug::IMidiMsg(0, 0x90, 36, 110));
  settle(2);
  EXPECT_FALSE(e.g->LastFrameRegions().empty());
  e.host->queueMidi(iplug::IMidiMsg(0, 0x80, 36, 0));
  // The voice rings out over its release; then the meters fall and the frames go quiet.
  int blocks = 0;
  while (e.plugin->engine().tracks[0].activeCount > 0 && blocks < 48000 / 256 * 60) {
    settle(1);
    ++blocks;
  }
  ASSERT_EQ(e.plugin->engine().tracks[0].activeCount, 0) << "the voice is still sounding after a minute";
  int frames = 0;
  while (!e.g->LastFrameRegions().empty() && frames < 1200) {
    settle(1);
    ++frames;
  }
  EXPECT_LT(frames, 1200) << "still drawing after 20 s: " << drawnControls(*e.g);
  setSecondsSinceStartForTesting(-1.0);
}

}  // namespace
}  // namespace gui_test
