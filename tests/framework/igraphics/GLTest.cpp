// The process's GL context: a 3.3+ core profile without a display on a GL thread of its own,
// shared by every editor and ended with the last, complete framebuffers, a cleared framebuffer
// read back into the image with the right colour and orientation, GL state on entry to drawing,
// and a context that cannot be made reported instead of crashing.
#include <atomic>
#include <thread>

#include "GraphicsTestUtil.h"
#include "framework/igraphics/GLFunctions.h"
#include "framework/igraphics/NanoVG.h"

namespace graphics_test {
namespace {

TEST(GraphicsGL, ContextIsOpenGL33CoreOrNewer) {
  RecordingDelegate delegate;
  IGraphics g(delegate, 10, 10);
  ASSERT_TRUE(g.HasGLContext()) << g.GLContextError();
  GLint major = 0, minor = 0, profile = 0;
  GLenum error = 1;
  std::thread::id ranOn;
  EXPECT_TRUE(g.RunGL([&] {
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    error = glGetError();
    ranOn = std::this_thread::get_id();
    std::printf("GL: %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  }));
  EXPECT_GE(major * 10 + minor, 33);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
  EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_NE(ranOn, std::this_thread::get_id());  // the GL thread, not the caller's
}

TEST(GraphicsGL, FramebuffersAreCompleteAndKeepTheTextureBinding) {
  RecordingDelegate delegate;
  IGraphics g(delegate, 10, 10);
  ASSERT_TRUE(g.HasGLContext()) << g.GLContextError();
  auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
  g.RunGL([&] {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    NVGLUframebuffer* fb = nvgluCreateFramebuffer(vg, 1080, 1075, 0);
    ASSERT_NE(fb, nullptr);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), texture);
    nvgluBindFramebuffer(fb);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    GLint stencilBits = 0, redBits = 0, width = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencilBits);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,
                                          &redBits);
    glBindRenderbuffer(GL_RENDERBUFFER, fb->rbo);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    EXPECT_EQ(stencilBits, 8);
    EXPECT_EQ(redBits, 8);
    EXPECT_EQ(width, 1080);
    nvgluBindFramebuffer(nullptr);
    EXPECT_NE(fb->image, 0);
    nvgluDeleteFramebuffer(fb);
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  });
  EXPECT_EQ(nvgluCreateFramebuffer(vg, 0, 10, 0), nullptr);
}

// The off-screen pass as the editor runs it: inside Draw, clear the framebuffer's top half red
// and bottom half blue (GL's rows run bottom-up), then draw it fitted: red on top, blue below.
TEST(GraphicsGL, ClearedFramebufferReadsBackUprightIntoTheImage) {
  for (float scale : {1.f, 2.f}) {
    RecordingDelegate delegate;
    IGraphics g(delegate, 120, 80, 60, scale);
    ASSERT_TRUE(g.HasGLContext()) << g.GLContextError();
    NVGLUframebuffer* fb = nullptr;
    bool stateOffOnEntry = true;
    const IRECT canvas(20, 10, 100, 70);
    g.AttachControl(new DrawControl(canvas, [&](IGraphics& gr, const IRECT& r) {
      gr.RunGL([&] {
        auto* vg = static_cast<NVGcontext*>(gr.GetDrawContext());
        stateOffOnEntry = stateOffOnEntry && !glIsEnabled(GL_DEPTH_TEST) && !glIsEnabled(GL_CULL_FACE) &&
                          !glIsEnabled(GL_STENCIL_TEST);
        const float s = gr.GetDrawScale() * gr.GetScreenScale();
        const int w = static_cast<int>(r.W() * s + 0.5f), h = static_cast<int>(r.H() * s + 0.5f);
        if (fb == nullptr) fb = nvgluCreateFramebuffer(vg, w, h, 0);
        ASSERT_NE(fb, nullptr);
        nvgEndFrame(vg);
        GLint saved = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
        nvgluBindFramebuffer(fb);
        nvgBeginFrame(vg, static_cast<float>(w), static_cast<float>(h), gr.GetScreenScale());
        glViewport(0, 0, w, h);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, h / 2, w, h - h / 2);
        glClearColor(1.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        glScissor(0, 0, w, h / 2);
        glClearColor(0.f, 0.f, 1.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_DEPTH_TEST);  // left on: the next frame must start with it off
        glEnable(GL_STENCIL_TEST);
        nvgEndFrame(vg);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved));
        nvgBeginFrame(vg, gr.WindowWidth(), gr.WindowHeight(), gr.GetScreenScale());
        APIBitmap api(fb->image, w, h, gr.GetScreenScale(), 1.f);
        gr.DrawFittedBitmap(IBitmap(&api, 1, false, ""), r);
        gr.FillRect(IColor(255, 0, 255, 0), IRECT(r.L, r.T, r.L + 10, r.T + 10));  // still scaled and clipped
      });
    }));
    g.OnFrame();
    g.SetAllControlsDirty();
    g.OnFrame();
    writeArtefact(g, "gl_readback_" + std::to_string(static_cast<int>(scale)));
    EXPECT_TRUE(stateOffOnEntry);
    EXPECT_EQ(probe(g, 60, 20), IColor(255, 255, 0, 0));
    EXPECT_EQ(probe(g, 60, 60), IColor(255, 0, 0, 255));
    EXPECT_EQ(probe(g, 25, 15), IColor(255, 0, 255, 0));
    EXPECT_EQ(probe(g, 10, 40), IColor(0, 0, 0, 0));  // nothing outside the control
    EXPECT_EQ(probe(g, 110, 40), IColor(0, 0, 0, 0));
    GLenum error = 1;
    g.RunGL([&] { error = glGetError(); });
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
    nvgluDeleteFramebuffer(fb);
  }
}

