// The built Orvek.vst3 bundle's editor on a virtual X server, as a Linux host shows it: the module
// loaded with dlopen through the ABI host, the controller's view attached to a host window whose
// frame offers the run loop (or does not), real events from XTest and an XDND source, and the
// effects checked on what the host sees (edits, parameter values, the saved state, the frame's
// resize requests, the window's picture). The same plug-in linked into this test gives the
// controls' places (its editor's layout) and the headless picture of the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Param.h"
#include "engine/BandSynth.h"
#include "framework/IByteChunk.h"
#include "framework/PluginFactory.h"
#include "framework/host/OfflineHost.h"
#include "framework/igraphics/HeadlessPlatform.h"
#include "framework/igraphics/IGraphics.h"
#include "framework/igraphics/IPopupMenu.h"
#include "plugin/Paths.h"
#include "plugin/Tambrel.h"
#include "tests/support/TestSupport.h"
#include "tools/user-actions/UserActions.h"
#include "tools/vst3-host/AbiHost.h"
#include "ui/editor/BottomBar.h"
#include "ui/editor/MixView.h"
#include "ui/editor/ModulateView.h"
#include "ui/editor/SequenceView.h"
#include "ui/editor/SoundView.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/editor/TopBar.h"
#include "ui/editor/TrackColumn.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/KnobWidget.h"
#include "ui/toolkit/Buttons.h"
// Last: it brings Xlib's macros.
#include "X11Harness.h"

namespace {

namespace fs = std::filesystem;
using namespace x11_test;
using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IRECT;

constexpr uint32_t kSeed = 7;  // the dice's kit and pattern in both instances

// A host state after the dice, from the offline host: the same in the bundle and in this process,
// and without the start-up choice (which draws from the clock).
std::vector<uint8_t> diceState() {
  iplug::PluginFactory* factory = GetPluginFactory();
  iplug::OfflineHost host(*factory);
  factory->release();
  EXPECT_TRUE(rollDice(host.plugin(), DiceRoll::kBoth, kSeed));
  host.runTimer();
  iplug::IByteChunk stream;
  EXPECT_TRUE(host.saveState(stream));
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.Size());
}

// The plug-in in this process from a host state, its editor open headless: where the controls
// are, what the bundle's state holds, and the picture the window should show.
struct Headless {
  std::unique_ptr<iplug::OfflineHost> host;
  Tambrel* plugin = nullptr;
  IGraphics* g = nullptr;
  TambrelGUI* gui = nullptr;

  explicit Headless(const std::vector<uint8_t>& state, bool openEditor = true) {
    registerTambrelEditor();
    iplug::PluginFactory* factory = GetPluginFactory();
    host = std::make_unique<iplug::OfflineHost>(*factory, "headless twin");
    factory->release();
    host->setup(48000.0, 256, 1);
    plugin = &static_cast<Tambrel&>(host->plugin());
    iplug::IByteChunk chunk;
    chunk.PutBytes(state.data(), static_cast<int>(state.size()));
    EXPECT_TRUE(host->restoreState(chunk));
    host->runTimer();
    if (!openEditor) return;
    g = plugin->OpenWindow(nullptr);
    gui = plugin->findGUI();
    frames(4);
  }
  ~Headless() {
    if (plugin != nullptr) plugin->CloseWindow();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      host->runTimer();
      g->OnFrame();
    }
  }
  // As the user does it in the window: over, press, release, and out of the editor.
  void click(const IControl* c) {
    const IRECT& r = c->GetRECT();
    g->OnMouseOver(r.MW(), r.MH(), IMouseMod());
    g->OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
    g->OnMouseUp(r.MW(), r.MH(), IMouseMod(true));
    g->OnMouseOut();
  }
  // The picture as 0xRRGGBB (the editor is opaque).
  std::vector<uint32_t> picture(int& w, int& h) const {
    w = g->PixelWidth();
    h = g->PixelHeight();
    std::vector<uint32_t> out(static_cast<size_t>(w * h));
    const size_t stride = static_cast<size_t>(g->PixelStride() / 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out[static_cast<size_t>(y * w + x)] = g->GetPixels()[static_cast<size_t>(y) * stride + static_cast<size_t>(x)] & 0xFFFFFF;
    return out;
  }
};

