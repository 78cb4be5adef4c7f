// The themed box: its layers in order, and the shadow against NanoVG's box-gradient closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "ToolkitTestUtil.h"

namespace toolkit_test {
namespace {

// A control that draws one themed box.
class BoxControl : public IControl {
 public:
  BoxControl(const IRECT& drawn, std::string style, IRECT box, float corner, float offset, float blur)
      : IControl(drawn), style_(std::move(style)), box_(box), corner_(corner), offset_(offset), blur_(blur) {}
  void Draw(IGraphics& g) override {
    dynamic_cast<StyleOwner*>(g.GetDelegate())->drawStyledRect(g, style_, box_, corner_, offset_, blur_);
  }

 private:
  std::string style_;
  IRECT box_;
  float corner_, offset_, blur_;
};

// NanoVG's box gradient for a pixel centre: the alpha of black at opacity `shadow`.
float shadowAlpha(float px, float py, IRECT box, float radius, float feather, float shadow) {
  feather = std::max(1.f, feather);
  const float cx = box.MW(), cy = box.MH();
  const float ex = box.W() / 2.f, ey = box.H() / 2.f;
  const float qx = std::fabs(px - cx) - (ex - radius), qy = std::fabs(py - cy) - (ey - radius);
  const float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
  const float sd = std::min(std::max(qx, qy), 0.f) + outside - radius;
  const float t = std::clamp((sd + feather / 2.f) / feather, 0.f, 1.f);
  return 255.f * shadow * (1.f - t);
}

TEST(StyledBox, LayersInOrder) {
  Surface s(100, 80);
  s.delegate.loadStyle(
      "color_box_bg: #f00\ncolor_box_border: #00f\nvalue_box_border: 2\nvalue_box_shine: 1\n"
      "value_box_shade: 1\nvalue_box_shadow: 0.5\nvalue_box_corner: -3\n",
      true);
  const IRECT box(20, 20, 80, 60);
  s.attach(new BoxControl(IRECT(0, 0, 100, 80), "box", box, 6.f, 4.f, -1.f));
  s.draw();
  s.writePng("styled_box_layers");
  EXPECT_TRUE(near(s.pixel(50, 40), IColor(255, 255, 0, 0), 0));     // background
  EXPECT_TRUE(near(s.pixel(21.5f, 40), IColor(255, 0, 0, 255), 0));  // border, inside the box
  EXPECT_TRUE(near(s.pixel(50, 20.5f), IColor(255, 255, 255, 255), 1));  // shine on the top row
  EXPECT_TRUE(near(s.pixel(50, 59.5f), IColor(255, 0, 0, 0), 1));        // shade on the bottom row
  EXPECT_TRUE(near(s.pixel(50, 40), IColor(255, 255, 0, 0), 0));
  // "_corner" -3 counts as 0: the corner pixel is the border's, square.
  EXPECT_TRUE(near(s.pixel(20.5f, 30), IColor(255, 0, 0, 255), 0));
  // The shadow, feather 2 x 4 = 8, moved down by 4: NanoVG's closed form outside the box.
  const IRECT shadowBox(20, 24, 80, 64);
  for (const auto& [x, y] : std::vector<std::pair<float, float>>{
           {50, 61}, {50, 63}, {50, 66}, {17, 40}, {19, 45}, {16.2f, 40}, {82, 64}, {85, 40}}) {
    const float px = std::floor(x) + 0.5f, py = std::floor(y) + 0.5f;
    const int alpha = static_cast<int>(std::lround(shadowAlpha(px, py, shadowBox, 0.f, 8.f, 0.5f)));
    EXPECT_TRUE(near(s.pixel(x, y), IColor(alpha, 0, 0, 0), 2)) << x << ", " << y;
  }
  // The painted area ends blur / 2 beyond the box: nothing at 4.5 pixels out.
  EXPECT_TRUE(near(s.pixel(15.4f, 40), IColor(0, 0, 0, 0), 0));
}

TEST(StyledBox, NothingForNoKeysOrAHairlineBox) {
  Surface s(60, 40);
  s.delegate.loadStyle("color_thin_bg: #f00\nvalue_thin_shadow: 1", true);
  s.attach(new BoxControl(IRECT(0, 0, 60, 40), "none", IRECT(10, 10, 50, 30), 0.f, 2.f, -1.f));
  s.attach(new BoxControl(IRECT(0, 0, 60, 40), "thin", IRECT(30, 10, 30.005f, 30), 0.f, 2.f, -1.f));
  s.draw();
  for (float x = 0.5f; x < 60; x += 3.f) {
    for (float y = 0.5f; y < 40; y += 3.f) EXPECT_TRUE(near(s.pixel(x, y), IColor(0, 0, 0, 0), 0));
  }
}

}  // namespace
}  // namespace toolkit_test
