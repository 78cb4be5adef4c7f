// A control attached, drawn on the image surface and written as PNG; the PNG read back by an
// outside reader (Pillow) equals the surface.
#include <cstdio>

#include "GraphicsTestUtil.h"

namespace graphics_test {
namespace {

TEST(GraphicsSurface, AttachedControlIsDrawnAndWrittenAsPng) {
  RecordingDelegate delegate;
  IGraphics g(delegate, 200, 100, 60, 1.f);
  g.AttachControl(new DrawControl(IRECT(0, 0, 200, 100), [](IGraphics& gr, const IRECT& r) {
    gr.FillRect(IColor(255, 20, 30, 40), r);
    gr.FillRect(IColor(255, 250, 0, 0), IRECT(10, 10, 60, 40));
    gr.FillRect(IColor(128, 0, 0, 255), IRECT(100, 50, 150, 90));
  }));
  EXPECT_FALSE(g.OnFrame().Empty());
  EXPECT_TRUE(near(probe(g, 5, 5), IColor(255, 20, 30, 40), 0));
  EXPECT_TRUE(near(probe(g, 30, 20), IColor(255, 250, 0, 0), 0));
  // Half-transparent blue over the dark background, composited by hand.
  EXPECT_TRUE(near(probe(g, 120, 70), IColor(255, (20 * 127 + 127) / 255, (30 * 127 + 127) / 255,
                                             (40 * 127 + 255 * 128 + 127) / 255), 1));
  const std::string path = writeArtefact(g, "surface_basic");

  // Pillow decodes the PNG; every pixel equals the surface's.
  const std::string out = testing_support::runPython(
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1] if len(sys.argv) > 1 else '" + path +
      "').convert('RGBA')\nprint(im.size[0], im.size[1])\nfor y in range(im.size[1]):\n"
      "  print(' '.join('%d,%d,%d,%d' % im.getpixel((x, y)) for x in range(im.size[0])))\n");
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    lines.push_back(out.substr(start, end - start));
    start = end == std::string::npos ? out.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines[0], "200 100");
  int mismatches = 0;
  for (int y = 0; y < 100; ++y) {
    const std::string& row = lines[static_cast<size_t>(y) + 1];
    size_t pos = 0;
    for (int x = 0; x < 200; ++x) {
      int r, gg, b, a, used;
      ASSERT_EQ(std::sscanf(row.c_str() + pos, "%d,%d,%d,%d%n", &r, &gg, &b, &a, &used), 4);
      pos += static_cast<size_t>(used) + 1;
      const IColor s = g.GetPixel(x, y);
      if (s.A != a || (a != 0 && (s.R != r || s.G != gg || s.B != b))) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace graphics_test
