// TopBar: its layout (editor pixels at scale 1: left, top, right, bottom), its build and the
// preset name's part of the display tick. UI thread.
#include "ui/editor/TopBar.h"

#include <cctype>
#include <cmath>
#include <string>

#include "framework/igraphics/IGraphics.h"
#include "plugin/EditorPort.h"
#include "plugin/Paths.h"
#include "ui/editor/EditorDecisions.h"
#include "ui/editor/EditorDrawing.h"
#include "ui/editor/TambrelGUI.h"
#include "ui/toolkit/Buttons.h"
#include "ui/toolkit/DiceButton.h"
#include "ui/toolkit/DirDropDown.h"
#include "ui/toolkit/Meters.h"
#include "ui/toolkit/StyledLabel.h"
#include "ui/toolkit/SvgButton.h"

using iplug::igraphics::IColor;
using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

namespace {

// ---- Layout
constexpr EditorRect kTopFade{0, 0, 792, 40};
constexpr EditorRect kBottomFade{0, 538, 792, 602};  // under the bottom bar's controls
constexpr EditorRect kLogo{0, 0, 100, 40};
constexpr EditorRect kColumnHeader{0, 40, 136, 74};
constexpr EditorRect kSettingsMenu{0, 0, 100, 40};  // over the logo
constexpr EditorRect kPresetSelector{596, 8, 756, 32};
constexpr EditorRect kDice{760, 8, 784, 32};
// View tabs: as wide as their measured labels plus the padding, from the left edge on.
constexpr float kViewTabsLeft = 172.f;
constexpr float kViewTabTop = 2.f;
// Tabs are laid out from left to right: a label measured at 61.3 gives a tab 61 + 16 = 77 wide, so
// the first tab spans 172 to 249 and the second starts at 249 + 12 = 261.
constexpr float kViewTabHeight = 36.f;
constexpr float kViewTabPadding = 16.f;  // added to the measured label width
constexpr float kViewTabSpacing = 12.f;
constexpr float kViewTabTextSize = 17.f;
constexpr float kLogoScale = 0.8f;

// The index is the view number that the tab hands to setView and that showView compares against,
// so this order has to match the view constants, and the help keys below have to keep the same
// order.
constexpr const char* kViewNames[4] = {"sound", "sequence", "modulate", "mix"};
constexpr const char* kViewHelpKeys[4] = {"Sound View", "Sequence View", "Modulate View", "Mix View"};

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Needs the editor attached to its graphics, since GetUI is dereferenced at once to load the logo
// and measure the labels. Meant to run once: a second run would append four more tabs to
// viewTabs_.
void TopBar::build() {
  IGraphics& g = *gui_.GetUI();
  gui_.AddChildControl(new FadeBox(toIRECT(kTopFade), "top", FadeBox::kTop | FadeBox::kBottom));
  gui_.AddChildControl(new FadeBox(toIRECT(kBottomFade), "bottom", FadeBox::kTop | FadeBox::kBottom));

  auto* logoView = new SvgView(toIRECT(kLogo), loadSvgResource(g, editorResource(kResLogo)), "logo", kLogoScale);
  logoView->setHelpKey("Logo");
  logo_ = static_cast<SvgView*>(gui_.AddChildControl(logoView));
  gui_.AddChildControl(new StyledRect(toIRECT(kColumnHeader), "label", 0.f, 0.f));

  // Added after the logo, so the menu lies above it in the same rectangle and takes the clicks
  // there.
  auto* settings = new DirDropDown(toIRECT(kSettingsMenu), "", [this](IControl* c) { gui_.onSettingsMenuItem(c); },
                                   DirDropDown::kNoArrows);
  settings->setFolder(dataFolderPath(), ".txt");
  settings->setPathFilter("Theme/");
  settings->setColors(IColor(0, 0, 0, 0), IColor(0, 0, 0, 0), IColor(0, 0, 0, 0));  // only the logo shows
  settings->setBeforeOpen([this](DirDropDown& menu) { gui_.buildSettingsMenu(menu); });
  settings->setHelpKey("Logo");
  settingsMenu_ = static_cast<DirDropDown*>(gui_.AddChildControl(settings));

  float x = kViewTabsLeft;
  for (int k = 0; k < 4; ++k) {
    const std::string label = upper(kViewNames[k]);
    IRECT bounds;
    // Size and font have to match what the tab is given below, or the width would be worked out
    // for a different text than the one drawn.
    const float measured = g.MeasureText(IText(kViewTabTextSize, IColor(255, 0, 0, 0), "bigFont"), label.c_str(), bounds);
    // Adding 0.5 before floor rounds to the nearest whole pixel, which keeps the edges of the
    // following tabs on whole pixels too.
    const float w = std::floor(measured + 0.5f) + kViewTabPadding;
    auto* tab = new TabButton(makeGridRect(x, kViewTabTop, w, kViewTabHeight, 1.f), label, "bigFont",
                              [this, k](IControl*) { gui_.setView(k); });
    tab->setTextSize(kViewTabTextSize);
    tab->setHelpKey(kViewHelpKeys[k]);
    viewTabs_.push_back(static_cast<TabButton*>(gui_.AddChildControl(tab)));
    x += w + kViewTabSpacing;
  }

  auto* presets = new DirDropDown(toIRECT(kPresetSelector), "preset", [this](IControl* c) { gui_.onPresetMenuItem(c); },
                                  DirDropDown::kArrowsRight);
  presets->setFolder(presetsFolderPath(), ".orvek");
  presets->extraItems() = {"Save Preset", "Show Folder"};
  presets->setHelpKey("Preset Selector");
  presetSelector_ = static_cast<DirDropDown*>(gui_.AddChildControl(presets));

  auto* dice = new DiceButton(toIRECT(kDice), [this](IControl* c) { onRandomDice(c); });
  dice->setHelpKey("Random Dice");
  diceButton_ = static_cast<DiceButton*>(gui_.AddChildControl(dice));
}

// A view outside 0 to 3 matches no tab and so turns all four off.
void TopBar::showView(int view) {
  showSelectedTab(viewTabs_, view, "topTab");
}

// Does nothing until build has made the selector. An empty name leaves the last shown name and its
// mark as they are.
void TopBar::tickPresetName() {
  if (!presetSelector_) return;
  const std::string name = port_.presetName();
  if (name.empty()) return;
  const EditCounts counts = port_.editCounts();
  presetSelector_->setSelection(name);
  presetSelector_->setModified(presetModified(counts.modifications, counts.sequencerEdits, counts.savedSequencerEdits));
}

// The cast gives null for a null caller or another kind of control, and then nothing happens.
// Modes other than 1 to 3 are dropped before the cast to DiceMode, so randomize gets no number
// from outside that range.
void TopBar::onRandomDice(IControl* caller) {
  auto* dice = dynamic_cast<DiceButton*>(caller);
  if (!dice) return;
  const int mode = dice->mode();
  if (mode >= 1 && mode <= 3) port_.randomize(static_cast<DiceMode>(mode));
}
