// The parameter knob: binding, drags, clicks, menus, typed values and the display tick. The
// drawing is in KnobDraw.cpp.
#include "ui/toolkit/KnobWidget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Clock.h"
#include "framework/igraphics/IGEditorDelegate.h"
#include "framework/igraphics/IGraphics.h"
#include "ui/toolkit/KnobMath.h"

using iplug::igraphics::EAlign;
using iplug::igraphics::EVAlign;
using iplug::igraphics::IColor;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseInfo;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

namespace {

constexpr float kRedrawStep = 0.001f;  // normalised movement that asks for a redraw
constexpr float kMinEntryWidth = 50.f, kMaxEntryWidth = 100.f;  // text-entry field, pixels
constexpr float kMinEntryHeight = 20.f, kMaxEntryHeight = 36.f;
constexpr float kMinEntrySource = 10.f;  // a narrower value row opens the field over the bounds

float clamp01(float x) { return std::clamp(x, 0.f, 1.f); }

}  // namespace

KnobWidget::KnobWidget(const IRECT& bounds, Param* param, Type type, std::string styleName,
                       iplug::igraphics::IActionFunction action)
    : Widget(bounds, std::move(action)), type_(type) {
  styleName_ = std::move(styleName);
  switch (type_) {
    case kVerticalBar:
      showLabel_ = false, showValue_ = true;
      break;
    case kValueBox:
      showLabel_ = false, showValue_ = true, showFill_ = false;
      break;
    case kSlider:
      hideCursor_ = false;
      break;
    case kValueBar:
    case kSideBySide:
    case kFullValueBar:
      showValue_ = true;
      break;
    case kSideBySideFar:
      showValue_ = true, valueAlign_ = 2, labelAlign_ = 0;
      break;
    default:
      break;
  }
  // Runs for a choice in the main menu or in a group's sub-menu, since openValueMenu hands this
  // same function to each group. The tag is the plain value, and param_ is read when the choice
  // arrives, not when the menu opened.
  menu_.SetFunction([this](IPopupMenu* menu) {
    const IPopupMenu::Item* chosen = menu != nullptr ? menu->GetChosenItem() : nullptr;
    if (chosen == nullptr || param_ == nullptr) return;
    editValue(static_cast<float>(chosen->GetTag()));
    SetDirty(true);
  });
  setParam(param);
}

KnobWidget::~KnobWidget() = default;

// Exact comparison: only a stepped Param ranging from 0 to 1 counts. Such a knob flips on press
// and takes no drag or typed value.
bool KnobWidget::isToggle() const {
  return param_ != nullptr && param_->curveType == Param::kStepped && param_->minimum == 0.f &&
         param_->maximum == 1.f;
}

// Needs a bound Param; callers test param_ first.
float KnobWidget::normalized() const { return param_->toNormalized(param_->value); }

// Null when the delegate is not a ParamEditor; edits then go straight to the Param and no gesture
// is reported.
ParamEditor* KnobWidget::editor() const { return dynamic_cast<ParamEditor*>(GetDelegate()); }

// Does nothing while an edit is open, so each step of a drag can call it and the gesture still
// begins once. editing_ keeps the Param it began with, so endEdit closes that same one.
void KnobWidget::beginEdit() {
  if (editing_ != nullptr || param_ == nullptr) return;
  editing_ = param_;
  if (ParamEditor* e = editor()) e->beginParamEdit(editing_, ParamEditor::Source::kEditor);
}

// Takes the value in the Param's own units, not normalised. Needs a bound Param or an open edit,
// because editing_ is dereferenced after beginEdit.
void KnobWidget::setEditValue(float value) {
  beginEdit();
  if (ParamEditor* e = editor()) {
    e->setParamValue(*editing_, value, ParamEditor::Source::kEditor);
  } else {
    editing_->setValue(value);
  }
}

void KnobWidget::endEdit() {
  Param* param = editing_;
  if (param == nullptr) return;
  // Cleared before the editor is told, so a nested call finds no open edit and the end is reported
  // once.
  editing_ = nullptr;
  if (ParamEditor* e = editor()) e->endParamEdit(param, ParamEditor::Source::kEditor);
}

// A complete gesture in one call, for toggles, menu choices, typed values and resets. An edit that
// was already open is closed by it too.
void KnobWidget::editValue(float value) {
  setEditValue(value);
  endEdit();
}

