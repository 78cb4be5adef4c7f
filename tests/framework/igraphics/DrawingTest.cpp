// Drawing on the image surface, probed at pixels away from anti-aliased edges: fills, corner
// radii, strokes, arcs, gradients, clips, the draw scale, text, SVG icons, bitmaps.
#include <cmath>
#include <fstream>
#include <iterator>

#include "GraphicsTestUtil.h"
#include "framework/igraphics/StbImage.h"

namespace graphics_test {
namespace {

const IColor kWhite(255, 255, 255, 255);
const IColor kClear(0, 0, 0, 0);
const IColor kRed(255, 255, 0, 0);
const IColor kBlue(255, 0, 0, 255);

// One control covering the editor that draws with draw, at the given scale; one frame drawn.
struct Scene {
  RecordingDelegate delegate;
  IGraphics g;
  Scene(int w, int h, float scale, std::function<void(IGraphics&, const IRECT&)> draw)
      : g(delegate, w, h, 60, scale) {
    g.AttachControl(new DrawControl(IRECT(0, 0, static_cast<float>(w), static_cast<float>(h)), std::move(draw)));
    g.OnFrame();
  }
};

std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

TEST(GraphicsDrawing, FillsAndRoundRectCorners) {
  Scene s(200, 100, 1.f, [](IGraphics& g, const IRECT&) {
    g.FillRoundRect(kRed, IRECT(10, 10, 110, 70), 12.f);
  });
  writeArtefact(s.g, "drawing_roundrect");
  EXPECT_TRUE(near(probe(s.g, 60, 40), kRed, 0));
  EXPECT_TRUE(near(probe(s.g, 11, 11), kClear, 0));   // cut by the corner
  EXPECT_TRUE(near(probe(s.g, 108, 68), kClear, 0));
  EXPECT_TRUE(near(probe(s.g, 11, 40), kRed, 0));     // the straight edge is not
  EXPECT_TRUE(near(probe(s.g, 60, 11), kRed, 0));
  EXPECT_TRUE(near(probe(s.g, 150, 40), kClear, 0));
}

// Radii above half the shorter side are clamped to it: a huge radius draws the same pill as the
// half-height radius, and a negative one a plain rectangle.
TEST(GraphicsDrawing, CornerRadiiAboveHalfTheSideAreClamped) {
  auto draw = [](float radius) {
    return Scene(120, 60, 1.f, [radius](IGraphics& g, const IRECT&) {
      g.FillRoundRect(kBlue, IRECT(10, 10, 110, 50), radius);
      g.DrawRoundRect(kRed, IRECT(20, 15, 100, 45), radius, nullptr, 2.f);
    });
  };
  Scene huge = draw(1000.f), half = draw(20.f), negative = draw(-5.f), zero = draw(0.f);
  writeArtefact(huge.g, "drawing_radius_clamped");
  int differing = 0, differingNegative = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) {
      differing += !(huge.g.GetPixel(x, y) == half.g.GetPixel(x, y));
      differingNegative += !(negative.g.GetPixel(x, y) == zero.g.GetPixel(x, y));
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(differingNegative, 0);
  EXPECT_TRUE(near(probe(huge.g, 12, 12), kClear, 0));
  EXPECT_TRUE(near(probe(zero.g, 11, 11), kBlue, 0));
}

TEST(GraphicsDrawing, StrokeThicknessAndZeroThicknessDrawsNothing) {
  Scene s(100, 100, 1.f, [](IGraphics& g, const IRECT&) {
    g.DrawRect(kRed, IRECT(20, 20, 80, 80), nullptr, 6.f);
    g.DrawLine(kBlue, 10, 90, 90, 90, nullptr, 4.f);
  });
  writeArtefact(s.g, "drawing_strokes");
  // A 6-pixel stroke is centred on the edge: 17..23 around x = 20.
  EXPECT_TRUE(near(probe(s.g, 17.5f, 50), kRed, 0));
  EXPECT_TRUE(near(probe(s.g, 22.5f, 50), kRed, 0));
  EXPECT_TRUE(near(probe(s.g, 16.f, 50), kClear, 0));
  EXPECT_TRUE(near(probe(s.g, 24.f, 50), kClear, 0));
  EXPECT_TRUE(near(probe(s.g, 50, 50), kClear, 0));
  EXPECT_TRUE(near(probe(s.g, 50, 88.5f), kBlue, 0));
  EXPECT_TRUE(near(probe(s.g, 50, 91.5f), kBlue, 0));
  EXPECT_TRUE(near(probe(s.g, 50, 86.f), kClear, 0));

  Scene none(100, 100, 1.f, [](IGraphics& g, const IRECT&) {
    g.DrawRect(kRed, IRECT(20, 20, 80, 80), nullptr, 0.f);
    g.DrawRoundRect(kRed, IRECT(20, 20, 80, 80), 5.f, nullptr, 0.f);
    g.DrawCircle(kRed, 50, 50, 20, nullptr, 0.f);
    g.DrawLine(kRed, 0, 0, 100, 100, nullptr, 0.f);
    g.DrawArc(kRed, 50, 50, 20, 0, 180, nullptr, -1.f);
    g.PathMoveTo(0, 50);
    g.PathLineTo(100, 50);
    g.PathStroke(kRed, 0.f);
  });
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(none.g.GetPixel(x, y), kClear) << x << ", " << y;
}

// The outer corner of a thick polyline: square for a miter join, cut for a round or bevel join.
TEST(GraphicsDrawing, LineJoinsShapeTheCorner) {
  struct Case {
    ELineJoin join;
    IColor corner;   // at (11, 11), 12.7 pixels from the joint
    IColor rounded;  // at (13.5, 13.5), 9.2 pixels from it: inside a round join, outside a bevel
  };
  for (const Case& c : {Case{ELineJoin::Miter, kRed, kRed}, Case{ELineJoin::Round, kClear, kRed},
                        Case{ELineJoin::Bevel, kClear, kClear}}) {
    Scene s(100, 100, 1.f, [&](IGraphics& g, const IRECT&) {
      g.PathMoveTo(20, 80);
      g.PathLineTo(20, 20);
      g.PathLineTo(80, 20);
      g.PathStroke(kRed, 20.f, IStrokeOptions(c.join));
    });
    EXPECT_TRUE(near(probe(s.g, 11, 11), c.corner, 0)) << static_cast<int>(c.join);
    EXPECT_TRUE(near(probe(s.g, 13.5f, 13.5f), c.rounded, 0)) << static_cast<int>(c.join);
    EXPECT_TRUE(near(probe(s.g, 20, 50), kRed, 0));
  }
}

// Degrees clockwise from 12 o'clock: 0..90 covers the top-right quarter.
TEST(GraphicsDrawing, ArcsRunClockwiseFromTwelveOClock) {
  Scene s(100, 100, 1.f, [](IGraphics& g, const IRECT&) { g.DrawArc(kRed, 50, 50, 30, 0, 90, nullptr, 4.f); });
  writeArtefact(s.g, "drawing_arc");
  auto at = [&](float degrees) {
    const float a = degrees * 3.14159265f / 180.f;
    return probe(s.g, 50 + 30 * std::sin(a), 50 - 30 * std::cos(a));
  };
  EXPECT_TRUE(near(at(10), kRed, 0));
  EXPECT_TRUE(near(at(45), kRed, 0));
  EXPECT_TRUE(near(at(80), kRed, 0));
  EXPECT_TRUE(near(at(135), kClear, 0));
  EXPECT_TRUE(near(at(225), kClear, 0));
  EXPECT_TRUE(near(at(315), kClear, 0));
}

// Linear and radial gradients against their interpolation, with pad beyond the ends.
TEST(GraphicsDrawing, GradientsInterpolateAndPadTheirEnds) {
  Scene s(200, 200, 1.f, [](IGraphics& g, const IRECT&) {
    g.PathRect(IRECT(0, 0, 200, 100));
    g.PathFill(IPattern::CreateLinearGradient(50, 0, 150, 0, {IColorStop(kRed, 0.f), IColorStop(kBlue, 1.f)}));
    g.PathRect(IRECT(0, 100, 200, 200));
    g.PathFill(IPattern::CreateRadialGradient(100, 150, 40, {IColorStop(kWhite, 0.f), IColorStop(kRed, 1.f)}));
  });
  writeArtefact(s.g, "drawing_gradients");
  for (int x : {5, 40, 60, 99, 140, 160, 195}) {
    const double t = std::clamp((x + 0.5 - 50.0) / 100.0, 0.0, 1.0);
    EXPECT_TRUE(near(s.g.GetPixel(x, 50), IColor(255, static_cast<int>(std::lround(255 * (1 - t))), 0,
                                                 static_cast<int>(std::lround(255 * t))), 2)) << x;
  }
  for (int d : {0, 10, 20, 30, 45, 49}) {
    const double t = std::clamp((d + 0.5) / 40.0, 0.0, 1.0);
    const int gb = static_cast<int>(std::lround(255 * (1 - t)));
    EXPECT_TRUE(near(s.g.GetPixel(100 + d, 150), IColor(255, 255, gb, gb), 2)) << d;
  }
}

TEST(GraphicsDrawing, ControlsAreClippedToTheirRectAndToTheClipRegion) {
  RecordingDelegate delegate;
  IGraphics g(delegate, 100, 100);
  g.AttachControl(new DrawControl(IRECT(10, 10, 50, 50), [](IGraphics& gr, const IRECT&) {
    gr.FillRect(kRed, IRECT(0, 0, 100, 100));  // spills outside its rectangle
  }));
  g.AttachControl(new DrawControl(IRECT(50, 50, 100, 100), [](IGraphics& gr, const IRECT&) {
    gr.PathClipRegion(IRECT(60, 60, 70, 90));
    gr.FillRect(kBlue, IRECT(0, 0, 100, 100));
    gr.PathClipRegion();  // lifted back to the control's rectangle
    gr.FillRect(kWhite, IRECT(90, 90, 100, 100));
  }));
  g.OnFrame();
  writeArtefact(g, "drawing_clips");
  EXPECT_TRUE(near(probe(g, 30, 30), kRed, 0));
  EXPECT_TRUE(near(probe(g, 5, 5), kClear, 0));
  EXPECT_TRUE(near(probe(g, 55, 30), kClear, 0));
  EXPECT_TRUE(near(probe(g, 65, 75), kBlue, 0));
  EXPECT_TRUE(near(probe(g, 75, 75), kClear, 0));
  EXPECT_TRUE(near(probe(g, 55, 55), kClear, 0));
  EXPECT_TRUE(near(probe(g, 95, 95), kWhite, 0));
}

// The same scene at draw scale 2 is the scale-1 picture with every pixel doubled (up to the
// anti-aliasing of edges, which fall on the same places).
TEST(GraphicsDrawing, DrawScaleTwoIsTheSamePictureScaled) {
  auto draw = [](IGraphics& g, const IRECT&) {
    g.FillRect(IColor(255, 30, 30, 30), IRECT(0, 0, 120, 80));
    g.FillRoundRect(kRed, IRECT(10, 10, 60, 40), 8.f);
    g.DrawCircle(kBlue, 90, 40, 20, nullptr, 3.f);
    g.PathRect(IRECT(10, 50, 110, 70));
    g.PathFill(IPattern::CreateLinearGradient(10, 0, 110, 0, {IColorStop(kWhite, 0.f), IColorStop(kBlue, 1.f)}));
    g.DrawText(IText(14.f, kWhite), "Scale", IRECT(60, 0, 120, 20));
  };
  Scene one(120, 80, 1.f, draw), two(120, 80, 2.f, draw);
  writeArtefact(two.g, "drawing_scale2");
  ASSERT_EQ(two.g.PixelWidth(), 240);
  ASSERT_EQ(two.g.PixelHeight(), 160);
  double totalDifference = 0.0;
  int largeDifferences = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      const IColor a = one.g.GetPixel(x, y);
      int sum[4] = {0, 0, 0, 0};
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          const IColor b = two.g.GetPixel(2 * x + i, 2 * y + j);
          sum[0] += b.A, sum[1] += b.R, sum[2] += b.G, sum[3] += b.B;
        }
      const int d = std::abs(a.A - sum[0] / 4) + std::abs(a.R - sum[1] / 4) + std::abs(a.G - sum[2] / 4) +
                    std::abs(a.B - sum[3] / 4);
      totalDifference += d;
      largeDifferences += d > 60;
    }
  // Interior pixels agree exactly at both scales.
  EXPECT_TRUE(near(probe(one.g, 30, 25), probe(two.g, 30, 25), 0));
  EXPECT_TRUE(near(probe(one.g, 110, 75), probe(two.g, 110, 75), 0));
  EXPECT_TRUE(near(probe(one.g, 60.25f, 60.25f), probe(two.g, 60.25f, 60.25f), 3));
  EXPECT_LT(totalDifference / (120 * 80), 3.0);
  EXPECT_LT(largeDifferences, 120);  // edge pixels of the text only
}

