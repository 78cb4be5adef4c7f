// DrumTrackUI: one track's row in the left-hand column: its coloured background under the
// state's overlay and the track number, dimmed while the track is silenced. A press runs the
// action (the editor selects the track). UI thread.
#pragma once

#include <string>

#include "ui/toolkit/Widget.h"

class DrumTrackUI : public Widget {
 public:
  // Style name "track_"; the editor passes text size 18.
  DrumTrackUI(const iplug::igraphics::IRECT& bounds, int track, int textSize,
              iplug::igraphics::IActionFunction action = nullptr);

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void Draw(iplug::igraphics::IGraphics& g) override;

  int textSize;
  int track;
  int state = 0;       // 0 "off", 1 "neutral", 2 "on" (set by the editor)
  bool muted = false;  // silenced by mute or solo (set by the display tick)
  const char* font = "mainFont";  // null: the framework's default face
  std::string colourKey;          // "track1" to "track8"
};
