// TambrelGUI: the editor window. One container over the whole 792 x 602 canvas that builds every
// control of the four views, keeps them grouped by view, and follows the plug-in once per display
// frame. UI thread only.
//
// Where each part lives:
//   ui/editor/TambrelGUI.cpp         construction, OnAttached, Draw, destruction, addControl,
//                                    makeGridRect, the resource loaders, the plug-in's seam
//   ui/editor/TopBar.*, TrackColumn.*, BottomBar.*
//                                    the shared bars (the bottom bar holds the help box)
//   ui/editor/SoundView.*, SequenceView.*, ModulateView.*, MixView.*
//                                    the four views: each builds and owns its controls, runs their
//                                    actions and its part of the display tick, and keeps its
//                                    layout as a table of named rectangles
//   ui/editor/TambrelGUITheme.cpp    loadTheme and the help map
//   ui/editor/TambrelGUIMenus.cpp    the settings, preset and sound-slot menus and their dialogs
//   ui/editor/TambrelGUIViews.cpp    view switching, play mode, track selection, the refreshes
//   ui/editor/TambrelGUITick.cpp     the display tick's order over the bars and views
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/IKeyPress.h"
#include "framework/igraphics/IControl.h"
#include "plugin/EditorPort.h"
#include "resources/Resources.h"
#include "ui/toolkit/StyleOwner.h"

class AnalyzeWizard;
class BottomBar;
class DirDropDown;
class MixView;
class ModulateView;
class SequenceView;
class SoundView;
class TopBar;
class TrackColumn;
class Widget;

namespace iplug {
namespace igraphics {
class IGraphics;
struct ISVG;
}  // namespace igraphics
}  // namespace iplug

// ---- Geometry shared by the layout and the tests (editor pixels at scale 1)
constexpr int kCanvasWidth = 792;
constexpr int kCanvasHeight = 602;
constexpr int kTopBarHeight = 40;
constexpr int kBottomBarTop = 538;
constexpr int kTrackColumnRight = 136;
constexpr int kTrackRowTop = 74;       // track 7's row; track t at 74 + 58 (7 - t)
constexpr int kTrackRowPitch = 58;
constexpr int kTrackRowHeight = 56;
constexpr int kTrackRows = 8;
// Top of track t's row in the track column (track 0 is the bottom row).
inline float trackRowTop(int track) {
  return static_cast<float>(kTrackRowTop + kTrackRowPitch * (kTrackRows - 1 - track));
}

// View groups.
enum ViewGroup : int { kSoundView = 0, kSequenceView = 1, kModulateView = 2, kMixView = 3, kDialogGroup = 4 };

// The built-in files the editor uses, in table order.
enum EditorResource : int {
  kResMainFont = 0, kResBoldFont, kResBlobVert, kResBlobDome, kResBlobGlass, kResEraser,
  kResFingerDrag, kResHelpStrings, kResLock, kResLockOpen, kResMagnet, kResPauseIcon, kResPlayIcon,
  kResReflectHori, kResReflectVert, kResStyleDefault, kResThemeDefault, kResUndo, kResUnundo,
  kResBigFont, kResLogo, kEditorResourceCount
};
// Entry k of the editor's resource table (its names in the order above); never null, but an
// entry whose file is missing from the build has size 0.
const ResourceEntry& editorResource(int k);
const char* editorResourceName(int k);

// Rectangle from a corner and a signed size, edges rounded to multiples of step when step > 0.
iplug::igraphics::IRECT makeGridRect(float x, float y, float width, float height, float step);
// Registers the entry's bytes (copied) as fontID; the framework's success flag.
bool loadFontResource(iplug::igraphics::IGraphics& g, const char* fontID, const ResourceEntry& entry);
// The parsed image (cache name = the entry's name, units "px", 72 dpi); empty when it fails.
iplug::igraphics::ISVG loadSvgResource(iplug::igraphics::IGraphics& g, const ResourceEntry& entry);

// Calls a copy of the control's action with the control (nothing when it has none).
void callControlAction(iplug::igraphics::IControl* control);

// Registers the editor with the plug-in (EditorSeam) and builds the help map; runs when the
// editor library is loaded, and again harmlessly (tests and module entries may call it).
void registerTambrelEditor();

// ---- Help text (ui/editor/TambrelGUITheme.cpp), built once at module load.
int loadHelpStrings();
void initHelpStringsMap();
void initHelpStrings();
// The help map; empty until the two init steps ran (the editor library runs them at load).
const std::map<std::string, std::string>& helpStrings();
// The help text of a key, or "" when there is none.
std::string helpTextFor(const std::string& key);
// The help map parsed from a text of "key|text" lines (lines without "|" are skipped).
std::map<std::string, std::string> parseHelpStrings(const std::string& text);