// A high-density screen (screen scale 2) multiplies the draw scale: the image has 2.5 pixels per
// editor pixel at draw scale 1.25, and drawing lands on the same editor places.
TEST(GraphicsDrawing, ScreenScaleMultipliesTheDrawScale) {
  RecordingDelegate delegate;
  IGraphics g(delegate, 80, 40, 60, 1.25f);
  g.SetPlatform(std::make_unique<HeadlessPlatform>(2.f));
  EXPECT_EQ(g.GetScreenScale(), 2.f);
  EXPECT_EQ(g.PixelWidth(), 200);
  EXPECT_EQ(g.PixelHeight(), 100);
  EXPECT_EQ(g.WindowWidth(), 100);
  g.AttachControl(new DrawControl(IRECT(0, 0, 80, 40), [](IGraphics& gr, const IRECT&) {
    gr.FillRect(kRed, IRECT(10, 10, 30, 30));
  }));
  g.OnFrame();
  EXPECT_EQ(g.GetPixel(26, 26), kRed);  // editor (10.4, 10.4)
  EXPECT_EQ(g.GetPixel(74, 74), kRed);  // editor (29.6, 29.6)
  EXPECT_EQ(g.GetPixel(76, 50), kClear);
  EXPECT_EQ(g.GetPixel(24, 50), kClear);
}

