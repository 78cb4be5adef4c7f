// BandSynth: the sound engine. Owns the instrument's 281 parameters, the eight tracks with their
// voices, the modulation matrix and the effect slots; takes notes and controllers and renders the
// instrument's output in 64-frame hops.
//
// Where each part of the class lives:
//   engine/BandSynth.cpp            construction, reset, findParam and findParamIndex, the
//                                   engine's shared random state
//   engine/BandSynthParams.cpp      the parameter table: the build*Params steps, buildTargetLists,
//                                   buildExportList (names and ranges in model/EngineParams.h)
//   engine/BandSynthInit.cpp        init and buildNoiseSpectrum
//   engine/BandSynthState.cpp       the engine block (writeState, measureState, readState) and
//                                   loadTrackSound
//   engine/BandSynthEffects.cpp     setFx, the idle tick's hand-over of effects and sounds
//   engine/modulation/BandSynthModulation.cpp
//                                   applyGlobalModulation, applyVoiceModulation, scalerValue
//   engine/voice/BandSynthNotes.cpp noteOn, setController, setNotePressure, synthTrack,
//                                   trackForNote, releaseVoice, stopVoice
//   engine/voice/BandSynthRender.cpp
//                                   render and its pieces: renderTrackStage, runEffectSlots,
//                                   effectSlotTarget, updateOutputMeters, publishHeardValues; the
//                                   silence sleep (nothingCanSound, sleepThrough)
//   engine/voice/BandSynthHop.cpp   synthesizeTrackHop and its steps, runPendingKitKernels,
//                                   finishTrackHops
//
// Threads: the UI thread constructs the engine and runs the engine block, sound loads and setFx;
// the set-up thread (the host's, while nothing renders) runs init and reset; the audio thread
// runs render, noteOn, setController, setNotePressure and the modulation passes, and the plug-in
// writes tempo, song position and playing on it before each render; the editor reads meters,
// voice counts and the last track without locks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/FxSlot.h"
#include "model/EngineParams.h"
#include "engine/modulation/Modulation.h"
#include "engine/models/RateTables.h"
#include "engine/voice/RenderBuffers.h"
#include "engine/Track.h"
#include "model/WaveShape.h"
#include "core/Param.h"
#include "core/Relaxed.h"

// The engine's process-wide random state (Lcg, 12345 at load): several instances' audio threads
// draw from it, so each draw is one atomic update.
uint32_t nextEngineRandom();
// Sets the state (tests and the static tables' start-up only).
void setEngineRandomState(uint32_t state);

class BandSynth {
 public:
  static constexpr int kHopFrames = 64;
  // The sample rates init serves (Hz): from where the band grid's lowest bands still fit below
  // Nyquist to where every band is a single sparse bin; the host's set-up is refused outside.
  static constexpr float kMinSampleRate = 8000.0f;
  static constexpr float kMaxSampleRate = 768000.0f;
  // Per MIDI channel: {pitch bend -1..1, mod wheel 0..1, sustain 0..1, channel pressure 0..1}.
  struct Controller {
    enum : int { kPitchbend, kModWheel, kSustain, kChannelPressure, kCount };
  };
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
  bool isKeptEffectValue(const Param* param) const;

  // ---- Modulation (engine/modulation/BandSynthModulation.cpp); audio thread.
  // once per hop: global routings and the Global parameters' offsets (A) on the targets; takes the
  // hop's per-voice routings.
  void applyGlobalModulation();
  // once per voice and hop, after applyGlobalModulation: per-voice routings (offset B) on the
  // voice's track and Synth targets.
  void applyVoiceModulation(Voice& voice);
  // The value of a "Scaler" for a voice.
  float scalerValue(const Voice& voice, int scaler) const;

  // ---- Note routing (engine/voice/BandSynthNotes.cpp).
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

  // ---- Parameter look-up (engine/BandSynth.cpp); any thread.
  // The Param of group (null for none) and name, or null when there is none.
  Param* findParam(const char* group, const char* name);
  // Its index in params, or -1.
  int findParamIndex(const char* group, const char* name) const;
  Param& trackParam(int track, int offset) { return params[trackParamIndex(track, offset)]; }
  const Param& trackParam(int track, int offset) const { return params[trackParamIndex(track, offset)]; }

