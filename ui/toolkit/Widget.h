// Widget: the base of the program's own controls (a drop handler, a style name naming its theme
// keys, a help key, and three operations the editor calls on every widget); SimpleRect, a
// themed colour strip; SvgView, a passive themed icon. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "framework/igraphics/IControl.h"
#include "framework/igraphics/IGraphicsStructs.h"

class StyleOwner;

namespace iplug {
namespace igraphics {
class IGraphics;
}
}  // namespace iplug

// The theme store behind a graphics context: its delegate when that is a StyleOwner, else the
// store of the StyleHolder attached with StyleHolder::kTag (the editor window); null when there
// is neither.
StyleOwner* getStyleOwner(const iplug::igraphics::IGraphics& graphics);
// The same through a control's graphics context (null before attachment).
StyleOwner* getStyleOwner(const iplug::igraphics::IControl& control);

class Widget : public iplug::igraphics::IControl {
 public:
  using DropHandler = std::function<void(Widget* sender, const char* utf8Path)>;

  // No host parameter; bounds is both the draw and the target rectangle.
  explicit Widget(const iplug::igraphics::IRECT& bounds,
                  iplug::igraphics::IActionFunction action = nullptr);

  // Forwards to the drop handler, when one is installed.
  void OnDrop(const char* utf8Path) override;
  // As IControl's: marks dirty; with triggerAction sends bound values and runs the action at once.
  void SetDirty(bool triggerAction = true, int valIdx = iplug::igraphics::kNoValIdx) override;

  // Once per display refresh while attached and not hidden.
  virtual void onDisplayTick() {}
  virtual std::string getHelpKey() { return helpKey_; }
  // Clears the hover state, moves both rectangles to r, OnResize, then a redraw.
  virtual void setBounds(const iplug::igraphics::IRECT& r);

  void setHelpKey(std::string key) { helpKey_ = std::move(key); }
  void setDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }
  const std::string& styleName() const { return styleName_; }
  void setStyleName(std::string name) { styleName_ = std::move(name); }

 protected:
  DropHandler dropHandler_;
  std::string styleName_;  // prefix of every theme key this control reads
  std::string helpKey_;
};

// Fills its rectangle with the colour keyed by the style name itself (opaque grey without one).
class SimpleRect : public iplug::igraphics::IControl {
 public:
  SimpleRect(const iplug::igraphics::IRECT& bounds, std::string styleName);
  void Draw(iplug::igraphics::IGraphics& g) override;
  const std::string& styleName() const { return styleName_; }
  void setStyleName(std::string name) { styleName_ = std::move(name); }

 private:
  std::string styleName_;
};

// The box of size (k w, k h) centred in bounds, with k = min(H / h, W / w) x scale for an icon of
// w x h; an empty box at the centre when the icon has no size (it failed to load).
iplug::igraphics::IRECT fitIconBox(const iplug::igraphics::IRECT& bounds, float iconWidth,
                                   float iconHeight, float scale);

// An icon in the style name's colour on an optional "_bg" fill; never hit.
class SvgView : public Widget {
 public:
  SvgView(const iplug::igraphics::IRECT& bounds, const iplug::igraphics::ISVG& icon,
          std::string styleName, float scale);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsHit(float, float) const override { return false; }

 private:
  float scale_;  // fraction of the box the icon may fill
  iplug::igraphics::ISVG icon_;  // not owned
};
