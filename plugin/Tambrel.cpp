// Tambrel: construction, host parameters, the small entry points, the sound edits, the audio
// block, MIDI input, reset with the start-up sound. (State and presets: plugin/TambrelState.cpp.)
//
// Sections: configuration and construction; parameters and buses; editor; editor theme; sound
// edits and undo; randomiser; user settings and MIDI export; sample import; audio block; MIDI;
// reset and start-up sound.
#include "plugin/Tambrel.h"
#include "plugin/EditorSeam.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ctime>
#include <vector>

#include "plugin/FloatMode.h"
#include "plugin/HostParams.h"
#include "plugin/MidiExport.h"
#include "plugin/MidiInput.h"
#include "plugin/Paths.h"
#include "core/Bytes.h"
#include "core/Clock.h"
#include "core/Files.h"
#include "core/Text.h"

namespace {

constexpr int kSequencerPatternSteps = 16;  // the host position is compared modulo this
constexpr double kStepsPerQuarter = 4.0;
constexpr double kJumpSteps = 0.5;  // further from the host than this: jump, else absorb
constexpr double kDriftPerPiece = 0.25;  // at most this share of a piece's time absorbs drift
constexpr double kSecondsPerMinute = 60.0;
constexpr int kDefaultHopFrames = 64;

}  // namespace

// ---- Configuration and construction

iplug::Config Tambrel::makeConfig() {
  iplug::Config c;
  c.nParams = 0;
  c.nPresets = 0;
  c.channelIOStr =
      "0-2 0-2.2 0-2.2.2 0-2.2.2.2 0-2.2.2.2.2 0-2.2.2.2.2.2 0-2.2.2.2.2.2.2 0-2.2.2.2.2.2.2.2 "
      "0-2.2.2.2.2.2.2.2.2";
  c.pluginName = "Orvek";
  c.productName = "Orvek";
  c.mfrName = "Quillmoor";
  c.vendorVersion = kVersion;
  c.uniqueID = iplug::fourCharCode("Orvk");
  c.mfrID = iplug::fourCharCode("Qlmr");
  c.latency = 64;
  c.minSampleRate = BandSynth::kMinSampleRate;
  c.maxSampleRate = BandSynth::kMaxSampleRate;
  c.plugDoesMidiIn = true;
  c.plugDoesMidiOut = false;
  c.plugDoesMPE = false;
  c.plugDoesChunks = false;
  c.plugType = iplug::kInstrument;
  c.plugHasUI = true;
  c.plugWidth = kEditorWidth;
  c.plugHeight = kEditorHeight;
  c.plugMinWidth = 264;
  c.plugMinHeight = 200;
  c.plugMaxWidth = 2000;
  c.plugMaxHeight = 2000;
  c.plugHostResize = false;
  c.bundleID = "";
  c.appGroupID = "";
  return c;
}

Tambrel::Tambrel()
    : iplug::IPlugVST3(makeConfig()),
      sequencer_(kSequencerTracks, kSequencerSteps, kSequencerReservedSteps),
      userSettings_(userSettingsPath()),
      randomizer_(engine_, sequencer_, soundsFolderPath()) {
  SetTailSize(-1);  // reported to the host as an infinite tail

  for (const int index : engine_.exportList) {
    assert(index >= 0 && index < static_cast<int>(engine_.params.size()));
    iplug::IParam* hostParam = AddParam();
    initHostParam(*hostParam, engine_.params[static_cast<size_t>(index)]);
    hostParam->SetValueSource(this, NParams() - 1);
  }
  paramBatchBefore_.resize(engine_.exportList.size());
  engine_.soundFolder = soundsFolderPath();
  for (Param& param : engine_.params) param.listener = this;

  synthTrackParam_ = engine_.findParam("Synth", "SynthTrack");
  hostSyncParam_ = &sequencer_.param(Sequencer::kHostSync);
  bpmParam_ = &sequencer_.param(Sequencer::kBpm);

  userSettings_.load();
  // The history starts with the instance, so even the first sound edit can be undone.
  saveUndoSnapshot(true);
}

