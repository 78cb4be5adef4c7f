// The off-screen shader pass against the GL driver: vertex inputs as the linker sees them, the
// framebuffer's pixel size, uniform values, texture units and uploads, builds that fail keeping
// the previous program, released GL objects, textures shared by the process and their mipmaps;
// and the vertex-input scan on its own.
#include "BlobEditorTestUtil.h"
#include "framework/igraphics/GLFunctions.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <new>
#include <thread>

namespace blob_test {
namespace {

// Declares all four floats of a Quad vertex as one vec4, so the input matches the mesh, but uses
// only x and y.
const char* const kFlatVertex =
    "#version 150 core\n"
    "in vec4 aPos;\n"
    "void main() { gl_Position = vec4(aPos.xy, 0.0, 1.0); }\n";

// The colour is pasted in as GLSL text, so a test can also pass an expression that does not
// compile.
std::string flatFragment(const char* colour) {
  return std::string("#version 150 core\nout vec4 outColor;\nvoid main() { outColor = ") + colour + "; }\n";
}

// A full-canvas quad of 4-float vertices (clip x, y, u, v).
struct Quad {
  float vertices[16] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
  // Two triangles that share the diagonal from vertex 0 to vertex 2.
  uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
};

// A control whose Draw runs the test's drawing (the canvas needs a control's frame).
class DrawHook : public IControl {
 public:
  explicit DrawHook(std::function<void(IGraphics&)> draw) : IControl(IRECT(0, 0, 792, 602)), draw_(std::move(draw)) {}
  void Draw(IGraphics& g) override { draw_(g); }

 private:
  std::function<void(IGraphics&)> draw_;
};

constexpr IRECT kQuadRect(100.f, 100.f, 200.f, 180.f);

// A canvas drawing a quad into kQuadRect with the given program, on the blob screen's context.
struct CanvasScreen {
  BlobScreen screen;
  ShaderCanvas canvas;  // declared after the screen: goes first
  Quad quad;
  // Runs between initDraw and finishDraw, while the canvas's program is set up for drawing. It
  // stays set for later draws, so whatever it captures by reference must still be alive at each of
  // them.
  std::function<void(ShaderCanvas&)> uniforms;
  bool started = false;