// Text lies inside its measured line box; widths grow with the text; a missing font falls back
// to the default face, and faces load from TrueType and WOFF bytes.
TEST(GraphicsDrawing, TextStaysInsideItsMeasuredBoxAndWidthsGrow) {
  RecordingDelegate delegate;
  IGraphics g(delegate, 300, 100);
  const IText style(24.f, kWhite, nullptr, EAlign::Center, EVAlign::Middle);
  const IRECT box(0, 0, 300, 100);
  IRECT measured = box;
  const float width = g.MeasureText(style, "Hypergolic", measured);
  g.AttachControl(new DrawControl(box, [&](IGraphics& gr, const IRECT& r) { gr.DrawText(style, "Hypergolic", r); }));
  g.OnFrame();
  writeArtefact(g, "drawing_text");
  EXPECT_NEAR(measured.W(), width, 1e-4);
  EXPECT_NEAR(measured.H(), 24.f, 1e-4);
  EXPECT_NEAR(measured.MW(), 150.f, 0.01);
  EXPECT_NEAR(measured.MH(), 50.f, 0.01);
  int inked = 0, outside = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) {
      if (g.GetPixel(x, y).A == 0) continue;
      ++inked;
      if (!measured.GetPadded(1.f).Contains(x + 0.5f, y + 0.5f)) ++outside;
    }
  EXPECT_GT(inked, 200);
  EXPECT_EQ(outside, 0);

  IRECT r;
  float previous = g.MeasureText(style, "", r);
  EXPECT_EQ(previous, 0.f);
  for (const char* text : {"M", "Mi", "Mid", "Midd", "Middle", "Middle C"}) {
    const float w = g.MeasureText(style, text, r);
    EXPECT_GT(w, previous) << text;
    previous = w;
  }
  EXPECT_NEAR(g.MeasureText(style.WithSize(48.f), "Middle C", r), 2.f * previous, 0.01f);
  EXPECT_EQ(g.MeasureText(style.WithFont("no such font"), "Middle C", r), previous);

  const auto dejaVu = readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_TRUE(g.LoadFont("dejavu", dejaVu.data(), static_cast<int>(dejaVu.size())));
  EXPECT_NE(g.MeasureText(style.WithFont("dejavu"), "Middle C", r), previous);
  const auto barlow = readFile(testing_support::sourcePath(
      "scripts/fonts/node_modules/@fontsource/barlow/files/barlow-latin-500-normal.woff"));
  ASSERT_TRUE(g.LoadFont("barlow", barlow.data(), static_cast<int>(barlow.size())));
  EXPECT_GT(g.MeasureText(style.WithFont("barlow"), "Middle C", r), 0.f);
  const char junk[] = "not a font";
  EXPECT_FALSE(g.LoadFont("junk", junk, sizeof(junk)));
}