Tambrel::~Tambrel() = default;

// ---- Parameters and buses

double Tambrel::GetParamValue(int paramIdx) const {
  if (paramIdx < 0 || paramIdx >= static_cast<int>(engine_.exportList.size())) return 0.0;
  return engine_.params[static_cast<size_t>(engine_.exportList[static_cast<size_t>(paramIdx)])].value;
}

void Tambrel::SetParamValue(int paramIdx, double value, iplug::EParamSource source,
                            int sampleOffset) {
  // What reaches a host parameter from the framework is the host's (automation, its own editor, a
  // state of the framework's own form): the framework tells the host what it needs to hear.
  if (source == iplug::kReset) return;
  if (paramIdx < 0 || paramIdx >= static_cast<int>(engine_.exportList.size())) return;
  const int index = engine_.exportList[static_cast<size_t>(paramIdx)];
  if (source == iplug::kHost && sampleOffset >= 0) {
    // Audio thread, inside the process call: the change waits for its frame, as MIDI does. A full
    // queue takes effect now, in order, so no change is lost or overtaken.
    if (pendingParamChanges.full()) {
      pendingParamChanges.takeAll([this](const auto& change) { applyParamChange(change); });
    }
    pendingParamChanges.add(index, static_cast<float>(value), sampleOffset);
    return;
  }
  setParamValue(engine_.params[static_cast<size_t>(index)], static_cast<float>(value), Source::kHost);
}

void Tambrel::beginParamEdit(Param* param, Source source) {
  if (param == nullptr) {
    assert(source == Source::kHostState || source == Source::kPlugin);
    if (paramBatchDepth_++ > 0) return;
    for (size_t i = 0; i < paramBatchBefore_.size(); ++i)
      paramBatchBefore_[i] = engine_.params[static_cast<size_t>(engine_.exportList[i])].value;
    return;
  }
  if (source == Source::kEditor && param->hostIndex >= 0) BeginInformHostOfParamChangeFromUI(param->hostIndex);
}

void Tambrel::setParamValue(Param& param, float value, Source source) {
  if (std::isnan(value)) return;
  const int i = param.hostIndex;
  const iplug::IParam* hostParam = i >= 0 ? GetParam(i) : nullptr;
  assert(hostParam == nullptr || &param == &engine_.params[static_cast<size_t>(engine_.exportList[static_cast<size_t>(i)])]);
  // The host's grid: a stepped host parameter holds whole numbers, so its Param does too.
  if (hostParam != nullptr) value = static_cast<float>(hostParam->Constrain(value));
  if (source == Source::kHost) {
    // A host value within a float step (normalised) of the Param's own is the host's copy of it,
    // not an edit: Ardour keeps the values it restores after a state as floats, so a Global Amp of
    // 1 comes back as 0.999999. Counted, it would mark the just-restored preset edited.
    if (std::fabs(param.toNormalized(value) - param.toNormalized(param.value)) <=
        std::numeric_limits<float>::epsilon())
      return;
  }
  param.setValue(value);
  if (source == Source::kEditor && hostParam != nullptr) InformHostOfParamChangeFromUI(i);
}

void Tambrel::endParamEdit(Param* param, Source source) {
  if (param != nullptr) {
    if (source == Source::kEditor && param->hostIndex >= 0) EndInformHostOfParamChangeFromUI(param->hostIndex);
    return;
  }
  assert(paramBatchDepth_ > 0);
  if (paramBatchDepth_ == 0 || --paramBatchDepth_ > 0) return;
  bool moved = false;
  for (int i = 0; i < static_cast<int>(paramBatchBefore_.size()); ++i) {
    Param& p = engine_.params[static_cast<size_t>(engine_.exportList[static_cast<size_t>(i)])];
    // Written directly by their owners, the values come onto the host's grid here.
    setParamValue(p, p.value, source);
    if (p.value == paramBatchBefore_[static_cast<size_t>(i)]) continue;
    moved = true;
    OnParamChangeUI(i, iplug::kPresetRecall);
  }
  if (!moved || source == Source::kHostState) return;
  hostNoticePending_.store(true, std::memory_order_relaxed);
  if (!inSetUp_) flushHostNotice();
}

