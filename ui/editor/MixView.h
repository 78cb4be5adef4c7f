// MixView: the Mix View (view group 3): a row of mixer knobs per track and the four effect slots
// with their meters. It owns these controls, runs the effect type's action and the rows' dimming
// in the display tick. UI thread.
#pragma once

#include <vector>

#include "framework/igraphics/IControl.h"

class EditorPort;
class KnobWidget;
class TambrelGUI;
struct DisplaySnapshot;

class MixView {
 public:
  MixView(TambrelGUI& gui, EditorPort& port) : gui_(gui), port_(port) {}

  void build();
  // The display tick while the view shows: rows that are not heard are dimmed.
  void tick(const DisplaySnapshot& display);

  void onFxTypeChanged(iplug::igraphics::IControl* slotBox, iplug::igraphics::IControl* caller);

  // Eight rows, one per track, each in column order.
  const std::vector<std::vector<KnobWidget*>>& knobRows() const { return knobRows_; }

 private:
  void buildTrackRows();
  void buildFxSlots();

  TambrelGUI& gui_;
  EditorPort& port_;
  std::vector<std::vector<KnobWidget*>> knobRows_;
};