// How far two pictures of one size are apart: the worst channel difference, and the share of
// pixels where some channel differs by more than 2 (anti-aliased edges drawn a shade apart).
struct PictureDifference {
  int worst = 0;
  double offShare = 0.0;
};
PictureDifference compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  PictureDifference d;
  size_t off = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
      worst = std::max(worst, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)));
    d.worst = std::max(d.worst, worst);
    off += worst > 2;
  }
  d.offShare = a.empty() ? 0.0 : static_cast<double>(off) / static_cast<double>(a.size());
  return d;
}

// The top of item i of a menu as our pop-up lays it out (physical pixels at scale 1 below the
// window's top): 22 pixels an item, 9 a separator, after a 1 pixel border.
int menuItemMiddle(const IPopupMenu& menu, int index) {
  int top = 1;
  for (int i = 0; i < index; ++i) top += menu.GetItem(i)->GetIsSeparator() ? 9 : 22;
  return top + 11;
}
int menuIndexOf(const IPopupMenu& menu, const std::string& text) {
  for (int i = 0; i < menu.NItems(); ++i)
    if (text == menu.GetItem(i)->GetText()) return i;
  return -1;
}

class X11Bundle : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualDisplay& display = VirtualDisplay::instance();
    if (!display.ok()) GTEST_SKIP() << "no virtual X server: " << display.error();
    ASSERT_TRUE(module_.loaded()) << module_.error();
    host_ = XOpenDisplay(nullptr);
    ASSERT_NE(host_, nullptr);
    state_ = diceState();
  }
  void TearDown() override {
    close();
    instance_.reset();
    if (host_ != nullptr) {
      if (hostWin_ != 0) XDestroyWindow(host_, hostWin_);
      XCloseDisplay(host_);
    }
  }

  // A new instance from the dice state, its view attached to a new host window. withLoop: the
  // frame offers the host's run loop; else the plug-in's own timer drives the editor.
  void open(bool withLoop, float contentScale = 1.f) {
    hostWin_ = mapHostWindow(host_, 20, 20, 800, 610);
    instance_ = std::make_unique<abihost::Instance>(module_, app_);
    ASSERT_TRUE(instance_->ok()) << instance_->error();
    ASSERT_EQ(instance_->restoreState(state_), vst3::kResultOk);
    withLoop_ = withLoop;
    frame_ = std::make_unique<TestFrame>(withLoop ? &loop_ : nullptr);
    frame_->resizeHostWindow = [this](int w, int h) {
      XResizeWindow(host_, hostWin_, static_cast<unsigned>(w), static_cast<unsigned>(h));
      XSync(host_, False);
    };
    view_ = instance_->controller()->createView("editor");
    ASSERT_NE(view_, nullptr);
    void* scaleSupport = nullptr;
    ASSERT_EQ(view_->queryInterface(vst3::IPlugViewContentScaleSupport::iid.bytes, &scaleSupport), vst3::kResultOk);
    static_cast<vst3::IPlugViewContentScaleSupport*>(scaleSupport)->setContentScaleFactor(contentScale);
    static_cast<vst3::IPlugViewContentScaleSupport*>(scaleSupport)->release();
    ASSERT_EQ(view_->setFrame(frame_.get()), vst3::kResultOk);
    attach();
  }
  // A fresh instance and host window (after close).
  void reopen(bool withLoop) {
    close();
    instance_.reset();
    if (hostWin_ != 0) XDestroyWindow(host_, hostWin_);
    hostWin_ = 0;
    open(withLoop);
  }
  void attach() {
    ASSERT_EQ(view_->attached(reinterpret_cast<void*>(hostWin_), "X11EmbedWindowID"), vst3::kResultOk);
    vst3::ViewRect size;
    view_->getSize(&size);
    XResizeWindow(host_, hostWin_, static_cast<unsigned>(size.getWidth()), static_cast<unsigned>(size.getHeight()));
    XSync(host_, False);
    child_ = editorWindow();
    ASSERT_NE(child_, 0u) << "no child window in the host's window";
    // The pointer away from the editor: no control is drawn hovered.
    user_.moveTo(2040, 1530);
    run(0.5);
  }
  void close() {
    if (view_ == nullptr) return;
    view_->removed();
    view_->setFrame(nullptr);
    view_->release();
    view_ = nullptr;
  }
  Window editorWindow() {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(host_, hostWin_, &root, &parent, &children, &n);
    const Window w = n > 0 ? children[0] : 0;
    if (children != nullptr) XFree(children);
    return w;
  }
  // The host's UI thread: runs its loop, or only waits while the plug-in's timer runs.
  bool runUntil(const std::function<bool()>& done, double seconds = 5.0) {
    if (withLoop_) return loop_.runUntil(done, seconds);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!done()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  void run(double seconds) {
    runUntil([] { return false; }, seconds);
  }
  void rootOf(float x, float y, int& rx, int& ry, float scale = 1.f) {
    Window c;
    XTranslateCoordinates(host_, child_, DefaultRootWindow(host_), static_cast<int>(x * scale),
                          static_cast<int>(y * scale), &rx, &ry, &c);
  }
  void click(float x, float y, float scale = 1.f) {
    int rx, ry;
    rootOf(x, y, rx, ry, scale);
    user_.moveTo(rx, ry);
    run(0.03);
    // Press and release together: a drop-down opens its menu on the press, and the menu's
    // window (it holds the grab) then takes the release.
    user_.button(true);
    user_.button(false);
  }
  void click(const IControl* c, float scale = 1.f) { click(c->GetRECT().MW(), c->GetRECT().MH(), scale); }
  std::vector<uint32_t> grab(int& w, int& h) { return grabWindow(host_, child_, w, h); }
  // The bundle's state, read back by the plug-in in this process.
  std::unique_ptr<Headless> savedState(bool openEditor = false) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(instance_->saveState(bytes));
    return std::make_unique<Headless>(bytes, openEditor);
  }
  // The window's picture against the headless one; both written as PNGs.
  void expectPictureOf(Headless& twin, const std::string& name) {
    twin.frames(4);
    int w = 0, h = 0, hw = 0, hh = 0;
    const std::vector<uint32_t> onScreen = grab(w, h);
    const std::vector<uint32_t> expected = twin.picture(hw, hh);
    writePng(onScreen, w, h, name + "_window.png");
    writePng(expected, hw, hh, name + "_headless.png");
    ASSERT_EQ(w, hw);
    ASSERT_EQ(h, hh);
    const PictureDifference d = compare(onScreen, expected);
    EXPECT_LE(d.offShare, 0.002) << name << ": worst channel difference " << d.worst;
  }
  std::vector<vst3::ParamID> editedIds(char kind) const {
    std::vector<vst3::ParamID> ids;
    for (const auto& c : instance_->handler().calls)
      if (c.kind == kind) ids.push_back(c.id);
    return ids;
  }

  testing_support::TempDataRoot root_;
  abihost::Module module_{ORVEK_VST3_BUNDLE};
  std::vector<uint8_t> state_;
  Display* host_ = nullptr;
  Window hostWin_ = 0;
  Window child_ = 0;
  TestRunLoop loop_;
  bool withLoop_ = true;
  abihost::HostApplication app_;  // offers no run loop: the frame does, or nobody
  std::unique_ptr<abihost::Instance> instance_;
  std::unique_ptr<TestFrame> frame_;
  vst3::IPlugView* view_ = nullptr;
  User user_;
};

