// VoiceRender: the voices' share of the render: the rate tables and the noise spectrum built for
// the sample rate, and each track's next hop of band frames into its resynthesiser (kit voices'
// kernels batched across tracks, tonal voices' partials).
//
// Threads: bind at the engine's construction (UI thread); prepare on the set-up thread while
// nothing renders; synthesizeTrackHop and finishTrackHops on the audio thread, without allocation.
#pragma once

#include "core/Param.h"
#include "engine/Track.h"
#include "engine/models/RateTables.h"
#include "engine/modulation/EngineModulation.h"
#include "engine/voice/RenderBuffers.h"
#include "engine/voice/TrackVoices.h"
#include "model/WaveShape.h"

class VoiceRender {
 public:
  void bind(const Param* params, EngineModulation* modulation) {
    params_ = params;
    modulation_ = modulation;
  }
  // Set-up thread: the tables and the noise spectrum for sampleRate (> 0).
  void prepare(float sampleRate);

  // audio thread, at a hop end, for every track t in order: the sounding voices take their
  // modulation and add their next hop to the track's spectrum (tonalTrack: "SynthTrack", -1 kit
  // mode); the track's active count and voice views are published.
  void synthesizeTrackHop(int t, Track& track, TrackVoices& voices, int tonalTrack, float hopSeconds,
                          float beatsPerHop, const double* songPositionOrNull);
  // audio thread, after every track's synthesizeTrackHop: the last kit kernels run and every
  // resynthesiser synthesises its hop.
  void finishTrackHops(TrackVoices (&voices)[kTrackCount]);

  const RateTables& rateTables() const { return rateTables_; }
  // Initial noise state of a kit voice's bins (complex, rateTables().totalBins used).
  const float* noiseSpectrum() const { return noiseSpectrum_; }

 private:
  struct HopPair;
  struct VoiceHopShape;
  void advanceRelease(Voice& voice, int track, float hopSeconds);
  VoiceHopShape voiceHopShape(const Voice& voice, int track, const HopPair& pair, bool tonalMode) const;
  void startNote(Voice& voice, int track, const WaveShape& velocityCurve, const HopPair& pair,
                 const VoiceHopShape& shape, bool tonalMode);
  static void applyVelocityModel(VoiceHopShape& shape, float curvedVelocity);
  void walkFrames(Voice& voice, const VoiceHopShape& shape);
  void kitHop(Voice& voice, int track, float density, bool firstHop);
  void tonalHop(Voice& voice, SpectralSynth& resynth, float density, float hopSeconds);
  void runPendingKitKernels();
  void buildNoiseSpectrum();

  const Param* params_ = nullptr;
  EngineModulation* modulation_ = nullptr;
  float sampleRate_ = 0.0f;
  RateTables rateTables_;   // built by prepare; read by the render
  RenderBuffers buffers_;   // audio thread scratch
  float noiseSpectrum_[2 * kMaxSynthBins] = {};
};
