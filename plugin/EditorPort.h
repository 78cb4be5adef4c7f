// EditorPort: everything the editor may ask of the plug-in, as named operations, and the display
// snapshot it reads once per display frame. The editor sees the plug-in through this interface
// only; it never sees the engine. Tambrel's port is made by Tambrel::editorPort (EditorPort.cpp).
//
// Threads: every operation runs on the UI thread. What the audio thread publishes (voices as last
// heard, global LFOs, the last played track, meters, the sequencer's running flag) is read here
// through the relaxed atomics it writes: each value is whole, a frame may mix two neighbouring
// hops, and a stale value shows for one frame only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Param.h"
#include "core/Relaxed.h"
#include "model/EngineParams.h"
#include "model/WaveShape.h"
#include "model/blob/Blob.h"
#include "plugin/ImportSlot.h"
#include "plugin/Randomizer.h"

class Sequencer;
class Tambrel;
class TambrelGUI;

namespace iplug {
struct IKeyPress;
struct IMidiMsg;
namespace igraphics {
class IGEditorDelegate;
}  // namespace igraphics
}  // namespace iplug

// The engine's parameter groups, in the order of the engine's parameter index table.
enum EngineParamGroup : int {
  kParamGroupTracks = 0, kParamGroupGlobal, kParamGroupEnvelopes, kParamGroupLfos,
  kParamGroupModSlots, kParamGroupFxSlots, kParamGroupSynth
};

constexpr int kFirstTrackNote = 36;  // track t plays note 36 + t

// One sounding voice as its track's last hop published it.
struct VoiceDisplay {
  float position = -1.f;  // warped time on the blob's axis, 0..96; < 0 before the first hop
  float release = 0.f;    // release progress 0..1
  float gain = 0.f;       // frame gain from velocity and dynamics
  float velocity = 0.f;   // 0..1
  float lfoPhase[kLfoCount] = {};       // cycles 0..1
  float lfoValue[kLfoCount] = {};       // -1..1
  float envelope[kEnvelopeCount] = {};  // stage + progress, 0..4
  // What the editor draws for a voice's loudness: its gain, faded by its release.
  float level() const { return (1.f - release) * gain; }
};

// What the display tick shows of the sound, copied from the audio thread's published values in
// one pass (fixed arrays: reading it allocates nothing).
struct DisplaySnapshot {
  struct TrackVoices {
    int published = 0;  // voice slots the last hop published (sounding or not)
    int active = 0;     // sounding voices, in slot order, in voices[0..active)
    VoiceDisplay voices[kMaxVoices];
  };
  TrackVoices tracks[kTrackCount];
  uint16_t muteMask = 0;  // bit t: track t muted
  int soloTrack = -1;     // -1: none
  int lastTrack = -1;     // track of the latest note-on; -1 before any
  float globalLfoPhase[kLfoCount] = {};
  float globalLfoValue[kLfoCount] = {};
  bool sequencerRunning = false;
};

// The import queue as the analyser dialog shows it.
struct ImportQueueStatus {
  int index = -1;  // the entry being imported; -1 idle or waiting
  int count = 0;   // queued entries
  std::string fileName;  // the entry at index, or "" when index is outside the queue
};

// The import queue as the analyser dialog reaches it. UI thread.
class ImportQueueAccess {
 public:
  virtual ~ImportQueueAccess() = default;
  virtual ImportQueueStatus status() const = 0;
  // When idle, the idle work imports the queued files one by one from the first.
  virtual void start() = 0;
  virtual void clear() = 0;
};

struct ImportQueue;
// The access to a queue of the plug-in's (the port's own; tests give it a queue of theirs).
std::unique_ptr<ImportQueueAccess> accessImportQueue(ImportQueue& queue);

// What the plug-in counts towards the preset name's "*".
struct EditCounts {
  int modifications = 0;       // parameter and sound edits since the last load or save
  int sequencerEdits = 0;      // the sequencer's edit counter now
  int savedSequencerEdits = -1;  // the sequencer's edit counter at the last load or save
};

class EditorPort {
 public:
  virtual ~EditorPort() = default;

  // ---- Parameters. The Params are the engine's: knobs bind to them, the tick reads their heard
  // values. Null outside the table.
  virtual Param* param(int group, int slot, int offset) = 0;
  virtual Param& trackParam(int track, int offset) = 0;
  virtual Param* synthTrackParam() = 0;  // "Synth" "SynthTrack", null without it
  // One edit of the editor's own (a button, a tab) through the plug-in's edit path: the host hears
  // it as a gesture of its own for an exported Param.
  virtual void editParam(Param& param, float value) = 0;