TEST_F(X11Bundle, EachViewTabShowsItsViewAsTheHeadlessEditorDrawsIt) {
  open(true);
  Headless twin(state_);
  vst3::ViewRect size;
  view_->getSize(&size);
  EXPECT_EQ(size.getWidth(), kCanvasWidth);
  EXPECT_EQ(size.getHeight(), kCanvasHeight);
  expectPictureOf(twin, "bundle_editor_opened");
  const char* names[] = {"sound", "sequence", "modulate", "mix"};
  for (int view : {kSequenceView, kModulateView, kMixView, kSoundView}) {
    click(twin.gui->topBar().viewTabs()[static_cast<size_t>(view)]);
    user_.moveTo(2040, 1530);
    run(0.6);
    twin.click(twin.gui->topBar().viewTabs()[static_cast<size_t>(view)]);
    expectPictureOf(twin, std::string("bundle_editor_") + names[view] + "_view");
  }
}

// The knob that a test drags or types into: a rotary knob of the Mix View, on a host parameter.
KnobWidget* mixKnob(Headless& twin, int track, const char* name) {
  for (KnobWidget* k : twin.gui->mix().knobRows()[static_cast<size_t>(track)])
    if (std::string(k->param()->name) == name) return k;
  ADD_FAILURE() << "no mix knob " << name;
  return twin.gui->mix().knobRows()[static_cast<size_t>(track)].front();
}