int glThreads() { return testing_support::threadCount("igraphics-gl"); }

// Two editors at once share the one context: what one makes, the other's work sees; the thread
// is made with the first and goes with the last, and a later editor starts it anew without
// leaving more threads than the first time (the driver's own, started once, stay with the
// process's EGL display).
TEST(GraphicsGL, EditorsShareOneContextOnOneThreadThatEndsWithTheLast) {
  RecordingDelegate delegate;
  EXPECT_EQ(glThreads(), 0);
  int afterFirstRound = -1;
  for (int round = 0; round < 2; ++round) {
    auto a = std::make_unique<IGraphics>(delegate, 10, 10);
    auto b = std::make_unique<IGraphics>(delegate, 10, 10);
    ASSERT_TRUE(a->HasGLContext()) << a->GLContextError();
    ASSERT_TRUE(b->HasGLContext());
    EXPECT_EQ(glThreads(), 1);
    auto* fbA = nvgluCreateFramebuffer(static_cast<NVGcontext*>(a->GetDrawContext()), 4, 4, 0);
    ASSERT_NE(fbA, nullptr);
    std::thread::id threadA, threadB;
    GLboolean seenFromB = GL_FALSE;
    a->RunGL([&] { threadA = std::this_thread::get_id(); });
    b->RunGL([&] {
      threadB = std::this_thread::get_id();
      seenFromB = glIsFramebuffer(fbA->fbo);
    });
    EXPECT_EQ(threadA, threadB);
    EXPECT_EQ(seenFromB, GL_TRUE);
    nvgluDeleteFramebuffer(fbA);
    a.reset();
    EXPECT_EQ(glThreads(), 1) << "b still draws";
    b.reset();
    EXPECT_EQ(glThreads(), 0);
    if (round == 0) afterFirstRound = testing_support::threadCount();
    EXPECT_EQ(testing_support::threadCount(), afterFirstRound) << "each round leaves a thread behind";
  }
}

