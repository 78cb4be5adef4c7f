// One frame of the blob editor at scale 1 and 2, on the EGL software renderer: the CPU side alone
// (blend, easing, preview, mesh and field map), the whole frame when the blend changes (that, the
// GL pass with the texture upload and the read-back, and the bitmap drawn into the editor's
// image), and a frame drawn again over an unchanged blob (the kept picture). Target: at most 8 ms
// per changed frame at scale 1.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/igraphics/IGraphics.h"
#include "plugin/Tambrel.h"
#include "resources/Resources.h"
#include "ui/editor/SpectraBlob.h"
#include "ui/toolkit/StyleOwner.h"

using namespace iplug::igraphics;

namespace {

// A plug-in in a throw-away data root with the built-in theme, a blob editor bound to a bent pair.
// The delegate carries the theme store, as the editor window does in the plug-in.
struct ThemedPlugin : Tambrel, StyleOwner {};

struct Editor {
  std::string root;
  std::unique_ptr<ThemedPlugin> plugin;
  std::unique_ptr<IGraphics> g;
  SpectraBlob* blob = nullptr;

  explicit Editor(float scale) {
    char pattern[] = "/tmp/orvek-bench-XXXXXX";
    root = std::string(mkdtemp(pattern)) + "/";
    setenv("ORVEK_DATA_ROOT", root.c_str(), 1);
    plugin = std::make_unique<ThemedPlugin>();
    const ResourceEntry* theme = findResource("style_default.txt");
    plugin->loadStyle(reinterpret_cast<const char*>(theme->data), static_cast<int32_t>(theme->size), true);
    g = std::make_unique<IGraphics>(*plugin, 792, 602, 60, scale);
    blob = static_cast<SpectraBlob*>(g->AttachControl(new SpectraBlob(IRECT(170, 70, 640, 540), &plugin->editorPort())));
    blob->canvasRect = IRECT(180, 80, 612, 510);
    BlobMix& sounds = plugin->engine().tracks[0].sounds;
    for (Curve& x : sounds.a.timeCurves)
      for (size_t i = 1; i + 1 < x.size(); ++i) x[i] = 96.f * std::pow(i / 40.f, 1.8f);
    sounds.a.update();
    blob->setBlobMix(&sounds);
    blob->setMixPosition(0.4f);
    blob->voiceMarkers = {{0.2f, 0.8f, 0.f}};
  }
  ~Editor() {
    g.reset();
    plugin.reset();
    std::filesystem::remove_all(root);
  }
};

void BlobSurfacePreparation(benchmark::State& state) {
  Editor e(1.f);
  double now = 10.0;
  for (auto _ : state) {
    e.blob->recompute = true;  // every frame eases, as while a stroke goes on
    e.blob->prepareSurface(*e.plugin, now += 1.0 / 60.0);
    benchmark::DoNotOptimize(e.blob->fieldMap().data());
  }
}
BENCHMARK(BlobSurfacePreparation)->Unit(benchmark::kMillisecond);

void BlobEditorFrame(benchmark::State& state) {
  Editor e(static_cast<float>(state.range(0)));
  if (!e.g->HasGLContext()) {
    state.SkipWithError(e.g->GLContextError());
    return;
  }
  e.g->DrawAll();  // first frame: textures, program, framebuffer
  const int passes = e.blob->passCount();
  int k = 0;
  for (auto _ : state) {
    e.blob->setMixPosition((++k & 1) != 0 ? 0.41f : 0.4f);  // the blend changes: the pass runs
    e.blob->recompute = true;
    e.g->DrawAll();
  }
  state.counters["passes_per_frame"] =
      benchmark::Counter(e.blob->passCount() - passes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BlobEditorFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A frame of the blob editor drawn again while what it shows stays the same (a hover, a control
// over it): the kept picture of the pass.
void BlobEditorFrameUnchanged(benchmark::State& state) {
  Editor e(static_cast<float>(state.range(0)));
  if (!e.g->HasGLContext()) {
    state.SkipWithError(e.g->GLContextError());
    return;
  }
  e.blob->voiceMarkers.clear();
  for (int i = 0; i < 60; ++i) e.g->DrawAll();  // eased and settled
  const int passes = e.blob->passCount();
  for (auto _ : state) e.g->DrawAll();
  state.counters["passes_per_frame"] =
      benchmark::Counter(e.blob->passCount() - passes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BlobEditorFrameUnchanged)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same frame with a one-line fragment shader: what the pass costs apart from the glass.
void BlobEditorFrameFlatShader(benchmark::State& state) {
  Editor e(static_cast<float>(state.range(0)));
  if (!e.g->HasGLContext()) {
    state.SkipWithError(e.g->GLContextError());
    return;
  }
  e.blob->setShaderSources("", "#version 150 core\nin vec2 vTexCoord;\nuniform sampler2D uTexMap;\n"
                               "out vec4 outColor;\nvoid main() { outColor = texture(uTexMap, vTexCoord); }\n");
  e.g->DrawAll();
  int k = 0;
  for (auto _ : state) {
    e.blob->setMixPosition((++k & 1) != 0 ? 0.41f : 0.4f);
    e.blob->recompute = true;
    e.g->DrawAll();
  }
}
BENCHMARK(BlobEditorFrameFlatShader)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