TEST_F(X11Bundle, AKnobDragIsOneHostGestureOnItsParameterWithOrWithoutTheHostsRunLoop) {
  for (const bool withLoop : {false, true}) {
    SCOPED_TRACE(withLoop ? "the frame's run loop" : "the plug-in's own timer");
    reopen(withLoop);
    Headless twin(state_);
    click(twin.gui->topBar().viewTabs()[kMixView]);
    run(0.3);
    const KnobWidget* knob = mixKnob(twin, 3, "Amp");
    const vst3::ParamID id = static_cast<vst3::ParamID>(knob->param()->hostIndex);
    const double before = instance_->controller()->getParamNormalized(id);
    instance_->handler().calls.clear();
    int rx, ry;
    rootOf(knob->GetRECT().MW(), knob->GetRECT().MH(), rx, ry);
    user_.moveTo(rx, ry);
    run(0.05);
    user_.button(true);
    run(0.05);
    for (int i = 0; i < 10; ++i) {
      user_.moveBy(0, -4);
      run(0.03);
    }
    user_.button(false);
    run(0.3);
    user_.moveTo(2040, 1530);
    run(0.1);
    // Without the run loop the edits were made on the plug-in's timer thread; the host hears of
    // them on its next call into the plug-in's UI side (here: the view's size).
    vst3::ViewRect size;
    view_->getSize(&size);
    const std::vector<abihost::ComponentHandler::Call> calls = instance_->handler().calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, 'b');
    EXPECT_EQ(calls.back().kind, 'e');
    int performs = 0;
    for (const auto& c : calls) {
      EXPECT_EQ(c.id, id) << c.kind;
      performs += c.kind == 'p';
    }
    EXPECT_GE(performs, 2) << "a drag of ten steps is more than one edit";
    const double after = instance_->controller()->getParamNormalized(id);
    EXPECT_GT(after, before + 0.01) << "dragging up turns the knob up";
    EXPECT_DOUBLE_EQ(calls[calls.size() - 2].value, after);
    // The plug-in's saved state holds the value the host was told.
    std::unique_ptr<Headless> saved = savedState();
    EXPECT_NEAR(saved->plugin->GetParam(static_cast<int>(id))->GetNormalized(), after, 1e-6);
  }
}

TEST_F(X11Bundle, AValueTypedIntoAKnobsEntryReachesTheHostAndEscapeCancelsAnother) {
  open(true);
  Headless twin(state_);
  click(twin.gui->topBar().viewTabs()[kMixView]);
  run(0.3);
  const KnobWidget* knob = mixKnob(twin, 2, "Width");
  const vst3::ParamID id = static_cast<vst3::ParamID>(knob->param()->hostIndex);
  auto hostText = [&] {  // for the failure messages
    vst3::String128 text{};
    instance_->controller()->getParamStringByValue(id, instance_->controller()->getParamNormalized(id), text);
    return abihost::toUtf8(text, 128);
  };
  auto entryOpen = [&] {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(host_, child_, &root, &parent, &children, &n);
    if (children != nullptr) XFree(children);
    return n > 0;  // the entry is a window of its own over the knob
  };
  // A click (no drag) opens the entry a moment later; typing replaces the selected value.
  click(knob);
  ASSERT_TRUE(runUntil(entryOpen)) << "no text entry opened";
  run(0.05);
  for (KeySym k : {XK_6, XK_0, XK_Return}) user_.key(k);
  ASSERT_TRUE(runUntil([&] { return !entryOpen(); }));
  run(0.1);
  const double typed = instance_->controller()->getParamNormalized(id);
  EXPECT_NEAR(instance_->controller()->normalizedParamToPlain(id, typed), 60.0, 1e-3) << hostText();
  ASSERT_FALSE(instance_->handler().calls.empty());
  EXPECT_EQ(instance_->handler().calls.back().id, id);

  // Another entry, typed into and cancelled: the value stays.
  const size_t calls = instance_->handler().calls.size();
  run(0.6);  // past the pause after a completed entry
  click(knob);
  ASSERT_TRUE(runUntil(entryOpen)) << "no second text entry";
  run(0.05);
  for (KeySym k : {XK_9, XK_0, XK_Escape}) user_.key(k);
  ASSERT_TRUE(runUntil([&] { return !entryOpen(); }));
  run(0.1);
  EXPECT_EQ(instance_->controller()->getParamNormalized(id), typed) << hostText();
  for (size_t i = calls; i < instance_->handler().calls.size(); ++i)
    if (instance_->handler().calls[i].kind == 'p') {
      EXPECT_EQ(instance_->handler().calls[i].value, typed);
    }
}

