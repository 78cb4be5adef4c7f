// The blob editor's drawing: the surface through the GL pass (it covers the canvas, theme shaders
// get the mouse, time runs upwards), a failing theme shader giving way to the built-in pair, the
// plain picture without GL, the frame, "<off>", and a picture of a real imported drum sound.
#include <algorithm>
#include <cstdio>

#include "BlobEditorTestUtil.h"
#include "core/Files.h"

namespace blob_test {
namespace {

const char* const kPassThroughVertex =
    "#version 150 core\n"
    "in vec4 aPos;\n"
    "out vec2 vTexCoord;\n"
    "void main() { gl_Position = vec4(aPos.xy, 1.0, 1.0); vTexCoord = aPos.zw; }\n";

// Frames at 60 per second; the second and later show the textures of the first.
void drawFrames(BlobScreen& s, int frames) {
  for (int k = 0; k < frames; ++k) {
    s.advance(1.0 / 60.0);
    s.g->DrawAll();
  }
}

bool isClearColour(const IColor& c) { return c.R == 51 && c.G == 0 && c.B == 0; }

TEST(BlobEditorDrawGL, AFreshBlobCoversTheWholeCanvas) {
  BlobScreen s;
  SKIP_WITHOUT_GL(*s.g);
  s.blob->setMixPosition(0.f);
  s.blob->toolRadius = 0.f;
  drawFrames(s, 3);
  ASSERT_TRUE(s.blob->canvas().programReady()) << s.blob->canvas().buildError();
  s.writePicture("blob_editor_fresh");
  int cleared = 0;
  for (int y = static_cast<int>(kCanvasRect.T); y < static_cast<int>(kCanvasRect.B); ++y)
    for (int x = static_cast<int>(kCanvasRect.L); x < static_cast<int>(kCanvasRect.R); ++x)
      cleared += isClearColour(s.g->GetPixel(x, y));
  EXPECT_EQ(cleared, 0) << "pixels left in the pass's clear colour";
}

TEST(BlobEditorDrawGL, AThemeShaderReceivesTheMousePosition) {
  BlobScreen s;
  SKIP_WITHOUT_GL(*s.g);
  s.blob->setMixPosition(0.f);
  s.blob->toolRadius = 0.f;
  s.blob->setShaderSources("", "#version 150 core\nuniform vec2 uMousePos;\nout vec4 outColor;\n"
                               "void main() { outColor = vec4(uMousePos / 1000.0, 0.0, 1.0); }\n");
  s.g->OnMouseOver(412.f, 306.f, IMouseMod());
  drawFrames(s, 2);
  EXPECT_TRUE(near(s.g->GetPixel(300, 200), IColor(255, 105, 78, 0), 2));  // 0.412 and 0.306 of 255
}

TEST(BlobEditorDrawGL, TimeZeroIsAtTheBottomOfTheCanvas) {
  BlobScreen s;
  SKIP_WITHOUT_GL(*s.g);
  s.blob->setMixPosition(0.f);
  s.blob->toolRadius = 0.f;
  // Red where the mesh's time-grid row is 0 (texture v below the second row's), blue elsewhere.
  s.blob->setShaderSources(kPassThroughVertex,
                           "#version 150 core\nin vec2 vTexCoord;\nout vec4 outColor;\n"
                           "void main() { outColor = vTexCoord.y < 1.0 / 64.0 ? vec4(1, 0, 0, 1) : vec4(0, 0, 1, 1); }\n");
  drawFrames(s, 2);
  s.writePicture("blob_editor_time_axis");
  // A fresh blob's first time-grid row spans the bottom 2.4 / 96 of the canvas (about 10 pixels).
  EXPECT_TRUE(near(s.g->GetPixel(396, static_cast<int>(kCanvasRect.B) - 3), IColor(255, 255, 0, 0)));
  EXPECT_TRUE(near(s.g->GetPixel(396, static_cast<int>(kCanvasRect.B) - 30), IColor(255, 0, 0, 255)));
  EXPECT_TRUE(near(s.g->GetPixel(396, static_cast<int>(kCanvasRect.T) + 3), IColor(255, 0, 0, 255)));
}

TEST(BlobEditorDrawGL, ABrokenThemeShaderGivesWayToTheBuiltInOnesAndSaysSoOnce) {
  BlobScreen s;
  SKIP_WITHOUT_GL(*s.g);
  s.blob->setMixPosition(0.f);
  s.blob->setShaderSources("", "#version 150 core\nout vec4 outColor;\nvoid main() { outColor = oops; }\n");
  testing::internal::CaptureStderr();
  drawFrames(s, 3);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s.blob->canvas().programReady());
  EXPECT_NE(said.find("built-in shaders"), std::string::npos) << said;
  EXPECT_EQ(said.find("built-in shaders"), said.rfind("built-in shaders")) << "said more than once: " << said;
  EXPECT_FALSE(isClearColour(s.g->GetPixel(396, 295)));
}

TEST(BlobEditorDraw, WithoutGLAPlainPictureIsDrawnAndTheReasonSaidOnce) {
  BlobScreen s(1.f, 1.f, true);
  ASSERT_FALSE(s.g->HasGLContext());
  bend(s.sounds().a.timeCurves, 96.f, 2.0f);  // points crowd early in time: a loud onset
  s.sounds().a.update();
  s.blob->setMixPosition(0.f);
  testing::internal::CaptureStderr();
  drawFrames(s, 3);
  const std::string said = testing::internal::GetCapturedStderr();
  s.writePicture("blob_editor_without_gl");
  EXPECT_NE(said.find("no shader pass"), std::string::npos) << said;
  EXPECT_EQ(said.find("no shader pass"), said.rfind("no shader pass")) << said;
  // The canvas is not left empty: the blob's cells are tinted toward the track colour.
  const IColor canvas = s.plugin.getColor("blob_canvas");
  int tinted = 0;
  for (int y = static_cast<int>(kCanvasRect.T) + 2; y < kCanvasRect.B - 2; y += 4)
    for (int x = static_cast<int>(kCanvasRect.L) + 2; x < kCanvasRect.R - 2; x += 4)
      tinted += !near(s.g->GetPixel(x, y), canvas, 6);
  EXPECT_GT(tinted, 500);
}

TEST(BlobEditorDraw, FrameSustainMarkAndOffText) {
  BlobScreen s(1.f, 1.f, true);
  s.plugin.loadStyle("value_blob_frame: 4\ncolor_blob_frame: #ff0000\nvalue_blob_border: 2\n"
                     "color_blob_border: #00ff00\ncolor_blob_bg: #202020\n", false);
  s.blob->setMixPosition(-1.f);
  s.blob->sustainPosition = 0.1f;
  drawFrames(s, 1);
  s.writePicture("blob_editor_off");
  EXPECT_TRUE(near(s.g->GetPixel(static_cast<int>(kCanvasRect.L) - 2, 300), IColor(255, 255, 0, 0)));
  EXPECT_TRUE(near(s.g->GetPixel(static_cast<int>(kControlRect.L), 300), IColor(255, 0, 255, 0)));
  // The sustain mark sits at the warped position of 0.1 s, right of the canvas.
  const float y = kCanvasRect.B - secondsToWarpedTime(0.1f) / 96.f * kCanvasRect.H();
  EXPECT_TRUE(near(s.g->GetPixel(static_cast<int>(kCanvasRect.R) + 2, static_cast<int>(y)), IColor(255, 255, 0, 0), 40));
  // "<off>" in the lightened background, and nothing of a blob.
  int lit = 0;
  for (int x = 350; x < 440; ++x) lit += near(s.g->GetPixel(x, 295), IColor(255, 0x52, 0x52, 0x52), 30);
  EXPECT_GT(lit, 3);
  EXPECT_TRUE(near(s.g->GetPixel(200, 100), IColor(255, 0x20, 0x20, 0x20)));
}

TEST(BlobEditorDraw, ToolRingFollowsTheHoverZone) {
  struct Case {
    const char* where;
    float mouseX, mouseY;
    float ringX, ringY;    // a point on the ring (or bar edge)
    float clearX, clearY;  // a point well away from it
  };
  // Radius 0.2 of the 432-pixel canvas: 86.4 pixels; width 0.1 r + 3 = 11.6 pixels.
  const Case cases[] = {
      {"circle on the canvas", 396.f, 295.f, 396.f + 86.f, 295.f, 396.f + 40.f, 295.f},
      {"bar below the canvas", 396.f, 525.f, 396.f + 86.f, 200.f, 396.f + 40.f, 200.f},
      {"bar right of the canvas", 626.f, 295.f, 300.f, 295.f - 86.f, 300.f, 295.f - 40.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    BlobScreen s(1.f, 1.f, true);
    s.plugin.loadStyle("color_toolBrush_off: #ffffff\n", false);
    s.blob->setMixPosition(0.f);
    s.g->OnMouseOver(c.mouseX, c.mouseY, IMouseMod());
    drawFrames(s, 1);
    const IColor ring = s.g->GetPixel(static_cast<int>(c.ringX), static_cast<int>(c.ringY));
    const IColor clear = s.g->GetPixel(static_cast<int>(c.clearX), static_cast<int>(c.clearY));
    EXPECT_TRUE(near(ring, IColor(255, 255, 255, 255), 8)) << ring.R;
    EXPECT_LT(clear.R, 200);
    EXPECT_TRUE(s.blob->hoverRing);
  }
  BlobScreen away(1.f, 1.f, true);
  away.blob->setMixPosition(0.f);
  away.g->OnMouseOver(175.f, 75.f, IMouseMod());  // beside the canvas, above and left: no ring
  EXPECT_EQ(away.blob->hoverZone, kZoneAway);
}

// A picture for review by eye: a real kick drum, imported as a user imports it, lit and glassy
// over the grid, with a voice playing and the tool ring over it.
TEST(BlobEditorDrawGL, PictureOfAnImportedDrumSound) {
  const std::string folder = "/usr/share/hydrogen/data/drumkits/GMRockKit/";
  if (!fileExists(folder + "Snare-Hard.wav")) GTEST_SKIP() << "hydrogen-data is not installed (scripts/install-deps)";
  BlobScreen s;
  SKIP_WITHOUT_GL(*s.g);
  ASSERT_TRUE(s.plugin.importSampleFile(folder, "Snare-Hard.wav", ImportSlot::kA));
  ASSERT_TRUE(s.plugin.importSampleFile(folder, "Kick-Hard.wav", ImportSlot::kB));
  s.blob->setMixPosition(0.3f);
  s.blob->voiceMarkers = {{0.2f, 0.8f, 0.f}};
  s.g->OnMouseOver(470.f, 260.f, IMouseMod());
  drawFrames(s, 20);
  const std::string path = s.writePicture("blob_editor_drum_sound");
  std::printf("picture: %s\n", path.c_str());
  int distinct = 0;
  IColor last;
  for (int x = static_cast<int>(kCanvasRect.L); x < kCanvasRect.R; x += 8) {
    const IColor c = s.g->GetPixel(x, 295);
    distinct += !near(c, last, 4);
    last = c;
    EXPECT_FALSE(isClearColour(c));
  }
  EXPECT_GT(distinct, 10) << "the surface shows no shape";
}


// ---- the kept picture ----------------------------------------------------------------------------

namespace kept {

// A screen whose display tick is the blob editor's own, with a bent blob bound at mix 0.4.
void prepare(BlobScreen& s) {
  s.g->SetDisplayTickFunc([&s] { s.blob->onDisplayTick(); });
  bend(s.sounds().a.timeCurves, 96.f, 1.8f);
  s.sounds().a.update();
  s.blob->setMixPosition(0.4f);
  s.blob->toolRadius = 0.f;
}

// Frames at 60 per second through OnFrame (the tick, then what is dirty).
void frames(BlobScreen& s, int n) {
  for (int k = 0; k < n; ++k) {
    s.advance(1.0 / 60.0);
    s.frame();
  }
}

bool sameCanvas(const IGraphics& a, const IGraphics& b) {
  for (int y = static_cast<int>(kCanvasRect.T); y < static_cast<int>(kCanvasRect.B); ++y)
    for (int x = static_cast<int>(kCanvasRect.L); x < static_cast<int>(kCanvasRect.R); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

}  // namespace kept

// A voice that holds still lights its rows; once the glow has settled, ticks draw nothing and
// the pass does not run again, however long it sounds.
TEST(BlobEditorKeptPictureGL, ASettledPictureCostsNoPassAndNoDrawing) {
  BlobScreen s;
  SKIP_WITHOUT_GL(*s.g);
  kept::prepare(s);
  s.blob->voiceMarkers = {{0.3f, 0.8f, 0.f}};
  kept::frames(s, 240);
  const int passes = s.blob->passCount();
  const std::vector<uint32_t> before(s.g->GetPixels(), s.g->GetPixels() + s.g->PixelStride() / 4 * s.g->PixelHeight());
  for (int k = 0; k < 60; ++k) {
    kept::frames(s, 1);
    EXPECT_TRUE(s.g->LastFrameRegions().empty()) << "frame " << k << " drew again";
  }
  EXPECT_EQ(s.blob->passCount(), passes);
  // Drawn again for another reason, it shows the same picture without a pass.
  s.g->DrawAll();
  EXPECT_EQ(s.blob->passCount(), passes);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), s.g->GetPixels()));
  s.writePicture("blob_editor_settled_glow");
}

// A moving voice: its glow alone runs the pass at most every glowPassInterval, and each pass
// gives the picture the pass at every frame gives at that frame (the screen b, drawn in full at
// every frame). A change of the blob itself runs the pass at once.
TEST(BlobEditorKeptPictureGL, AMovingGlowRunsThePassAtALowerRateWithTheSamePictures) {
  BlobScreen a, b;
  SKIP_WITHOUT_GL(*a.g);
  for (BlobScreen* s : {&a, &b}) kept::prepare(*s);
  // Frames since a's last pass, counted from the start so that every frame's decision is known.
  int framesSincePass = 0;
  for (int k = 0; k < 20; ++k) {
    const int before = a.blob->passCount();
    kept::frames(a, 1);
    framesSincePass = a.blob->passCount() != before ? 0 : framesSincePass + 1;
  }
  kept::frames(b, 20);
  const int passesA = a.blob->passCount(), passesB = b.blob->passCount();
  const double firstInterval = a.blob->glowPassInterval();
  int compared = 0;
  constexpr int kFrames = 60;
  constexpr double kFrame = 1.0 / 60.0;
  for (int k = 0; k < kFrames; ++k) {
    for (BlobScreen* s : {&a, &b}) s->blob->voiceMarkers = {{0.1f + 0.012f * k, 0.8f, 0.f}};
    b.blob->SetDirty(false);
    const int before = a.blob->passCount();
    // The interval follows the wall time of the last pass, so it is read where the decision is
    // made rather than at the end.
    const double interval = a.blob->glowPassInterval();
    EXPECT_GE(interval, kGlowPassSeconds);
    kept::frames(a, 1);
    kept::frames(b, 1);
    ++framesSincePass;
    const bool passed = a.blob->passCount() != before;
    // Frame by frame: the pass waits for the interval, and runs at the first frame past it.
    const double waited = framesSincePass * kFrame;
    if (passed) {
      EXPECT_GE(waited + 1e-6, interval) << "frame " << k << ": passed too early";
    } else {
      EXPECT_LT(waited - kFrame, interval + 1e-6) << "frame " << k << ": waited past the interval";
    }
    if (!passed) continue;
    framesSincePass = 0;
    ++compared;
    EXPECT_TRUE(kept::sameCanvas(*a.g, *b.g)) << "frame " << k;
    if (compared == 3) {
      a.writePicture("blob_editor_moving_glow_kept");
      b.writePicture("blob_editor_moving_glow_every_frame");
    }
  }
  const int glowPasses = a.blob->passCount() - passesA;
  EXPECT_EQ(b.blob->passCount() - passesB, kFrames);
  // One second of frames: a pass per interval (0.1 s at least, longer after slow passes, as on a
  // loaded machine or in an unoptimised build), not sixty.
  if (firstInterval < 0.5) {
    EXPECT_GE(glowPasses, 1);
  }
  EXPECT_LE(glowPasses, static_cast<int>(1.0 / kGlowPassSeconds) + 1);
  EXPECT_EQ(compared, glowPasses);
  // A stroke changes the blob: the next frame passes, whatever the glow's interval.
  const int beforeStroke = a.blob->passCount();
  a.press(a.canvasX(0.5f), a.canvasY(0.5f));
  a.advance(0.02);
  a.dragTo(a.canvasX(0.6f), a.canvasY(0.5f));
  kept::frames(a, 1);
  EXPECT_EQ(a.blob->passCount(), beforeStroke + 1);
  a.release(a.canvasX(0.6f), a.canvasY(0.5f));
}

}  // namespace
}  // namespace blob_test
