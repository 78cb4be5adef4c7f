// The dice button.
#include "ui/toolkit/DiceButton.h"

#include <cstdlib>

#include "framework/igraphics/IGraphics.h"
#include "ui/toolkit/DiceFace.h"
#include "ui/toolkit/StyleOwner.h"

using iplug::igraphics::IColor;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IPopupMenu;
using iplug::igraphics::IRECT;

DiceButton::DiceButton(const IRECT& bounds, iplug::igraphics::IActionFunction action)
    : Widget(bounds, std::move(action)) {
  styleName_ = "dice_";
}

void DiceButton::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // Any press without the right button rolls. mode_ is set before SetDirty(true), because the
  // action reads it through mode().
  if (!mod.R) {
    mode_ = kFullRandom;
    rollTicks_ = kRollTicks;
    SetDirty(true);
    return;
  }
  // The menu is a member and is refilled on each right click; without Clear the items would pile
  // up.
  menu_.Clear();
  // The tags are Mode values, so the callback can store the chosen tag as the mode directly.
  menu_.AddItem("Random sounds", -1, IPopupMenu::Item::kNoFlags, kRandomSounds);
  menu_.AddItem("Random sequence", -1, IPopupMenu::Item::kNoFlags, kRandomSequence);
  menu_.SetFunction([this](IPopupMenu* menu) {
    const IPopupMenu::Item* chosen = menu != nullptr ? menu->GetChosenItem() : nullptr;
    // Without a chosen item the mode stays as it was and no action fires.
    if (chosen == nullptr) return;
    mode_ = chosen->GetTag();
    SetDirty(true);
  });
  if (IGraphics* ui = GetUI()) ui->CreatePopupMenu(*this, menu_, IRECT(x, y, x + 1.f, y + 1.f));
}

void DiceButton::onDisplayTick() {
  if (rollTicks_ >= 1) {
    --rollTicks_;
    face_ = std::rand() % 6;
    SetDirty(false);
  }
  // Runs on every tick, rolling or not, so a mode lasts at most until the next tick.
  mode_ = kNone;
}

void DiceButton::Draw(IGraphics& g) {
  const StyleOwner* style = getStyleOwner(g);
  if (style == nullptr) return;
  const float corner = style->getValue(styleName_ + "corner", 0.f);
  const float border = style->getValue(styleName_ + "border", 0.f);
  g.FillRoundRect(style->getColor(styleName_ + "bg"), mRECT, corner);
  if (border > 0.f) {
    // Inset by half the stroke width so that the outline stays inside the bounds.
    g.DrawRoundRect(style->getColor(styleName_ + "border"), mRECT.GetPadded(-border / 2.f), corner, nullptr,
                    border);
  }
  const IColor dots = style->getColor(styleName_ + "dots");
  // Half the width serves both axes, so the pips are centred only in a square button. At width 40,
  // h is 20, the pip radius 3, and the columns lie 10, 20 and 30 from the left.
  const float h = (mRECT.R - mRECT.L) / 2.f;
  const float d = 0.15f * h;
  const int r1 = std::rand();
  const int r2 = std::rand();
  const float jx = diceJitter(r1, rollTicks_, d);
  const float jy = diceJitter(r2, rollTicks_, d);
  for (const int cell : dicePipCells(face_)) {
    // Cells count row by row through a 3 x 3 grid: cell 5 is column 2, row 1.
    const int column = cell % 3;
    const int row = cell / 3;
    g.FillCircle(dots, mRECT.L + h + static_cast<float>(column - 1) * h / 2.f + jx,
                 mRECT.T + h + static_cast<float>(row - 1) * h / 2.f + jy, d);
  }
}