TEST_F(X11Bundle, TheSettingsMenuResizesTheEditorAndEscapeDismissesAValueMenu) {
  open(true);
  Headless twin(state_);
  // The Output box of a mix row opens a menu of its values; Escape leaves the value as it was.
  click(twin.gui->topBar().viewTabs()[kMixView]);
  run(0.3);
  const KnobWidget* output = mixKnob(twin, 0, "Output");
  std::atomic<bool> shown{false};  // the "user" (another thread) saw the menu
  std::thread escaper([&shown] {
    User u;
    shown = u.waitForPopups(1);
    EXPECT_TRUE(shown) << "no value menu";
    u.key(XK_Escape);
  });
  click(output);
  const bool gone = runUntil([&] { return shown && user_.popups().empty(); });
  escaper.join();
  EXPECT_TRUE(gone);
  run(0.2);
  std::unique_ptr<Headless> saved = savedState();
  const Param* outputParam = output->param();
  const int index = static_cast<int>(outputParam - twin.plugin->engine().params.data());
  EXPECT_EQ(saved->plugin->engine().params[static_cast<size_t>(index)].value.load(), outputParam->value.load());

  // The settings menu's sizes: 200 % asks the host's frame for twice the size.
  twin.click(twin.gui->topBar().settingsMenu());  // the headless menu is dismissed; its items are built
  const IPopupMenu& menu = twin.gui->topBar().settingsMenu()->menu();
  const int resize = menuIndexOf(menu, "Resize UI");
  ASSERT_GE(resize, 0);
  const IPopupMenu& sizes = *menu.GetItem(resize)->GetSubmenu();
  const int twoHundred = menuIndexOf(sizes, "200%");
  ASSERT_GE(twoHundred, 0);
  std::thread userThread([&] {
    User u;
    if (!u.waitForPopups(1)) {
      ADD_FAILURE() << "no pop-up window";
      return u.key(XK_Escape);
    }
    const XWindowAttributes top = u.popups()[0];
    u.moveTo(top.x + 30, top.y + menuItemMiddle(menu, resize));
    if (!u.waitForPopups(2)) {
      ADD_FAILURE() << "the sizes did not open";
      return u.key(XK_Escape);
    }
    const XWindowAttributes sub = u.popups()[1];
    u.moveTo(sub.x + 30, sub.y + menuItemMiddle(sizes, twoHundred));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    u.button(true);
    u.button(false);
  });
  click(twin.gui->topBar().settingsMenu());
  const bool resized = runUntil([&] { return !frame_->resizes.empty(); });
  userThread.join();
  ASSERT_TRUE(resized) << "the host's frame was not asked for a new size";
  EXPECT_EQ(frame_->resizes.back().getWidth(), 2 * kCanvasWidth);
  EXPECT_EQ(frame_->resizes.back().getHeight(), 2 * kCanvasHeight);
  run(0.3);
  XWindowAttributes a;
  XGetWindowAttributes(host_, child_, &a);
  EXPECT_EQ(a.width, 2 * kCanvasWidth);
  EXPECT_EQ(a.height, 2 * kCanvasHeight);
  EXPECT_TRUE(user_.popups().empty());
  EXPECT_EQ(twin.plugin->getUserSetting("ui_size_percent", true), "200");

}

