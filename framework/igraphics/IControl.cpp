// IControl and IContainerBase: values and their host parameters, rectangles, the dirty flag and
// the action, hiding, children.
#include "framework/igraphics/IControl.h"

#include <cassert>

#include "framework/igraphics/IGEditorDelegate.h"
#include "framework/igraphics/IGraphics.h"

namespace iplug {
namespace igraphics {

// Holds a control's values, rectangles and flags, and passes changes on. SetValue and SetParamIdx
// only store; SetDirty marks the control for redrawing and, when asked, sends the parameter-bound
// values to the delegate and then runs the action. The delegate and graphics pointers stay null
// until AttachControl sets them, so before that SetDirty marks the control and runs the action but
// sends nothing. The container repeats hiding and disabling on its children.
IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction action)
    : mRECT(bounds), mTargetRECT(bounds), mActionFunc(std::move(action)) {
  mVals[0].paramIdx = paramIdx;
}

IControl::IControl(const IRECT& bounds, IActionFunction action)
    : IControl(bounds, kNoParameter, std::move(action)) {}

IControl::~IControl() = default;

void IControl::OnMouseOver(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {
  const bool was = mMouseIsOver;
  mMouseIsOver = true;
  if (!was) SetDirty(false);
}

void IControl::OnMouseOut() {
  const bool was = mMouseIsOver;
  mMouseIsOver = false;
  if (was) SetDirty(false);
}

void IControl::OnDropMultiple(const std::vector<const char*>& paths) {
  if (!paths.empty()) OnDrop(paths.front());
}

void IControl::SetDirty(bool triggerAction, int valIdx) {
  mDirty = true;
  if (!triggerAction) return;
  if (mDelegate != nullptr) {
    for (int v = 0; v < NVals(); ++v) {
      if (valIdx != kNoValIdx && v != valIdx) continue;
      const int paramIdx = mVals[static_cast<size_t>(v)].paramIdx;
      if (paramIdx <= kNoParameter) continue;
      // Comes before the value is sent, so the host hears the gesture begin ahead of its first
      // change. The call does nothing for a control that does not hold the mouse.
      if (mGraphics != nullptr) mGraphics->OpenPressGesture(*this, paramIdx);
      mDelegate->SendParameterValueFromUI(paramIdx, mVals[static_cast<size_t>(v)].value);
    }
  }
  if (mActionFunc) mActionFunc(this);
}

void IControl::Hide(bool hide) {
  if (mHide == hide) return;
  mHide = hide;
  SetDirty(false);
}

void IControl::SetDisabled(bool disable) {
  if (mDisabled == disable) return;
  mDisabled = disable;
  SetDirty(false);
}

void IControl::SetValue(double value, int valIdx) {
  assert(valIdx >= 0);
  // Fills the gap with unbound zero values: index 3 on a fresh control, which has one value,
  // leaves four.
  if (valIdx >= NVals()) mVals.resize(static_cast<size_t>(valIdx) + 1);
  mVals[static_cast<size_t>(valIdx)].value = value;
}

double IControl::GetValue(int valIdx) const {
  return valIdx >= 0 && valIdx < NVals() ? mVals[static_cast<size_t>(valIdx)].value : 0.0;
}

void IControl::SetParamIdx(int paramIdx, int valIdx) {
  assert(valIdx >= 0);
  if (valIdx >= NVals()) mVals.resize(static_cast<size_t>(valIdx) + 1);
  mVals[static_cast<size_t>(valIdx)].paramIdx = paramIdx;
}

int IControl::GetParamIdx(int valIdx) const {
  return valIdx >= 0 && valIdx < NVals() ? mVals[static_cast<size_t>(valIdx)].paramIdx : kNoParameter;
}

bool IControl::LinkedToParam() const {
  for (const Val& v : mVals)
    if (v.paramIdx > kNoParameter) return true;
  return false;
}

void IControl::SetRECT(const IRECT& bounds) {
  mRECT = bounds;
  // Cleared without OnMouseOut; if the mouse is still over the control, its next OnMouseOver sets
  // the flag again and asks for a redraw.
  mMouseIsOver = false;
  OnResize();
}

void IControl::SetTargetAndDrawRECTs(const IRECT& bounds) {
  mTargetRECT = bounds;
  SetRECT(bounds);
}

IContainerBase::IContainerBase(const IRECT& bounds, IActionFunction action)
    : IControl(bounds, kNoParameter, std::move(action)) {}

IContainerBase::IContainerBase(const IRECT& bounds, int paramIdx, IActionFunction action)
    : IControl(bounds, paramIdx, std::move(action)) {}

IControl* IContainerBase::AddChildControl(IControl* control, int tag, const char* group) {
  assert(GetUI() != nullptr && "attach the container before adding children");
  // Parent, child list and hidden state are set before AttachControl runs the child's hooks, so
  // OnInit can already call GetParent.
  control->SetParent(this);
  mChildren.push_back(control);
  if (IsHidden()) control->Hide(true);
  return GetUI()->AttachControl(control, tag, group);
}

IControl* IContainerBase::GetChild(int index) const {
  return index >= 0 && index < NChildren() ? mChildren[static_cast<size_t>(index)] : nullptr;
}

void IContainerBase::Hide(bool hide) {
  IControl::Hide(hide);
  // The children's own state is overwritten: a child hidden by itself beforehand is visible again
  // once the container is shown.
  for (IControl* child : mChildren) child->Hide(hide);
}

void IContainerBase::SetDisabled(bool disable) {
  IControl::SetDisabled(disable);
  for (IControl* child : mChildren) child->SetDisabled(disable);
}

}  // namespace igraphics
}  // namespace iplug
