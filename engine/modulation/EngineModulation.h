// EngineModulation: the engine's modulation sources and matrix as the render drives them: the
// global sources, the four LFO shapes, the target lists, the hop's per-voice routings, the MIDI
// controllers that scale them, and the global LFOs as the editor sees them.
//
// Threads: bind at the engine's construction (UI thread); syncLfoLoops on the UI thread (idle
// tick); the hop passes, note-ons and controllers on the audio thread. The editor edits the LFO
// shapes' points on the UI thread; the audio thread only reads them.
#pragma once

#include <vector>

#include "core/Param.h"
#include "core/Relaxed.h"
#include "engine/modulation/Modulation.h"
#include "engine/voice/Voice.h"
#include "model/EngineParams.h"
#include "model/WaveShape.h"

class EngineModulation {
 public:
  // Per MIDI channel: {pitch bend -1..1, mod wheel 0..1, sustain 0..1, channel pressure 0..1}.
  struct Controller {
    enum : int { kPitchbend, kModWheel, kSustain, kChannelPressure, kCount };
  };
  using Controllers = float[kMidiChannelCount][Controller::kCount];

  EngineModulation();
  EngineModulation(const EngineModulation&) = delete;
  EngineModulation& operator=(const EngineModulation&) = delete;

  // UI thread, while the engine builds its parameters: fills the target lists (the Global, track
  // and exported Synth parameters must exist) and creates the modulation-slot Params.
  void bind(Param* params);

  // audio thread, at each hop end: the global sources advance by a hop, the editor's copy of the
  // global LFOs follows, then the global pass runs (applyGlobal).
  void advanceGlobal(float hopSeconds, float beatsPerHop, const double* songPosition) {
    advanceGlobalSources(hopSeconds, beatsPerHop, songPosition);
    publishGlobalLfos();
    applyGlobal();
  }
  // audio thread: the global sources alone advance by a hop.
  void advanceGlobalSources(float hopSeconds, float beatsPerHop, const double* songPosition) {
    matrix_.updateSources(global_, hopSeconds, beatsPerHop, songPosition, nullptr, false);
  }
  // audio thread: globalLfoPhase and globalLfoValue follow the global sources.
  void publishGlobalLfos();
  // audio thread, once per hop: global routings and the Global parameters' offsets (A) on the
  // targets; takes the hop's per-voice routings.
  void applyGlobal();
  // audio thread, once per voice and hop, after applyGlobal: per-voice routings (offset B) on the
  // voice's track and Synth targets.
  void applyVoice(Voice& voice);
  // audio thread: the voice's own sources advance by a hop (after the global ones).
  void advanceVoice(Voice& voice, float hopSeconds, float beatsPerHop, const double* songPosition,
                    bool newNote) {
    matrix_.updateSources(voice.sources, hopSeconds, beatsPerHop, songPosition, &global_, newNote);
  }
  // audio thread: a note started on voice (its per-voice LFOs and the global ones restart).
  void noteOn(Voice& voice) {
    matrix_.noteOn(voice.sources, false);
    matrix_.noteOn(global_, true);
  }
  // The value of a "Scaler" for a voice.
  float scalerValue(const Voice& voice, int scaler) const;
  // UI thread (idle tick): the LFO shapes follow their Loop switches.
  void syncLfoLoops() { matrix_.syncLfoLoops(); }

  // audio thread: a controller value of a MIDI channel (channel 0..15).
  void setController(int channel, int controller, float value) { controllers_[channel][controller] = value; }
  // The pitch bend of a voice's channel, -1..1 (0 for no channel).
  float pitchbend(const Voice& voice) const;
  const Controllers& controllers() const { return controllers_; }

  ModMatrix& matrix() { return matrix_; }
  const ModMatrix& matrix() const { return matrix_; }
  ModSources& globalSources() { return global_; }  // audio thread
  std::vector<WaveShape>& lfoShapes() { return lfoShapes_; }
  const std::vector<WaveShape>& lfoShapes() const { return lfoShapes_; }
  // 12 Param indices per track, and the 6 Global and 7 exported Synth indices.
  const std::vector<int>& trackTargets(int track) const { return trackTargets_[track]; }
  const std::vector<int>& globalAndSynthTargets() const { return globalAndSynthTargets_; }

  // The global LFOs as the editor sees them: written by the audio thread after each hop's update
  // of the global sources, read by the display tick.
  Relaxed<float> globalLfoPhase[kLfoCount] = {};
  Relaxed<float> globalLfoValue[kLfoCount] = {};

 private:
  void buildTargetLists();

  Param* params_ = nullptr;
  ModMatrix matrix_;
  ModSources global_;
  std::vector<WaveShape> lfoShapes_;
  std::vector<int> trackTargets_[kTrackCount];
  std::vector<int> globalAndSynthTargets_;
  // The hop's per-voice routings, taken by applyGlobal (no routing reads a target, so they hold
  // for the hop's voices).
  ModMatrix::Routing voiceRoutings_[kModSlotCount] = {};
  int voiceRoutingCount_ = 0;
  Controllers controllers_ = {};
};
