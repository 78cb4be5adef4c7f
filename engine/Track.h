// Track: one of the eight drum tracks: its pair of sounds, velocity curve, voices and counts.
// The UI thread edits the sounds; the audio thread plays the voices.
#pragma once

#include <memory>

#include "model/blob/Blob.h"
#include "engine/blob/BlobRing.h"
#include "model/EngineParams.h"
#include "engine/voice/SpectralSynth.h"
#include "engine/voice/TrackStage.h"
#include "engine/voice/Voice.h"
#include "engine/voice/VoiceView.h"
#include "model/WaveShape.h"
#include "core/Relaxed.h"

struct Track {
  Track();

  BlobMix sounds;                 // sound slots A and B
  Relaxed<float> lastVelocity = 0.0f;  // of the latest note-on; read by the editor
  WaveShape velocityCurve;        // velocity 0..1 to curved velocity
  Voice voices[kMaxVoices];
  int voiceCount = 0;             // voice slots in use, 0..8
  Relaxed<int> activeCount = 0;   // voices processed in the last hop; read by the editor
  // The voices as the editor sees them: written by the audio thread after each hop of the track,
  // read by the display tick. viewCount: slots published (voiceCount of that hop).
  VoiceView voiceViews[kMaxVoices];
  Relaxed<int> viewCount = 0;
  std::unique_ptr<SpectralSynth> resynth;  // created by BandSynth::init; audio thread afterwards
  StereoSpreadState spread;
  ClipState clip;
  // Hand-over of sounds A and B: setFx publishes UI-side changes, the render takes the newest.
  BlobRing rings[2];

  // True when either sound slot, as last handed to the audio thread, holds a sound.
  bool hasSound() const;
};
