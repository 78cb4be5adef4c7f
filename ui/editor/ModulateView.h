// ModulateView: the Modulate View (view group 2): the eight modulation slots, the envelope editor
// with its tabs and knobs, and the LFO-shape editor with its tabs and knobs. It owns these
// controls, runs their actions and the dots' and trail's part of the display tick. UI thread.
#pragma once

#include <vector>

#include "framework/igraphics/IControl.h"

class EditorPort;
class EnvEditor;
class KnobWidget;
class TabButton;
class TambrelGUI;
class WaveEditor;
struct DisplaySnapshot;

class ModulateView {
 public:
  ModulateView(TambrelGUI& gui, EditorPort& port) : gui_(gui), port_(port) {}

  void build();
  // After a track refresh: the Rate or Beat Rate knob for the LFO shown.
  void refreshLfoMode();
  // The display tick: the LFO-shape dots and the envelope trail.
  void tick(const DisplaySnapshot& display);

  void onEnvEditorChanged(iplug::igraphics::IControl* caller);
  void onEnvTab(int envelope, iplug::igraphics::IControl* caller);
  void onEnvParamChanged(iplug::igraphics::IControl* caller);
  void onLfoTab(int lfo, iplug::igraphics::IControl* caller);
  void onLfoParamChanged(iplug::igraphics::IControl* caller);
  void onLfoModeChanged(iplug::igraphics::IControl* caller);

  EnvEditor* envEditor() const { return envEditor_; }
  const std::vector<TabButton*>& envTabs() const { return envTabs_; }
  const std::vector<KnobWidget*>& envKnobs() const { return envKnobs_; }
  WaveEditor* lfoEditor() const { return lfoEditor_; }
  const std::vector<TabButton*>& lfoTabs() const { return lfoTabs_; }
  const std::vector<KnobWidget*>& lfoKnobs() const { return lfoKnobs_; }

 private:
  void buildModSlots();
  void buildEnvelopes();
  void buildLfos();

  TambrelGUI& gui_;
  EditorPort& port_;
  EnvEditor* envEditor_ = nullptr;
  std::vector<TabButton*> envTabs_;
  std::vector<KnobWidget*> envKnobs_;
  WaveEditor* lfoEditor_ = nullptr;
  std::vector<TabButton*> lfoTabs_;
  std::vector<KnobWidget*> lfoKnobs_;
};
