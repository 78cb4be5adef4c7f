// One full frame of an editor-sized scene (792 x 602, 150 controls: fills, round rects,
// gradients, 60 text strings and 20 SVG icons) at draw scale 1 and 2.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "framework/igraphics/IGEditorDelegate.h"
#include "framework/igraphics/IGraphics.h"

using namespace iplug::igraphics;

namespace {

// A control whose drawing is a stored function. Draw hands it the control's own mRECT, so the
// closures needn't capture their position.
class Lambda : public IControl {
 public:
  Lambda(const IRECT& r, std::function<void(IGraphics&, const IRECT&)> draw) : IControl(r), draw_(std::move(draw)) {}
  void Draw(IGraphics& g) override { draw_(g, mRECT); }

 private:
  std::function<void(IGraphics&, const IRECT&)> draw_;
};

const char* kIcon =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
    "<path d='M4.98595 9.11864L11.0139 15.0796L12.1451 13.961L6.11717 8L12.1451 2.03911L11.0139 0.920468"
    "L3.85474 8L3.85481 8.00006L4.98595 9.11864Z'/></svg>";

// The column is i % 6 and the row i / 6: panel 28 falls in column 4, row 4, at x = 528, y = 480.
// Attach order matters, because buttons, bars, labels and icons overlap the panels and must be
// painted after them.
void buildScene(IGraphics& g) {
  const ISVG icon = g.LoadSVG("chevron", kIcon, static_cast<int>(std::string(kIcon).size()));
  // Covers the whole bounds, so it has to come first or it would hide the rest.
  g.AttachControl(new Lambda(g.GetBounds(), [](IGraphics& gr, const IRECT& r) { gr.FillRect(IColor(255, 24, 26, 30), r); }));
  int n = 1;
  for (int i = 0; i < 29; ++i, ++n) {  // panels
    const IRECT r = IRECT::MakeXYWH(static_cast<float>(8 + (i % 6) * 130), static_cast<float>(8 + (i / 6) * 118), 122, 110);
    g.AttachControl(new Lambda(r, [](IGraphics& gr, const IRECT& b) { gr.FillRect(IColor(255, 40, 44, 52), b); }));
  }
  for (int i = 0; i < 20; ++i, ++n) {  // buttons: filled and outlined round rects
    const IRECT r = IRECT::MakeXYWH(static_cast<float>(14 + (i % 6) * 130), static_cast<float>(14 + (i / 6) * 118), 60, 24);
    g.AttachControl(new Lambda(r, [](IGraphics& gr, const IRECT& b) {
      gr.FillRoundRect(IColor(255, 70, 90, 120), b, 6.f);
      // A 1-unit stroke is centred on its path. Shrinking the 60 x 24 rectangle by half a unit per
      // side keeps the outline within the control.
      gr.DrawRoundRect(IColor(255, 200, 210, 230), b.GetPadded(-0.5f), 6.f, nullptr, 1.f);
    }));
  }
  for (int i = 0; i < 20; ++i, ++n) {  // gradient bars
    const IRECT r = IRECT::MakeXYWH(static_cast<float>(14 + (i % 6) * 130), static_cast<float>(44 + (i / 6) * 118), 110, 20);
    g.AttachControl(new Lambda(r, [](IGraphics& gr, const IRECT& b) {
      gr.PathRoundRect(b, 4.f);
      gr.PathFill(IPattern::CreateLinearGradient(b.L, b.T, b.R, b.T,
                                                 {IColorStop(IColor(255, 30, 200, 160), 0.f), IColorStop(IColor(255, 20, 60, 200), 1.f)}));
    }));
  }
  for (int i = 0; i < 60; ++i, ++n) {  // labels
    // Ten rows 54 apart, the last at y = 556. They don't follow the panels' 118 pitch, so some
    // labels cross buttons and bars: row 1 spans y 124 to 142, while the second button row starts
    // at 132.
    const IRECT r = IRECT::MakeXYWH(static_cast<float>(14 + (i % 6) * 130), static_cast<float>(70 + (i / 6) * 54), 110, 18);
    const std::string text = "Decay " + std::to_string(i * 7) + " ms";
    // The text is captured by value because drawing happens after this loop's local string is
    // gone; the same holds for the icon below.
    g.AttachControl(new Lambda(r, [text](IGraphics& gr, const IRECT& b) {
      gr.DrawText(IText(14.f, IColor(255, 220, 220, 220), nullptr, EAlign::Near), text.c_str(), b);
    }));
  }
  for (int i = 0; i < 20; ++i, ++n) {  // icons in their theme colour
    const IRECT r = IRECT::MakeXYWH(static_cast<float>(90 + (i % 6) * 130), static_cast<float>(14 + (i / 6) * 118), 24, 24);
    g.AttachControl(new Lambda(r, [icon](IGraphics& gr, const IRECT& b) {
      const IColor c(255, 240, 180, 60);
      gr.DrawSVG(icon, b, nullptr, &c, &c);
    }));
  }
}

void BM_FullFrame(benchmark::State& state) {
  IGEditorDelegate delegate;
  IGraphics g(delegate, 792, 602, 60, static_cast<float>(state.range(0)));
  buildScene(g);
  // Paints once before timing starts, so first-frame work isn't measured and the PNG has a
  // finished picture.
  g.DrawAll();
  if (state.range(0) == 1) g.WritePNG("IGraphicsBench-scene.png");
  for (auto _ : state) {
    // Marked again in every iteration, since OnFrame draws only what is dirty.
    g.SetAllControlsDirty();
    benchmark::DoNotOptimize(g.OnFrame());
  }
  state.counters["controls"] = g.NControls();
}
BENCHMARK(BM_FullFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
