// TopBar: the bar across the top of the editor (the logo with the settings menu under it, the
// view tabs, the preset selector and the dice) and the bottom bar's backdrop under it in the
// drawing order. It owns these controls; the editor's menus act for the two drop-downs. UI thread.
#pragma once

#include <vector>

#include "framework/igraphics/IControl.h"

class DiceButton;
class DirDropDown;
class EditorPort;
class SvgView;
class TabButton;
class TambrelGUI;

class TopBar {
 public:
  TopBar(TambrelGUI& gui, EditorPort& port) : gui_(gui), port_(port) {}

  // The first controls of the editor, in the order they are drawn.
  void build();
  // Tab view is on, the others off.
  void showView(int view);
  // The display tick: the preset name and its "*".
  void tickPresetName();

  void onRandomDice(iplug::igraphics::IControl* caller);

  SvgView* logo() const { return logo_; }
  DirDropDown* settingsMenu() const { return settingsMenu_; }
  const std::vector<TabButton*>& viewTabs() const { return viewTabs_; }  // Sound, Sequence, Modulate, Mix
  DirDropDown* presetSelector() const { return presetSelector_; }
  DiceButton* diceButton() const { return diceButton_; }

 private:
  TambrelGUI& gui_;
  EditorPort& port_;
  SvgView* logo_ = nullptr;
  DirDropDown* settingsMenu_ = nullptr;
  std::vector<TabButton*> viewTabs_;
  DirDropDown* presetSelector_ = nullptr;
  DiceButton* diceButton_ = nullptr;
};