void Tambrel::flushHostNotice() {
  if (hostNoticePending_.exchange(false, std::memory_order_relaxed))
    InformHostOfParamValuesChangedFromUI();
}

void Tambrel::OnParamChangeUI(int paramIdx, iplug::EParamSource /*source*/) {
  // The editor's knobs show the host's edits (findGUI is null while no editor is open).
  TambrelGUI* gui = findGUI();
  if (gui != nullptr && editorSeam().paramChanged != nullptr) editorSeam().paramChanged(*gui, paramIdx);
}

void Tambrel::OnMidiMsgUI(const iplug::IMidiMsg& /*msg*/) {}

void Tambrel::OnIdle() {
  flushHostNotice();  // values the first reset changed
  engine_.setFx();
  stepImportQueue(importQueue_, kImportFramesPerTick,
                  [this](const SampleImportJob& job) { noteImportResult(job); });
}

void Tambrel::GetBusName(iplug::ERoute direction, int busIdx, int /*nBuses*/,
                         std::string& name) const {
  if (direction != iplug::kOutput) {
    name.clear();
    return;
  }
  char text[21];
  if (busIdx == 0) {
    std::snprintf(text, sizeof text, "Main");
  } else {
    std::snprintf(text, sizeof text, "Bus %d", busIdx);
  }
  name = text;
}

void Tambrel::valueChanged(Param* param) {
  // A state load's values and an effect re-created with its values kept are no edits.
  if (engine_.keepEffectValues || engine_.isKeptEffectValue(param)) return;
  modificationCount_.fetch_add(1, std::memory_order_relaxed);
}

// ---- Editor

float editorScaleForPercent(const std::string& text) {
  // A decimal integer as atoi reads it; text that is not a number gives 0.
  const long n = std::strtol(text.c_str(), nullptr, 10);
  return n >= 10 && n <= 1000 ? static_cast<float>(n) / 100.0f : 1.0f;
}

iplug::igraphics::IGraphics* Tambrel::CreateGraphics() {
  gui_ = nullptr;  // a new window gets a new editor in LayoutUI
  const EditorSeam& seam = editorSeam();
  if (seam.createGraphics == nullptr || seam.open == nullptr) return nullptr;  // built without the editor
  const float scale = editorScaleForPercent(getUserSetting("ui_size_percent", false));
  return seam.createGraphics(*this, kEditorWidth, kEditorHeight, kEditorFps, scale);
}

void Tambrel::LayoutUI(iplug::igraphics::IGraphics* graphics) {
  if (graphics == nullptr || editorSeam().open == nullptr) return;
  gui_ = editorSeam().open(*this, *graphics);
}

TambrelGUI* Tambrel::findGUI() const { return GetUI() != nullptr ? gui_ : nullptr; }

void Tambrel::refreshGUI() {
  TambrelGUI* gui = findGUI();
  if (gui != nullptr && editorSeam().refresh != nullptr) editorSeam().refresh(*gui);
}

void Tambrel::setSelectedTrack(int track) {
  assert(track >= 0 && track < kTrackCount);
  selectedTrack_ = track;
}

// ---- Editor theme

void Tambrel::setTheme(const std::string& name, const std::string& text) {
  themeText_ = text;
  if (!text.empty() && getUserSetting("ui_theme", false) != name) setUserSetting("ui_theme", name);
}

// ---- Sound edits and undo

