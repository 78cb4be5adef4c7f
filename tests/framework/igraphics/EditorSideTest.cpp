// The plug-in base's editor side: the view opens with CreateGraphics and LayoutUI, a drag on a
// parameter control reaches the host as one gesture around its edits, and the view closes.
#include "GraphicsTestUtil.h"
#include "framework/IPlugVST3.h"
#include "framework/igraphics/GLFunctions.h"

namespace graphics_test {
namespace {

class HostLog : public iplug::IHostCallbacks {
 public:
  void BeginInformHostOfParamChange(int idx) override { log.push_back("begin " + std::to_string(idx)); }
  void InformHostOfParamChange(int idx, double v) override {
    log.push_back("edit " + std::to_string(idx) + " " + std::to_string(v).substr(0, 4));
  }
  void EndInformHostOfParamChange(int idx) override { log.push_back("end " + std::to_string(idx)); }
  void InformHostOfParamValuesChanged() override { log.push_back("values changed"); }
  std::vector<std::string> log;
};

// A slider bound to a host parameter: every drag sets the value from the position and fires.
class Slider : public IControl {
 public:
  explicit Slider(int paramIdx) : IControl(IRECT(0, 0, 100, 20), paramIdx) {}
  void OnMouseDrag(float x, float, float, float, const IMouseMod&) override {
    SetValue(std::clamp(x / 100.f, 0.f, 1.f));
    SetDirty(true);
  }
  void Draw(IGraphics& g) override { g.FillRect(IColor(255, 90, 90, 90), mRECT); }
};

class Plugin : public iplug::IPlugVST3 {
 public:
  static iplug::Config config() {
    iplug::Config c;
    c.nParams = 2;
    c.plugHasUI = true;
    c.plugWidth = 120;
    c.plugHeight = 40;
    return c;
  }
  Plugin() : IPlugVST3(config()) {
    for (int i = 0; i < NParams(); ++i) GetParam(i)->InitDouble("p", 0.0, 0.0, 1.0, 0.01);
  }
  ~Plugin() override { CloseWindow(); }
  IGraphics* CreateGraphics() override {
    return new IGraphics(*this, GetConfig().plugWidth, GetConfig().plugHeight);
  }
  void LayoutUI(IGraphics* g) override {
    ++layouts;
    g->AttachControl(new Slider(1));
    // Controls may make GL objects while they are laid out: the context exists already.
    g->RunGL([&] {
      GLuint texture = 0;
      glGenTextures(1, &texture);
      glBindTexture(GL_TEXTURE_2D, texture);
      contextAtLayout = glIsTexture(texture) == GL_TRUE;
      glDeleteTextures(1, &texture);
    });
  }
  void OnParamChange(int idx, iplug::EParamSource, int) override {
    changes.push_back(std::to_string(idx) + " " + std::to_string(GetParam(idx)->Value()).substr(0, 4));
  }
  int layouts = 0;
  bool contextAtLayout = false;
  std::vector<std::string> changes;
};

TEST(GraphicsEditorSide, ADragIsOneHostGestureAroundItsEdits) {
  Plugin plugin;
  HostLog host;
  plugin.SetHostCallbacks(&host);
  IGraphics* g = plugin.OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(plugin.GetUI(), g);
  EXPECT_EQ(plugin.layouts, 1);
  EXPECT_TRUE(plugin.contextAtLayout);
  g->OnFrame();
  g->OnMouseDown(10, 10, IMouseMod(true));
  g->OnMouseDrag(25, 10, IMouseMod(true));
  g->OnMouseDrag(50, 12, IMouseMod(true));
  g->OnMouseUp(50, 12, IMouseMod(true));
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin 1", "edit 1 0.25", "edit 1 0.50", "end 1"}));
  EXPECT_EQ(plugin.changes, (std::vector<std::string>{"1 0.25", "1 0.50"}));
  host.log.clear();
  plugin.SendParameterValueFromUI(1, 0.75);  // an edit without a drag brings its own gesture
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin 1", "edit 1 0.75", "end 1"}));
  host.log.clear();
  plugin.EndInformHostOfParamChangeFromUI(1);  // an end without a begin is ignored
  EXPECT_TRUE(host.log.empty());
  plugin.CloseWindow();
  EXPECT_EQ(plugin.GetUI(), nullptr);
  EXPECT_NE(plugin.OpenWindow(nullptr), nullptr);  // reopened: laid out again
  EXPECT_EQ(plugin.layouts, 2);
}

// A control that opened a host gesture and is deleted with the view before it could end it: the
// gesture ends when the view closes, and the next one is heard again.
TEST(GraphicsEditorSide, AViewClosedInsideAGestureEndsIt) {
  Plugin plugin;
  HostLog host;
  plugin.SetHostCallbacks(&host);
  ASSERT_NE(plugin.OpenWindow(nullptr), nullptr);
  plugin.BeginInformHostOfParamChangeFromUI(0);
  plugin.BeginInformHostOfParamChangeFromUI(0);  // nested: one gesture
  plugin.InformHostOfParamChangeFromUI(0);
  plugin.CloseWindow();
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin 0", "edit 0 0.00", "end 0"}));
  host.log.clear();
  ASSERT_NE(plugin.OpenWindow(nullptr), nullptr);
  plugin.BeginInformHostOfParamChangeFromUI(0);
  plugin.EndInformHostOfParamChangeFromUI(0);
  EXPECT_EQ(host.log, (std::vector<std::string>{"begin 0", "end 0"}));
}

}  // namespace
}  // namespace graphics_test