  CanvasScreen() {
    screen.blob->Hide(true);  // only the test's canvas draws
    // The graphics object owns the control from here on. The lambda holds this, so a CanvasScreen
    // must not be moved or copied once built.
    screen.g->AttachControl(new DrawHook([this](IGraphics& g) {
      // The framebuffer is kept from frame to frame and rebuilt only when the size no longer fits.
      if (!canvas.fits(g, kQuadRect)) canvas.resize(g, kQuadRect);
      canvas.setMesh(quad.vertices, 4, 4, quad.indices, 2);
      started = canvas.initDraw(g);
      if (started && uniforms) uniforms(canvas);
      // Called even when initDraw returned false, so finishDraw has to cope with a draw that never
      // started.
      canvas.finishDraw(g);
    }));
  }
  IGraphics& g() { return *screen.g; }
  // DrawAll runs the hook, which stores initDraw's result in started. True means that something
  // could be drawn, not that these sources built: after a failed build the previous program still
  // draws.
  bool draw(const std::string& vertex, const std::string& fragment) {
    canvas.setSources(vertex, fragment);
    g().DrawAll();
    return started;
  }
  // The middle of kQuadRect, which the quad fills.
  IColor centre() const { return screen.g->GetPixel(150, 140); }
};

TEST(VertexInputs, ScanTakesNamesAndComponentCountsLineByLine) {
  const VertexInputs parsed = parseVertexInputs(
      "#version 150 core\n"
      "in vec2 aUv;\n"
      "  in vec4 aIndented;\n"  // not at the start of its line
      "in vec3 aColour;\n"
      "in float aWeight; // trailing comment\n"
      "in mat2 aMatrix;\n"
      "out vec2 vUv;\n");
  // Five lines declare an input, but the indented one is skipped, and the out line does not count.
  ASSERT_EQ(parsed.inputs.size(), 4u);
  const std::pair<const char*, int> expected[] = {{"aUv", 2}, {"aColour", 3}, {"aWeight", 1}, {"aMatrix", 0}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parsed.inputs[i].name, expected[i].first);
    EXPECT_EQ(parsed.inputs[i].components, expected[i].second);
  }
  // 2 + 3 + 1; the matrix is listed with 0 components and adds nothing.
  EXPECT_EQ(parsed.floatsPerVertex(), 6);
  EXPECT_TRUE(parsed.unreadableLine.empty());
  // The declaration's semicolon is on the next line, and the scan reads one line at a time, so it
  // reports the line instead of guessing.
  EXPECT_EQ(parseVertexInputs("in vec2 aPos\n  ;\n").unreadableLine, "in vec2 aPos");
}

TEST(ShaderCanvasGL, VertexInputsMatchWhatTheLinkerReports) {
  CanvasScreen c;
  SKIP_WITHOUT_GL(c.g());
  const char* vertex =
      "#version 150 core\n"
      "in vec2 aPos;\n"
      "in vec3 aColour;\n"
      "in float aWeight;\n"
      "out vec3 vColour;\n"
      "void main() { vColour = aColour * aWeight; gl_Position = vec4(aPos, 0.0, 1.0); }\n";
  c.canvas.setSources(vertex, "#version 150 core\nin vec3 vColour;\nout vec4 outColor;\n"
                              "void main() { outColor = vec4(vColour, 1.0); }\n");
  float vertices[24] = {};
  c.canvas.setMesh(vertices, 4, 6, c.quad.indices, 2);
  c.canvas.resize(c.g(), kQuadRect);
  ASSERT_TRUE(c.canvas.initDraw(c.g())) << c.canvas.buildError();
  c.canvas.finishDraw(c.g());
  EXPECT_EQ(c.canvas.attributeSizes(), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(c.canvas.attributeStride(), 24);
  const GLuint program = c.canvas.program();
  c.g().RunGL([&] {
    GLint active = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &active);
    ASSERT_EQ(active, 3);
    for (GLint k = 0; k < active; ++k) {
      char name[64] = {0};
      GLint size = 0;
      GLenum type = 0;
      glGetActiveAttrib(program, static_cast<GLuint>(k), sizeof(name), nullptr, &size, &type, name);
      const int components = type == GL_FLOAT ? 1 : type == GL_FLOAT_VEC2 ? 2 : type == GL_FLOAT_VEC3 ? 3 : 4;
      const GLint location = glGetAttribLocation(program, name);
      ASSERT_GE(location, 0) << name;
      ASSERT_LT(location, 3) << name;
      EXPECT_EQ(c.canvas.attributeSizes()[location], components) << name;
    }
    EXPECT_EQ(glGetAttribLocation(program, "aColour"), 1);
  });
}

TEST(ShaderCanvasGL, RefusesInputsThatNeedMoreFloatsThanTheMeshHolds) {
  CanvasScreen c;
  SKIP_WITHOUT_GL(c.g());
  ASSERT_TRUE(c.draw(kFlatVertex, flatFragment("vec4(0.0, 1.0, 0.0, 1.0)")));
  const GLuint first = c.canvas.program();
  // Eight floats a vertex from a mesh of four: the draw would read past the owner's vertices.
  const std::string wide = "#version 150 core\nin vec4 aPos;\nin vec4 aMore;\n"
                           "void main() { gl_Position = vec4(aPos.xy + aMore.xy, 0.0, 1.0); }\n";
  // The refused build still returns true, because the green program from before does the drawing;
  // the pixel check below confirms that.
  EXPECT_TRUE(c.draw(wide, flatFragment("vec4(1.0, 0.0, 0.0, 1.0)")));
  EXPECT_EQ(c.canvas.program(), first);
  EXPECT_NE(c.canvas.buildError().find("floats"), std::string::npos) << c.canvas.buildError();
  EXPECT_TRUE(near(c.centre(), IColor(255, 0, 255, 0)));
}

TEST(ShaderCanvasGL, FramebufferFollowsDrawScaleTimesScreenScale) {
  BlobScreen s(1.25f, 2.f);
  SKIP_WITHOUT_GL(*s.g);
  s.blob->setMixPosition(0.f);
  s.g->DrawAll();
  // The scale is 1.25 * 2 = 2.5, so 1080 x 1075 pixels stand for 432 x 430 units. At draw scale 1
  // the same units times 2 give 864 x 860.
  EXPECT_EQ(s.blob->canvas().framebufferWidth(), 1080);
  EXPECT_EQ(s.blob->canvas().framebufferHeight(), 1075);
  // "Resize UI" to 100 %: the same rectangle, a new framebuffer.
  s.g->Resize(792, 602, 1.f, false);
  s.g->DrawAll();
  EXPECT_EQ(s.blob->canvas().framebufferWidth(), 864);
  EXPECT_EQ(s.blob->canvas().framebufferHeight(), 860);
}

TEST(ShaderCanvasGL, ColourUniformsArriveAsTheDriverHoldsThem) {
  CanvasScreen c;
  SKIP_WITHOUT_GL(c.g());
  struct Case {
    float gamma;
    bool onAlpha;
  };
  const IColor colour(128, 200, 100, 50);  // a, r, g, b
  for (const Case& k : {Case{1.f, false}, Case{2.2f, false}, Case{2.2f, true}}) {
    SCOPED_TRACE(k.gamma);
    c.uniforms = [&](ShaderCanvas& canvas) { canvas.setUniformColor("uC", colour, k.gamma, k.onAlpha); };
    ASSERT_TRUE(c.draw(kFlatVertex, "#version 150 core\nuniform vec4 uC;\nout vec4 outColor;\n"
                                    "void main() { outColor = uC; }\n"));
    GLfloat v[4] = {0, 0, 0, 0};
    c.g().RunGL([&] { glGetUniformfv(c.canvas.program(), glGetUniformLocation(c.canvas.program(), "uC"), v); });
    const float raw[4] = {200 / 255.f, 100 / 255.f, 50 / 255.f, 128 / 255.f};
    for (int i = 0; i < 4; ++i) {
      const bool raised = k.gamma != 1.f && (i < 3 || k.onAlpha);
      EXPECT_FLOAT_EQ(v[i], raised ? std::pow(raw[i], k.gamma) : raw[i]) << i;
    }
  }
  // A name the program does not use is skipped without a GL error.
  c.uniforms = [](ShaderCanvas& canvas) { canvas.setUniformFloat("uNothing", 1.f); };
  testing::internal::CaptureStderr();
  c.draw(kFlatVertex, flatFragment("vec4(1.0)"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ShaderCanvasGL, TexturesSitOnTheirUnitsAndUploadsReachThem) {
  CanvasScreen c;
  SKIP_WITHOUT_GL(c.g());
  EXPECT_EQ(c.canvas.makeTexture(c.g(), 4, 4, 4, false), 0);
  EXPECT_EQ(c.canvas.makeTexture(c.g(), 8, 8, 1, true), 1);
  GLint bound = 0;
  GLuint stranger = 0;
  c.g().RunGL([&] {
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, c.canvas.textures()[1].name);
    // Another piece of GL code (another editor's pass) leaves textures of its own on both units.
    GLuint strangers[2] = {0, 0};
    glGenTextures(2, strangers);
    stranger = strangers[0];
    glBindTexture(GL_TEXTURE_2D, strangers[1]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, stranger);
  });
  for (size_t k = 0; k < c.canvas.textures()[0].pixels.size(); ++k) c.canvas.textures()[0].pixels[k] = 0.01f * k;
  c.canvas.textures()[1].pixels.assign(64, 0.75f);
  // The texture units as the pass saw them: a shader that samples unit 1 reads the canvas's own.
  c.uniforms = [](ShaderCanvas& canvas) { canvas.setUniformInt("uT", 1); };
  ASSERT_TRUE(c.draw(kFlatVertex, "#version 150 core\nuniform sampler2D uT;\nout vec4 outColor;\n"
                                  "void main() { outColor = vec4(texture(uT, vec2(0.5)).r, 0.0, 0.0, 1.0); }\n"));
  c.g().RunGL([&] {
    for (int unit = 0; unit < 2; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      EXPECT_EQ(bound, c.canvas.textures()[unit].name) << unit;
    }
    glActiveTexture(GL_TEXTURE0);
    std::vector<float> back(64, -1.f);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(c.canvas.textures()[0].name));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, back.data());
    EXPECT_EQ(back, c.canvas.textures()[0].pixels);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(c.canvas.textures()[1].name));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, back.data());
    EXPECT_EQ(back, c.canvas.textures()[1].pixels);
    GLint strangerWidth = -1;
    glBindTexture(GL_TEXTURE_2D, stranger);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &strangerWidth);
    EXPECT_EQ(strangerWidth, 0) << "the upload went to someone else's texture";
    glDeleteTextures(1, &stranger);
  });
  // The second pass sampled unit 1, the 0.75 texture uploaded by the first (not the stranger's).
  c.g().DrawAll();
  EXPECT_TRUE(near(c.centre(), IColor(255, 191, 0, 0), 2));
}

