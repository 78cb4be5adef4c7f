// Plain buttons: OnButton (a round on/off switch bound to a Param), TabButton (a text tab firing
// its action) and TextButton (a text button with an optional toggle, an own click function and a
// pressed look). UI thread only.
#pragma once

#include <string>
#include <vector>

#include "core/Param.h"
#include "ui/toolkit/Widget.h"

class OnButton : public Widget {
 public:
  // param: not owned. Changes reach the host and engine through the Param's listener.
  OnButton(const iplug::igraphics::IRECT& bounds, Param* param, std::string styleName);
  // 0 becomes 1, anything else 0.
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;

 private:
  Param* param_;
};

class TabButton : public Widget {
 public:
  TabButton(const iplug::igraphics::IRECT& bounds, std::string text, std::string fontName,
            iplug::igraphics::IActionFunction action);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  void setTextSize(float size) { textSize_ = size; }  // 0 or less: 0.8 x the height
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string fontName_;  // a font id
  float textSize_ = 0.f;
};

// Shows tab selected as chosen and the others not: value 1 or 0, style styleBase + "_on" or
// "_off", redrawn.
void showSelectedTab(const std::vector<TabButton*>& tabs, int selected, const std::string& styleBase);

class TextButton : public Widget {
 public:
  // toggle non-zero: a two-state button whose control value flips on every press.
  TextButton(const iplug::igraphics::IRECT& bounds, std::string text, std::string styleName,
             iplug::igraphics::IActionFunction onClick, int toggle);
  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;

  void setText(std::string text) { text_ = std::move(text); }
  void setTextSize(float size) { textSize_ = size; }  // below 0: 0.8 x one line's height
  void setFontName(const char* font) { fontName_ = font; }  // a font id that outlives the button
  bool pressed() const { return pressed_; }

 private:
  int toggle_;
  const char* fontName_ = "mainFont";
  float textSize_ = -1.f;
  iplug::igraphics::IActionFunction onClick_;
  std::string text_;  // lines separated by line feeds
  bool pressed_ = false;
};