TEST(GraphicsDrawing, TextAlignmentsPlaceTheLineBox) {
  RecordingDelegate delegate;
  IGraphics g(delegate, 100, 100);
  const IRECT box(10, 20, 90, 80);
  struct Case {
    EAlign align;
    EVAlign valign;
    float left, top;  // of the measured box; width w, height 10
  };
  IRECT r = box;
  const float w = g.MeasureText(IText(10.f), "abc", r);
  for (const Case& c : {Case{EAlign::Near, EVAlign::Top, 10.f, 20.f}, Case{EAlign::Far, EVAlign::Bottom, 90.f - w, 70.f},
                        Case{EAlign::Center, EVAlign::Middle, 50.f - w / 2, 45.f}}) {
    IRECT placed = box;
    g.MeasureText(IText(10.f, IColor(), nullptr, c.align, c.valign), "abc", placed);
    EXPECT_NEAR(placed.L, c.left, 1e-3);
    EXPECT_NEAR(placed.T, c.top, 1e-3);
    EXPECT_NEAR(placed.H(), 10.f, 1e-3);
  }
}

// A text angle turns the line about its centre: at 90 degrees the ink stands upright.
TEST(GraphicsDrawing, TextAngleTurnsTheLineAboutItsCentre) {
  Scene s(100, 200, 1.f, [](IGraphics& g, const IRECT& r) {
    g.DrawText(IText(20.f, kWhite, nullptr, EAlign::Center, EVAlign::Middle, 90.f), "Sideways", r);
  });
  writeArtefact(s.g, "drawing_text_angle");
  int minX = 100, maxX = -1, minY = 200, maxY = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 100; ++x)
      if (s.g.GetPixel(x, y).A > 0)
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  IRECT r(0, 0, 100, 200);
  const float width = s.g.MeasureText(IText(20.f), "Sideways", r);
  ASSERT_GE(maxX, 0);
  EXPECT_LE(maxX - minX + 1, 21);
  EXPECT_NEAR(maxY - minY + 1, width, 4.f);
  EXPECT_NEAR(0.5f * (minY + maxY + 1), 100.f, 3.f);
  EXPECT_NEAR(0.5f * (minX + maxX + 1), 50.f, 4.f);
}