// Work handed over from several threads at once runs one piece at a time, each caller waiting for
// its own; work posted without waiting runs before what is handed over after it.
TEST(GraphicsGL, WorkFromSeveralThreadsRunsOneAtATimeInOrder) {
  RecordingDelegate delegate;
  IGraphics a(delegate, 10, 10), b(delegate, 10, 10);
  ASSERT_TRUE(a.HasGLContext()) << a.GLContextError();
  std::atomic<int> inside{0}, overlaps{0};
  int done[2] = {0, 0};
  auto hammer = [&](IGraphics& g, int& count) {
    for (int i = 0; i < 200; ++i) {
      g.RunGL([&] {
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        GLuint t = 0;
        glGenTextures(1, &t);
        glDeleteTextures(1, &t);
        ++count;
        inside.fetch_sub(1);
      });
    }
  };
  std::thread first(hammer, std::ref(a), std::ref(done[0]));
  std::thread second(hammer, std::ref(b), std::ref(done[1]));
  first.join();
  second.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(done[0], 200);
  EXPECT_EQ(done[1], 200);
  std::vector<int> order;
  a.PostGL([&] { order.push_back(1); });
  a.RunGL([&] { order.push_back(2); });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A control's GL objects live in the shared context, reachable from its destructor, even after
// another editor drew.
TEST(GraphicsGL, ControlsReachTheirGLObjectsWhileTheyAreDestroyed) {
  class TextureOwner : public IControl {
   public:
    TextureOwner(bool& ownNameSeen) : IControl(IRECT(0, 0, 10, 10)), ownNameSeen_(ownNameSeen) {}
    ~TextureOwner() override {
      GetUI()->RunGL([&] {
        ownNameSeen_ = texture_ != 0 && glIsTexture(texture_) == GL_TRUE;
        glDeleteTextures(1, &texture_);
      });
    }
    void Draw(IGraphics& g) override {
      ASSERT_TRUE(g.HasGLContext());
      g.RunGL([&] {
        if (texture_ == 0) {
          glGenTextures(1, &texture_);
          glBindTexture(GL_TEXTURE_2D, texture_);
        }
      });
    }

   private:
    bool& ownNameSeen_;
    GLuint texture_ = 0;
  };
  RecordingDelegate delegate;
  bool seen = false;
  {
    auto a = std::make_unique<IGraphics>(delegate, 10, 10);
    a->AttachControl(new TextureOwner(seen));
    a->OnFrame();
    IGraphics b(delegate, 10, 10);
    ASSERT_TRUE(b.HasGLContext());
    b.RunGL([] {
      GLuint other = 0;
      glGenTextures(1, &other);
      glBindTexture(GL_TEXTURE_2D, other);
    });
    a.reset();
  }
  EXPECT_TRUE(seen);
}

TEST(GraphicsGL, AContextThatCannotBeMadeIsReported) {
  RecordingDelegate delegate;
  IGraphics g(delegate, 50, 50);
  g.SetGLContextRequest(9, 9);
  EXPECT_FALSE(g.HasGLContext());
  EXPECT_STRNE(g.GLContextError(), "");
  std::printf("reported: %s\n", g.GLContextError());
  auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
  EXPECT_EQ(nvgluCreateFramebuffer(vg, 10, 10, 0), nullptr);
  nvgluDeleteFramebuffer(nullptr);
  // The editor still draws.
  g.AttachControl(new DrawControl(IRECT(0, 0, 50, 50), [](IGraphics& gr, const IRECT& r) {
    gr.FillRect(IColor(255, 1, 2, 3), r);
    APIBitmap missing(12345, 10, 10, 1.f, 1.f);
    gr.DrawFittedBitmap(IBitmap(&missing), r);
  }));
  g.OnFrame();
  EXPECT_EQ(probe(g, 25, 25), IColor(255, 1, 2, 3));
  EXPECT_FALSE(g.RunGL([] { ADD_FAILURE() << "ran without a context"; }));
}

// A request above the running context's version is refused while that context lives.
TEST(GraphicsGL, ARequestAboveTheSharedContextsVersionIsRefused) {
  RecordingDelegate delegate;
  IGraphics first(delegate, 10, 10);
  ASSERT_TRUE(first.HasGLContext()) << first.GLContextError();
  IGraphics second(delegate, 10, 10);
  second.SetGLContextRequest(9, 9);
  EXPECT_FALSE(second.HasGLContext());
  EXPECT_NE(std::string(second.GLContextError()).find("9.9"), std::string::npos) << second.GLContextError();
  EXPECT_TRUE(first.RunGL([] {}));
}

}  // namespace
}  // namespace graphics_test