TEST_F(X11Bundle, ARecordingDroppedOnSlotAFromAnXdndSourceBecomesTheTracksSound) {
  const fs::path file = "/usr/share/hydrogen/data/drumkits/TR808EmulationKit/808_Clap.flac";
  ASSERT_TRUE(fs::exists(file)) << "hydrogen-data is installed by scripts/install-deps";
  open(true);
  Headless twin(state_);
  const int track = twin.plugin->selectedTrack();
  const std::string nameBefore = twin.plugin->engine().tracks[static_cast<size_t>(track)].sounds.a.name;
  const IRECT& slot = twin.gui->sound().slotSelector(0)->GetRECT();
  int rx, ry;
  rootOf(slot.MW(), slot.MH(), rx, ry);
  XdndSource source;
  const XdndSource::Result result =
      source.drop(child_, rx, ry, {file.string()}, [&](const std::function<bool()>& done) { return runUntil(done); });
  EXPECT_TRUE(result.aware);
  EXPECT_TRUE(result.accepted);
  EXPECT_TRUE(result.finished);
  run(1.0);  // the import and the hand-over to the audio side run on the plug-in's timer
  int blobs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(soundsFolderPath()))
    blobs += entry.path().extension() == ".blob" && entry.path().stem() == "808_Clap";
  EXPECT_EQ(blobs, 1) << "the recording should be written as one sound";
  std::unique_ptr<Headless> saved = savedState();
  const std::string nameAfter = saved->plugin->engine().tracks[static_cast<size_t>(track)].sounds.a.name;
  EXPECT_NE(nameAfter, nameBefore);
  EXPECT_NE(nameAfter.find("808_Clap"), std::string::npos) << nameAfter;
}

TEST_F(X11Bundle, AtTwiceTheContentScaleTheWindowIsTwiceTheSizeAndShowsTheSamePicture) {
  open(true, 2.f);
  vst3::ViewRect size;
  view_->getSize(&size);
  EXPECT_EQ(size.getWidth(), 2 * kCanvasWidth);
  EXPECT_EQ(size.getHeight(), 2 * kCanvasHeight);
  Headless twin(state_);
  twin.g->SetPlatform(std::make_unique<iplug::igraphics::HeadlessPlatform>(2.f));
  twin.g->SetAllControlsDirty();
  expectPictureOf(twin, "bundle_editor_scale200");
  // The controls are where the picture shows them.
  click(twin.gui->topBar().viewTabs()[kMixView], 2.f);
  user_.moveTo(2040, 1530);
  run(0.5);
  twin.click(twin.gui->topBar().viewTabs()[kMixView]);
  expectPictureOf(twin, "bundle_editor_scale200_mix_view");
}

TEST_F(X11Bundle, RemovedThenAttachedAgainShowsTheEditorAgain) {
  open(true);
  Headless twin(state_);
  click(twin.gui->topBar().viewTabs()[kModulateView]);
  run(0.3);
  ASSERT_EQ(view_->removed(), vst3::kResultOk);
  XSync(host_, False);
  EXPECT_EQ(editorWindow(), 0u) << "the editor's window stays after removed";
  EXPECT_EQ(loop_.handlers(), 0u) << "every handler is unregistered";
  attach();
  // The plug-in keeps the view it showed.
  twin.click(twin.gui->topBar().viewTabs()[kModulateView]);
  expectPictureOf(twin, "bundle_editor_attached_again");
  click(twin.gui->topBar().viewTabs()[kSequenceView]);
  user_.moveTo(2040, 1530);
  run(0.5);
  twin.click(twin.gui->topBar().viewTabs()[kSequenceView]);
  expectPictureOf(twin, "bundle_editor_attached_again_sequence");
}