  // ---- Mute and solo (the audio thread reads them whole)
  virtual void setTrackMuted(int track, bool muted) = 0;
  virtual void setSoloTrack(int track) = 0;  // -1: none
  virtual uint16_t muteMask() const = 0;
  virtual int soloTrack() const = 0;

  // ---- The tracks' sounds: UI-thread copies that the plug-in hands to the audio thread itself.
  // The blob editor edits them in place through BlobEdit and tells the plug-in through
  // saveUndoSnapshot.
  virtual BlobMix& trackSounds(int track) = 0;
  // The slot's sound silenced (name), or laid down as an even grid and heard (name).
  virtual void disableSound(int track, int slot, const std::string& name) = 0;
  virtual void resetSound(int track, int slot, const std::string& name) = 0;
  // Loads path (relative to the sounds folder) into the slot.
  virtual void loadSound(int track, int slot, const std::string& path) = 0;
  // Writes the slot's sound at path and, when that worked, names it name.
  virtual bool saveSoundAs(int track, int slot, const std::string& path, const std::string& name) = 0;
  virtual WaveShape& velocityCurve(int track) = 0;
  virtual WaveShape& lfoShape(int lfo) = 0;

  // ---- What the display shows of the sound
  virtual void readDisplay(DisplaySnapshot& out) const = 0;
  // Meters the audio thread writes while shown: the output buses' pairs (main first) and each
  // effect slot's input and output pair.
  virtual const Relaxed<float>* outputMeters() const = 0;
  virtual const Relaxed<float>* fxInputMeters(int slot) const = 0;
  virtual const Relaxed<float>* fxOutputMeters(int slot) const = 0;
  virtual void setMetersShown(bool shown) = 0;

  // ---- The editor's state kept in the plug-in, so a reopened editor shows the same
  virtual int selectedTrack() const = 0;
  virtual void setSelectedTrack(int track) = 0;
  virtual int currentView() const = 0;
  virtual void setCurrentView(int view) = 0;
  virtual int toolIndex() const = 0;  // 0 drag, 1 attract, 2 repel
  virtual void setToolIndex(int tool) = 0;

  // ---- Sound edits and their undo history
  virtual void saveUndoSnapshot(bool restart) = 0;
  virtual void stepUndo(int delta) = 0;
  virtual int undoStepsAvailable(int direction) const = 0;
  virtual void mirrorTrackSounds(MirrorAxis axis) = 0;
  virtual bool handleUndoKey(const iplug::IKeyPress& key, bool isUp) = 0;

  // ---- Status text (the editor shows one younger than two seconds)
  virtual double statusTime() const = 0;  // seconds (secondsSinceStart)
  virtual std::string statusText() const = 0;
  virtual void clearStatusText() = 0;

  // ---- Presets, dice, the sequencer and MIDI
  virtual std::string presetName() const = 0;
  virtual EditCounts editCounts() const = 0;
  virtual bool loadPreset(const std::string& path) = 0;
  virtual bool savePreset(const std::string& path) = 0;
  virtual void randomize(DiceMode mode) = 0;
  virtual Sequencer& sequencer() = 0;
  virtual void setSequencerPlaying(bool playing) = 0;
  virtual std::string exportSequenceMidi() = 0;
  // A note as if the host had sent it (the wave buttons).
  virtual void sendMidiFromEditor(const iplug::IMidiMsg& msg) = 0;
  // True when delegate is this plug-in's (a control attached to its editor).
  virtual bool isDelegate(const iplug::igraphics::IGEditorDelegate* delegate) const = 0;

  // ---- Sample import
  virtual void importDroppedFiles(const std::vector<std::string>& paths, ImportSlot slot) = 0;
  virtual ImportQueueAccess& importQueue() = 0;

  // ---- Settings, theme and product text
  virtual std::string getUserSetting(const std::string& key, bool reload) = 0;
  virtual bool setUserSetting(const std::string& key, const std::string& value) = 0;
  // The theme's text the plug-in keeps (the editor's store lays it over the built-in theme);
  // setTheme names it in "ui_theme" when the name changed and the text is not empty.
  virtual const std::string& themeText() const = 0;
  virtual void setTheme(const std::string& name, const std::string& text) = 0;
  virtual std::string productInfoText() const = 0;
  // The open editor (if any) follows what was loaded.
  virtual void refreshEditor() = 0;
  // True when gui is the editor the plug-in knows as open (false while it is still being built).
  virtual bool isOpenEditor(const TambrelGUI* gui) const = 0;
};

// The port of a plug-in, for the editor's seam (which hands the editor a Tambrel it cannot see).
EditorPort& editorPortOf(Tambrel& plugin);

// Tonal mode: the effective "SynthTrack" is 0 or more.
bool isTonalMode(EditorPort& port);
// The synth track's index in tonal mode, -1 in kit mode (or without the Param).
int tonalTrack(EditorPort& port);
