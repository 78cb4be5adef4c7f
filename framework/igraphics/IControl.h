// IControl: one rectangle of the editor that draws itself and answers mouse, drop and text-entry
// events; IContainerBase: a control that attaches child controls. The graphics context owns every
// attached control and deletes it when the view closes. UI thread only.
//
// Sections: IControl (construction, events, lifecycle, values, rectangles, flags, context),
// IContainerBase.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/IKeyPress.h"
#include "framework/igraphics/IGraphicsStructs.h"

namespace iplug {
namespace igraphics {

class IControl;
class IContainerBase;
class IGraphics;
class IGEditorDelegate;
class IPopupMenu;

using IActionFunction = std::function<void(IControl*)>;

class IControl {
 public:
  // bounds is both the draw and the target rectangle; paramIdx the host parameter of value 0.
  explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction action = nullptr);
  IControl(const IRECT& bounds, IActionFunction action);
  virtual ~IControl();
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // ---- Events (defaults do nothing unless noted). Coordinates are unscaled editor pixels.
  virtual void OnMouseDown(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {}
  virtual void OnMouseUp(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {}
  // dX, dY: movement since the previous drag event (or the press).
  virtual void OnMouseDrag(float /*x*/, float /*y*/, float /*dX*/, float /*dY*/, const IMouseMod& /*mod*/) {}
  // Default: a control that does not handle double clicks takes the second press as a press.
  virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod) { OnMouseDown(x, y, mod); }
  virtual void OnMouseWheel(float /*x*/, float /*y*/, const IMouseMod& /*mod*/, float /*delta*/) {}
  // Default: sets the mouse-over flag and asks for a redraw when it changes.
  virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
  // Default: clears the mouse-over flag and asks for a redraw when it changes.
  virtual void OnMouseOut();
  virtual void OnDrop(const char* /*utf8Path*/) {}
  // Default: OnDrop once, with the first path.
  virtual void OnDropMultiple(const std::vector<const char*>& paths);
  virtual void OnTextEntryCompletion(const char* /*utf8*/, int /*valIdx*/) {}
  // The control's text field closed without a text: cancelled (Escape, the editor closing) or
  // replaced by another field.
  virtual void OnTextEntryCancelled(int /*valIdx*/) {}
  // Keys the editor's key handler left, for the control under the mouse; true when handled.
  virtual bool OnKeyDown(float /*x*/, float /*y*/, const IKeyPress& /*key*/) { return false; }
  virtual bool OnKeyUp(float /*x*/, float /*y*/, const IKeyPress& /*key*/) { return false; }
  // After a menu shown with CreatePopupMenu for this control closed with a choice (menu is the
  // menu or sub-menu holding the chosen item); after the menu's own function.
  virtual void OnPopupMenuSelection(IPopupMenu* /*menu*/, int /*valIdx*/) {}

  // ---- Lifecycle: AttachControl calls OnInit, OnResize, OnRescale, OnAttached in that order.
  virtual void OnInit() {}
  virtual void OnResize() {}
  virtual void OnRescale() {}  // the draw scale changed
  virtual void OnAttached() {}

  // ---- Drawing and hit testing
  virtual void Draw(IGraphics& /*g*/) {}
  // Default: the target rectangle, half-open.
  virtual bool IsHit(float x, float y) const { return mTargetRECT.Contains(x, y); }
  // Marks the control for redrawing. With triggerAction: sends the value(s) bound to host
  // parameters (valIdx, or all with kNoValIdx) through the delegate, then runs the action
  // function synchronously on this thread.
  virtual void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
  void SetClean() { mDirty = false; }
  bool IsDirty() const { return mDirty; }
  // Hidden controls are neither drawn nor hit. Works before attachment.
  virtual void Hide(bool hide);
  bool IsHidden() const { return mHide; }
  virtual void SetDisabled(bool disable);
  bool IsDisabled() const { return mDisabled; }

  // ---- Values (normalised 0..1 by convention) and their host parameters
  void SetValue(double value, int valIdx = 0);
  double GetValue(int valIdx = 0) const;
  int NVals() const { return static_cast<int>(mVals.size()); }
  void SetParamIdx(int paramIdx, int valIdx = 0);
  int GetParamIdx(int valIdx = 0) const;
  bool LinkedToParam() const;  // any value bound to a host parameter

  // ---- Rectangles
  const IRECT& GetRECT() const { return mRECT; }
  const IRECT& GetTargetRECT() const { return mTargetRECT; }
  // Stores the draw rectangle, clears the mouse-over flag, calls OnResize.
  void SetRECT(const IRECT& bounds);
  void SetTargetRECT(const IRECT& bounds) { mTargetRECT = bounds; }
  // Both rectangles, then as SetRECT.
  void SetTargetAndDrawRECTs(const IRECT& bounds);

  // ---- Flags and identity
  void SetDblAsSingleClick(bool single) { mDblAsSingleClick = single; }
  bool GetDblAsSingleClick() const { return mDblAsSingleClick; }
  bool GetMouseIsOver() const { return mMouseIsOver; }
  void SetMouseIsOver(bool over) { mMouseIsOver = over; }
  int GetTag() const { return mTag; }
  const char* GetGroup() const { return mGroup.c_str(); }
  const IActionFunction& GetActionFunction() const { return mActionFunc; }
  void SetActionFunction(IActionFunction action) { mActionFunc = std::move(action); }

  // ---- Context (null before attachment)
  IGraphics* GetUI() const { return mGraphics; }
  IGEditorDelegate* GetDelegate() const { return mDelegate; }
  IContainerBase* GetParent() const { return mParent; }
  void SetParent(IContainerBase* parent) { mParent = parent; }

 protected:
  struct Val {
    int paramIdx = kNoParameter;
    double value = 0.0;
  };

  IRECT mRECT;        // draw rectangle: drawing is clipped to it
  IRECT mTargetRECT;  // where the mouse hits (default IsHit)
  std::vector<Val> mVals{Val{}};
  IActionFunction mActionFunc;
  bool mMouseIsOver = false;  // set while the mouse is over the control (mouse-over enabled)
  bool mDirty = true;
  bool mHide = false;
  bool mDisabled = false;
  bool mDblAsSingleClick = false;

 private:
  friend class IGraphics;
  IGraphics* mGraphics = nullptr;
  IGEditorDelegate* mDelegate = nullptr;
  IContainerBase* mParent = nullptr;
  int mTag = kNoTag;
  std::string mGroup;
};

// A control that attaches children. The children are attached to the graphics context as well
// (drawn after the container, hit before it) and are owned by the context, not the container.
class IContainerBase : public IControl {
 public:
  explicit IContainerBase(const IRECT& bounds, IActionFunction action = nullptr);
  IContainerBase(const IRECT& bounds, int paramIdx, IActionFunction action = nullptr);

  // Attaches control (the container must be attached) and makes this its parent.
  IControl* AddChildControl(IControl* control, int tag = kNoTag, const char* group = "");
  int NChildren() const { return static_cast<int>(mChildren.size()); }
  IControl* GetChild(int index) const;
  // Hides or shows the children with the container.
  void Hide(bool hide) override;
  void SetDisabled(bool disable) override;
  void OnAttached() override {}

 protected:
  std::vector<IControl*> mChildren;  // not owned
};

}  // namespace igraphics
}  // namespace iplug
