// WaveButton: a small picture of the loudness of a track's sound over time that plays the track
// while pressed and lights up along its length while the track's voices sound. The display tick
// writes its thumbnail and adds activity; the action sends the note. The arithmetic is in
// TrackRows. UI thread.
#pragma once

#include <vector>

#include "ui/editor/TrackRows.h"
#include "ui/toolkit/Widget.h"

class WaveButton : public Widget {
 public:
  // Style name "wave"; every press is a press (double clicks count as single clicks).
  WaveButton(const iplug::igraphics::IRECT& bounds, iplug::igraphics::IActionFunction action = nullptr);

  void setMuted(bool muted);
  // A bump around x (0 start .. 1 end) of the given width and strength; then a redraw.
  void addActivity(float x, float width, float amount);

  void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
  void OnMouseOut() override;
  void Draw(iplug::igraphics::IGraphics& g) override;

  int pressed = 0;  // 1 between press and release; the action reads it
  int active = 0;   // some activity was above 0 at the last drawing
  int hovered = 0;
  int muted = 0;
  int storedKey = -1;            // the display tick's: sound change count of the thumbnail
  double thumbnailTime = -100.0;  // the display tick's: when the thumbnail was rebuilt
  double lastDrawTime = -100.0;
  float storedWeight = -1.0f;     // the display tick's: blend weight of the thumbnail
  std::vector<float> thumbnail;   // 0..64 loudness values, largest at most 1
  std::vector<float> activity;    // 64 highlight strengths
};
