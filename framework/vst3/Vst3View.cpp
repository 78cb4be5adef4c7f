// The editor view: attaching the editor's X11 window to the host's, sizes and scale, and the
// run loop's descriptor and display-tick timer.
#include "framework/vst3/Vst3View.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "framework/Debug.h"
#include "framework/igraphics/IGraphics.h"
#include "framework/igraphics/x11/X11Window.h"
#include "framework/vst3/Vst3Component.h"

namespace vst3 {

// ---- Run-loop handlers: objects of their own (with their own counts), detached before the view
// goes, so a run loop that keeps a reference a little longer never reaches a dead view.

template <typename Interface>
class ViewHandler : public Interface {
 public:
  // The view is held as a plain pointer without a reference, so a handler never keeps the view
  // alive; detach must be called before the view goes.
  explicit ViewHandler(Vst3View* view) : view_(view) {}
  tresult queryInterface(const TUID iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    const bool ours = FUnknown::iid == iid || Interface::iid == iid;
    return answerQuery(ours ? this : nullptr, obj);
  }
  uint32 addRef() override { return references_.add(); }
  uint32 release() override { return references_.release(this); }
  void detach() { view_ = nullptr; }

 protected:
  // Neither public nor reachable through the interface: only ReferenceCount, a friend below,
  // deletes a handler, when the run loop and the view have both let go.
  virtual ~ViewHandler() = default;
  Vst3View* view_;

 private:
  friend class ReferenceCount<ViewHandler>;
  ReferenceCount<ViewHandler> references_;
};

// Called by the run loop when the window's connection has something to read, so input is handled
// without waiting for the next tick.
class ViewFdHandler final : public ViewHandler<Linux::IEventHandler> {
 public:
  using ViewHandler::ViewHandler;
  void onFDIsSet(Linux::FileDescriptor) override;
};

class ViewTickTimer final : public ViewHandler<Linux::ITimerHandler> {
 public:
  using ViewHandler::ViewHandler;
  void onTimer() override;
};

// ---- The view

Vst3View::Vst3View(Vst3Component& component) : component_(component) { component_.addRef(); }

Vst3View::~Vst3View() {
  // Closes an editor the host left attached; after a proper removal it returns at once. The
  // component's reference goes last because removed still uses the component and its lock.
  removed();
  component_.release();
}

tresult Vst3View::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  FUnknown* found = nullptr;
  if (FUnknown::iid == iid || IPlugView::iid == iid) {
    // FUnknown is a base of both interfaces, so one path must be chosen; answering through
    // IPlugView gives the same identity pointer each time.
    found = static_cast<IPlugView*>(this);
  } else if (IPlugViewContentScaleSupport::iid == iid) {
    found = static_cast<IPlugViewContentScaleSupport*>(this);
  }
  return answerQuery(found, obj);
}

uint32 Vst3View::addRef() { return references_.add(); }

uint32 Vst3View::release() { return references_.release(this); }

