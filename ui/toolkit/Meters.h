// Passive widgets: FadeBox (a panel with soft edge gradients and edge lines), LevelMeterUI (one or
// two level bars read from memory the audio thread writes) and ToolSizeOverlay (the blob tool's
// size as two circles). UI thread only, except where LevelMeterUI reads its levels.
#pragma once

#include "core/Relaxed.h"
#include "ui/toolkit/Widget.h"

class FadeBox : public Widget {
 public:
  enum Edges : int { kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

  FadeBox(const iplug::igraphics::IRECT& bounds, std::string styleName, int edges);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsHit(float, float) const override { return false; }

 private:
  int edges_;  // bit mask of Edges
};

class LevelMeterUI : public Widget {
 public:
  // levels: count (1 or 2) values the audio thread writes (the engine's and the effect slots'
  // meters), read relaxed without a lock; a stale value shows for one frame.
  LevelMeterUI(const iplug::igraphics::IRECT& bounds, const Relaxed<float>* levels, int count,
               std::string styleName);
  void Draw(iplug::igraphics::IGraphics& g) override;
  // Redraws while an input level changed or a falling level is still decaying.
  void onDisplayTick() override;

  // -1: vertical when taller than wide, else horizontal; 0 horizontal; 1 vertical.
  void setOrientation(int orientation) { orientation_ = orientation; }
  void setGaps(float barGap, float segmentGap) {  // pixels
    barGap_ = barGap;
    segmentGap_ = segmentGap;
  }
  float shown(int bar) const { return shown_[bar]; }

 private:
  double lastDrawSeconds_ = -1.0;  // secondsSinceStart at the last draw
  const Relaxed<float>* levels_;   // not owned
  float shown_[2] = {0.f, 0.f};        // levels as drawn
  float seen_[2] = {0.f, 0.f};         // input levels at the end of the last draw
  float shownBefore_[2] = {0.f, 0.f};  // shown levels at the start of the last draw
  int count_;
  int orientation_ = -1;
  float barGap_ = 1.f;      // pixels between bars
  float segmentGap_ = 1.f;  // pixels between a bar's two segments
};

// The shown level after a draw dt seconds after the previous one: a rise shows at once, a fall
// moves the fraction dt of the way (and settles within 0.001).
float meterFollow(float shown, float input, float dt);

class ToolSizeOverlay : public Widget {
 public:
  explicit ToolSizeOverlay(const iplug::igraphics::IRECT& bounds);  // hidden at first
  // Hidden for radius <= 0, shown otherwise; redraws.
  void setCircle(float x, float y, float radius);
  void Draw(iplug::igraphics::IGraphics& g) override;
  bool IsHit(float, float) const override { return false; }

 private:
  float x_ = 0.f;
  float y_ = 0.f;
  float radius_ = 0.f;
};
