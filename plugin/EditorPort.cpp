// Tambrel's editor port: the editor's named operations over the plug-in and its engine, and the
// display snapshot read from what the audio thread publishes. UI thread.
#include "plugin/EditorPort.h"

#include <algorithm>
#include <cstring>

#include "engine/BandSynth.h"
#include "framework/IMidi.h"
#include "framework/igraphics/IGEditorDelegate.h"
#include "plugin/Tambrel.h"

// Forwards the editor's requests to the plug-in and its engine, and copies the audio thread's
// published values into a snapshot the editor can draw from. The port keeps references rather than
// copies, so an edit made through it acts on the live Params, sounds and shapes. It is made on the
// first call of editorPort and reused from then on. Display data flows the other way: readDisplay
// loads one atomic after another and takes no lock. The import queue is reached through a small
// adapter of its own, which is also made on first use.
static_assert(kFirstTrackNote == Tambrel::kFirstSequencerNote, "the wave buttons play the sequencer's notes");
// readDisplay uses kMaxVoices as the bound of both voiceViews and the snapshot's array. A larger
// constant would read past the track's slots, a smaller one would leave voices out.
static_assert(kMaxVoices == static_cast<int>(sizeof(Track::voiceViews) / sizeof(Track::voiceViews[0])),
              "a snapshot holds every voice slot a track publishes");

namespace {

// Holds no state besides the reference, so each call sees the queue as it is now. The queue must
// outlive this object.
class QueueAccess final : public ImportQueueAccess {
 public:
  explicit QueueAccess(ImportQueue& queue) : queue_(queue) {}
  ImportQueueStatus status() const override {
    ImportQueueStatus status;
    status.index = queue_.index;
    status.count = static_cast<int>(queue_.entries.size());
    // Both bounds matter: -1 means idle or waiting, and an index of 2 with 0 entries left is
    // outside the list. In both cases the name stays empty instead of reading a missing entry.
    if (status.index >= 0 && status.index < status.count)
      status.fileName = queue_.entries[static_cast<size_t>(status.index)].second;
    return status;
  }
  void start() override {
    // Only a negative index is moved to the first entry, so a second start during an import does
    // not send it back to 0. Nothing is imported in this call.
    if (queue_.index < 0) queue_.index = 0;
  }
  void clear() override { queue_.entries.clear(); }

 private:
  ImportQueue& queue_;
};

}  // namespace

std::unique_ptr<ImportQueueAccess> accessImportQueue(ImportQueue& queue) {
  return std::make_unique<QueueAccess>(queue);
}

class TambrelEditorPort final : public EditorPort {
 public:
  // The SynthTrack lookup happens once, here, so the engine's Params must exist before the first
  // port is made: a null result would be kept as well. The found Param must stay at its address
  // for as long as the port lives.
  explicit TambrelEditorPort(Tambrel& plugin)
      : p_(plugin), engine_(plugin.engine()), synthTrack_(engine_.findParam("Synth", "SynthTrack")) {}

  // The table gives the index where a slot's Params begin, and offset counts on from there: a
  // start of 40 with offset 3 gives params[43]. Group and slot are checked before they index
  // anything, and the sum is checked against the whole Param list.
  Param* param(int group, int slot, int offset) override {
    if (group < 0 || group >= kParamGroupCount) return nullptr;
    const std::vector<int>& starts = engine_.paramIndex[static_cast<size_t>(group)];
    if (slot < 0 || slot >= static_cast<int>(starts.size())) return nullptr;
    const int index = starts[static_cast<size_t>(slot)] + offset;
    if (index < 0 || index >= static_cast<int>(engine_.params.size())) return nullptr;
    return &engine_.params[static_cast<size_t>(index)];
  }
  Param& trackParam(int track, int offset) override { return engine_.trackParam(track, offset); }
  void editParam(Param& param, float value) override {
    // Begin, set and end name the same Param and source, so the single value change is enclosed in
    // one complete gesture.
    p_.beginParamEdit(&param, ParamEditor::Source::kEditor);
    p_.setParamValue(param, value, ParamEditor::Source::kEditor);
    p_.endParamEdit(&param, ParamEditor::Source::kEditor);
  }
  Param* synthTrackParam() override { return synthTrack_; }