TEST(ShaderCanvasGL, FailedBuildsKeepThePreviousProgramAndReplacedOnesAreDeleted) {
  CanvasScreen c;
  SKIP_WITHOUT_GL(c.g());
  ASSERT_TRUE(c.draw(kFlatVertex, flatFragment("vec4(0.0, 0.0, 1.0, 1.0)")));
  const GLuint first = c.canvas.program();
  EXPECT_TRUE(near(c.centre(), IColor(255, 0, 0, 255)));
  struct Case {
    const char* what;
    std::string vertex, fragment;
    const char* error;
  };
  const Case cases[] = {
      {"compile failure", kFlatVertex, flatFragment("vec4(1.0, 0.0, 0.0)"), "compile"},
      // No main: compiles, then fails to link.
      {"link failure", "#version 150 core\nin vec4 aPos;\nvoid helper() {}\n", flatFragment("vec4(1.0)"), "link"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_TRUE(c.draw(k.vertex, k.fragment));
    EXPECT_EQ(c.canvas.program(), first);
    EXPECT_TRUE(c.canvas.programReady());
    EXPECT_NE(c.canvas.buildError().find(k.error), std::string::npos) << c.canvas.buildError();
    EXPECT_TRUE(near(c.centre(), IColor(255, 0, 0, 255)));
  }
  ASSERT_TRUE(c.draw(kFlatVertex, flatFragment("vec4(0.0, 1.0, 0.0, 1.0)")));
  EXPECT_TRUE(near(c.centre(), IColor(255, 0, 255, 0)));
  c.g().RunGL([&] {
    EXPECT_FALSE(glIsProgram(first)) << "a replaced program stays alive";
    GLint shaders = -1;
    glGetProgramiv(c.canvas.program(), GL_ATTACHED_SHADERS, &shaders);
    EXPECT_EQ(shaders, 0);
  });
}

TEST(ShaderCanvasGL, ObjectsGoWithTheCanvasEvenAfterAnotherEditorDrew) {
  BlobScreen other;
  SKIP_WITHOUT_GL(*other.g);
  GLuint program = 0, texture = 0;
  {
    CanvasScreen c;
    c.canvas.makeTexture(c.g(), 4, 4, 4, false);
    ASSERT_TRUE(c.draw(kFlatVertex, flatFragment("vec4(1.0)")));
    program = c.canvas.program();
    texture = static_cast<GLuint>(c.canvas.textures()[0].name);
    // A canvas going after a second editor drew last.
    other.blob->setMixPosition(0.f);
    other.g->DrawAll();
    c.canvas.~ShaderCanvas();
    new (&c.canvas) ShaderCanvas();
    c.g().RunGL([&] {
      EXPECT_FALSE(glIsProgram(program));
      EXPECT_FALSE(glIsTexture(texture));
    });
  }
}

// Canvases with the same sources share one program, compiled once: the second editor's canvas
// finds it built; it lives while either canvas does. A canvas of other sources gets its own.
TEST(ShaderCanvasGL, SameSourcesShareOneProgramWhileAnyCanvasUsesIt) {
  CanvasScreen a;
  SKIP_WITHOUT_GL(a.g());
  const std::string shared = flatFragment("vec4(0.0, 1.0, 0.0, 1.0)");
  ASSERT_TRUE(a.draw(kFlatVertex, shared));
  GLuint program = 0;
  {
    CanvasScreen b;
    ASSERT_TRUE(b.draw(kFlatVertex, shared));
    program = b.canvas.program();
    EXPECT_EQ(program, a.canvas.program());
    EXPECT_TRUE(near(b.centre(), IColor(255, 0, 255, 0)));
    CanvasScreen other;
    ASSERT_TRUE(other.draw(kFlatVertex, flatFragment("vec4(0.0, 0.0, 1.0, 1.0)")));
    EXPECT_NE(other.canvas.program(), program);
  }
  GLboolean alive = GL_FALSE;
  a.g().RunGL([&] { alive = glIsProgram(program); });
  EXPECT_EQ(alive, GL_TRUE) << "the program went with one of the two canvases that used it";
  ASSERT_TRUE(a.draw(kFlatVertex, flatFragment("vec4(1.0)")));
  a.g().RunGL([&] { alive = glIsProgram(program); });
  EXPECT_EQ(alive, GL_FALSE) << "the last canvas let it go";
}

// The levels made on the CPU against the driver's own glGenerateMipmap of the same picture
// (square, wide, and one texel wide), level by level.
TEST(ShaderCanvasGL, MipmapLevelsAreWhatTheDriverMakes) {
  CanvasScreen c;
  SKIP_WITHOUT_GL(c.g());
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(0.f, 1.f);
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{64, 64}, Size{16, 4}, Size{1, 8}}) {
    SharedTexturePixels ours;
    ours.width = size.w;
    ours.height = size.h;
    ours.levels.emplace_back(static_cast<size_t>(size.w) * size.h * 4);
    for (float& v : ours.levels[0]) v = value(random);
    appendMipmapLevels(ours);
    const size_t expectedLevels = 1 + static_cast<size_t>(std::log2(std::max(size.w, size.h)));
    ASSERT_EQ(ours.levels.size(), expectedLevels) << size.w << "x" << size.h;
    c.g().RunGL([&] {
      GLuint name = 0;
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, size.w, size.h, 0, GL_RGBA, GL_FLOAT, ours.levels[0].data());
      glGenerateMipmap(GL_TEXTURE_2D);
      for (size_t level = 1; level < ours.levels.size(); ++level) {
        std::vector<float> driver(ours.levels[level].size(), -1.f);
        glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA, GL_FLOAT, driver.data());
        float worst = 0.f;
        for (size_t k = 0; k < driver.size(); ++k) worst = std::max(worst, std::fabs(driver[k] - ours.levels[level][k]));
        EXPECT_LT(worst, 1e-6f) << size.w << "x" << size.h << " level " << level;
      }
      glDeleteTextures(1, &name);
    });
  }
}

