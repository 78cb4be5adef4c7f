// Which parts of the picture a frame draws again: the regions of the dirty controls (where each is
// and where it was), merged only where they meet, and no control that meets none of them.
#include "GraphicsTestUtil.h"

namespace graphics_test {
namespace {

// A control that fills its rectangle with a colour it reads at drawing time and counts its draws.
class Swatch : public IControl {
 public:
  Swatch(const IRECT& r, const IColor& color) : IControl(r), color(color) {}
  void Draw(IGraphics& g) override {
    ++draws;
    g.FillRect(color, mRECT);
  }
  IColor color;
  int draws = 0;
};

const IColor kOld(255, 200, 40, 40);
const IColor kNew(255, 40, 200, 40);

struct Row {
  RecordingDelegate delegate;
  IGraphics g{delegate, 400, 100, 60, 1.f};
  // a and b touch; c stands apart from both; badge lies over a's lower right corner.
  Swatch* a = add(IRECT(10, 10, 60, 60));
  Swatch* b = add(IRECT(60, 10, 110, 60));
  Swatch* c = add(IRECT(200, 10, 250, 60));
  Swatch* badge = add(IRECT(50, 50, 58, 58));
  Swatch* add(const IRECT& r) { return static_cast<Swatch*>(g.AttachControl(new Swatch(r, kOld))); }
  Row() { g.OnFrame(); }
  std::vector<Swatch*> all() const { return {a, b, c, badge}; }
};

TEST(GraphicsDirtyRegions, OnlyControlsMeetingADirtyRegionAreDrawnAgain) {
  struct Case {
    const char* what;
    std::vector<int> dirty;                // indices into Row::all()
    std::vector<IRECT> regions;            // what the frame draws and a window sends
    std::vector<int> drawn;                // the controls drawn again
  };
  const Case cases[] = {
      {"two apart", {1, 2}, {IRECT(60, 10, 110, 60), IRECT(200, 10, 250, 60)}, {1, 2}},
      // a and b share an edge: one region; the badge over a is drawn again, clipped to it.
      {"two that meet", {0, 1}, {IRECT(10, 10, 110, 60)}, {0, 1, 3}},
      {"one over another", {3}, {IRECT(50, 50, 58, 58)}, {0, 3}},
      {"nothing", {}, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Row row;
    const std::vector<Swatch*> all = row.all();
    std::vector<int> before;
    for (Swatch* s : all) {
      before.push_back(s->draws);
      s->color = kNew;  // what each would draw now; only a drawn one shows it
    }
    for (int i : k.dirty) all[static_cast<size_t>(i)]->SetDirty(false);
    row.g.OnFrame();
    EXPECT_EQ(row.g.LastFrameRegions(), k.regions);
    for (size_t i = 0; i < all.size(); ++i) {
      const bool drawn = std::find(k.drawn.begin(), k.drawn.end(), static_cast<int>(i)) != k.drawn.end();
      EXPECT_EQ(all[i]->draws - before[i], drawn ? 1 : 0) << "control " << i;
    }
    // c (apart) shows the new colour only when it was drawn; the gap between regions stays as it was.
    const bool cDrawn = std::find(k.drawn.begin(), k.drawn.end(), 2) != k.drawn.end();
    EXPECT_TRUE(near(probe(row.g, 225, 35), cDrawn ? kNew : kOld));
    const bool bDrawn = std::find(k.drawn.begin(), k.drawn.end(), 1) != k.drawn.end();
    EXPECT_TRUE(near(probe(row.g, 85, 35), bDrawn ? kNew : kOld));
    writeArtefact(row.g, std::string("dirty_regions_") + (k.dirty.empty() ? "none" : std::to_string(k.dirty[0]) +
                                                                                            std::to_string(k.dirty.back())));
  }
}

TEST(GraphicsDirtyRegions, AMovedControlClearsWhereItWasAndDrawsWhereItIs) {
  Row row;
  row.c->SetTargetAndDrawRECTs(IRECT(300, 10, 350, 60));
  row.c->SetDirty(false);
  row.g.OnFrame();
  const std::vector<IRECT> expected = {IRECT(300, 10, 350, 60), IRECT(200, 10, 250, 60)};
  EXPECT_EQ(row.g.LastFrameRegions(), expected);
  EXPECT_TRUE(near(probe(row.g, 225, 35), IColor(0, 0, 0, 0)));  // cleared
  EXPECT_TRUE(near(probe(row.g, 325, 35), kOld));
  EXPECT_EQ(row.a->draws, 1);  // only the first frame's
}

}  // namespace
}  // namespace graphics_test