// A host that closes its window while a menu of the editor is open: the menu ends with the
// window, and removing the view afterwards is safe.
TEST_F(X11Bundle, TheHostClosingItsWindowUnderAnOpenMenuEndsTheMenuAndRemovedIsSafe) {
  open(true);
  Headless twin(state_);
  const Window hostWindow = hostWin_;
  std::atomic<bool> shown{false};
  std::thread hostThread([hostWindow, &shown] {
    User u;
    shown = u.waitForPopups(1);
    if (!shown) {
      ADD_FAILURE() << "no pop-up window";
      return u.key(XK_Escape);
    }
    XDestroyWindow(u.dpy(), hostWindow);
    XFlush(u.dpy());
  });
  click(twin.gui->topBar().settingsMenu());
  const bool closed = runUntil([&] { return shown && user_.popups().empty(); });
  hostThread.join();
  hostWin_ = 0;
  EXPECT_TRUE(closed) << "the menu stayed open over a closed window";
  close();
  run(0.1);
}

// The host's own life goes on while the editor asks the user: a host that keeps a window and a
// 10 ms timer of its own on the run loop it gave us, and asks for the state from another thread.
// While the settings menu, the product-info box, a value menu, the save prompt and the
// several-files prompt (a stand-in zenity that answers when told) are open, its timer keeps
// ticking, its window is answered and getState is not held up; then each is answered and the
// answer does what it did before.
TEST_F(X11Bundle, WhileItsMenusBoxAndPromptsAreOpenTheHostKeepsItsTimerWindowAndState) {
  testing_support::TempFolder programs;
  const std::string chosen = programs.path() + "Chosen Kit";
  const fs::path sample = "/usr/share/hydrogen/data/drumkits/TR808EmulationKit/808_Clap.flac";
  ASSERT_TRUE(fs::exists(sample)) << "hydrogen-data is installed by scripts/install-deps";
  // zenity as the fallback chooser (no portal: the bus is gone), answering once "go" exists.
  const std::string zenity = programs.path() + "zenity";
  std::ofstream(zenity) << "#!/bin/sh\nwhile [ ! -e \"$0.go\" ]; do sleep 0.02; done\nrm -f \"$0.go\"\n"
                           "case \"$*\" in *--save*) printf '%s\\n' '" << chosen << "' ;; "
                           "*) printf '%s\\n' '" << sample.string() << "' ;; esac\n";
  chmod(zenity.c_str(), 0755);
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  const char* oldBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string keptBus = oldBus != nullptr ? oldBus : "";
  setenv("PATH", (programs.path() + ":" + oldPath).c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);

  open(true);
  Headless twin(state_);
  HostActivity host(loop_);
  ASSERT_TRUE(host.ok());
  auto getState = [this] {
    std::vector<uint8_t> bytes;
    instance_->saveState(bytes);
  };
  const HostActivity::Figures idle = host.measure(1.0, getState);
  std::printf("idle: %d ticks (largest gap %.1f ms), %d/%d pings answered, getState median %.3f ms, slowest %.3f ms\n",
              idle.ticks, idle.largestGapMs, idle.answered, idle.pings, idle.medianStateMs, idle.slowestStateMs);
  ASSERT_GT(idle.ticks, 50);
  auto whileOpen = [&](const std::string& what) {
    SCOPED_TRACE(what);
    const HostActivity::Figures f = host.measure(1.0, getState);
    std::printf("%s open: %d ticks (largest gap %.1f ms), %d/%d pings answered, getState median %.3f ms, slowest %.3f ms\n",
                what.c_str(), f.ticks, f.largestGapMs, f.answered, f.pings, f.medianStateMs, f.slowestStateMs);
    EXPECT_GE(f.ticks, idle.ticks / 2);
    EXPECT_GE(f.answered, f.pings - 1);  // the last may still be on its way
    EXPECT_GT(f.stateCalls, 20);
    EXPECT_LE(f.medianStateMs, std::max(1.0, 2 * idle.medianStateMs));
    EXPECT_LT(f.slowestStateMs, 250.0);  // held across the user's wait, it would take the second
  };
  auto itemRoot = [&](size_t level, const IPopupMenu& m, int index, int& x, int& y) {
    const std::vector<XWindowAttributes> popups = user_.popups();
    ASSERT_GT(popups.size(), level);
    x = popups[level].x + 30;
    y = popups[level].y + menuItemMiddle(m, index);
  };

  // The settings menu, then its "Show Product Info": a message box.
  twin.click(twin.gui->topBar().settingsMenu());  // the headless menu is dismissed; its items are built
  const IPopupMenu& settings = twin.gui->topBar().settingsMenu()->menu();
  const int info = menuIndexOf(settings, "Show Product Info");
  ASSERT_GE(info, 0);
  click(twin.gui->topBar().settingsMenu());
  ASSERT_TRUE(runUntil([&] { return user_.popups().size() == 1; }));
  whileOpen("settings menu");
  int x = 0, y = 0;
  itemRoot(0, settings, info, x, y);
  user_.moveTo(x, y);
  run(0.05);
  user_.button(true);
  user_.button(false);
  ASSERT_TRUE(runUntil([&] {
    const auto popups = user_.popups();
    return popups.size() == 1 && popups[0].width >= 260;  // the box, not the menu
  })) << "no product-info box";
  whileOpen("product-info box");
  user_.key(XK_Return);
  ASSERT_TRUE(runUntil([&] { return user_.popups().empty(); }));

  // A mix row's Output box: its value menu, answered with "Bus 1".
  click(twin.gui->topBar().viewTabs()[kMixView]);
  run(0.3);
  twin.click(twin.gui->topBar().viewTabs()[kMixView]);
  const KnobWidget* output = mixKnob(twin, 0, "Output");
  const int index = static_cast<int>(output->param() - twin.plugin->engine().params.data());
  run(IGraphics::kDoubleClickSeconds + 0.05);
  click(output);
  ASSERT_TRUE(runUntil([&] { return user_.popups().size() == 1; })) << "no value menu";
  whileOpen("value menu");
  IPopupMenu values;
  values.AddItem("Main");
  values.AddItem("Bus 1");
  itemRoot(0, values, 1, x, y);
  user_.moveTo(x, y);
  run(0.05);
  user_.button(true);
  user_.button(false);
  ASSERT_TRUE(runUntil([&] { return user_.popups().empty(); }));
  run(0.2);
  EXPECT_EQ(savedState()->plugin->engine().params[static_cast<size_t>(index)].value.load(), 1.f);

  // "Save Preset": the save prompt; the preset is written where zenity said.
  click(twin.gui->topBar().viewTabs()[kSoundView]);
  run(0.3);
  twin.click(twin.gui->topBar().viewTabs()[kSoundView]);
  struct Prompt {
    const char* what;
    DirDropDown* selector;
    const char* item;
  };
  for (const Prompt& p : {Prompt{"save prompt", twin.gui->topBar().presetSelector(), "Save Preset"},
                          Prompt{"several-files prompt", twin.gui->sound().slotSelector(0), "Import Audio File(s)"}}) {
    twin.click(p.selector);
    const IPopupMenu& menu = p.selector->menu();
    const int item = menuIndexOf(menu, p.item);
    ASSERT_GE(item, 0) << p.item;
    run(IGraphics::kDoubleClickSeconds + 0.05);
    click(p.selector);
    ASSERT_TRUE(runUntil([&] { return user_.popups().size() == 1; })) << p.what;
    itemRoot(0, menu, item, x, y);
    user_.moveTo(x, y);
    run(0.05);
    user_.button(true);
    user_.button(false);
    ASSERT_TRUE(runUntil([&] { return user_.popups().empty(); }));
    whileOpen(p.what);
    std::ofstream(zenity + ".go").close();
    if (std::string(p.item) == "Save Preset") {
      EXPECT_TRUE(runUntil([&] { return fs::exists(chosen + ".orvek"); })) << "the preset was not saved";
    } else {
      const int track = twin.plugin->selectedTrack();
      EXPECT_TRUE(runUntil([&] {
        return savedState()->plugin->engine().tracks[static_cast<size_t>(track)].sounds.a.name.find("808_Clap") !=
               std::string::npos;
      }, 15.0)) << "the chosen recording did not become slot A's sound";
    }
  }
  setenv("PATH", oldPath.c_str(), 1);
  if (oldBus != nullptr) {
    setenv("DBUS_SESSION_BUS_ADDRESS", keptBus.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