void Tambrel::saveUndoSnapshot(bool restart) {
  if (undoHistory_.save(engine_.tracks[selectedTrack_].sounds, restart))
    modificationCount_.fetch_add(1, std::memory_order_relaxed);
}

int Tambrel::undoStepsAvailable(int direction) const { return undoHistory_.stepsAvailable(direction); }

void Tambrel::stepUndo(int delta) {
  if (undoHistory_.step(delta, engine_.tracks[selectedTrack_].sounds)) refreshGUI();
}

bool Tambrel::handleUndoKey(const iplug::IKeyPress& key, bool isUp) {
  const int step = undoKeyStep(key.VK, key.S, key.C, key.A, isUp);
  if (step == 0) return false;
  stepUndo(step);
  return true;
}

void Tambrel::mirrorTrackSounds(MirrorAxis axis) {
  const Param& transform = engine_.trackParam(selectedTrack_, TrackParam::kTransform);
  mirrorAudibleSlots(engine_.tracks[selectedTrack_].sounds, transform.toNormalized(transform.effectiveValue()), axis);
  saveUndoSnapshot(false);
}

bool Tambrel::saveBlobFile(const Blob& blob, const std::string& path, bool fullPath) {
  return writeBlobFile(blob, fullPath ? path : soundsFolderPath() + path + ".blob");
}

// ---- Randomiser

void Tambrel::randomize(DiceMode mode) { randomize(mode, static_cast<uint32_t>(std::clock())); }

void Tambrel::randomize(DiceMode mode, uint32_t seed) {
  const bool known = mode == DiceMode::kSounds || mode == DiceMode::kSequence || mode == DiceMode::kBoth;
  // An empty library leaves everything as it was, the editor too; a mode outside the three draws
  // nothing but the editor still refreshes.
  // The randomiser writes the Params itself: the batch brings them onto the host's grid.
  const ParamEditBatch batch(*this, Source::kPlugin);
  if (!randomizer_.draw(mode, seed) && known) return;
  refreshGUI();
}

// ---- User settings and MIDI export

std::string Tambrel::getUserSetting(const std::string& key, bool reload) {
  return userSettings_.get(key, reload);
}

bool Tambrel::setUserSetting(const std::string& key, const std::string& value) {
  return userSettings_.set(key, value);
}

std::string Tambrel::exportSequenceMidi() {
  const std::string path = ::exportSequenceMidi(sequencer_, sequenceExportPath());
  if (path.empty()) setStatusMessage(("Could not write " + sequenceExportPath()).c_str());
  return path;
}

// ---- Sample import

void Tambrel::importDroppedFiles(const std::vector<std::string>& paths, ImportSlot slot) {
  importQueue_.index = -1;
  importQueue_.entries.clear();
  importQueue_.job.reset();
  importQueue_.importedCount = 0;
  importQueue_.refusals.clear();
  collectImportEntries(paths, importQueue_.entries);
  if (importQueue_.entries.size() > static_cast<size_t>(kDirectImportLimit)) return;
  const Param& transform = engine_.trackParam(selectedTrack_, TrackParam::kTransform);
  const int first = static_cast<int>(firstImportSlot(slot, transform.toNormalized(transform.value)));
  const auto entries = std::move(importQueue_.entries);
  importQueue_.entries.clear();
  for (size_t k = 0; k < entries.size(); ++k) {
    const auto to = static_cast<ImportSlot>((static_cast<int>(k) + first) % 2);
    importSampleFile(entries[k].first, entries[k].second, to);
  }
}

bool Tambrel::importSampleFile(const std::string& folder, const std::string& name,
                               ImportSlot slot) {
  SampleImportJob job(folder, name);
  while (job.step(std::numeric_limits<int64_t>::max()) == SampleImportJob::State::kReading) {
  }
  noteImportResult(job);
  if (job.state() != SampleImportJob::State::kWritten) return false;
  if (slot != ImportSlot::kNone) loadImportedSound(slot, job.soundName());
  return true;
}