// A shared texture: made once for every canvas that asks for its key, handed over after the first
// picture (which reads the incomplete unit), drawn from the next pass on, gone with the last canvas.
int sharedMakes = 0;
SharedTexturePixels greenPicture() {
  ++sharedMakes;
  SharedTexturePixels picture;
  picture.width = picture.height = 4;
  picture.levels.emplace_back(64, 0.f);
  for (size_t k = 1; k < 64; k += 4) picture.levels[0][k] = picture.levels[0][k + 2] = 1.f;  // green, alpha 1
  appendMipmapLevels(picture);
  return picture;
}

TEST(ShaderCanvasGL, ASharedTextureIsMadeOnceAfterTheFirstPictureAndGoesWithItsLastCanvas) {
  CanvasScreen keeper;  // keeps the GL thread and its context while the others come and go
  SKIP_WITHOUT_GL(keeper.g());
  ASSERT_TRUE(keeper.draw(kFlatVertex, flatFragment("vec4(1.0)")));
  sharedMakes = 0;
  const std::string sampling = "#version 150 core\nuniform sampler2D uT;\nout vec4 outColor;\n"
                               "void main() { outColor = vec4(texture(uT, vec2(0.5)).rgb, 1.0); }\n";
  auto boundOnUnit0 = [](CanvasScreen& c) {
    GLint name = 0;
    c.g().RunGL([&] {
      glActiveTexture(GL_TEXTURE0);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    });
    return name;
  };
  GLint shared = 0;
  {
    CanvasScreen a;
    EXPECT_EQ(a.canvas.makeSharedTexture(a.g(), "test picture", greenPicture), 0);
    a.uniforms = [](ShaderCanvas& canvas) { canvas.setUniformInt("uT", 0); };
    ASSERT_TRUE(a.draw(kFlatVertex, sampling));
    EXPECT_TRUE(near(a.centre(), IColor(255, 0, 0, 0))) << "the first picture reads the incomplete unit";
    EXPECT_TRUE(a.canvas.missedSharedTexture());
    ASSERT_TRUE(a.draw(kFlatVertex, sampling));
    EXPECT_TRUE(near(a.centre(), IColor(255, 0, 255, 0)));
    EXPECT_FALSE(a.canvas.missedSharedTexture());
    shared = boundOnUnit0(a);
    EXPECT_NE(shared, 0);
    {
      CanvasScreen b;
      b.canvas.makeSharedTexture(b.g(), "test picture", greenPicture);
      b.uniforms = a.uniforms;
      ASSERT_TRUE(b.draw(kFlatVertex, sampling));
      EXPECT_TRUE(near(b.centre(), IColor(255, 0, 255, 0))) << "held by another canvas: there at once";
      EXPECT_FALSE(b.canvas.missedSharedTexture());
      EXPECT_EQ(boundOnUnit0(b), shared);
    }
    EXPECT_EQ(sharedMakes, 1);
    GLboolean alive = GL_FALSE;
    a.g().RunGL([&] { alive = glIsTexture(static_cast<GLuint>(shared)); });
    EXPECT_EQ(alive, GL_TRUE) << "the texture went with one of the two canvases that held it";
  }
  GLboolean alive = GL_TRUE;
  keeper.g().RunGL([&] { alive = glIsTexture(static_cast<GLuint>(shared)); });
  EXPECT_EQ(alive, GL_FALSE) << "the last canvas let it go";

  // A making that gives no pixels leaves the unit empty, and no pass waits for it again (the blob
  // editor draws anew while a pass missed its shared texture).
  CanvasScreen empty;
  empty.canvas.makeSharedTexture(empty.g(), "no picture", [] { return SharedTexturePixels(); });
  ASSERT_TRUE(empty.draw(kFlatVertex, sampling));
  ASSERT_TRUE(empty.draw(kFlatVertex, sampling));
  EXPECT_FALSE(empty.canvas.missedSharedTexture());
  EXPECT_TRUE(near(empty.centre(), IColor(255, 0, 0, 0)));
}