  // The other tracks' bits stay: the mask is written whole, so the audio thread sees the old or
  // the new mask, never a mix.
  void setTrackMuted(int track, bool muted) override {
    if (track < 0 || track >= kTrackCount) return;
    // With mask 1 (track 0 muted), muting track 3 gives bit 8 and mask 9; unmuting it gives 9 & ~8
    // = 1. The casts are needed because the bit operators widen to int. The load and the store are
    // two steps, so this relies on one thread doing the writing.
    const uint16_t bit = static_cast<uint16_t>(1u << track);
    const uint16_t mask = engine_.muteMask.load();
    engine_.muteMask = muted ? static_cast<uint16_t>(mask | bit) : static_cast<uint16_t>(mask & ~bit);
  }
  void setSoloTrack(int track) override { engine_.soloTrack = static_cast<int16_t>(track); }
  uint16_t muteMask() const override { return engine_.muteMask.load(); }
  int soloTrack() const override { return engine_.soloTrack.load(); }

  BlobMix& trackSounds(int track) override { return engine_.tracks[track].sounds; }
  // Only the name, the present flag and the count change; the grid keeps its contents, unlike in
  // resetSound.
  void disableSound(int track, int slot, const std::string& name) override {
    Blob& sound = engine_.tracks[track].sounds.slot(slot);
    sound.name = name;
    sound.present = 0;
    sound.changeCount += 1;  // the engine's hand-over notices the silenced slot
  }
  void resetSound(int track, int slot, const std::string& name) override {
    Blob& sound = engine_.tracks[track].sounds.slot(slot);
    sound.name = name;
    sound.resetGrid();
    sound.present = 1;
    sound.changeCount += 1;
  }
  void loadSound(int track, int slot, const std::string& path) override {
    engine_.loadTrackSound(track, slot, path);
  }
  bool saveSoundAs(int track, int slot, const std::string& path, const std::string& name) override {
    Blob& sound = engine_.tracks[track].sounds.slot(slot);
    // The name changes only after the file was written, so a failed save leaves the slot labelled
    // as before.
    if (!p_.saveBlobFile(sound, path, true)) return false;
    sound.name = name;
    return true;
  }
  WaveShape& velocityCurve(int track) override { return engine_.tracks[track].velocityCurve; }
  WaveShape& lfoShape(int lfo) override { return engine_.lfoShapes[static_cast<size_t>(lfo)]; }

  // Fills the caller's snapshot in place. Voice entries at or beyond active are not cleared and
  // may hold values from an earlier call, so readers must stop at active.
  void readDisplay(DisplaySnapshot& out) const override {
    for (int t = 0; t < kTrackCount; ++t) {
      const Track& track = engine_.tracks[t];
      DisplaySnapshot::TrackVoices& shown = out.tracks[t];
      shown.published = track.viewCount.load();
      shown.active = 0;
      // The snapshot keeps the published count as it was read, while the loop is limited to the
      // slots that exist.
      const int n = std::min(shown.published, kMaxVoices);
      for (int i = 0; i < n; ++i) {
        const VoiceView& v = track.voiceViews[i];
        if (v.active.load() == 0) continue;
        // Sounding voices are packed together: if slots 0 and 2 of 3 sound, they land in voices[0]
        // and voices[1] and active ends at 2. As active never passes i, the write stays inside the
        // array.
        VoiceDisplay& d = shown.voices[shown.active++];
        d.position = v.position.load();
        d.release = v.release.load();
        d.gain = v.gain.load();
        d.velocity = v.velocity.load();
        for (int k = 0; k < kLfoCount; ++k) {
          d.lfoPhase[k] = v.lfoPhase[k].load();
          d.lfoValue[k] = v.lfoValue[k].load();
        }
        for (int k = 0; k < kEnvelopeCount; ++k) d.envelope[k] = v.envelope[k].load();
      }
    }
    out.muteMask = engine_.muteMask.load();
    out.soloTrack = engine_.soloTrack.load();
    out.lastTrack = engine_.lastTrack.load();
    for (int k = 0; k < kLfoCount; ++k) {
      out.globalLfoPhase[k] = engine_.globalLfoPhase[k].load();
      out.globalLfoValue[k] = engine_.globalLfoValue[k].load();
    }
    out.sequencerRunning = p_.sequencerRunning() != 0;
  }
  const Relaxed<float>* outputMeters() const override { return engine_.outputMeters; }
  const Relaxed<float>* fxInputMeters(int slot) const override { return engine_.fxSlots[slot].inLevel; }
  const Relaxed<float>* fxOutputMeters(int slot) const override { return engine_.fxSlots[slot].outLevel; }
  void setMetersShown(bool shown) override { engine_.meterFlag = shown ? 1 : 0; }

