// vst3::Vst3View: the editor inside the host's window (IPlugView, platform type
// "X11EmbedWindowID"). attached opens the plug-in's editor on an X11 child window of the host's
// window; removed closes it. Sizes are the editor's picture in physical pixels (editor size x draw
// scale x the host's content scale); the editor's own size changes go to the host's frame.
//
// Threads: every call is the host's UI thread and takes the component's UI lock. The window's
// events and display ticks run on the host's run loop (from the frame, else the host context):
// the connection's descriptor and a timer at the editor's frame rate. With no run loop offered,
// the component's fallback timer drives the same ticks every 20 ms.
#pragma once

#include <atomic>
#include <memory>

#include "framework/vst3/Vst3Abi.h"
#include "framework/vst3/Vst3Unknown.h"

namespace iplug {
namespace igraphics {
class X11Window;
}
}  // namespace iplug

namespace vst3 {

class Vst3Component;
class ViewFdHandler;
class ViewTickTimer;

class Vst3View final : public IPlugView, public IPlugViewContentScaleSupport {
 public:
  // Holds a reference to the component while it lives.
  explicit Vst3View(Vst3Component& component);
  Vst3View(const Vst3View&) = delete;
  Vst3View& operator=(const Vst3View&) = delete;

  // ---- FUnknown
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override;
  uint32 release() override;

  // ---- IPlugView
  tresult isPlatformTypeSupported(FIDString type) override;
  tresult attached(void* parent, FIDString type) override;
  tresult removed() override;
  tresult onWheel(float distance) override;
  tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
  tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
  tresult getSize(ViewRect* size) override;
  tresult onSize(ViewRect* newSize) override;
  tresult onFocus(TBool state) override;
  tresult setFrame(IPlugFrame* frame) override;
  tresult canResize() override;
  tresult checkSizeConstraint(ViewRect* rect) override;

  // ---- IPlugViewContentScaleSupport
  tresult setContentScaleFactor(ScaleFactor factor) override;

  // UI thread, UI lock held: the window's events, then one display tick.
  void idle();
  void processEvents();
  void tick();
  // The run loop's calls: the descriptor is readable; the display tick is due.
  void runLoopEvents();
  void runLoopTick();
  bool isAttached() const { return window_ != nullptr; }
  bool onHostRunLoop() const { return loop_ != nullptr; }

 private:
  ~Vst3View();
  void registerOnRunLoop();
  void unregisterFromRunLoop();

  friend class ReferenceCount<Vst3View>;
  ReferenceCount<Vst3View> references_;
  Vst3Component& component_;
  IPlugFrame* frame_ = nullptr;       // not counted, as hosts expect: valid until setFrame(null)
  Linux::IRunLoop* loop_ = nullptr;   // counted while our handlers are registered on it
  ViewFdHandler* fdHandler_ = nullptr;
  ViewTickTimer* tickTimer_ = nullptr;
  iplug::igraphics::X11Window* window_ = nullptr;  // owned by the editor's graphics context
  float contentScale_ = 1.f;
};

}  // namespace vst3