// An SVG drawn with a replacement colour: its pixels have that colour and fill the box of its
// shape scaled to the rectangle.
TEST(GraphicsDrawing, SvgWithReplacementColourPaintsItsShapeInThatColour) {
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
      "<rect x='4' y='2' width='8' height='6' fill='#123456' stroke='#abcdef' stroke-width='0'/>"
      "<circle cx='8' cy='12' r='2' fill='red'/></svg>";
  RecordingDelegate delegate;
  IGraphics g(delegate, 100, 100);
  const ISVG icon = g.LoadSVG("icon", svg.data(), static_cast<int>(svg.size()));
  ASSERT_TRUE(icon.IsValid());
  EXPECT_EQ(icon.W(), 16.f);
  EXPECT_EQ(icon.H(), 16.f);
  EXPECT_EQ(g.LoadSVG("icon", nullptr, 0).mImage, icon.mImage);  // cached by name
  EXPECT_FALSE(g.LoadSVG("bad", "<svg", 4).IsValid());
  const IColor green(255, 0, 200, 0);
  g.AttachControl(new DrawControl(IRECT(0, 0, 100, 100), [&](IGraphics& gr, const IRECT&) {
    gr.DrawSVG(icon, IRECT(10, 10, 74, 90), nullptr, &green, &green);  // fits 64 x 64 at the top left
  }));
  g.OnFrame();
  writeArtefact(g, "drawing_svg_recoloured");
  int minX = 100, minY = 100, maxX = -1, maxY = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      const IColor c = g.GetPixel(x, y);
      if (c.A == 0) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      if (c.A == 255) ASSERT_EQ(c, green) << x << ", " << y;
      else  // an edge pixel: the same colour, premultiplied by its coverage
        ASSERT_TRUE(near(IColor(c.A, c.R * c.A / 255, c.G * c.A / 255, c.B * c.A / 255),
                         IColor(c.A, 0, 200 * c.A / 255, 0), 1)) << x << ", " << y;
    }
  // The shapes span x 4..12 and y 2..14 of 16, times 4, from (10, 10).
  EXPECT_EQ(minX, 26);
  EXPECT_EQ(maxX, 57);
  EXPECT_EQ(minY, 18);
  EXPECT_EQ(maxY, 65);
  EXPECT_TRUE(near(probe(g, 42, 30), green, 0));
}

