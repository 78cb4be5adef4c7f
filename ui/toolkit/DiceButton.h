// DiceButton: the die of the top bar. A left click asks for a full random draw and rolls the die
// for four display ticks; a right click offers random sounds or a random sequence. The action
// reads mode(). UI thread only.
#pragma once

#include "framework/igraphics/IPopupMenu.h"
#include "ui/toolkit/Widget.h"

class DiceButton : public Widget {
 public:
  enum Mode : int { kNone = 0, kRandomSounds = 1, kRandomSequence = 2, kFullRandom = 3 };
  static constexpr int kRollTicks = 4;

  DiceButton(const iplug::igraphics::IRECT& bounds, iplug::igraphics::IActionFunction action);

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  // Advances a roll (a new face from rand() mod 6) and ends any mode.
  void onDisplayTick() override;

  // What the action was fired for; kNone outside the action's call.
  int mode() const { return mode_; }
  int face() const { return face_; }
  int rollTicks() const { return rollTicks_; }
  iplug::igraphics::IPopupMenu& menu() { return menu_; }

 private:
  int face_ = 2;       // 0..5; face k shows k + 1 pips
  int rollTicks_ = 0;  // display ticks of rolling still to show
  int mode_ = kNone;
  iplug::igraphics::IPopupMenu menu_;
};
