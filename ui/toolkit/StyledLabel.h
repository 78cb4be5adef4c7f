// StyledLabel: a text on a themed box; StyledRect: a themed box with an optional drop shadow and
// a second style shown while its value is on. Both ignore the mouse until hits are enabled; then
// a click fires their action. UI thread only.
#pragma once

#include <string>

#include "ui/toolkit/Widget.h"

// Half-open hit test of a target rectangle: left <= x < right, top <= y < bottom; never for an
// all-zero rectangle.
bool hitsTarget(const iplug::igraphics::IRECT& target, float x, float y);

class StyledLabel : public Widget {
 public:
  // textSize 0 or less: 0.8 x the smaller side; an empty fontName means "mainFont".
  StyledLabel(const iplug::igraphics::IRECT& bounds, std::string text, std::string styleName,
              float textSize, int align, int valign, float textInset, std::string fontName);

  void setText(std::string text);
  const std::string& text() const { return text_; }
  void setAngle(float degrees) { angle_ = degrees; }
  void setOpacity(float opacity) { opacity_ = opacity; }
  void enableHits(bool enable) { hitsEnabled_ = enable; }
  // Which of press and release fire the action (press only, by default).
  void setTriggers(bool onDown, bool onUp) {
    triggerOnDown_ = onDown;
    triggerOnUp_ = onUp;
  }

  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsHit(float x, float y) const override { return hitsEnabled_ && hitsTarget(mTargetRECT, x, y); }
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;

 private:
  std::string text_;
  std::string fontName_;
  float textSize_;
  float textInset_;
  float angle_ = 0.f;    // degrees
  float opacity_ = 1.f;  // multiplies the text colour's alpha
  int align_;   // EAlign
  int valign_;  // EVAlign
  bool hitsEnabled_ = false;
  bool triggerOnDown_ = true;
  bool triggerOnUp_ = false;
};

class StyledRect : public iplug::igraphics::IControl {
 public:
  // The draw rectangle covers the bounds and the shadow; the hit area stays the bounds. blur >= 0.
  StyledRect(const iplug::igraphics::IRECT& bounds, std::string styleName, float shadowOffset,
             float shadowBlur);

  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsHit(float x, float y) const override { return hitsEnabled_ && hitsTarget(mTargetRECT, x, y); }
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;

  void setStyleName(std::string name) { styleName_ = std::move(name); }
  void setOnStyleName(std::string name) { onStyleName_ = std::move(name); }
  void setCornerFallback(float corner) { cornerFallback_ = corner; }
  void enableHits(bool enable) { hitsEnabled_ = enable; }

 private:
  std::string styleName_;
  std::string onStyleName_;      // shown while the value is above 0, when set
  float cornerFallback_ = -1.f;  // square corners unless the theme gives "_corner"
  float shadowOffset_;
  float shadowBlur_;
  bool hitsEnabled_ = false;
  float insets_[4] = {0.f, 0.f, 0.f, 0.f};  // draw rectangle minus bounds: left, top, right, bottom
};