TEST(GraphicsDrawing, BitmapsFromPngBytesAreFittedIntoTheirBounds) {
  RecordingDelegate delegate;
  Scene source(4, 2, 1.f, [](IGraphics& g, const IRECT&) {
    g.FillRect(kRed, IRECT(0, 0, 2, 2));
    g.FillRect(kBlue, IRECT(2, 0, 4, 2));
  });
  const std::string path = writeArtefact(source.g, "bitmap_source");
  const auto png = readFile(path);
  IGraphics g(delegate, 80, 40);
  const IBitmap bitmap = g.LoadBitmap("pair", png.data(), static_cast<int>(png.size()));
  ASSERT_TRUE(bitmap.IsValid());
  EXPECT_EQ(bitmap.W(), 4);
  EXPECT_EQ(bitmap.H(), 2);
  EXPECT_FALSE(g.LoadBitmap("broken", "abc", 3).IsValid());
  int w = 0, h = 0, n = 0;  // the editor's own decoding of a built-in image, three channels
  stbi_uc* rgb = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 3);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(rgb[0], 255);      // red at the top left
  EXPECT_EQ(rgb[3 * 3 + 2], 255);  // blue at the top right
  stbi_image_free(rgb);
  g.AttachControl(new DrawControl(IRECT(0, 0, 80, 40), [&](IGraphics& gr, const IRECT& r) { gr.DrawFittedBitmap(bitmap, r); }));
  g.OnFrame();
  writeArtefact(g, "drawing_bitmap");
  EXPECT_TRUE(near(probe(g, 10, 20), kRed, 0));
  EXPECT_TRUE(near(probe(g, 70, 20), kBlue, 0));
}

}  // namespace
}  // namespace graphics_test
