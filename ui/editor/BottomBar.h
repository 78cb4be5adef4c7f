// BottomBar: the bar along the bottom of the editor (the five macro knobs, the main meter, BPM,
// Host Sync and play) with the help box, and the overlays above every view (the tool-size circle,
// the style-help label). It owns these controls, runs their actions and the help box's part of
// the display tick. UI thread.
#pragma once

#include <cstdint>

#include "framework/igraphics/IControl.h"

class EditorPort;
class StyledLabel;
class SvgButton;
class TambrelGUI;
class TextBox;
class ToolSizeOverlay;
struct DisplaySnapshot;
struct Param;

class BottomBar {
 public:
  BottomBar(TambrelGUI& gui, EditorPort& port) : gui_(gui), port_(port) {}

  void build();
  // The display tick: the help box and the style-help label follow the hovered control.
  void tickHelp(iplug::igraphics::IGraphics& g);
  // The display tick: the play button shows the sequencer's flag.
  void tickPlayButton(const DisplaySnapshot& display);

  void onPlayButton(iplug::igraphics::IControl* caller);
  void onHostSyncButton(Param* hostSync, iplug::igraphics::IControl* caller);

  SvgButton* playButton() const { return playButton_; }
  TextBox* helpBox() const { return helpBox_; }
  ToolSizeOverlay* toolSizeOverlay() const { return toolSizeOverlay_; }
  StyledLabel* styleHelpLabel() const { return styleHelpLabel_; }

  int32_t lastHoveredControl = -1;  // index into the graphics context's controls

 private:
  TambrelGUI& gui_;
  EditorPort& port_;
  SvgButton* playButton_ = nullptr;
  TextBox* helpBox_ = nullptr;
  ToolSizeOverlay* toolSizeOverlay_ = nullptr;
  StyledLabel* styleHelpLabel_ = nullptr;
};
