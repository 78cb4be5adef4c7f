// KnobWidget: the editor's one parameter control. Bound to one Param at a time (and to its host
// parameter when exported); drags with a speed-dependent gain and a residue that lets stepped
// Params and snap values work, click-to-toggle of two-valued Params, a value-name menu, typed
// values, double click to reset, and a per-display-tick refresh. Its look is one of ten types.
// It never writes its Param itself: every change is an edit (begin, set, end) through the
// plug-in's ParamEditor, which it finds through its editor delegate (a knob whose delegate is none
// edits its Param directly). UI thread only; reads the Param's heard value and flag (written by
// the audio thread) unlocked.
//
// Sections: types, construction and binding, framework overrides, settings, state.
#pragma once

#include <string>

#include "core/Param.h"
#include "core/ParamEditor.h"
#include "framework/igraphics/IPopupMenu.h"
#include "ui/toolkit/Widget.h"

class KnobWidget : public Widget {
 public:
  // ---- Types: look and drag style.
  enum Type : int {
    kBox = 0,            // themed box with a label
    kRotary = 1,         // rotary knob when tall enough, else box and label
    kVerticalBar = 2,    // a bar filling upward, value text while hovered or dragged
    kValueBox = 3,       // value text only
    kSlider = 4,         // horizontal slider, dragged by dX over its line
    kValueBar = 5,       // label under a value bar
    kSideBySide = 6,     // label left half, value right half
    kSideBySideFar = 7,  // the same, value aligned far and label near
    kLitButton = 8,      // label box lit in the track colour above 0.5
    kFullValueBar = 9,   // label and value over the full height
  };

  // Seconds and pixels that tell a click from a drag, and the pending text entry's delay.
  static constexpr float kClickPixels = 10.f;
  static constexpr double kClickSeconds = 0.2;
  static constexpr double kTextEntryDelay = 0.3;
  static constexpr double kTextEntryBlock = 0.5;  // after a completed entry, no click opens one
  static constexpr double kStampSeconds = 0.5;

  // ---- Construction and binding
  KnobWidget(const iplug::igraphics::IRECT& bounds, Param* param, Type type, std::string styleName,
             iplug::igraphics::IActionFunction action);
  ~KnobWidget() override;
  // Rebinds. A drag under way is ended first (its release dispatched, the host gesture closed and
  // the cursor shown), whatever the old Param; the drag residue starts again at 0.
  void setParam(Param* param);
  Param* param() const { return param_; }
  // A host change: redraw now and once more after kStampSeconds.
  void stampChange();
  double changeStamp() const { return changeStamp_; }  // seconds of the last stampChange
  // The help key, else the Param's name, else "".
  std::string getHelpKey() override;
  void onDisplayTick() override;
  // The drag step shared by press (phase 0), drag (1) and release (2).
  void updateFromDrag(float delta, int phase);

  // ---- Framework overrides
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnTextEntryCompletion(const char* text, int valIdx) override;
  void OnTextEntryCancelled(int valIdx) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsHit(float x, float y) const override;
  // With triggerAction the control value becomes the Param's normalised value first, then the
  // action runs. Nothing is sent to the host parameter from here: the edit already went through
  // the ParamEditor.
  void SetDirty(bool triggerAction = true, int valIdx = iplug::igraphics::kNoValIdx) override;

  // ---- Settings (the editor sets these after construction)
  Type type() const { return type_; }
  void setTrackColorKey(std::string key) { trackColorKey_ = std::move(key); }
  void setFonts(std::string label, std::string value) {
    labelFont_ = std::move(label);
    valueFont_ = std::move(value);
  }
  int parameterSlot = 0;  // the editor's offset of the Param in a track's group; not read here
  void setRowHeight(int pixels) { rowHeight_ = pixels; }
  void setTextSize(float size) { textSize_ = size; }
  void setValueRow(float height, float rightInset) {
    valueRowHeight_ = height;
    valueRightInset_ = rightInset;
  }
  void setShow(bool label, bool value, bool fill) {
    showLabel_ = label;
    showValue_ = value;
    showFill_ = fill;
  }
  void setHideCursorWhileDragging(bool hide) { hideCursor_ = hide; }
  void setDragSensitivity(float pixels) { dragSensitivity_ = pixels; }
  void setTextInset(float inset) { textInset_ = inset; }
  void setFillAlpha(float alpha) { fillAlpha_ = alpha; }
  float fillAlpha() const { return fillAlpha_; }
  void setArcSpan(float turns) { arcSpan_ = turns; }  // negative: by the knob's shape
  void setAlignments(int value, int label) {
    valueAlign_ = value;
    labelAlign_ = label;
  }
  void setPopupEnabled(bool enabled) { popupEnabled_ = enabled; }
  void setCentredArcs(bool centred) { centredArcs_ = centred; }
  void setVisible(bool visible) { visible_ = visible; }
  bool visible() const { return visible_; }

  // ---- State, for the editor and tests
  bool dragging() const { return dragging_; }
  bool textEntryOpen() const { return textEntryOpen_; }
  double textEntryDue() const { return textEntryDue_; }
  float dragResidue() const { return dragResidue_; }
  float shownValue() const { return shownValue_; }
  float sliderWidth() const { return sliderWidth_; }
  const iplug::igraphics::IRECT& valueRect() const { return valueRect_; }
  iplug::igraphics::IPopupMenu& menu() { return menu_; }

 private:
  bool isToggle() const;
  float normalized() const;  // of the Param's value
  void endDrag();
  // The edit path: begin (once per gesture), set, end; editValue is one whole edit.
  ParamEditor* editor() const;
  void beginEdit();
  void setEditValue(float value);
  void endEdit();
  void editValue(float value);
  void openValueMenu();
  void openTextEntry();

  Type type_;
  float shownValue_ = -1.f;
  float lastHeardValue_ = -1.f;
  float animationSpeed_ = 5.f;  // normalised units per second
  bool lastHeardFlag_ = false;
  std::string trackColorKey_;
  std::string labelFont_ = "mainFont";
  std::string valueFont_ = "mainFont";
  int rowHeight_ = -1;
  float textSize_ = 14.f;
  float valueRowHeight_ = -1.f;
  float valueRightInset_ = 0.f;
  bool showLabel_ = true;
  bool showValue_ = false;
  bool showFill_ = true;
  bool hideCursor_ = true;
  float dragSensitivity_ = 70.f;  // pixels of fast movement for the full range
  float textInset_ = 6.f;
  float fillAlpha_ = 1.f;
  float arcSpan_ = -1.f;
  int valueAlign_ = 1;
  int labelAlign_ = 1;
  bool popupEnabled_ = true;
  bool centredArcs_ = true;
  bool visible_ = true;
  float dragResidue_ = 0.f;
  float sliderWidth_ = 200.f;  // the drawn slider line's width (type 4)
  float dragDistance_ = 0.f;   // pixels moved since the press
  bool dragging_ = false;
  bool movedSincePress_ = false;  // the press's drag changed the Param (so the release acts)
  Param* editing_ = nullptr;      // the Param of the open edit (begun at the drag's first change)
  bool cursorHidden_ = false;
  bool textEntryOpen_ = false;
  double changeStamp_ = -1.0;  // seconds; -1: none
  double animationClock_ = -100.0;
  double lastDragTime_ = 0.0;
  double pressTime_ = 0.0;  // -1 after a double click
  double textEntryDue_ = -1.0;
  double textEntryClosed_ = -1.0;
  iplug::igraphics::IRECT valueRect_;
  iplug::igraphics::IPopupMenu menu_;
  std::string labelCache_;
  Param* param_ = nullptr;  // not owned
};