void KnobWidget::endDrag() {
  // The release is dispatched as the framework would, so the host gesture closes; it must not
  // count as a click (no text entry for the next Param).
  pressTime_ = -1.0;
  if (IGraphics* ui = GetUI(); ui != nullptr && ui->GetCapturedControl() == this) {
    ui->OnMouseUp(std::vector<IMouseInfo>{IMouseInfo{}});
  }
  if (dragging_) {  // not captured (or no context): end it here
    dragging_ = false;
    endEdit();
    if (cursorHidden_ && GetUI() != nullptr) GetUI()->HideMouseCursor(false, false);
    cursorHidden_ = false;
  }
}

void KnobWidget::setParam(Param* param) {
  // Must come before param_ changes: the release applies a last drag step and closes the edit, and
  // both belong to the old Param.
  if (dragging_) endDrag();
  dragResidue_ = 0.f;
  param_ = param;
  if (param_ != nullptr && param_->hostIndex >= 0) {
    SetParamIdx(param_->hostIndex, 0);
    SetValue(param_->toNormalized(param_->effectiveValue()));
  } else if (GetParamIdx(0) != iplug::igraphics::kNoParameter) {
    // A Param without host index must not be sent to the host parameter of the one before.
    SetParamIdx(iplug::igraphics::kNoParameter, 0);
  }
  SetDirty(false);
}

// Notes the time of a change. onDisplayTick drops the stamp and redraws once kStampSeconds have
// passed, and a drag step drops it at once; -1 means no stamp.
void KnobWidget::stampChange() {
  changeStamp_ = secondsSinceStart();
  SetDirty(false);
}

std::string KnobWidget::getHelpKey() {
  if (!helpKey_.empty()) return helpKey_;
  if (param_ != nullptr && param_->name != nullptr) return param_->name;
  return {};
}

void KnobWidget::OnMouseDown(float, float, const IMouseMod&) {
  const double now = secondsSinceStart();
  dragDistance_ = 0.f;
  pressTime_ = now;
  textEntryDue_ = -1.0;
  dragResidue_ = 0.f;  // a bare press never moves the value
  movedSincePress_ = false;
  if (param_ == nullptr) return;
  SetValue(normalized());
  if (isToggle()) {
    // A quick second press then arrives as another press and flips the toggle again, instead of
    // resetting it to the default through OnMouseDblClick.
    SetDblAsSingleClick(true);
    editValue(param_->value == 0.f ? 1.f : 0.f);
    SetDirty(true);
    return;
  }
  // Set only past the toggle branch, so the drag and release that follow a toggle's press change
  // nothing more.
  dragging_ = true;
  lastDragTime_ = now;
  if (hideCursor_ && GetUI() != nullptr) {
    GetUI()->HideMouseCursor(true, true);
    cursorHidden_ = true;
  }
  SetDirty(false);
  updateFromDrag(0.f, 0);
}

void KnobWidget::OnMouseDrag(float, float, float dX, float dY, const IMouseMod&) {
  // Sums the path length, not the offset: 4 pixels right and 4 back count as 8, so a drag that
  // returns to its start is not taken for a still press.
  dragDistance_ += std::fabs(dX) + std::fabs(dY);
  if (param_ == nullptr || isToggle() || !dragging_) return;
  // Screen y grows downwards, hence the minus. Moving 10 right and 4 up gives 0.5 x 10 + 4 = 9; a
  // slider would take the 10 alone.
  const float delta = type_ == kSlider ? dX : 0.5f * dX - dY;  // up and right increase
  if (delta == 0.f) return;
  updateFromDrag(delta, 1);
}

