// The NanoVG shim on the editor's image: the box-gradient shadow against NanoVG's closed form,
// through the draw scale and the control's clip.
#include <cmath>

#include "GraphicsTestUtil.h"
#include "framework/igraphics/NanoVG.h"

namespace graphics_test {
namespace {

// The closed form, written from NanoVG's definition: colour = mix(inner, outer,
// clamp((sd + f/2) / f, 0, 1)) premultiplied, sd the signed distance to the rounded box.
IColor boxGradientAt(double px, double py, double x, double y, double w, double h, double r, double f,
                     const double inner[4], const double outer[4]) {
  // A feather below 1 counts as 1, so the box with 0.3 is worked out with f = 1, and the division
  // below never meets zero.
  f = std::max(1.0, f);
  // By symmetry, qx and qy measure the distance beyond the box shrunk by r on each side. For the
  // box 30, 25, 100, 50 with r 10, the point (130, 50) gives qx = 50 - 40 = 10 and qy = -15, so sd
  // = 0 + 10 - 10 = 0: on the edge. With f 16, t is then 8 / 16 = 0.5.
  const double qx = std::fabs(px - (x + w / 2)) - (w / 2 - r), qy = std::fabs(py - (y + h / 2)) - (h / 2 - r);
  const double sd = std::min(std::max(qx, qy), 0.0) + std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) - r;
  const double t = std::clamp((sd + f / 2) / f, 0.0, 1.0);
  double pre[4];
  // Each colour is multiplied by its alpha before mixing, so an outer colour with alpha 0 adds no
  // tint of its own.
  for (int k = 0; k < 3; ++k) pre[k] = (inner[k] * inner[3]) * (1 - t) + (outer[k] * outer[3]) * t;
  pre[3] = inner[3] * (1 - t) + outer[3] * t;
  return IColor(static_cast<int>(std::lround(pre[3] * 255)), static_cast<int>(std::lround(pre[0] * 255)),
                static_cast<int>(std::lround(pre[1] * 255)), static_cast<int>(std::lround(pre[2] * 255)));
}

IColor premultiplied(const IColor& c) {
  // Adding 127 rounds to nearest: a channel of 3 at alpha 128 gives 384, and (384 + 127) / 255 is
  // 2, not 1.
  return IColor(c.A, (c.R * c.A + 127) / 255, (c.G * c.A + 127) / 255, (c.B * c.A + 127) / 255);
}

TEST(GraphicsNanoVG, BoxGradientMatchesTheClosedFormAtBothScales) {
  const double inner[4] = {0.0, 0.0, 0.0, 0.6}, outer[4] = {0.2, 0.4, 0.8, 0.0};
  struct Box {
    float x, y, w, h, r, f;
  };
  for (float scale : {1.f, 2.f}) {
    // An ordinary box, one with square corners and a feather below 1, and one whose radius is half
    // its height, so that its ends are half circles.
    for (const Box& b : {Box{30, 25, 100, 50, 10, 16}, Box{40, 40, 60, 30, 0, 0.3f}, Box{20, 20, 120, 60, 30, 40}}) {
      RecordingDelegate delegate;
      IGraphics g(delegate, 160, 100, 60, scale);
      // The shadow control is clipped to its own rectangle: nothing outside it is painted.
      const IRECT controlRect(10, 5, 150, 95);
      g.AttachControl(new DrawControl(controlRect, [&](IGraphics& gr, const IRECT&) {
        auto* vg = static_cast<NVGcontext*>(gr.GetDrawContext());
        const NVGpaint shadow = nvgBoxGradient(vg, b.x, b.y, b.w, b.h, b.r, b.f,
                                               nvgRGBAf(0.f, 0.f, 0.f, 0.6f), nvgRGBAf(0.2f, 0.4f, 0.8f, 0.f));
        nvgBeginPath(vg);
        // Covers the whole editor, so only the control's clip can keep the border around
        // controlRect clear.
        nvgRect(vg, 0, 0, 160, 100);
        nvgFillPaint(vg, shadow);
        nvgGlobalCompositeOperation(vg, NVG_SOURCE_OVER);
        nvgFill(vg);
      }));
      g.OnFrame();
      writeArtefact(g, "nanovg_box_gradient_" + std::to_string(static_cast<int>(scale)) + "_" +
                           std::to_string(static_cast<int>(b.r)));
      int wrong = 0;
      for (int py = 0; py < g.PixelHeight(); ++py)
        for (int px = 0; px < g.PixelWidth(); ++px) {
          // Pixels are compared at their centres. At scale 2, pixel 19 lies at 9.75, outside the
          // control's left edge at 10, and pixel 20 at 10.25, inside it.
          const double ex = (px + 0.5) / scale, ey = (py + 0.5) / scale;
          const IColor expected = controlRect.Contains(static_cast<float>(ex), static_cast<float>(ey))
                                      ? boxGradientAt(ex, ey, b.x, b.y, b.w, b.h, b.r, b.f, inner, outer)
                                      : IColor(0, 0, 0, 0);
          if (!near(premultiplied(g.GetPixel(px, py)), expected, 1)) {
            // Only the first three mismatches print details; the rest are just counted for the
            // check after the loop.
            if (++wrong < 4)
              ADD_FAILURE() << "scale " << scale << " pixel " << px << ", " << py << ": "
                            << near(premultiplied(g.GetPixel(px, py)), expected, 1).message();
          }
        }
      EXPECT_EQ(wrong, 0) << "scale " << scale << " radius " << b.r;
    }
  }
}

TEST(GraphicsNanoVG, ColoursAndPlainFills) {
  const NVGcolor c = nvgRGBA(255, 128, 0, 51);
  EXPECT_FLOAT_EQ(c.r, 1.f);
  EXPECT_FLOAT_EQ(c.g, 128.f / 255.f);
  EXPECT_FLOAT_EQ(c.a, 0.2f);
  RecordingDelegate delegate;
  IGraphics g(delegate, 40, 40, 60, 2.f);
  g.AttachControl(new DrawControl(IRECT(0, 0, 40, 40), [](IGraphics& gr, const IRECT&) {
    auto* vg = static_cast<NVGcontext*>(gr.GetDrawContext());
    nvgBeginPath(vg);
    nvgRect(vg, 10, 10, 10, 10);
    nvgFillColor(vg, nvgRGBAf(0.f, 1.f, 0.f, 1.f));
    nvgFill(vg);
    gr.FillRect(IColor(255, 255, 0, 0), IRECT(25, 25, 30, 30));  // IGraphics after the shim: same scale
  }));
  g.OnFrame();
  EXPECT_EQ(probe(g, 15, 15), IColor(255, 0, 255, 0));
  EXPECT_EQ(probe(g, 22, 15), IColor(0, 0, 0, 0));
  // Reads pixel (54, 54). Had the red rectangle been drawn without the scale, it would end at
  // pixel 30 and this one would be clear.
  EXPECT_EQ(probe(g, 27, 27), IColor(255, 255, 0, 0));
  // A raw pixel in the last column: 40 units at scale 2 make the image 80 pixels wide.
  EXPECT_EQ(g.GetPixel(79, 5), IColor(0, 0, 0, 0));
}

}  // namespace
}  // namespace graphics_test