  Track tracks[kTrackCount];
  // Lists 0..6: first index of every instance of each group; list 7: the total count.
  std::array<std::vector<int>, kParamGroupCount + 1> paramIndex;
  Relaxed<uint16_t> muteMask = 0;   // bit t: track t muted; written by the UI thread
  Relaxed<int16_t> soloTrack = -1;  // -1: none
  std::vector<Param> params;        // the instrument's parameters in their fixed order
  std::vector<int> exportList;      // params indices of the host parameters, in host order
  Relaxed<int> lastTrack = -1;      // track of the latest note-on; read by the editor
  Relaxed<float> outputMeters[18];  // 9 stereo pairs: main bus, buses 1 to 8
  Relaxed<int> meterFlag = 0;       // set by the editor while it shows meters
  std::vector<WaveShape> lfoShapes;
  ModMatrix modMatrix;
  ModSources globalSources;
  // The global LFOs as the editor sees them: written by the audio thread after each hop's update
  // of globalSources, read by the display tick.
  Relaxed<float> globalLfoPhase[kLfoCount] = {};
  Relaxed<float> globalLfoValue[kLfoCount] = {};
  std::vector<int> trackTargets[kTrackCount];  // 12 Param indices per track
  std::vector<int> globalAndSynthTargets;      // the 6 Global and 7 exported Synth indices
  // The hop's per-voice routings, taken by applyGlobalModulation (no routing reads a target, so
  // they hold for the hop's voices).
  ModMatrix::Routing voiceRoutings[kModSlotCount] = {};
  int voiceRoutingCount = 0;
  using RateTables = ::RateTables;
  using RenderBuffers = ::RenderBuffers;
  RateTables rateTables;            // built by init; read by the render
  RenderBuffers renderBuffers;      // audio thread scratch
  int effectsOn = 1;
  // Silence sleep: while nothing can sound a render only keeps the clocks (hop phase, global
  // modulation, the resynthesisers' rings) and writes zeros. Tests clear it to compare.
  bool silenceSleep = true;
  uint64_t sleptBlocks = 0;  // audio thread writes; renders slept through (tests, benchmarks)
  FxSlot fxSlots[kFxSlotCount];     // 0 and 1 send, 2 and 3 main
  std::string soundFolder;          // UI thread: where loadTrackSound reads sounds
  Relaxed<int> ready = 0;           // 1 once init has run
  float sampleRate = 0.0f;
  double tempo = 120.0;             // beats per minute; written by the plug-in before each render
  double songPosition = 0.0;        // quarters
  int playing = 0;
  int hopFramesLeft = 0;            // frames left in the current hop; 0 right after reset
  Relaxed<int> keepEffectValues = 0;  // set by readState, cleared by setFx (UI); read by any thread
  float controllers[kMidiChannelCount][Controller::kCount] = {};
  // Initial noise state of a kit voice's bins (complex, rateTables.totalBins used); built by init.
  float noiseSpectrum[2 * kMaxSynthBins] = {};

 private:
  // The parameter table (engine/BandSynthParams.cpp); UI thread, at construction.
  void buildParams();
  void buildTrackParams(int track);
  void buildGlobalParams();
  void buildEnvelopeParams(int envelope);
  void buildLfoParams(int lfo);
  void buildFxSlotParams(int slot);
  void buildSynthParams();
  // UI thread, engine/BandSynthState.cpp. After a state read, per effect slot, the ranges that the
  // deferred installation of the stored type will clamp the two effect values into (type -1: no
  // installation pending from the read). writeState writes the values so clamped already, so a
  // saved state does not change when the installation happens.
  struct PendingFxRanges {
    int type = -1;
    float low[2] = {};
    float high[2] = {};
  };
  PendingFxRanges pendingFxRanges_[kFxSlotCount];
  void notePendingFxRanges();
  // The value writeState stores for params[index].
  float stateValue(int index) const;
  void buildTargetLists();
  void buildExportList();
  void releaseVoice(Voice& voice);  // engine/voice/BandSynthNotes.cpp, with stopVoice
  // Render pieces (audio thread).
  void renderTrackStage(int track, int pos, int frames, float** outputs, int channels);
  void runEffectSlots(float** outputs, int channels, int pos, int frames);
  // A sleeping render's share of runEffectSlots, for count pieces of the given lengths.
  void restEffectSlots(const int* pieces, int count);
  float effectSlotTarget(int slot) const;  // 1 when the slot's effect is wanted and ready
  // Silence sleep (engine/voice/BandSynthRender.cpp): true when the block was slept through.
  bool sleepThrough(int frames, float hopSeconds, float beatsPerHop, const double* position);
  bool nothingCanSound() const;
  void updateOutputMeters(float** outputs, int channels, int offset, int frames);
  void publishHeardValues();
  void publishVoiceViews(Track& track);  // audio thread
  void synthesizeTrackHop(int track, int tonalTrack, float hopSeconds, float beatsPerHop,
                          const double* songPositionOrNull);
  // The steps of one voice's hop (engine/voice/BandSynthHop.cpp).
  struct HopPair;
  struct VoiceHopShape;
  void advanceRelease(Voice& voice, int track, float hopSeconds);
  VoiceHopShape voiceHopShape(const Voice& voice, int track, const HopPair& pair, bool tonalMode) const;
  void startNote(Voice& voice, int track, const HopPair& pair, const VoiceHopShape& shape,
                 bool tonalMode);
  static void applyVelocityModel(VoiceHopShape& shape, float curvedVelocity);
  void walkFrames(Voice& voice, const VoiceHopShape& shape);
  void kitHop(Voice& voice, int track, float density, bool firstHop);
  void tonalHop(Voice& voice, SpectralSynth& resynth, float density, float hopSeconds);
  void runPendingKitKernels();
  void finishTrackHops();  // after every track's synthesizeTrackHop
  void buildNoiseSpectrum();
  void stopVoice(Voice& voice);
};
