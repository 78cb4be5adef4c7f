// Tambrel: the plug-in class, one per instrument instance. Owns the sound engine, the step
// sequencer, the user settings, the MIDI input queue, the undo history and the randomiser; creates
// the host parameters from the engine's export list and answers the framework's entry points. It
// keeps the editor's theme as the text it persists; the editor draws with a theme store of its
// own made from that text.
//
// Where each part lives:
//   plugin/Tambrel.cpp       construction, parameters and buses, editor, sound edits and undo,
//                            randomiser, theme, sample import, audio block, MIDI, reset
//   plugin/TambrelState.cpp  the state chunk, presets and the status message
//   plugin/ProductInfo.cpp   the support text of "Show Product Info"
//
// Threads: the host's audio thread runs ProcessBlock, ProcessMidiMsg and host automation through
// the host parameters' value source; the host's set-up thread runs OnReset while processing is
// stopped; everything else runs on the UI thread (the framework's 20 ms timer included).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/BandSynth.h"
#include "framework/IKeyPress.h"
#include "framework/IPlugVST3.h"
#include "plugin/EditorPort.h"
#include "plugin/ParamChangeQueue.h"
#include "plugin/Randomizer.h"
#include "plugin/SampleImport.h"
#include "plugin/Sequencer.h"
#include "plugin/UndoHistory.h"
#include "plugin/UserSettings.h"
#include "core/Param.h"
#include "core/ParamEditor.h"
#include "core/Relaxed.h"

class TambrelGUI;

// The editor scale for a "ui_size_percent" text: n / 100 for a whole number n in 10..1000, else 1.
float editorScaleForPercent(const std::string& text);

