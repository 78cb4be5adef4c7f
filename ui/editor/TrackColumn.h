// TrackColumn: the column of the eight tracks down the editor's left side: its backgrounds (and
// the four views' backdrops, which the theme blends in the same two layers), the KIT and TONAL
// tabs, each track's row, mute and solo buttons and wave button, and the tonal panel with its
// knobs. It owns these controls, runs their actions and the thumbnails' part of the display tick.
// UI thread.
#pragma once

#include <string>
#include <vector>

#include "framework/igraphics/IControl.h"
#include "model/EngineParams.h"
#include "ui/editor/EditorGeometry.h"

class DrumTrackUI;
class EditorPort;
class KnobWidget;
class SimpleRect;
class StyledRect;
class TabButton;
class TambrelGUI;
class TextButton;
class WaveButton;
struct DisplaySnapshot;

class TrackColumn {
 public:
  static constexpr int kRows = kTrackCount;

  TrackColumn(TambrelGUI& gui, EditorPort& port) : gui_(gui), port_(port) {}

  // The backgrounds, the play-mode tabs, then the rows and the tonal panel.
  void build();
  // The rows' states for the view, play mode and selected track; rows, wave buttons and the
  // tonal panel marked dirty.
  void refreshRows(int view, bool tonal, int selectedTrack);
  void refreshMuteSolo(unsigned muteMask, int soloTrack);
  // Kit (0) or tonal (1) mode: the tabs, the buttons hidden in tonal mode, the rows beside the
  // tonal panel.
  void showPlayMode(int mode);
  // The tonal panel takes the selected track's colour.
  void setTonalColour(const std::string& colourKey);
  // The display tick: thumbnails, voice activity and mute marks (now: seconds).
  void tick(const DisplaySnapshot& display, double now);

  void onPlayModeTab(int mode, iplug::igraphics::IControl* caller);  // 0 KIT, 1 TONAL
  void onTrackRowClicked(int track, iplug::igraphics::IControl* caller);
  void onMuteButton(int track, iplug::igraphics::IControl* caller);
  void onSoloButton(int track, iplug::igraphics::IControl* caller);
  void onWaveButton(int track, iplug::igraphics::IControl* caller);

  const std::vector<DrumTrackUI*>& trackRows() const { return trackRows_; }  // track order 0 to 7
  WaveButton* waveButton(int track) const { return waveButtons_[track]; }
  const std::vector<TextButton*>& muteButtons() const { return muteButtons_; }
  const std::vector<TextButton*>& soloButtons() const { return soloButtons_; }
  const std::vector<TabButton*>& playModeTabs() const { return playModeTabs_; }  // KIT, TONAL
  SimpleRect* tonalPanel() const { return tonalPanel_; }
  const std::vector<KnobWidget*>& tonalKnobs() const { return tonalKnobs_; }
  StyledRect* trackColumnBox() const { return trackColumnBox_; }

 private:
  void buildBackgrounds();
  void buildRows();

  TambrelGUI& gui_;
  EditorPort& port_;
  StyledRect* trackColumnBox_ = nullptr;
  std::vector<TabButton*> playModeTabs_;
  std::vector<DrumTrackUI*> trackRows_;
  WaveButton* waveButtons_[kRows] = {};
  std::vector<TextButton*> muteButtons_;
  std::vector<TextButton*> soloButtons_;
  SimpleRect* tonalPanel_ = nullptr;
  std::vector<KnobWidget*> tonalKnobs_;
};
