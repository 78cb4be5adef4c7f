// The toolkit's costly paths: a frame of 100 parameter knobs of every type in the built-in theme
// (the editor's busiest view has about that many), and the folder drop-down's menu scan of a sound
// library of 2,000 files in 40 folders (every menu opening rescans it).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/igraphics/IGEditorDelegate.h"
#include "framework/igraphics/IGraphics.h"
#include "resources/Resources.h"
#include "ui/toolkit/FolderMenu.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/StyleOwner.h"

using namespace iplug::igraphics;

namespace {

// One object fills both roles KnobFrame needs: the delegate the graphics are built on, and the
// owner the theme is loaded into.
class ThemedDelegate : public IGEditorDelegate, public StyleOwner {};

void KnobFrame(benchmark::State& state) {
  ThemedDelegate delegate;
  const ResourceEntry* theme = findResource("style_default.txt");
  delegate.loadStyle(reinterpret_cast<const char*>(theme->data), static_cast<int>(theme->size), true);
  IGraphics g(delegate, 792, 602, 60, static_cast<float>(state.range(0)));
  // Sized once and not resized afterwards: the knobs keep pointers to the elements, which a
  // reallocation would invalidate.
  std::vector<Param> params(100);
  for (int i = 0; i < 100; ++i) {
    Param& p = params[static_cast<size_t>(i)];
    p.init(Param::kLinear, i % 3 == 0 ? -1.f : 0.f, 1.f, 1.f, "%.2f", "Decay", 0.f, 0, nullptr, 0);
    // Steps through seven positions from 0 to 1; knob 9 gets 2/6. Down a column i grows by 10, so
    // the position changes from row to row.
    p.setValue(p.fromNormalized(static_cast<float>(i % 7) / 6.f));
    const float x = 8.f + 78.f * static_cast<float>(i % 10);
    const float y = 8.f + 59.f * static_cast<float>(i / 10);
    // The same i % 10 sets x, so a column shows a single knob type.
    const int type = i % 10;
    g.AttachControl(new KnobWidget(IRECT(x, y, x + 70.f, y + 56.f), &p, static_cast<KnobWidget::Type>(type),
                                   "soundParam", nullptr));
  }
  for (auto _ : state) {
    g.DrawAll();
    benchmark::DoNotOptimize(g.GetPixels());
  }
}
BENCHMARK(KnobFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void FolderMenuScan(benchmark::State& state) {
  // The process id keeps two simultaneous runs from sharing, and deleting, each other's folder.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("orvek-bench-" + std::to_string(::getpid()));
  for (int folder = 0; folder < 40; ++folder) {
    const std::filesystem::path dir = root / ("Kit " + std::to_string(folder));
    std::filesystem::create_directories(dir);
    // One byte per file is enough, as the names and folders are what the menu is built from. The
    // temporary stream closes at the end of the statement.
    for (int file = 0; file < 50; ++file) std::ofstream(dir / ("Sound " + std::to_string(file) + ".blob")) << "x";
  }
  const std::string rootText = root.string() + "/";
  for (auto _ : state) {
    // Scanned afresh in each iteration because buildFolderMenu takes the items by move; both steps
    // are timed.
    FolderScan scan = scanFolderTree(rootText, ".blob", "", true);
    benchmark::DoNotOptimize(buildFolderMenu(std::move(scan.items), {"Save Preset", "Show Folder"}));
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(FolderMenuScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