  int selectedTrack() const override { return p_.selectedTrack(); }
  void setSelectedTrack(int track) override { p_.setSelectedTrack(track); }
  int currentView() const override { return p_.currentView(); }
  void setCurrentView(int view) override { p_.setCurrentView(view); }
  int toolIndex() const override { return p_.toolIndex(); }
  void setToolIndex(int tool) override { p_.setToolIndex(tool); }

  void saveUndoSnapshot(bool restart) override { p_.saveUndoSnapshot(restart); }
  void stepUndo(int delta) override { p_.stepUndo(delta); }
  int undoStepsAvailable(int direction) const override { return p_.undoStepsAvailable(direction); }
  void mirrorTrackSounds(MirrorAxis axis) override { p_.mirrorTrackSounds(axis); }
  bool handleUndoKey(const iplug::IKeyPress& key, bool isUp) override { return p_.handleUndoKey(key, isUp); }

  double statusTime() const override { return p_.statusTime(); }
  std::string statusText() const override { return p_.statusText(); }
  void clearStatusText() override { p_.clearStatusText(); }

  std::string presetName() const override { return p_.presetName(); }
  EditCounts editCounts() const override {
    // The braces fill EditCounts by position, so these calls must keep the order of its fields.
    return EditCounts{p_.modificationCount(), p_.sequencer().editCounter(), p_.savedSequencerEditCount()};
  }
  bool loadPreset(const std::string& path) override { return p_.loadPreset(path); }
  bool savePreset(const std::string& path) override { return p_.savePreset(path); }
  void randomize(DiceMode mode) override { p_.randomize(mode); }
  Sequencer& sequencer() override { return p_.sequencer(); }
  void setSequencerPlaying(bool playing) override {
    p_.setSequencerRunning(playing ? Tambrel::SequencerRun::kStart : Tambrel::SequencerRun::kStop);
  }
  std::string exportSequenceMidi() override { return p_.exportSequenceMidi(); }
  void sendMidiFromEditor(const iplug::IMidiMsg& msg) override { p_.SendMidiMsgFromUI(msg); }
  bool isDelegate(const iplug::igraphics::IGEditorDelegate* delegate) const override {
    // The cast makes both sides point to the same base part, whose address can differ from that of
    // the plug-in object.
    return delegate == static_cast<const iplug::igraphics::IGEditorDelegate*>(&p_);
  }

  void importDroppedFiles(const std::vector<std::string>& paths, ImportSlot slot) override {
    p_.importDroppedFiles(paths, slot);
  }
  ImportQueueAccess& importQueue() override {
    // The adapter is kept, so the reference handed out stays valid for the life of the port.
    if (!importQueue_) importQueue_ = accessImportQueue(p_.importQueue());
    return *importQueue_;
  }

  std::string getUserSetting(const std::string& key, bool reload) override { return p_.getUserSetting(key, reload); }
  bool setUserSetting(const std::string& key, const std::string& value) override {
    return p_.setUserSetting(key, value);
  }
  const std::string& themeText() const override { return p_.themeText(); }
  void setTheme(const std::string& name, const std::string& text) override { p_.setTheme(name, text); }
  std::string productInfoText() const override { return p_.productInfoText(); }
  void refreshEditor() override { p_.refreshGUI(); }
  // Without the null test, a null gui would count as open whenever findGUI returns null.
  bool isOpenEditor(const TambrelGUI* gui) const override { return gui != nullptr && p_.findGUI() == gui; }

 private:
  Tambrel& p_;
  // Must stay declared before synthTrack_: members are initialised in declaration order, and
  // synthTrack_ is looked up through engine_.
  BandSynth& engine_;
  std::unique_ptr<ImportQueueAccess> importQueue_;
  Param* synthTrack_;  // looked up once: the display tick asks for it every frame
};

EditorPort& Tambrel::editorPort() {
  if (!editorPort_) editorPort_ = std::make_unique<TambrelEditorPort>(*this);
  return *editorPort_;
}

EditorPort& editorPortOf(Tambrel& plugin) { return plugin.editorPort(); }

// Uses the effective value rather than the stored one, so the mode follows what is in force at the
// moment of the call.
bool isTonalMode(EditorPort& port) {
  const Param* synthTrack = port.synthTrackParam();
  return synthTrack != nullptr && synthTrack->effectiveValue() >= 0.f;
}

// A value of 2 gives track 2 and a value of -1 gives -1, the same answer as when the Param is
// missing.
int tonalTrack(EditorPort& port) {
  const Param* synthTrack = port.synthTrackParam();
  return synthTrack != nullptr ? static_cast<int>(synthTrack->effectiveValue()) : -1;
}
