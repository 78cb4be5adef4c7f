// Track: one of the eight drum tracks: its pair of sounds, velocity curve, voices and counts.
// The UI thread edits the sounds; the audio thread plays the voices.
#pragma once

#include "engine/Blob.h"
#include "engine/EngineParams.h"
#include "engine/Voice.h"
#include "engine/WaveShape.h"
#include "plugin/core/Relaxed.h"

struct Track {
  Track();

  BlobMix sounds;                 // sound slots A and B
  Relaxed<float> lastVelocity = 0.0f;  // of the latest note-on; read by the editor
  WaveShape velocityCurve;        // velocity 0..1 to curved velocity
  Voice voices[kMaxVoices];
  int voiceCount = 0;             // voice slots in use, 0..8
  Relaxed<int> activeCount = 0;   // voices processed in the last hop; read by the editor

  // True when either sound slot holds a sound.
  bool hasSound() const;
};