// Two editors, each drawn by its own UI thread at once (two instances without a host run loop):
// their passes meet only on the GL thread, and each shows its own colour in every frame.
TEST(ShaderCanvasThreads, EditorsOnTwoUIThreadsDrawTheirOwnPasses) {
  CanvasScreen a, b;
  SKIP_WITHOUT_GL(a.g());
  const std::string fragment =
      "#version 150 core\nuniform vec4 uC;\nout vec4 outColor;\nvoid main() { outColor = uC; }\n";
  a.uniforms = [](ShaderCanvas& canvas) { canvas.setUniformColor("uC", IColor(255, 255, 0, 0), 1.f, false); };
  b.uniforms = [](ShaderCanvas& canvas) { canvas.setUniformColor("uC", IColor(255, 0, 0, 255), 1.f, false); };
  a.canvas.setSources(kFlatVertex, fragment);
  b.canvas.setSources(kFlatVertex, fragment);
  int wrong[2] = {0, 0};
  auto frames = [](CanvasScreen& c, IColor want, int& wrongFrames) {
    for (int i = 0; i < 60; ++i) {
      c.screen.advance(0.02);
      c.g().DrawAll();
      if (!near(c.centre(), want)) ++wrongFrames;
    }
  };
  std::thread first(frames, std::ref(a), IColor(255, 255, 0, 0), std::ref(wrong[0]));
  std::thread second(frames, std::ref(b), IColor(255, 0, 0, 255), std::ref(wrong[1]));
  first.join();
  second.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
  EXPECT_EQ(a.canvas.program(), b.canvas.program()) << "one program for the same sources";
}

}  // namespace
}  // namespace blob_test
