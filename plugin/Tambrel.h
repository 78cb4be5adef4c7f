// Tambrel: the plug-in class, one per instrument instance. Owns the sound engine, the step
// sequencer, the user settings and the MIDI input queue; creates the host parameters from the
// engine's export list and answers the framework's entry points. It is also the theme store
// (StyleOwner) that the editor's controls find through their delegate.
//
// Threads: the host's audio thread runs ProcessBlock, ProcessMidiMsg and host automation through
// the host parameters' value source; the host's set-up thread runs OnReset while processing is stopped; everything
// else runs on the UI thread (the framework's 20 ms timer included).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "engine/BandSynth.h"
#include "framework/IKeyPress.h"
#include "framework/IPlugVST3.h"
#include "plugin/ParamChangeQueue.h"
#include "plugin/Randomizer.h"
#include "plugin/SampleImport.h"
#include "plugin/Sequencer.h"
#include "plugin/UndoHistory.h"
#include "plugin/UserSettings.h"
#include "core/Param.h"
#include "core/ParamEditor.h"
#include "core/Relaxed.h"
#include "ui/toolkit/StyleOwner.h"

class TambrelGUI;

// The editor scale for a "ui_size_percent" text: n / 100 for a whole number n in 10..1000, else 1.
float editorScaleForPercent(const std::string& text);

class Tambrel : public iplug::IPlugVST3,
                public StyleOwner,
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

  // ---- Sound edits and their undo history (plugin/UndoHistory.cpp); UI thread.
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

  // ---- Randomiser (plugin/Randomizer.cpp); UI thread (or the set-up thread at the first reset).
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

  // ---- Members (the editor and the other parts of the plug-in read them)
  std::string presetName;            // UI thread
  int loadCount = 0;                 // UI and set-up threads; 0 while no state was loaded
  std::atomic<int> sequencerRunning{0};    // written: UI thread and the MIDI keys; read: audio
  std::atomic<int> playStateResetDone{0};  // 0 requests a release and play-state reset; audio sets 1
  int lastHostTransport = 0;         // audio thread; -1 while "Host Sync" is off
  int toolIndex = 0;                 // UI thread: the blob editor's tool
  BandSynth engine;
  Sequencer sequencer;
  char statusText[kStatusTextSize] = {0};  // UI thread
  double statusTime = -1e9;                // seconds (secondsSinceStart)
  int currentView = 0;                     // UI thread
  UserSettings userSettings;
  Relaxed<float> sampleRate = 0.0f;        // written: set-up thread; read: audio and UI
  int selectedTrack = 0;                   // UI thread
  Relaxed<int> lastBlockSize = -1;         // written: audio; read: UI
  Relaxed<int> outputChannelCount = -1;    // written: audio; read: UI
  std::atomic<int> modificationCount{0};   // raised from any thread
  int savedSequencerEditCount = -1;        // UI thread
  iplug::IMidiQueue midiQueue{kMidiQueueSize};  // audio thread only
  // Host parameter changes from the process call, waiting for their frame; audio thread only.
  ParamChangeQueue pendingParamChanges;
  UndoHistory undoHistory;                 // UI thread: the selected track's sound edits
  ImportQueue importQueue;                 // UI thread: the editor starts it (index 0) or clears it

 private:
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
