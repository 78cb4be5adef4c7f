// BandSynth: the sound engine's facade, the one object the plug-in holds. It takes notes and
// controllers, renders the instrument's output in 64-frame hops and reads and writes the engine
// block; the work is done by the parts it holds, each owning its state:
//   ParamTable        engine/params/        the 281 Params, their groups and the host export list
//   EngineModulation  engine/modulation/    sources, matrix, LFO shapes, controllers, target lists
//   EffectRack        engine/fx/            the four effect slots and the effects' hand-over
//   VoiceRender       engine/voice/         rate tables, noise spectrum, each track's next hop
//   TrackVoices       engine/voice/         a track's voices, resynthesiser and output-stage state
//   Track             engine/Track.h        a track's edited sounds and its published view
// The facade's own methods: engine/BandSynth.cpp (construction, preparation, notes, hand-over),
// engine/BandSynthRender.cpp (the hop loop, the track stage, the silence sleep, meters),
// engine/BandSynthState.cpp (the engine block and sound loading).
//
// Threads: the UI thread constructs the engine and runs the engine block, sound loads and setFx;
// the set-up thread (the host's, while nothing renders) runs init and reset; the audio thread
// runs render, noteOn, setController and setNotePressure, and the plug-in writes tempo, song
// position and playing on it before each render; the editor reads meters, voice counts and the
// last track without locks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Param.h"
#include "core/Relaxed.h"
#include "effects/FxSlot.h"
#include "engine/EngineRandom.h"
#include "engine/Track.h"
#include "engine/fx/EffectRack.h"
#include "engine/models/RateTables.h"
#include "engine/modulation/EngineModulation.h"
#include "engine/modulation/Modulation.h"
#include "engine/params/ParamTable.h"
#include "engine/voice/TrackVoices.h"
#include "engine/voice/VoiceRender.h"
#include "model/EngineParams.h"
#include "model/WaveShape.h"

class BandSynth {
 public:
  static constexpr int kHopFrames = ::kHopFrames;
  // The sample rates init serves (Hz): from where the band grid's lowest bands still fit below
  // Nyquist to where every band is a single sparse bin; the host's set-up is refused outside.
  static constexpr float kMinSampleRate = 8000.0f;
  static constexpr float kMaxSampleRate = 768000.0f;
  using Controller = EngineModulation::Controller;
  // setController ids: 0 pitch bend, 1 channel pressure, 1000 + a MIDI controller number.
  static constexpr int kControllerPitchbend = 0;
  static constexpr int kControllerChannelPressure = 1;
  static constexpr int kControllerModWheel = 1001;
  static constexpr int kControllerSustain = 1064;

  BandSynth();
  BandSynth(const BandSynth&) = delete;
  BandSynth& operator=(const BandSynth&) = delete;

  // set-up thread (or the UI thread before the first render), while nothing renders: prepares
  // everything for the sample rate, then reset(seed).
  void init(float sampleRate, int seed);
  // set-up thread, while nothing renders: silences every voice; voice seeds continue one Lcg
  // sequence from seed.
  void reset(int seed);
  // audio thread: frames frames into outputs[c] + offset for every non-null channel, in 64-frame
  // hops: at each hop end the modulation sources and offsets advance, globally and per voice, and
  // every track synthesises its next hop; the effect slots run on every piece.
  void render(float** outputs, int frames, int channels, int offset);
  // audio thread: the next render sleeps through silence however long it is, and leaves the output
  // meters as renders cut at the hops would (they read 0 or are not shown). A caller that would
  // cut a block at the hops may then render it whole.
  bool sleepsThroughAnyBlock() const;
  // audio thread: velocity 0..1, <= 0 ends the note; offset unused (notes act at the next hop).
  void noteOn(int note, float velocity, int offset, int channel);
  // audio thread: see the kController ids; other ids are ignored.
  void setController(int id, float value, int channel);
  // audio thread: polyphonic key pressure 0..1 for the voices of note (any channel when < 0).
  void setNotePressure(float value, int note, int channel);
  // UI thread, every idle tick and after a state read (or the set-up thread at reset, while
  // nothing renders): brings the effect slots in line with their Power and Type (an effect is
  // swapped once its slot is silent), applies the LFOs' loop switches to their shapes and hands
  // changed track sounds to the audio thread through the tracks' rings.
  void setFx();
  // Any thread: param is an effect slot's parameter whose value an installation is keeping (a
  // state load's or, for an effect re-created at a new rate, the user's), so its change is no edit.
  bool isKeptEffectValue(const Param* param) const { return effects_.isKeptEffectValue(param); }

  // "SynthTrack" as an integer: -1 kit mode, 0..7 the tonally played track.
  int synthTrack() const;
  // The track a note goes to, or -1 when it goes nowhere.
  int trackForNote(int note) const;