void KnobWidget::updateFromDrag(float delta, int /*phase*/) {
  if (param_ == nullptr || isToggle()) return;
  changeStamp_ = -1.0;
  const float old = normalized();
  float d;
  if (type_ == kSlider) {
    d = sliderDragStep(delta, sliderWidth_);
  } else {
    // The gain depends on speed, so the time since the last step matters; OnMouseDown starts this
    // clock. The slider has no such gain and leaves it alone.
    const double now = secondsSinceStart();
    d = knobDragStep(delta, now - lastDragTime_, dragSensitivity_);
    lastDragTime_ = now;
  }
  const float target = old + d;
  float snaps[4];
  // Keeps the loop within the four slots of snaps, whatever count the Param holds.
  const int snapCount = std::clamp(param_->snapCount, 0, 4);
  for (int k = 0; k < snapCount; ++k) snaps[k] = param_->toNormalized(param_->snapValues[k]);
  const float v = snapDragValue(old, target, dragResidue_, snaps, snapCount);
  // The drag's gesture opens at its first change: a press that moves nothing edits nothing, not
  // even by the rounding of a value's trip through its normalised position.
  if (v != old) {
    const float value = param_->fromNormalized(clamp01(v));
    if (value != param_->value) setEditValue(value);
  }
  // Read back because the Param may settle on another value than the one asked for. The movement
  // it did not follow goes into the residue, which the next step adds again.
  const float now = normalized();
  dragResidue_ = nextDragResidue(target, now, dragResidue_);
  if (now != old) {
    movedSincePress_ = true;
    if (param_->hostIndex >= 0) SetValue(now);
    SetDirty(true);
  }
}

void KnobWidget::OnMouseUp(float, float, const IMouseMod&) {
  // A last step without movement still applies the remaining residue. It may open an edit itself,
  // so endEdit has to follow it.
  updateFromDrag(0.f, 2);
  endEdit();
  if (!dragging_) return;
  dragging_ = false;
  if (cursorHidden_) {
    if (GetUI() != nullptr) GetUI()->HideMouseCursor(false, false);
    cursorHidden_ = false;
  }
  const double now = secondsSinceStart();
  // A click is short in both path and time. The last condition keeps a click made just after a
  // text entry closed from opening the next one.
  const bool click = dragDistance_ < kClickPixels && now - pressTime_ < kClickSeconds &&
                     now - textEntryClosed_ > kTextEntryBlock;
  if (click && param_ != nullptr && param_->valueNames != nullptr && param_->valueNameCount > 0 &&
      popupEnabled_) {
    openValueMenu();
    return;
  }
  // Delayed so that a second press can still cancel it; onDisplayTick opens the field when the
  // time comes.
  if (click) textEntryDue_ = now + kTextEntryDelay;
  // The action fires on release only if the drag really moved the value.
  SetDirty(movedSincePress_);
}

void KnobWidget::openValueMenu() {
  menu_.Clear();
  IPopupMenu* group = nullptr;
  std::string groupName;
  for (int i = 0; i < param_->valueNameCount; ++i) {
    const char* name = param_->valueNames[i] != nullptr ? param_->valueNames[i] : "";
    // The tag is the value itself: with a minimum of 2, the first three names carry 2, 3 and 4.
    const int tag = i + static_cast<int>(param_->minimum);
    const char* bar = std::strchr(name, '|');
    if (bar == nullptr) {
      menu_.AddItem(name, -1, IPopupMenu::Item::kNoFlags, tag);
      continue;
    }
    const std::string thisGroup(name, bar);
    // A new sub-menu starts when the group differs from the last one seen: "A|x", "B|y", "A|z"
    // gives A, B and a second A. A plain name in between does not end the group.
    if (group == nullptr || thisGroup != groupName) {
      group = new IPopupMenu();
      group->SetFunction(menu_.GetFunction());
      menu_.AddItem(thisGroup.c_str(), group);
      groupName = thisGroup;
    }
    // Only the first bar splits, so "A|b|c" appears as "b|c" under A.
    group->AddItem(bar + 1, -1, IPopupMenu::Item::kNoFlags, tag);
  }
  if (GetUI() != nullptr) GetUI()->CreatePopupMenu(*this, menu_, mRECT);
}

void KnobWidget::OnMouseDblClick(float, float, const IMouseMod&) {
  if (param_ == nullptr) return;
  // Drops the text entry that the first click of the pair scheduled; one already open is removed
  // below.
  textEntryDue_ = -1.0;
  pressTime_ = -1.0;
  if (textEntryOpen_ && GetUI() != nullptr) GetUI()->RemoveTextEntryControl();
  textEntryOpen_ = false;
  const float before = param_->value;
  // Already at the default: no edit (hosts would mark the project changed).
  if (param_->defaultValue != before) editValue(param_->defaultValue);
  if (param_->hostIndex >= 0) SetValue(normalized());
  SetDirty(param_->value != before);
}

