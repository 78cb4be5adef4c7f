// One editor frame at scale 1 and 2: the display tick and the drawing of what changed, in the
// Sound View with a sounding kit (the audio thread's blocks run between frames, outside the
// timing), and the worst frame, every control dirty. Target on the development machine: the
// worst frame at most 5 ms at scale 1 plus the blob editor's pass (BlobEditorBench).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <memory>
#include <string>

#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "framework/IMidi.h"
#include "framework/igraphics/IGraphics.h"
#include "plugin/Tambrel.h"
#include "ui/editor/TambrelGUI.h"

iplug::PluginFactory* GetPluginFactory();

namespace {

using iplug::igraphics::IGraphics;

struct OpenEditor {
  std::unique_ptr<iplug::OfflineHost> host;
  Tambrel* plugin = nullptr;
  IGraphics* g = nullptr;

  explicit OpenEditor(float scale) {
    char pattern[] = "/tmp/orvek-bench-XXXXXX";
    setenv("ORVEK_DATA_ROOT", (std::string(mkdtemp(pattern)) + "/").c_str(), 1);
    registerTambrelEditor();
    iplug::PluginFactory* factory = GetPluginFactory();
    host = std::make_unique<iplug::OfflineHost>(*factory, "editor bench");
    factory->release();
    host->setup(48000.0, 256, 1);
    plugin = &static_cast<Tambrel&>(host->plugin());
    for (Track& track : plugin->engine().tracks) {
      track.sounds.a.resetGrid();
      track.sounds.a.present = 1;
    }
    for (int t = 0; t < 8; ++t)
      for (int s = 0; s < 16; s += 2) plugin->sequencer().addStep(t, s * 1024, 900, 100);
    plugin->setSequencerRunning(Tambrel::SequencerRun::kStart);
    plugin->setUserSetting("ui_size_percent", std::to_string(static_cast<int>(scale * 100)));
    g = plugin->OpenWindow(nullptr);
    for (int i = 0; i < 8; ++i) {
      host->processBlock(256);
      g->OnFrame();
    }
  }
  ~OpenEditor() { plugin->CloseWindow(); }
};

// range(0): scale; range(1): the view shown (0 Sound, with the blob editor's GL pass; 3 Mix).
void frame(benchmark::State& state, bool everythingDirty) {
  OpenEditor e(static_cast<float>(state.range(0)));
  e.plugin->findGUI()->setView(static_cast<int>(state.range(1)));
  for (int i = 0; i < 4; ++i) e.g->OnFrame();
  for (auto _ : state) {
    state.PauseTiming();
    e.host->processBlock(256);  // about a display frame of audio: voices move, meters change
    if (everythingDirty) e.g->SetAllControlsDirty();
    state.ResumeTiming();
    benchmark::DoNotOptimize(e.g->OnFrame());
  }
}

void BM_EditorFrame(benchmark::State& state) { frame(state, false); }
void BM_EditorWorstFrame(benchmark::State& state) { frame(state, true); }

BENCHMARK(BM_EditorFrame)->ArgsProduct({{1, 2}, {0, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorWorstFrame)->ArgsProduct({{1, 2}, {0, 3}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The Sound View while the shown track's eight voices sound (eight note-ons on track 0 again every
// second, the sequencer stopped), at scale range(0): the frame a user sees while playing the
// shown drum. Counter voices: the mean of track 0's sounding voices at the frames.
void BM_EditorFrameVoicesSounding(benchmark::State& state) {
  OpenEditor e(static_cast<float>(state.range(0)));
  e.plugin->setSequencerRunning(Tambrel::SequencerRun::kStop);
  e.plugin->engine().trackParam(0, TrackParam::kPolyphony).setValue(8.0f);
  e.plugin->findGUI()->selectTrack(0, true);
  auto notes = [&] {
    for (int v = 0; v < 8; ++v)
      e.host->queueMidi(iplug::IMidiMsg(0, static_cast<uint8_t>(0x90 | v), static_cast<uint8_t>(36 + 12 * (v % 3)), 110));
  };
  int blocks = 0;
  notes();
  for (int i = 0; i < 8; ++i) {
    e.host->processBlock(256);
    e.g->OnFrame();
  }
  double voices = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    if (++blocks % 188 == 0) notes();  // 188 blocks of 256 frames: about a second at 48 kHz
    e.host->processBlock(256);
    voices += e.plugin->engine().tracks[0].activeCount;
    state.ResumeTiming();
    benchmark::DoNotOptimize(e.g->OnFrame());
  }
  state.counters["voices"] = benchmark::Counter(voices, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EditorFrameVoicesSounding)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// An open editor with nothing to show anew (sequencer stopped, no voice): the display tick's own
// check, at scale range(0).
void BM_EditorIdleFrame(benchmark::State& state) {
  OpenEditor e(static_cast<float>(state.range(0)));
  e.plugin->setSequencerRunning(Tambrel::SequencerRun::kStop);
  for (int i = 0; i < 400; ++i) {  // the started voices die away
    e.host->processBlock(256);
    e.g->OnFrame();
  }
  for (auto _ : state) benchmark::DoNotOptimize(e.g->OnFrame());
}
BENCHMARK(BM_EditorIdleFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
