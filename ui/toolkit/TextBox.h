// TextBox: a themed box showing a longer text wrapped at spaces to a fixed width (the help box).
// Setting a text that does not fit lays the box out again around the text, anchored at the box's
// own top-left corner, so the same text always gives the same rectangle. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "ui/toolkit/Widget.h"

// (L - h, T + min(0, h - o), R + h, B + o + h) with h = blur / 2: the area a box's shadow covers.
iplug::igraphics::IRECT expandRect(const iplug::igraphics::IRECT& r, float shadowOffset,
                                   float shadowBlur);

class TextBox : public Widget {
 public:
  // textSize, inset and shadowSize in pixels; lines wrap to the width of bounds.
  TextBox(const iplug::igraphics::IRECT& bounds, std::string styleName, float textSize, float inset,
          float shadowSize);

  // valign: 0 top, 1 middle, 2 bottom (else top) of the text block against the anchor. With fit,
  // or when the text does not fit the box, the box is laid out around the text. Returns the
  // control's draw rectangle.
  iplug::igraphics::IRECT setText(const std::string& text, bool fit, int valign);
  // Breaks text to the width of r; returns the widest line's width.
  float wrapLines(iplug::igraphics::IGraphics& g, const iplug::igraphics::IText& style,
                  const std::string& text, const iplug::igraphics::IRECT& r,
                  std::vector<std::string>& lines) const;
  void Draw(iplug::igraphics::IGraphics& g) override;

  const std::vector<std::string>& lines() const { return lines_; }
  const std::string& text() const { return text_; }
  const iplug::igraphics::IRECT& boxRect() const { return boxRect_; }
  float lineHeight() const { return lineHeight_; }

 private:
  std::string fontName_ = "mainFont";
  float textSize_;
  float inset_;
  float shadowSize_;
  float halfShadow_;
  float lineHeight_ = 0.f;  // measured once, at the first text
  float wrapWidth_;         // the constructor's bounds width
  int valign_ = 0;
  int align_ = 0;  // EAlign; lines are left-aligned
  iplug::igraphics::IRECT boxRect_;
  float anchorOffset_;  // the text block's anchor below the box's top edge (inset at first)
  std::string text_;
  std::vector<std::string> lines_;
};