tresult Vst3View::isPlatformTypeSupported(FIDString type) {
  return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult Vst3View::attached(void* parent, FIDString type) {
  if (isPlatformTypeSupported(type) != kResultTrue || parent == nullptr) return kResultFalse;
  // Refused before anything is touched, so a second attach disturbs neither the open window nor
  // the timer.
  if (window_ != nullptr) return kResultFalse;  // already attached
  // The component's own timer moves onto the frame's run loop first, outside the UI lock (its
  // fallback thread takes that lock and is joined here).
  Linux::IRunLoop* loop = nullptr;
  if (frame_ != nullptr) {
    void* found = nullptr;
    // A successful query hands over a reference. The view keeps it in loop_ until it unregisters,
    // or gives it back in refuse; moveTimerTo takes a separate one.
    if (frame_->queryInterface(Linux::IRunLoop::iid.bytes, &found) == kResultOk && found != nullptr)
      loop = static_cast<Linux::IRunLoop*>(found);
  }
  if (loop != nullptr) component_.moveTimerTo(loop);
  Vst3Component::UiScope ui(component_);
  // A refused attach leaves the timer where it was before.
  auto refuse = [&] {
    if (loop != nullptr) loop->release();
    component_.restoreTimer();
    return kResultFalse;
  };
  iplug::igraphics::IGraphics* graphics = component_.plugin_->OpenWindow(parent);
  if (graphics == nullptr) return refuse();
  // The window is created in pixels: a width of 800 at draw scale 1 and content scale 1.5 gives
  // 1200.
  const float scale = graphics->GetDrawScale() * contentScale_;
  std::string error;
  auto window = iplug::igraphics::X11Window::Create(
      reinterpret_cast<unsigned long>(parent), static_cast<int>(std::lround(graphics->Width() * scale)),
      static_cast<int>(std::lround(graphics->Height() * scale)), contentScale_, error);
  if (window == nullptr) {
    iplug::DebugLog("vst3: the editor window could not open: %s\n", error.c_str());
    component_.plugin_->CloseWindow();
    return refuse();
  }
  // The raw pointer is kept because ownership moves to the graphics context below. It stays valid
  // until CloseWindow, which is why removed clears it first.
  window_ = window.get();
  window_->SetResizeRequest([this](int w, int h) {
    if (frame_ == nullptr) return;
    ViewRect rect{0, 0, w, h};
    frame_->resizeView(this, &rect);
  });
  graphics->SetPlatform(std::move(window));
  graphics->SetAllControlsDirty();
  // Without a loop from the frame, the one the component got from the host context is used. It
  // needs a reference of its own because unregisterFromRunLoop releases loop_ whatever its source.
  if (loop == nullptr && component_.runLoop_ != nullptr) {
    loop = component_.runLoop_;
    loop->addRef();
  }
  loop_ = loop;
  registerOnRunLoop();
  component_.view_ = this;
  tick();
  return kResultOk;
}

// Needs window_ set and the UI lock held. With no loop at all it does nothing, and loop_ stays
// null.
void Vst3View::registerOnRunLoop() {
  if (loop_ == nullptr) return;
  fdHandler_ = new ViewFdHandler(this);
  tickTimer_ = new ViewTickTimer(this);
  iplug::igraphics::IGraphics* graphics = component_.plugin_->GetUI();
  // At least 1, because it divides 1000 below. The interval is whole milliseconds: 60 frames per
  // second gives 16.
  const int fps = graphics != nullptr ? std::max(1, graphics->FPS()) : 60;
  const bool fdOk = loop_->registerEventHandler(fdHandler_, window_->ConnectionFd()) == kResultOk;
  const bool timerOk = loop_->registerTimer(tickTimer_, static_cast<Linux::TimerInterval>(1000 / fps)) == kResultOk;
  if (fdOk && timerOk) return;
  iplug::DebugLog("vst3: the host's run loop refused the editor's handlers; the 20 ms timer drives it\n");
  // Both handlers are withdrawn even if only one was refused, so the editor is never driven half
  // by the run loop. This also clears loop_, and attaching still succeeds.
  unregisterFromRunLoop();
}

// For each handler the order matters: the loop is told first, then detach cuts the way back to the
// view, and only then is the creator's reference dropped. A loop still holding the handler then
// calls into an object that does nothing. Clearing the pointers makes a repeated call harmless.
void Vst3View::unregisterFromRunLoop() {
  if (loop_ == nullptr) return;
  if (fdHandler_ != nullptr) {
    loop_->unregisterEventHandler(fdHandler_);
    fdHandler_->detach();
    fdHandler_->release();
    fdHandler_ = nullptr;
  }
  if (tickTimer_ != nullptr) {
    loop_->unregisterTimer(tickTimer_);
    tickTimer_->detach();
    tickTimer_->release();
    tickTimer_ = nullptr;
  }
  loop_->release();
  loop_ = nullptr;
}

tresult Vst3View::removed() {
  {
    Vst3Component::UiScope ui(component_);
    if (window_ == nullptr) return kResultFalse;
    // The handlers leave the loop while the window still exists, since the watched descriptor
    // belongs to its connection.
    unregisterFromRunLoop();
    component_.view_ = nullptr;
    window_ = nullptr;
    component_.plugin_->CloseWindow();  // the graphics context destroys the window
  }
  // Runs after the scope above has ended, and only when a window was really open; the component's
  // timer goes back to the loop or thread it had before the view.
  component_.restoreTimer();
  return kResultOk;
}

// Events go first so that the tick already works with their results.
void Vst3View::idle() {
  processEvents();
  tick();
}

void Vst3View::processEvents() {
  if (window_ != nullptr) window_->ProcessEvents();
}

void Vst3View::tick() {
  if (window_ != nullptr) window_->Tick();
}

// The run loop's entry points take the UI lock themselves; processEvents, tick and idle do not,
// and rely on their caller holding it.
void Vst3View::runLoopEvents() {
  Vst3Component::UiScope ui(component_);
  processEvents();
}

void Vst3View::runLoopTick() {
  Vst3Component::UiScope ui(component_);
  idle();
}

void ViewFdHandler::onFDIsSet(Linux::FileDescriptor) {
  if (view_ != nullptr) view_->runLoopEvents();
}

void ViewTickTimer::onTimer() {
  if (view_ != nullptr) view_->runLoopTick();
}

tresult Vst3View::onWheel(float) { return kResultFalse; }  // the window hears the wheel itself
tresult Vst3View::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult Vst3View::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult Vst3View::getSize(ViewRect* size) {
  if (size == nullptr) return kInvalidArgument;
  Vst3Component::UiScope ui(component_);
  iplug::igraphics::IGraphics* graphics = component_.plugin_->GetUI();
  int w = 0, h = 0;
  // With an open editor its real pixel size counts. Before that, the host gets the configured size
  // times the content scale, so a configured width of 1000 at 1.25 reports 1250.
  if (graphics != nullptr) {
    w = graphics->PixelWidth();
    h = graphics->PixelHeight();
  } else {
    const iplug::Config& config = component_.plugin_->GetConfig();
    w = static_cast<int>(std::lround(config.plugWidth * contentScale_));
    h = static_cast<int>(std::lround(config.plugHeight * contentScale_));
  }
  *size = ViewRect{0, 0, w, h};
  return kResultOk;
}

tresult Vst3View::onSize(ViewRect* newSize) {
  if (newSize == nullptr) return kInvalidArgument;
  Vst3Component::UiScope ui(component_);
  // Before attaching there is no window to size, and the call is accepted without effect.
  if (window_ != nullptr) window_->SetWindowSize(newSize->getWidth(), newSize->getHeight());
  return kResultOk;
}

tresult Vst3View::onFocus(TBool) { return kResultOk; }

tresult Vst3View::setFrame(IPlugFrame* frame) {
  Vst3Component::UiScope ui(component_);
  // Kept without a reference. Null is allowed: resize requests from the window are then dropped,
  // and attached looks for no run loop there.
  frame_ = frame;
  return kResultOk;
}

// The editor chooses its sizes itself (its "Resize UI" menu); the host does not drag them.
tresult Vst3View::canResize() { return kResultFalse; }

// Keeps the proposed top left corner and replaces the extent with the editor's own: with left 10,
// top 20 and a size of 800 by 600, right becomes 810 and bottom 620.
tresult Vst3View::checkSizeConstraint(ViewRect* rect) {
  if (rect == nullptr) return kInvalidArgument;
  ViewRect ours;
  getSize(&ours);
  rect->right = rect->left + ours.getWidth();
  rect->bottom = rect->top + ours.getHeight();
  return kResultTrue;
}

tresult Vst3View::setContentScaleFactor(ScaleFactor factor) {
  // Written as a negated range so that NaN, which fails every comparison, is refused too.
  if (!(factor >= 0.5f && factor <= 4.f)) return kResultFalse;
  Vst3Component::UiScope ui(component_);
  if (factor == contentScale_) return kResultOk;
  // Stored even with no window open, so that getSize and a later attached use it.
  contentScale_ = factor;
  iplug::igraphics::IGraphics* graphics = component_.plugin_->GetUI();
  if (window_ != nullptr && graphics != nullptr) {
    window_->SetScreenScale(factor);
    // The picture is made again at the new scale and the host's frame asked for the new size.
    graphics->Resize(graphics->Width(), graphics->Height(), graphics->GetDrawScale(), true);
  }
  return kResultOk;
}

}  // namespace vst3