void Tambrel::noteImportResult(const SampleImportJob& job) {
  if (job.state() == SampleImportJob::State::kWritten) {
    ++importQueue_.importedCount;
  } else {
    importQueue_.refusals.push_back(job.message());
    setStatusMessage(("Import failed: " + job.message()).c_str());
  }
}

void Tambrel::loadImportedSound(ImportSlot slot, const std::string& soundName) {
  engine_.loadTrackSound(selectedTrack_, static_cast<int>(slot), soundName);
  refreshGUI();  // the editor (when open) shows the selected track's new sound
}

// ---- Audio block

int Tambrel::setSequencerRunning(SequencerRun state) {
  int running = state == SequencerRun::kStart ? 1 : 0;
  if (state == SequencerRun::kToggle)
    running = sequencerRunning_.load(std::memory_order_relaxed) < 1 ? 1 : 0;
  sequencerRunning_.store(running, std::memory_order_relaxed);
  playStateResetDone_.store(0, std::memory_order_relaxed);
  return running;
}

int Tambrel::synthTrack() const {
  return synthTrackParam_ != nullptr ? static_cast<int>(synthTrackParam_->effectiveValue()) : -1;
}

double Tambrel::followHostTransport(double& followSteps, double& followStepsPerFrame) {
  followSteps = std::numeric_limits<double>::quiet_NaN();
  followStepsPerFrame = 0.0;
  const bool sync = hostSyncParam_->effectiveValue() > 0.0f;
  const iplug::ITimeInfo& time = GetTimeInfo();
  const double hostTempo = time.mTempo;
  const double hostQuarters = time.mPPQPos;
  const int hostPlaying = time.mTransportIsRunning ? 1 : 0;

  const bool changed = hostPlaying != lastHostTransport_;
  lastHostTransport_ = sync ? hostPlaying : -1;
  // Steps the sequencer has already moved through for the current hop's frames still to come.
  const double lead = engine_.hopFramesLeft * sequencerStepsPerFrame_;

  double drift = 0.0;  // seconds
  if (sync) {
    // A host tempo that is not positive leaves "BPM" as it was, and without a usable tempo and
    // position the sequencer is neither moved nor drifted.
    const bool tempoUsable = hostTempo > 0.0 && std::isfinite(hostTempo);
    const bool usable = tempoUsable && std::isfinite(hostQuarters);
    if (tempoUsable) bpmParam_->setValue(static_cast<float>(hostTempo));
    if (changed) {
      sequencerRunning_.store(hostPlaying, std::memory_order_relaxed);
      // A stop releases what the sequencer still holds, as the editor's stop does.
      if (hostPlaying == 0) playStateResetDone_.store(0, std::memory_order_relaxed);
    }
    if (usable) {
      const double hostSteps = kStepsPerQuarter * hostQuarters;
      double d = std::fmod(hostSteps - (sequencer_.hostRelativePosition() - lead),
                           kSequencerPatternSteps);
      if (d > kSequencerPatternSteps / 2) d -= kSequencerPatternSteps;
      if (hostPlaying != 0 || sequencerRunning_.load(std::memory_order_relaxed) == 0) {
        followSteps = hostSteps;
        if (hostPlaying != 0 && sampleRate_ > 0.0f)
          followStepsPerFrame = kStepsPerQuarter * hostTempo / kSecondsPerMinute / sampleRate_;
        if (std::fabs(d) > kJumpSteps) {
          sequencer_.setPosition(hostSteps + lead);
        } else {
          drift = d * kSecondsPerMinute / (hostTempo * kStepsPerQuarter);
        }
      }
    }
  }

  const int running = sequencerRunning_.load(std::memory_order_relaxed);
  double looping = sequencer_.loopingPosition() - lead;
  if (looping < 0.0) looping += Sequencer::kLoopSteps;
  engine_.songPosition = hostPlaying != 0 && std::isfinite(hostQuarters)
                            ? hostQuarters
                            : looping / kStepsPerQuarter;
  engine_.playing = (hostPlaying != 0 || running != 0) ? 1 : 0;
  const float bpm = bpmParam_->effectiveValue();
  engine_.tempo = bpm;
  engine_.modMatrix.tempo = bpm;
  return drift;
}

