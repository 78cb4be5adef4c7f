// iplug::igraphics::IGEditorDelegate: the plug-in side of an editor that draws with IGraphics. The
// host opens the view (CreateGraphics, LayoutUI, OnUIOpen) and closes it (OnUIClose, then the
// graphics context and every control attached to it are deleted). UI thread.
#pragma once

#include <memory>

#include "framework/IEditorDelegate.h"

namespace iplug {
namespace igraphics {

class IGraphics;

class IGEditorDelegate : public IEditorDelegate {
 public:
  IGEditorDelegate();
  // Closes a view still open. A derived plug-in whose controls reach its own members must have
  // the view closed before its destructor ends (hosts close the view first).
  ~IGEditorDelegate() override;
  IGEditorDelegate(const IGEditorDelegate&) = delete;
  IGEditorDelegate& operator=(const IGEditorDelegate&) = delete;

  // The editor's graphics context, made with new (the delegate owns it from here), or null when
  // the plug-in has no editor.
  virtual IGraphics* CreateGraphics() { return nullptr; }
  // Attaches the controls. Runs once per opening of the view, never on a resize.
  virtual void LayoutUI(IGraphics* /*graphics*/) {}

  // Host side: opens the view (a second call while open returns the open one): CreateGraphics,
  // the GL context made current, LayoutUI, OnUIOpen. parent is the host's native window, null
  // headless. Null when the plug-in has no editor. CloseWindow: OnUIClose, the graphics context
  // and its controls deleted, then EndGesturesFromUI.
  IGraphics* OpenWindow(void* parent);
  void CloseWindow();
  // The open editor's graphics context, null while the view is closed.
  IGraphics* GetUI() const { return graphics_.get(); }

 private:
  std::unique_ptr<IGraphics> graphics_;
};

}  // namespace igraphics
}  // namespace iplug