void KnobWidget::OnMouseOver(float, float, const IMouseMod&) {
  mMouseIsOver = true;
  SetDirty(false);
}

void KnobWidget::OnMouseOut() {
  mMouseIsOver = false;
  SetDirty(false);
}

void KnobWidget::openTextEntry() {
  if (param_ == nullptr || isToggle() || GetUI() == nullptr) return;
  char text[100];
  param_->getDisplayText(text, sizeof(text));
  const IRECT& source = valueRect_.W() > kMinEntrySource ? valueRect_ : mRECT;
  // A value row of 30 x 12 pixels gets a field of 50 x 20 around the same centre, so it may reach
  // beyond the row.
  const float w = std::clamp(source.W(), kMinEntryWidth, kMaxEntryWidth);
  const float h = std::clamp(source.H(), kMinEntryHeight, kMaxEntryHeight);
  const IText style(textSize_, IColor(255, 0, 0, 0), valueFont_.c_str(), EAlign::Near,
                    EVAlign::Middle);
  GetUI()->CreateTextEntry(*this, style, source.GetCentredInside(w, h), text);
  textEntryOpen_ = true;
}

void KnobWidget::OnTextEntryCompletion(const char* text, int) {
  float typed = 0.f;
  if (param_ != nullptr && parseTypedValue(text, typed)) {
    const float value = param_->valueFunction ? param_->valueFunction(typed) : typed;
    // The typed number is finite already, but valueFunction may turn it into one that is not; the
    // Param then keeps its value.
    if (std::isfinite(value)) {
      editValue(value);
      SetValue(normalized());
      SetDirty(true);
    }
  }
  textEntryOpen_ = false;
  // Stamped for rejected text as well, so OnMouseUp ignores clicks for kTextEntryBlock seconds
  // either way.
  textEntryClosed_ = secondsSinceStart();
}

// Nothing typed reached the Param, so no completion time blocks the next click.
void KnobWidget::OnTextEntryCancelled(int) { textEntryOpen_ = false; }

bool KnobWidget::IsHit(float x, float y) const {
  // Written as a negated test so that a NaN width is refused along with zero and negative ones.
  if (!visible_ || !(mRECT.W() > 0.f)) return false;
  return mTargetRECT.Contains(x, y);
}

// The base is passed false whatever the caller asked: values travel through setEditValue, and the
// action is called here. The control value is refreshed first, so the action sees the current
// position.
void KnobWidget::SetDirty(bool triggerAction, int valIdx) {
  if (triggerAction && param_ != nullptr) SetValue(normalized());
  Widget::SetDirty(false, valIdx);
  if (triggerAction && GetActionFunction()) GetActionFunction()(this);
}

void KnobWidget::onDisplayTick() {
  if (param_ == nullptr) return;
  const double now = secondsSinceStart();
  if (changeStamp_ >= 0.0 && now - changeStamp_ > kStampSeconds) {
    changeStamp_ = -1.0;
    SetDirty(false);
  }
  // At most one entry per click: the due time is cleared after the attempt, even if openTextEntry
  // declined.
  if (textEntryDue_ > 0.0 && now >= textEntryDue_) {
    openTextEntry();
    textEntryDue_ = -1.0;
    return;
  }
  const bool heard = param_->heardFlag != 0;
  const float nv = clamp01(normalized());
  const float hv = clamp01(param_->toNormalized(heard ? param_->heardValue.load() : param_->value.load()));
  // Compares with the last accepted positions, not with the previous tick, so slow drift adds up:
  // three ticks of 0.0004 make 0.0012 and ask for a redraw, while one alone does not.
  if (std::fabs(nv - shownValue_) > kRedrawStep || std::fabs(hv - lastHeardValue_) > kRedrawStep ||
      heard != lastHeardFlag_) {
    lastHeardValue_ = hv;
    lastHeardFlag_ = heard;
    SetDirty(false);
  } else if (!IsHidden()) {
    animationClock_ = now;  // the next animation starts from a short step
  }
  const char* name = param_->name != nullptr ? param_->name : "";
  if (labelCache_ != name) {  // compared in place: no string made on every tick
    labelCache_ = name;
    SetDirty(false);
  }
}
