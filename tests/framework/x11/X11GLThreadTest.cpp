// The bundle's GL thread as a host sees it: two instances' editors, each driven by the plug-in's
// own timer thread (a host without a run loop), draw through one GL thread; closing the last
// editor ends it, and loading, using and unloading the module again leaves no more threads than
// the first time did (the GL driver's own, started once, stay with the process's EGL).
#include <memory>

#include "X11Harness.h"

namespace x11_test {
namespace {

struct HostWindow {
  Display* dpy;
  Window win = 0;
  explicit HostWindow(Display* d) : dpy(d), win(mapHostWindow(d, 20, 20, 800, 610)) {}
  ~HostWindow() { XDestroyWindow(dpy, win); }
};

TEST(X11GLThread, TwoEditorsShareItAndNoThreadOfOursOutlivesCloseAndUnload) {
  VirtualDisplay& display = VirtualDisplay::instance();
  if (!display.ok()) GTEST_SKIP() << "no virtual X server: " << display.error();
  testing_support::TempDataRoot root;
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  int afterFirstUnload = -1;
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    auto module = std::make_unique<abihost::Module>(ORVEK_VST3_BUNDLE);
    ASSERT_TRUE(module->loaded()) << module->error();
    abihost::HostApplication app;
    {
      HostWindow windowA(dpy), windowB(dpy);
      abihost::Instance a(*module, app), b(*module, app);
      ASSERT_TRUE(a.ok()) << a.error();
      ASSERT_TRUE(b.ok()) << b.error();
      TestFrame frameA(nullptr), frameB(nullptr);  // no run loop: each editor on its own timer
      vst3::IPlugView* views[2] = {a.controller()->createView("editor"), b.controller()->createView("editor")};
      ASSERT_NE(views[0], nullptr);
      ASSERT_NE(views[1], nullptr);
      views[0]->setFrame(&frameA);
      views[1]->setFrame(&frameB);
      ASSERT_EQ(views[0]->attached(reinterpret_cast<void*>(windowA.win), "X11EmbedWindowID"), vst3::kResultOk);
      ASSERT_EQ(views[1]->attached(reinterpret_cast<void*>(windowB.win), "X11EmbedWindowID"), vst3::kResultOk);
      XSync(dpy, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(600));  // both timers draw meanwhile
      EXPECT_EQ(testing_support::threadCount("igraphics-gl"), 1) << "one GL thread for both editors";
      for (vst3::IPlugView* view : views) {
        view->removed();
        view->setFrame(nullptr);
        view->release();
      }
      EXPECT_EQ(testing_support::threadCount("igraphics-gl"), 0) << "the GL thread outlived the last editor";
    }
    module.reset();
    EXPECT_EQ(testing_support::threadCount("igraphics-gl"), 0);
    if (load == 0) afterFirstUnload = testing_support::threadCount();
    EXPECT_EQ(testing_support::threadCount(), afterFirstUnload) << "loading and unloading again left a thread behind";
  }
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace x11_test