void Tambrel::applyParamChange(const ParamChangeQueue::Change& change) {
  setParamValue(engine_.params[static_cast<size_t>(change.index)], change.value, Source::kHost);
}

void Tambrel::applyEventsUpTo(int pos) {
  pendingParamChanges.takeUpTo(pos, [this](const auto& change) { applyParamChange(change); });
  while (!midiQueue_.Empty() && midiQueue_.Peek().mOffset <= pos) {
    applyMidiMsg(midiQueue_.Peek(), midiQueue_.Peek().mOffset - pos);
    midiQueue_.Remove();
  }
}

void Tambrel::ProcessBlock(iplug::sample** /*inputs*/, iplug::sample** outputs, int nFrames) {
  const ScopedFlushToZero floatMode;
  // A call without frames (a host's flush) has no frame for its parameter changes to wait for:
  // they take effect now, so the host reads back what it sent.
  if (nFrames <= 0) pendingParamChanges.takeAll([this](const auto& change) { applyParamChange(change); });
  if (nFrames != lastBlockSize_) lastBlockSize_ = nFrames;
  const int channels = NOutChansConnected();
  outputChannelCount_ = channels;
  double hostSteps = 0.0;
  double hostStepsPerFrame = 0.0;
  double drift = followHostTransport(hostSteps, hostStepsPerFrame);

  // A host may call before it has set up processing: no rate, so no time passes for the sequencer
  // (the engine, not yet prepared, writes silence).
  const float rate = sampleRate_;
  const bool timed = rate > 0.0f;
  int pos = 0;
  while (pos < nFrames) {
    // The engine synthesises its next hop at the start of a piece that begins on a hop end.
    const bool hopStart = engine_.hopFramesLeft <= 0;
    const int hopLeft = hopStart ? kDefaultHopFrames : engine_.hopFramesLeft;
    const int n = std::min(nFrames - pos, hopLeft);

    // A running sequencer has time to move through in every hop, so such a block never rests.
    const bool running = sequencerRunning_.load(std::memory_order_relaxed) != 0;
    const bool ticking = timed && running;
    bool noteTaken = false;
    if (hopStart) {
      // The sequencer moves through the whole hop at its start (the notes it finds go to the hop
      // synthesised now), however much of the hop this call renders: its notes land on the same
      // hop whatever the host's block sizes. The hop's frames not yet rendered are its lead.
      sequencerStepsPerFrame_ = 0.0;
      if (playStateResetDone_.load(std::memory_order_relaxed) == 0) {
        // A start or stop: a stopped sequencer's sounding notes end, and the play state starts
        // afresh (where a followed host is) before anything plays from it, so a start neither
        // plays from where the sequencer stopped nor sounds its first step twice.
        if (!running) noteTaken |= playSequencerEvents(sequencer_.releaseAll());
        sequencer_.resetPlayState();
        if (std::isfinite(hostSteps)) sequencer_.setPosition(hostSteps + pos * hostStepsPerFrame);
        playStateResetDone_.store(1, std::memory_order_relaxed);
      }
      if (ticking) {
        const double dt = kDefaultHopFrames / static_cast<double>(rate);
        const double limit = dt * kDriftPerPiece;
        const double c = std::clamp(drift, -limit, limit);
        drift -= c;
        sequencerStepsPerFrame_ =
            bpmParam_->effectiveValue() * kStepsPerQuarter / kSecondsPerMinute / rate;
        noteTaken |= playSequencerEvents(sequencer_.tick(dt + c));
      }

      // Each host event goes to the hop synthesised at the first hop end at or after its frame,
      // however the host cut its blocks: those of a piece inside a hop wait for that hop's end, in
      // the queues (offsets then count below 0 from the next block on).
      applyEventsUpTo(pos);
    }

    // Asleep with nothing left to happen in the block (no sequencer time, no queued event, no
    // note): the rest of the block is one render, as the hop pieces would have slept through it.
    const bool rest = !ticking && !noteTaken && pendingParamChanges.empty() && midiQueue_.Empty() &&
                      playStateResetDone_.load(std::memory_order_relaxed) != 0 &&
                      engine_.sleepsThroughAnyBlock();
    const int frames = rest ? nFrames - pos : n;
    engine_.render(outputs, frames, channels, pos);
    pos += frames;
  }
  midiQueue_.Flush(nFrames);
  pendingParamChanges.advance(nFrames);
}