  // ---- Engine block and track sounds (engine/BandSynthState.cpp); UI thread.
  // Writes the block from the buffer's start and returns its length; a null buffer (or a short
  // one: fields that do not fit are skipped) only measures.
  int writeState(uint8_t* buffer, uint32_t size) const;
  // Reads a block and returns the bytes read. The block is checked whole first: when it is cut
  // short or holds a sound record that cannot be read, nothing changes and 0 is returned.
  // Sets keepEffectValues (setFx clears it once the stored effects are installed).
  int readState(const uint8_t* buffer, uint32_t size);
  // The bytes readState would read, or 0 when it would refuse the block; changes nothing.
  int measureState(const uint8_t* buffer, uint32_t size) const;
  // Loads soundFolder + name (".blob" appended unless present) into a sound slot (0 A, 1 B) when
  // the file holds exactly one blob record; otherwise the slot stays as it was.
  void loadTrackSound(int track, int slot, const std::string& name);

  // ---- Parameter look-up; any thread.
  // The Param of group (null for none) and name, or null when there is none.
  Param* findParam(const char* group, const char* name);
  // Its index in params, or -1.
  int findParamIndex(const char* group, const char* name) const { return table_.findIndex(group, name); }
  Param& trackParam(int track, int offset) { return params[trackParamIndex(track, offset)]; }
  const Param& trackParam(int track, int offset) const { return params[trackParamIndex(track, offset)]; }

  // ---- The parts, for the plug-in's few direct uses and for tests (their threads are theirs).
  EngineModulation& modulation() { return modulation_; }
  const EngineModulation& modulation() const { return modulation_; }
  EffectRack& effects() { return effects_; }
  const EffectRack& effects() const { return effects_; }
  const VoiceRender& voiceRender() const { return voiceRender_; }
  // Audio thread (tests: while nothing renders).
  TrackVoices& trackVoices(int track) { return voices_[track]; }
  const TrackVoices& trackVoices(int track) const { return voices_[track]; }

  // The tracks' edited sounds and published views. Declared before the parts: every WaveShape
  // made at construction draws from rand(), the velocity curves before the LFO shapes.
  Track tracks[kTrackCount];

 private:
  ParamTable table_;
  EngineModulation modulation_;
  EffectRack effects_;
  VoiceRender voiceRender_;
  TrackVoices voices_[kTrackCount];

 public:
  // ---- Names the plug-in and the editor reach, kept where they always were; the state is the
  // parts' (thread rules there).
  std::vector<Param>& params = table_.params();  // the instrument's parameters in their fixed order
  const std::vector<int>& exportList = table_.exportList();  // params indices of the host parameters
  // Lists 0..6: first index of every instance of each group; list 7: the total count.
  const std::array<std::vector<int>, kParamGroupCount + 1>& paramIndex = table_.groupStarts();
  std::vector<WaveShape>& lfoShapes = modulation_.lfoShapes();
  ModMatrix& modMatrix = modulation_.matrix();
  Relaxed<float> (&globalLfoPhase)[kLfoCount] = modulation_.globalLfoPhase;
  Relaxed<float> (&globalLfoValue)[kLfoCount] = modulation_.globalLfoValue;
  FxSlot (&fxSlots)[kFxSlotCount] = effects_.slots();  // 0 and 1 send, 2 and 3 main
  Relaxed<int>& keepEffectValues = effects_.keepValues();

  // ---- The facade's own state.
  Relaxed<uint16_t> muteMask = 0;   // bit t: track t muted; written by the UI thread
  Relaxed<int16_t> soloTrack = -1;  // -1: none; written by the UI thread
  Relaxed<int> lastTrack = -1;      // track of the latest note-on; read by the editor
  Relaxed<float> outputMeters[18];  // 9 stereo pairs: main bus, buses 1 to 8; read by the editor
  Relaxed<int> meterFlag = 0;       // set by the editor while it shows meters
  std::string soundFolder;          // UI thread: where loadTrackSound reads sounds
  Relaxed<int> ready = 0;           // 1 once init has run
  float sampleRate = 0.0f;          // written by init
  double tempo = 120.0;             // beats per minute; written by the plug-in before each render
  double songPosition = 0.0;        // quarters
  int playing = 0;
  int hopFramesLeft = 0;            // frames left in the current hop; 0 right after reset
  // Silence sleep: while nothing can sound a render only keeps the clocks (hop phase, global
  // modulation, the resynthesisers' rings) and writes zeros. Tests clear it to compare.
  bool silenceSleep = true;
  uint64_t sleptBlocks = 0;  // audio thread writes; renders slept through (tests, benchmarks)

 private:
  // Render pieces (engine/BandSynthRender.cpp); audio thread.
  void renderTrackStage(int track, int pos, int frames, float** outputs, int channels);
  // Silence sleep: true when the block was slept through.
  bool sleepThrough(int frames, float hopSeconds, float beatsPerHop, const double* position);
  bool nothingCanSound() const;
  void updateOutputMeters(float** outputs, int channels, int offset, int frames);
  void publishHeardValues();
  // The value writeState stores for params[index] (engine/BandSynthState.cpp).
  float stateValue(int index) const { return effects_.stateValue(index); }

  // The buses of one piece (a piece never crosses a hop end); audio thread scratch.
  float sendBus_[2][2][kHopFrames] = {};  // [send][channel][frame]
  float trackWork_[3 * kHopFrames] = {};  // mono pull, then the stage's left and right output
};
