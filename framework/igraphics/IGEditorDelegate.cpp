// The plug-in side of the editor: opening the view (create, lay out, announce) and closing it.
#include "framework/igraphics/IGEditorDelegate.h"

#include "framework/igraphics/IGraphics.h"

namespace iplug {
namespace igraphics {

IGEditorDelegate::IGEditorDelegate() = default;

IGEditorDelegate::~IGEditorDelegate() {
  // Only the base's own part is left here; the controls' destructors must not reach the plug-in.
  graphics_.reset();
}

IGraphics* IGEditorDelegate::OpenWindow(void* /*parent*/) {
  if (graphics_ != nullptr) return graphics_.get();
  graphics_.reset(CreateGraphics());
  if (graphics_ == nullptr) return nullptr;
  // The GL thread makes its context while the controls are laid out; a control's GL work waits
  // for it (HasGLContext tells whether there is one).
  graphics_->MakeGLContextCurrent();
  LayoutUI(graphics_.get());
  OnUIOpen();
  return graphics_.get();
}

void IGEditorDelegate::CloseWindow() {
  if (graphics_ == nullptr) return;
  OnUIClose();
  graphics_.reset();
  EndGesturesFromUI();
}

}  // namespace igraphics
}  // namespace iplug