bool Tambrel::playSequencerEvents(int last) {
  bool played = false;
  for (int track = 0; track <= last; ++track) {
    const int velocity = sequencer_.takeNoteEvent(track);
    if (velocity >= 0) {
      engine_.noteOn(kFirstSequencerNote + track, static_cast<float>(velocity) / 127.0f, 0, 0);
      played = true;
    }
  }
  return played;
}

// ---- MIDI

void Tambrel::ProcessMidiMsg(const iplug::IMidiMsg& msg) {
  if (msg.StatusMsg() != iplug::IMidiMsg::kNone) midiQueue_.Add(msg);
}

void Tambrel::applyMidiMsg(const iplug::IMidiMsg& msg, int offset) {
  const MidiAction action = decodeMidiMsg(msg, synthTrack());
  switch (action.kind) {
    case MidiAction::kNote:
      engine_.noteOn(action.note, action.value, offset, action.channel);
      break;
    case MidiAction::kNotePressure:
      engine_.setNotePressure(action.value, action.note, action.channel);
      break;
    case MidiAction::kController:
      engine_.setController(action.id, action.value, action.channel);
      break;
    case MidiAction::kSequencerRun:
      sequencerRunning_.store(action.running, std::memory_order_relaxed);
      playStateResetDone_.store(0, std::memory_order_relaxed);
      break;
    case MidiAction::kNone:
      break;
  }
}

// ---- Reset and start-up sound

void Tambrel::OnReset() {
  // Processing is stopped: host changes still waiting for their frame take effect now.
  pendingParamChanges.takeAll([this](const auto& change) { applyParamChange(change); });
  const float rate = static_cast<float>(GetSampleRate());
  if (rate == sampleRate_) {
    engine_.reset(0);
  } else {
    sampleRate_ = rate;
    engine_.init(rate, 0);
    if (loadCount_ == 0) {
      inSetUp_ = true;  // the host hears of the start-up sound's values at the next idle tick
      chooseStartupSound();
      inSetUp_ = false;
    }
  }
  // Nothing renders: the idle tick's hand-over (sounds of a state restored before the set-up or of
  // the start-up choice, effects at this rate, LFO loops) completes here, so the first block plays
  // them.
  engine_.setFx();
}

void Tambrel::chooseStartupSound() {
  const std::string folder = presetsFolderPath();
  const std::vector<std::string> files = listFiles(folder, ListOptions{});
  bool loaded = false;
  for (const std::string& path : files) {
    if (matchString(path, "start", MatchMode::kContains, true) && loadPreset(folder + path)) {
      loaded = true;
      break;
    }
  }
  if (!loaded && !files.empty()) {
    const auto pick = static_cast<uint32_t>(std::clock()) % static_cast<uint32_t>(files.size());
    loaded = loadPreset(folder + files[pick]);
  }
  if (!loaded) randomize(DiceMode::kBoth);
  ++loadCount_;
}