// Accepts only a plain file name inside the Theme folder for "var_shader": no path separator,
// no "..", not empty.
bool isSafeThemeFileName(const std::string& name);
// Accepts a theme name for loadTheme: a relative path inside the Theme folder whose parts (the
// sub-folders and the file) each pass isSafeThemeFileName.
bool isThemeFileName(const std::string& name);

class TambrelGUI : public iplug::igraphics::IContainerBase, public StyleHolder {
 public:
  TambrelGUI(EditorPort& port, iplug::igraphics::IGraphics* graphics);
  ~TambrelGUI() override;
  TambrelGUI(const TambrelGUI&) = delete;
  TambrelGUI& operator=(const TambrelGUI&) = delete;

  // ---- Construction and drawing (ui/editor/TambrelGUI.cpp)
  void OnAttached() override;
  void Draw(iplug::igraphics::IGraphics& g) override;
  // Appends control to view group (groups created as needed), parents and attaches it.
  iplug::igraphics::IControl* addControl(iplug::igraphics::IControl* control, int group);
  static bool keyHandler(EditorPort* port, const iplug::IKeyPress& key, bool isUp);

  // ---- The shared bars and the four views, each owning its controls (null before OnAttached)
  TopBar& topBar() const { return *topBar_; }
  TrackColumn& trackColumn() const { return *trackColumn_; }
  BottomBar& bottomBar() const { return *bottomBar_; }
  SoundView& sound() const { return *sound_; }
  SequenceView& sequence() const { return *sequence_; }
  ModulateView& modulate() const { return *modulate_; }
  MixView& mix() const { return *mix_; }
  AnalyzeWizard* analyzerDialog() const { return analyzerDialog_; }

  // ---- Menus and file dialogs (ui/editor/TambrelGUIMenus.cpp)
  void buildSettingsMenu(DirDropDown& menu);
  void onSettingsMenuItem(iplug::igraphics::IControl* caller);
  void onPresetMenuItem(iplug::igraphics::IControl* caller);
  void onPresetSaveChosen(const std::string& fileName, const std::string& folder);
  void buildBlobSlotMenu(int slot, DirDropDown& menu);
  void onBlobSlotMenuItem(int slot, iplug::igraphics::IControl* caller);
  void onBlobSaveChosen(int slot, const std::string& fileName, const std::string& folder);
  void onAudioFilesChosen(int slot, const std::vector<std::string>& paths);
  void revealFolder(const std::string& path);

  // ---- Views, play mode and track selection (ui/editor/TambrelGUIViews.cpp)
  void setView(int view);
  void updatePlayMode();
  void selectTrack(int track, bool showSound);
  void refreshTrackRows();
  void refreshMuteSolo();
  void refreshTrackControls();
  void refreshParamKnobs(int hostParamIndex);

  // ---- Display tick (ui/editor/TambrelGUITick.cpp): a dispatcher over the bars and views
  void updateOnDisplayTick();

  // ---- Theme (ui/editor/TambrelGUITheme.cpp)
  // name: a path relative to the Theme folder ("Default.txt", "sub/Dark.txt"). The built-in theme
  // is laid down first and the file over it; a missing, empty or refused file leaves the built-in
  // theme alone and the "ui_theme" setting unchanged.
  void loadTheme(const std::string& name);
  // The theme store every control of this editor draws with (getStyleOwner finds it).
  StyleOwner& styleOwner() override { return style_; }

  // ---- Members, in order (the tick and the tests read them)
  std::vector<std::vector<iplug::igraphics::IControl*>> viewGroups;  // not owned
  int32_t lastPlayMode = -1;         // 0 kit, 1 tonal
  EditorPort* port;                  // the plug-in, as the editor sees it
  double lastErrorTime = -1.0;       // seconds (secondsSinceStart)
  float lastScreenScale = 0.f;
  int32_t lastView = -1;
  int32_t refreshCountdown = 3;

 private:
  // The error box of the display tick; true when it showed one (the rest of the tick waits).
  bool showStatusMessage(iplug::igraphics::IGraphics& g, double now);

  iplug::igraphics::IGraphics* graphics_;
  StyleOwner style_;
  DisplaySnapshot display_;  // the tick's copy of what the audio thread published
  std::unique_ptr<TopBar> topBar_;
  std::unique_ptr<TrackColumn> trackColumn_;
  std::unique_ptr<SoundView> sound_;
  std::unique_ptr<SequenceView> sequence_;
  std::unique_ptr<ModulateView> modulate_;
  std::unique_ptr<MixView> mix_;
  std::unique_ptr<BottomBar> bottomBar_;
  AnalyzeWizard* analyzerDialog_ = nullptr;
  // The children that are widgets, in order, for the display tick: children are only ever
  // appended, so the list grows from the first child it has not looked at (widgetsSeen_).
  std::vector<Widget*> widgets_;
  int widgetsSeen_ = 0;
};