class Tambrel : public iplug::IPlugVST3,
                public Param::Listener,
                public ParamEditor,
                public iplug::IParamValueSource {
 public:
  static constexpr int kVersion = 0x00020003;
  static constexpr const char* kVersionText = "2.0.3";
  static constexpr int kEditorWidth = 792;
  static constexpr int kEditorHeight = 602;
  static constexpr int kEditorFps = 60;
  // Messages wait up to a hop past their call, so the queue holds two calls' worth (host and
  // editor MIDI): it never fills from calls that keep to the framework's limits.
  static constexpr int kMidiQueueSize = 2 * (iplug::kMaxMidiMsgsPerBlock + iplug::kMaxMidiMsgsFromUI);
  static constexpr int kSequencerTracks = 8;
  static constexpr int kSequencerSteps = 16;
  static constexpr int kSequencerReservedSteps = 32;
  static constexpr int kFirstSequencerNote = 36;  // track i plays note 36 + i
  static constexpr int kStatusTextSize = 512;

  static iplug::Config makeConfig();

  Tambrel();
  ~Tambrel() override;

  // ---- Framework entry points
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;  // audio thread
  void ProcessMidiMsg(const iplug::IMidiMsg& msg) override;  // audio thread
  void OnReset() override;                                   // set-up thread
  void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override;  // UI thread
  void OnMidiMsgUI(const iplug::IMidiMsg& msg) override;                    // UI thread
  void OnIdle() override;                                                   // UI thread
  bool SerializeState(iplug::IByteChunk& chunk) const override;             // UI thread
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;  // UI thread
  iplug::igraphics::IGraphics* CreateGraphics() override;                   // UI thread
  void LayoutUI(iplug::igraphics::IGraphics* graphics) override;            // UI thread
  void GetBusName(iplug::ERoute direction, int busIdx, int nBuses, std::string& name) const override;

  // Param::Listener: any thread.
  void valueChanged(Param* param) override;

  // ---- Parameter edits (ParamEditor). The host parameters are views of the engine's exported
  // Params (IParamValueSource below), so every Param holds the one value there is; these three are
  // the path of every edit from outside the engine's render:
  //   kEditor     begin, set..., end around one Param: for an exported Param the host hears a
  //               gesture (begin, each value, end), nested gestures as one; UI thread.
  //   kHost       set alone, from the host parameters' value source (host automation at its frame
  //               on the audio thread, the host's own editor on the UI thread); a value within a
  //               float step (normalised) of the Param's is the host's copy of it and no edit.
  //   kHostState, kPlugin
  //               begin(null), any number of Params written (through set, or by their owners: the
  //               engine reading its block, the randomiser), end(null): every exported Param takes
  //               its host parameter's grid (a stepped one a whole number), the editor refreshes
  //               what moved and, for kPlugin, the host hears once that values changed (from the
  //               set-up thread: at the next idle tick, on the UI thread). UI or set-up thread.
  // A value for an exported Param is constrained as its host parameter constrains it.
  void beginParamEdit(Param* param, Source source) override;
  void setParamValue(Param& param, float value, Source source) override;  // never allocates
  void endParamEdit(Param* param, Source source) override;

  // IParamValueSource: host parameter paramIdx is the Param at export list entry paramIdx.
  double GetParamValue(int paramIdx) const override;                          // any thread
  void SetParamValue(int paramIdx, double value, iplug::EParamSource source,  // audio or UI
                     int sampleOffset) override;

  // ---- Operations for the rest of the program
  // What the editor's play button asks of the internal sequencer.
  enum class SequencerRun : int { kToggle = -1, kStop = 0, kStart = 1 };
  // UI thread: sets or toggles the internal sequencer's play flag; the play state is reset at the
  // next piece either way. Returns the new flag (0 or 1).
  int setSequencerRunning(SequencerRun state);
  // UI thread: the support text of "Show Product Info".
  std::string productInfoText() const;
  // UI thread: the open editor, or null while no editor is open.
  TambrelGUI* findGUI() const;
  void refreshGUI();
  // UI thread: a status text for the editor, stamped with secondsSinceStart.
  void setStatusMessage(const char* text);
  // UI thread: the state chunk; see writeState and readState.
  // writeState returns the chunk's length (more than size: the buffer was too small). readState
  // returns the bytes read, or 0 with a status message and nothing changed when it refuses the
  // chunk (not a state, a version it cannot read, or cut short anywhere).
  int writeState(uint8_t* buffer, int size) const;
  // origin: kPlugin (a preset) or kHostState (the host's own state).
  int readState(const uint8_t* buffer, int size, Source origin = Source::kPlugin);
  bool loadPreset(const std::string& path);
  // UI thread: writes the state as a preset file (folders made); false, with a status message,
  // when the file cannot be written (the name and the modified mark then stay as they were).
  bool savePreset(const std::string& path);

  // ---- Sound edits of the selected track and their undo history; UI thread.
  // Stores the selected track's sounds; without restart that counts as an edit (modified).
  void saveUndoSnapshot(bool restart);
  void stepUndo(int delta);
  int undoStepsAvailable(int direction) const;
  // Inverts the frequency range or reverses the timeline of each slot that the track's
  // "Transform" lets be heard.
  void mirrorTrackSounds(MirrorAxis axis);
  // Writes blob as a ".blob" record: at path when fullPath is set, else at the sounds folder +
  // path + ".blob"; folders are made.
  bool saveBlobFile(const Blob& blob, const std::string& path, bool fullPath);
  // The editor's key function: Ctrl+Z undoes, Ctrl+Shift+Z redoes; true when the key was used.
  bool handleUndoKey(const iplug::IKeyPress& key, bool isUp);

  // ---- Randomiser; UI thread (or the set-up thread at the first reset).
  // Seeded from clock(); a mode outside the three changes nothing.
  void randomize(DiceMode mode);
  // The same from a given seed (0 is replaced: the generator would stay at 0).
  void randomize(DiceMode mode, uint32_t seed);

  // ---- User settings and MIDI export; UI thread.
  // The key's value, or "" when absent; with reload the settings file is read first, so that a
  // change another instance wrote is seen.
  std::string getUserSetting(const std::string& key, bool reload);
  // Sets the key and rewrites the settings file from this instance's map; false when the file
  // cannot be written or the key or value is not a single non-empty line.
  bool setUserSetting(const std::string& key, const std::string& value);
  // Writes the pattern, with the current swing and humanisation, to sequenceExportPath() for the
  // editor's file drag; the path, or "" (with a status message) when it could not be written.
  std::string exportSequenceMidi();

  // ---- Editor theme; UI thread. The plug-in keeps the theme as text; the editor builds the store
  // it draws with from the built-in theme and this text over it.
  // The text of the theme file the editor last loaded; "" while the built-in theme stands alone.
  const std::string& themeText() const { return themeText_; }
  // The editor read theme file name (a path relative to the Theme folder) and got text. A
  // non-empty text becomes the theme and the "ui_theme" setting names it (written only on a
  // change, so opening the editor does not rewrite the settings file); an empty one (a missing,
  // unreadable or refused file) leaves the built-in theme alone and the setting as it was, so the
  // file is looked for again next time.
  void setTheme(const std::string& name, const std::string& text);

  // ---- Sample import (plugin/SampleImport.cpp, plugin/Tambrel.cpp); UI thread.
  // The audio files among paths (dropped folders searched); up to two are imported at
  // once into the selected track's slots from slot on (kNone: chosen by its "Transform"), more
  // wait in importQueue. A new drop clears the queue whatever its state.
  void importDroppedFiles(const std::vector<std::string>& paths, ImportSlot slot);
  // UI thread: folder + name becomes the sound "0 User/" + name's stem and, for slot A or B, the
  // selected track's sound there; kNone only writes the sound file. False, with a status message,
  // when the file gives no sound; nothing is then written or loaded. The whole file is read at
  // once: the queue (OnIdle) reads kImportFramesPerTick frames a tick instead.
  bool importSampleFile(const std::string& folder, const std::string& name, ImportSlot slot);

  // ---- The instance's parts and state, for the editor, the tools and the tests
  BandSynth& engine() { return engine_; }
  const BandSynth& engine() const { return engine_; }
  Sequencer& sequencer() { return sequencer_; }
  const Sequencer& sequencer() const { return sequencer_; }
  const UndoHistory& undoHistory() const { return undoHistory_; }
  // The editor starts the queue (index 0) or clears it.
  ImportQueue& importQueue() { return importQueue_; }
  const ImportQueue& importQueue() const { return importQueue_; }
  // The loaded or saved preset's name without extension; "" after a host state without one.
  const std::string& presetName() const { return presetName_; }
  void setPresetName(const std::string& name) { presetName_ = name; }
  int loadCount() const { return loadCount_; }  // 0 while no state was loaded
  // The sound and parameter edits since the last load or save; with the sequencer's edits after
  // savedSequencerEditCount they make the instance modified.
  int modificationCount() const { return modificationCount_.load(std::memory_order_relaxed); }
  void setModificationCount(int count) { modificationCount_.store(count, std::memory_order_relaxed); }
  int savedSequencerEditCount() const { return savedSequencerEditCount_; }
  bool isModified() const;
  int sequencerRunning() const { return sequencerRunning_.load(std::memory_order_relaxed); }  // 0 or 1
  // False from a start or stop until the audio thread has released the notes and reset the play state.
  bool playStateResetDone() const { return playStateResetDone_.load(std::memory_order_relaxed) != 0; }
  int lastHostTransport() const { return lastHostTransport_; }  // -1 while "Host Sync" is off
  float sampleRate() const { return sampleRate_; }                // 0 before the first reset
  int lastBlockSize() const { return lastBlockSize_; }            // -1 before the first block
  int outputChannelCount() const { return outputChannelCount_; }  // -1 before the first block
  // The status text (zero-terminated) and when it was set (secondsSinceStart); the editor shows a
  // recent one once and clears it.
  const char* statusText() const { return statusText_; }
  double statusTime() const { return statusTime_; }
  void clearStatusText() { statusText_[0] = '\0'; }
  // What the editor shows and works on, kept here so that a reopened editor shows the same.
  int selectedTrack() const { return selectedTrack_; }
  void setSelectedTrack(int track);  // 0 .. kTrackCount - 1
  int currentView() const { return currentView_; }  // 0 Sound, 1 Sequence, 2 Modulate, 3 Mix
  void setCurrentView(int view) { currentView_ = view; }
  int toolIndex() const { return toolIndex_; }  // the blob editor's tool: 0 drag, 1 attract, 2 repel
  void setToolIndex(int tool) { toolIndex_ = tool; }

  // ---- The editor's port (plugin/EditorPort.cpp); UI thread. Made at the first call.
  EditorPort& editorPort();

 private:
  friend class TambrelEditorPort;       // plugin/EditorPort.cpp: the editor's operations
  // Members, in order (the engine's Params name this object as their listener).
  std::string presetName_;           // UI thread
  int loadCount_ = 0;                // UI and set-up threads; 0 while no state was loaded
  std::atomic<int> sequencerRunning_{0};    // written: UI thread and the MIDI keys; read: audio
  std::atomic<int> playStateResetDone_{0};  // 0 requests a release and play-state reset; audio sets 1
  int lastHostTransport_ = 0;        // audio thread; -1 while "Host Sync" is off
  int toolIndex_ = 0;                // UI thread: the blob editor's tool
  BandSynth engine_;
  Sequencer sequencer_;
  char statusText_[kStatusTextSize] = {0};  // UI thread
  double statusTime_ = -1e9;                // seconds (secondsSinceStart)
  int currentView_ = 0;                     // UI thread
  UserSettings userSettings_;
  Relaxed<float> sampleRate_ = 0.0f;        // written: set-up thread; read: audio and UI
  int selectedTrack_ = 0;                   // UI thread
  Relaxed<int> lastBlockSize_ = -1;         // written: audio; read: UI
  Relaxed<int> outputChannelCount_ = -1;    // written: audio; read: UI
  std::atomic<int> modificationCount_{0};   // raised from any thread
  int savedSequencerEditCount_ = -1;        // UI thread
  iplug::IMidiQueue midiQueue_{kMidiQueueSize};  // audio thread only
  // Host parameter changes from the process call, waiting for their frame; audio thread only.
  ParamChangeQueue pendingParamChanges;
  UndoHistory undoHistory_;                 // UI thread: the selected track's sound edits
  ImportQueue importQueue_;                 // UI thread: the editor starts it (index 0) or clears it
  Randomizer randomizer_;                   // draws into engine_ and sequencer_
  std::string themeText_;                   // UI thread
  std::unique_ptr<EditorPort> editorPort_;  // UI thread: made by editorPort()

  void chooseStartupSound();            // set-up thread, first reset of an instance
  // UI thread: the size bytes at buffer are exactly what writeState writes now.
  bool isCurrentState(const uint8_t* buffer, int size) const;
  void applyMidiMsg(const iplug::IMidiMsg& msg, int offset);  // audio thread
  // audio thread: follows the host's tempo and transport while "Host Sync" is on and sets the
  // engine's time fields; returns the sequencer's distance from the host (seconds) that the
  // block's pieces absorb. hostSteps: the host's position (steps) at the block's start where the
  // sequencer follows it, else NaN; hostStepsPerFrame: how far it moves in a frame.
  double followHostTransport(double& hostSteps, double& hostStepsPerFrame);
  // audio thread: the sequencer's due note-ons and note-offs of tracks 0..last to the engine.
  bool playSequencerEvents(int last);  // true when a note was played
  // audio thread: the parameter changes and MIDI due by frame pos of the block, just before the
  // engine synthesises the hop that starts there.
  void applyEventsUpTo(int pos);
  void applyParamChange(const ParamChangeQueue::Change& change);  // audio or set-up thread
  int synthTrack() const;               // "SynthTrack", or -1 (kit mode) without the Param
  void loadImportedSound(ImportSlot slot, const std::string& soundName);  // UI thread
  void noteImportResult(const SampleImportJob& job);  // UI thread: counts it, reports a refusal

  void flushHostNotice();               // UI thread
  // UI or set-up thread: open batches (begin(null) not yet ended) and each exported Param's value
  // when the outermost began (sized at construction).
  int paramBatchDepth_ = 0;
  std::vector<float> paramBatchBefore_;

  Param* synthTrackParam_ = nullptr;    // engine Params; null when the engine has none
  TambrelGUI* gui_ = nullptr;           // UI thread: the open editor (valid while GetUI() is)
  Relaxed<bool> inSetUp_ = false;       // written: set-up thread, inside OnReset; read: any thread
  std::atomic<bool> hostNoticePending_{false};  // written: UI and set-up threads; read: UI thread
  // Audio thread: the sequencer's steps per frame when it moved through the current hop at its
  // start (0 when it did not), so that its lead over the rendered frames is known.
  double sequencerStepsPerFrame_ = 0.0;
  Param* hostSyncParam_ = nullptr;      // sequencer Params
  Param* bpmParam_ = nullptr;
};
